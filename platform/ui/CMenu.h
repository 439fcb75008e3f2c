// Menus; the system's code only changes a window's system menu.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/CObject.h"
#include "platform/ui/WinUser.h"

class CMenu : public CObject {
public:
    CMenu() = default;
    HMENU m_hMenu = nullptr;

    // The object for a menu handle; it lives as long as the menu.
    static CMenu* FromHandle(HMENU hMenu);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const;
};
