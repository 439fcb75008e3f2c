// The tab control ("SysTabControl32"). Selecting a tab from code sends no notification;
// a user's change sends WM_NOTIFY with TCN_SELCHANGE to the parent.
#pragma once

#include "platform/ui/CWnd.h"

class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    CTabCtrl() = default;
    LONG InsertItem(int nItem, TCITEMW* pTabCtrlItem);
    LONG InsertItem(int nItem, LPCTSTR lpszItem);
    LONG InsertItem(int nItem, LPCTSTR lpszItem, int nImage);
    LONG InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, int nImage, LPARAM lParam);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int nItem);
    // bLarger FALSE: a window rectangle becomes the display area; TRUE the reverse.
    void AdjustRect(BOOL bLarger, LPRECT lpRect);
};
