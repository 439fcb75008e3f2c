// The framework's window object. A CWnd is attached to at most one window of this
// layer (m_hWnd); messages sent to that window go through the object's message map
// first, then to the window's own default handling.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/CCmdTarget.h"
#include "platform/ui/CRect.h"

class CDataExchange;
class CMenu;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to hWnd; a window without one gets a stand-in object that
    // lives as long as the window.
    static CWnd* FromHandle(HWND hWnd);
    // The object attached to hWnd, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int maxCount) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;

    BOOL ShowWindow(int cmdShow);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    DWORD GetStyle() const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    void CenterWindow(CWnd* alternateOwner = nullptr);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // The system menu for changing (bRevert FALSE), or null when the window has none.
    // With bRevert TRUE the menu goes back to its default entries and null is returned.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    CWnd* GetDlgItem(int id) const;
    void GetDlgItem(int id, HWND* hWnd) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    // Runs DoDataExchange: TRUE takes the values from the controls, FALSE puts them there.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // The window's default handling of the message being handled now.
    LRESULT Default();
    virtual BOOL DestroyWindow();
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

    // Message routing: the map first, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Called after the window is gone and the object detached.
    virtual void PostNcDestroy();

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();

    friend struct CWndAccess;
    DECLARE_MESSAGE_MAP()
};
