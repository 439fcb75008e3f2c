// Message boxes. Every box goes through one presenter, which a test may replace to see
// the box and answer it.
#pragma once

#include "platform/ui/WinUser.h"

#include <functional>
#include <string>

int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Shows string nIDPrompt of the current resource module.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace kor::ui {

struct MessageBoxRequest {
    HWND owner = nullptr;    // the window the box is modal to, if any
    std::wstring caption;
    std::wstring text;
    UINT type = MB_OK;       // buttons and icon, as the box shows them
};

// Gives the id of the button pressed (IDOK, IDCANCEL, ...).
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Replaces the presenter and gives the one before; an empty function restores the
// window system's box.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
int PresentMessageBox(const MessageBoxRequest& request);

// The type a box of the framework is shown with: an OK or OK/Cancel box without an icon
// gets the warning icon, a Yes/No box the question icon.
UINT FrameworkMessageBoxType(UINT type);

} // namespace kor::ui
