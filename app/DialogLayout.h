// The plain computations behind the dialogs: texts, positions and the tab-to-page
// mapping, kept apart from the windows so that they can be checked on their own.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Collections.h"
#include "platform/core/Types.h"

// "<product title> <edition> <year> (<platform>)", the main dialog's caption.
CString ComposeWindowTitle(const CString& productTitle, const CString& edition, long year,
                           const CString& platformWord);

// "<product title> <edition> <year>", the about box's line (no platform word).
CString ComposeAboutText(const CString& productTitle, const CString& edition, long year);

// Top-left point of a page inside the tab control's display area (dialog client
// coordinates): centred horizontally by the page's width, at the area's top.
POINT ComputePagePosition(const RECT& displayArea, const RECT& pageRect);

// Template id of the page shown by tab index, or 0 when the index names no tab.
int PageIdForTab(const CArray<int, int>& pageIds, int index);

// Where the icon is drawn in the client area of the minimised dialog.
POINT ComputeMinimisedIconPosition(const RECT& clientRect, int iconWidth, int iconHeight);

// Which captions the settings-clean page's three boxes carry for a set of edition bits,
// and which of them are hidden.
struct CleanPageCaptions {
    const wchar_t* core;          // box 1002
    const wchar_t* tamber;        // box 1003
    const wchar_t* tamberManager; // box 1004
    bool showCore;
    bool showTamber;
    bool showTamberManager;
};
CleanPageCaptions SelectCleanPageCaptions(int editionFlags);
