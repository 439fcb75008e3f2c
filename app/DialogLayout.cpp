/*
 * Pure helpers that build the dialogs' caption texts, place a tab page and the minimised icon, map
 * a tab index to a page template id, and pick the clean page's check-box captions from the edition
 * bits. None of them touches a window, so each result depends only on its arguments.
 */
#include "app/DialogLayout.h"

namespace {

CString FormatYear(long year)
{
    CString text;
    // %ld matches the long parameter, so a year of 2025 gives "2025" with no grouping separators.
    text.Format(L"%ld", year);
    return text;
}

} // namespace

CString ComposeWindowTitle(const CString& productTitle, const CString& edition, long year,
                           const CString& platformWord)
{
    CString title = productTitle;
    title += L" ";
    title += edition;
    title += L" ";
    title += FormatYear(year);
    title += L" (";
    title += platformWord;
    title += L")";
    return title;
}

CString ComposeAboutText(const CString& productTitle, const CString& edition, long year)
{
    CString text = productTitle;
    text += L" ";
    text += edition;
    text += L" ";
    text += FormatYear(year);
    return text;
}

POINT ComputePagePosition(const RECT& displayArea, const RECT& pageRect)
{
    const LONG areaWidth = displayArea.right - displayArea.left;
    const LONG pageWidth = pageRect.right - pageRect.left;
    // Signed division truncating toward zero: a page wider than the area starts left of it.
    POINT pt;
    // For an area from x=10 to x=410 and a page 300 wide, x = 10 + 100/2 = 60; a page 421 wide
    // gives 10 + (-21)/2 = 10 - 10 = 0.
    pt.x = displayArea.left + (areaWidth - pageWidth) / 2;
    pt.y = displayArea.top;
    return pt;
}

int PageIdForTab(const CArray<int, int>& pageIds, int index)
{
    // A negative index, such as -1 from a failed selection query, or one past the end maps to 0
    // instead of reading outside the array.
    if (index < 0 || index >= pageIds.GetSize())
        return 0;
    return pageIds[index];
}

POINT ComputeMinimisedIconPosition(const RECT& clientRect, int iconWidth, int iconHeight)
{
    POINT pt;
    // The +1 rounds an odd leftover up: a 33-wide client and a 32-wide icon give (33 - 32 + 1) / 2
    // = 1, where plain halving would give 0.
    pt.x = (clientRect.right - clientRect.left - iconWidth + 1) / 2;
    pt.y = (clientRect.bottom - clientRect.top - iconHeight + 1) / 2;
    return pt;
}

CleanPageCaptions SelectCleanPageCaptions(int editionFlags)
{
    // Tested in this order, first set bit wins: OSKEL (0x08) comes before DRAVO (0x04).
    if (editionFlags & 0x01)
        return {L"KORVEX MERIKvantel", L"Tamber MERIK", L"TamberManager MERIK", true, true, true};
    if (editionFlags & 0x02)
        return {L"KORVEX VEDRANvantel", L"Tamber VERDAN", L"TamberManager VERDAN", true, true, true};
    if (editionFlags & 0x08)
        return {L"KORVEX OSKELvantel", nullptr, nullptr, true, false, false};
    if (editionFlags & 0x04)
        return {L"KORVEX DRAVOvantel", nullptr, nullptr, true, false, false};
    if (editionFlags & 0x10)
        return {L"KORVEX Pell", L"Tamber Pell", L"TamberManager Pell", true, true, true};
    if (editionFlags & 0x20)
        return {L"KORVEX HB6", L"Tamber HB6", L"TamberManager HB6", true, true, true};
    // No known bit is set, so no caption is changed and all three boxes are hidden.
    return {nullptr, nullptr, nullptr, false, false, false};
}
