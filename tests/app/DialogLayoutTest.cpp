// The plain computations behind the dialogs: title, about line, page placement,
// tab-to-page mapping, minimised icon position and the settings-clean captions.
#include "app/DialogLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns a CString into a std::wstring so that EXPECT_EQ compares the text itself and prints it
// readably when a case fails.
std::wstring S(const CString& s) { return s.str(); }

// The title joins product, edition and year with single spaces and puts the platform in
// parentheses. Empty parts keep their spaces, so an empty edition gives "KORVEX  2025 (x64)", and
// a negative year prints with its sign.
TEST(DialogLayout, WindowTitleIsJoinedInOrder)
{
    struct Case {
        const wchar_t* product;
        const wchar_t* edition;
        long year;
        const wchar_t* platform;
        const wchar_t* expected;
    } cases[] = {
        {L"KORVEX", L"Pell", 2025, L"x64", L"KORVEX Pell 2025 (x64)"},
        // An empty edition leaves two spaces between the title and the year.
        {L"KORVEX", L"", 2025, L"x64", L"KORVEX  2025 (x64)"},
        // An empty product title makes the caption begin with the space.
        {L"", L"Pell", 2025, L"x64", L" Pell 2025 (x64)"},
        {L"A b", L"HB6", 7, L"x64", L"A b HB6 7 (x64)"},
        {L"T", L"E", -12, L"p", L"T E -12 (p)"},
    };
    for (const Case& c : cases) {
        // Every row runs through one loop, so this puts the failing row's names into the gtest
        // output.
        SCOPED_TRACE(testing::Message() << "product=" << c.product << " edition=" << c.edition);
        EXPECT_EQ(S(ComposeWindowTitle(c.product, c.edition, c.year, c.platform)), c.expected);
    }
}

// Uses the same join as the window title but stops after the year. Even with both names empty, the
// two separating spaces stay and the text is "  2025".
TEST(DialogLayout, AboutTextHasNoPlatformWord)
{
    struct Case {
        const wchar_t* product;
        const wchar_t* edition;
        long year;
        const wchar_t* expected;
    } cases[] = {
        {L"KORVEX", L"Pell", 2025, L"KORVEX Pell 2025"},
        {L"KORVEX", L"", 2025, L"KORVEX  2025"},
        {L"", L"Pell", 2025, L" Pell 2025"},
        {L"", L"", 2025, L"  2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "product=" << c.product << " edition=" << c.edition);
        EXPECT_EQ(S(ComposeAboutText(c.product, c.edition, c.year)), c.expected);
    }
}

// The expected x is area.left plus (area width − page width) / 2, truncated toward zero, and y is
// area.top. For example, an area from 10 to 310 is 300 wide; a page 295 wide gives 5 / 2 = 2, so x
// = 12.
TEST(DialogLayout, PageIsCentredByWidthAtTheTopOfTheDisplayArea)
{
    struct Case {
        RECT area;
        RECT page;
        LONG x;
        LONG y;
    } cases[] = {
        {{10, 20, 310, 220}, {0, 0, 290, 100}, 15, 20},     // 300 wide, page 290: left + 5
        {{10, 20, 310, 220}, {0, 0, 295, 100}, 12, 20},     // odd difference truncates: left + 2
        {{10, 20, 310, 220}, {0, 0, 303, 100}, 9, 20},      // wider page: left - 1, toward zero
        {{10, 20, 310, 220}, {0, 0, 300, 999}, 10, 20},     // page height plays no part
        {{-50, 7, 250, 90}, {400, 400, 690, 500}, -45, 7},  // only the page's width counts
        {{0, 0, 100, 50}, {0, 0, 107, 10}, -3, 0},          // -7 / 2 truncates to -3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "area.left=" << c.area.left << " page width="
                                        << c.page.right - c.page.left);
        // Only the page's width counts. The rows with a page 999 tall and a page starting at
        // 400,400 show that its height and its own left and top are ignored.
        const POINT pt = ComputePagePosition(c.area, c.page);
        EXPECT_EQ(pt.x, c.x);
        EXPECT_EQ(pt.y, c.y);
    }
}

