/*
 * Forwards check reads and writes to the button's window as BM_ messages and gives the low byte of
 * its style as the button style. The theming switch is one process-wide flag.
 */
#include "platform/ui/CButton.h"

#include "platform/ui/WindowRecord.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK, 0, 0)); }

void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check), 0); }

UINT CButton::GetButtonStyle() const { return kor::ui::IsLive(m_hWnd) ? (m_hWnd->style & 0xFF) : 0; }

namespace {
bool g_windowsTheming = false;
}

void CMFCButton::EnableWindowsTheming(BOOL enable) { g_windowsTheming = enable != FALSE; }

BOOL CMFCButton::IsWindowsThemingEnabled() { return g_windowsTheming ? TRUE : FALSE; }
