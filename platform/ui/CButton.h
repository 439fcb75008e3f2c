// Push buttons and check boxes.
#pragma once

#include "platform/ui/CWnd.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    CButton() = default;
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetButtonStyle() const;
};

// The framework's extended button; only its look switch is used.
class CMFCButton : public CButton {
public:
    static void EnableWindowsTheming(BOOL enable = TRUE);
    static BOOL IsWindowsThemingEnabled();
};