// A tab index gives the page id stored at that position. Any index outside 0 to size − 1,
// negatives included, and any index into an empty list give 0.
TEST(DialogLayout, TabIndexMapsToItsPageOnlyInsideTheList)
{
    // Lists of zero, one and two ids let the bounds be checked at each size.
    CArray<int, int> none;
    CArray<int, int> one;
    one.Add(129);
    CArray<int, int> two;
    two.Add(129);
    two.Add(130);
    struct Case {
        const CArray<int, int>* ids;
        int index;
        int expected;
    } cases[] = {
        {&two, 0, 129}, {&two, 1, 130}, {&two, 2, 0}, {&two, -1, 0},
        {&one, 0, 129}, {&one, 1, 0},
        {&none, 0, 0}, {&none, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size=" << c.ids->GetSize() << " index=" << c.index);
        EXPECT_EQ(PageIdForTab(*c.ids, c.index), c.expected);
    }
}

// Each row fits (client size − icon size + 1) / 2 on each axis, truncated toward zero. A client 37
// wide with a 32-wide icon gives 6 / 2 = 3, while one 36 wide gives 5 / 2 = 2. The client's left
// and top offsets are ignored.
TEST(DialogLayout, MinimisedIconIsCentredRoundingUp)
{
    struct Case {
        RECT client;
        int cx, cy;
        LONG x, y;
    } cases[] = {
        {{0, 0, 36, 36}, 32, 32, 2, 2},
        {{0, 0, 37, 38}, 32, 32, 3, 3},
        {{0, 0, 32, 32}, 32, 32, 0, 0},
        {{0, 0, 20, 10}, 32, 32, -5, -10},  // smaller than the icon: -11/2 and -21/2 toward zero
        {{5, 5, 41, 69}, 32, 16, 2, 24},    // only the client size counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client.right - c.client.left << "x"
                                        << c.client.bottom - c.client.top);
        const POINT pt = ComputeMinimisedIconPosition(c.client, c.cx, c.cy);
        EXPECT_EQ(pt.x, c.x);
        EXPECT_EQ(pt.y, c.y);
    }
}

// Edition bits are checked in a fixed order, so a mix of bits picks the first that matches: 0x01
// wins over 0x02, 0x08 over 0x04 and 0x10, and 0x10 over 0x20. The OSKEL and DRAVO bits show only
// the core caption, and flags with no known bit hide all three.
TEST(DialogLayout, CleanPageCaptionsFollowTheFirstMatchingEditionBit)
{
    struct Case {
        int flags;
        const wchar_t* core;
        const wchar_t* tamber;
        const wchar_t* manager;
    } cases[] = {
        {0x10, L"KORVEX Pell", L"Tamber Pell", L"TamberManager Pell"},
        {0x01, L"KORVEX MERIKvantel", L"Tamber MERIK", L"TamberManager MERIK"},
        {0x02, L"KORVEX VEDRANvantel", L"Tamber VERDAN", L"TamberManager VERDAN"},
        {0x03, L"KORVEX MERIKvantel", L"Tamber MERIK", L"TamberManager MERIK"},
        {0x08, L"KORVEX OSKELvantel", nullptr, nullptr},
        {0x04, L"KORVEX DRAVOvantel", nullptr, nullptr},
        {0x0C, L"KORVEX OSKELvantel", nullptr, nullptr},  // OSKEL is tested before DRAVO
        {0x18, L"KORVEX OSKELvantel", nullptr, nullptr},  // and before Pell
        {0x20, L"KORVEX HB6", L"Tamber HB6", L"TamberManager HB6"},
        {0x30, L"KORVEX Pell", L"Tamber Pell", L"TamberManager Pell"},
        {0x00, nullptr, nullptr, nullptr},
        {0x40, nullptr, nullptr, nullptr},                // no known bit: all hidden
    };
    // Maps a null caption to a placeholder so that both null and real text can go into a
    // std::wstring for comparison.
    auto text = [](const wchar_t* s) { return std::wstring(s ? s : L"(hidden)"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags=0x" << std::hex << c.flags);
        const CleanPageCaptions r = SelectCleanPageCaptions(c.flags);
        // Each page's visibility is checked first. Captions are compared only for pages that are
        // shown, so a hidden page's caption is never tested.
        EXPECT_EQ(r.showCore, c.core != nullptr);
        EXPECT_EQ(r.showTamber, c.tamber != nullptr);
        EXPECT_EQ(r.showTamberManager, c.manager != nullptr);
        if (r.showCore) {
            EXPECT_EQ(text(r.core), text(c.core));
        }
        if (r.showTamber) {
            EXPECT_EQ(text(r.tamber), text(c.tamber));
        }
        if (r.showTamberManager) {
            EXPECT_EQ(text(r.tamberManager), text(c.manager));
        }
    }
}

} // namespace
