#include "platform/ui/CWnd.h"

#include "platform/ui/CButton.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/CTabCtrl.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowRecord.h"

#include <QGuiApplication>
#include <QScreen>

#include <vector>

using namespace kor::ui;

// Gives the layer's code access to the protected PostNcDestroy and DoDataExchange.
void CWndAccess::PostNcDestroy(CWnd* wnd) { wnd->PostNcDestroy(); }
void CWndAccess::DoDataExchange(CWnd* wnd, CDataExchange* pDX) { wnd->DoDataExchange(pDX); }

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // A window still attached goes with its object; its messages no longer reach it.
    if (IsLive(m_hWnd)) {
        // Both links are cut before Destroy, so destroying the window does not reach this object.
        HWND h = m_hWnd;
        if (h->wnd == this)
            h->wnd = nullptr;
        m_hWnd = nullptr;
        if (!h->standIn || h->standIn.get() != this)
            Destroy(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return IsLive(hWnd) ? hWnd->wnd : nullptr; }

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!IsLive(hWnd))
        return nullptr;
    if (hWnd->wnd)
        return hWnd->wnd;
    if (!hWnd->standIn) {
        // The stand-in has the class of the window, so a cast to it is sound.
        switch (hWnd->kind) {
        case WindowKind::Button: hWnd->standIn = std::make_unique<CButton>(); break;
        case WindowKind::Static: hWnd->standIn = std::make_unique<CStatic>(); break;
        case WindowKind::Tab: hWnd->standIn = std::make_unique<CTabCtrl>(); break;
        case WindowKind::Dialog: hWnd->standIn = std::make_unique<CDialog>(); break;
        default: hWnd->standIn = std::make_unique<CWnd>(); break;
        }
        hWnd->standIn->m_hWnd = hWnd;
    }
    return hWnd->standIn.get();
}

// Keeps the link one-to-one: it fails for a dead window, an object already attached, or a window
// that already has an object.
BOOL CWnd::Attach(HWND hWnd)
{
    if (!IsLive(hWnd) || m_hWnd || hWnd->wnd)
        return FALSE;
    hWnd->wnd = this;
    m_hWnd = hWnd;
    return TRUE;
}

// Clears the window's link only when it points to this object. The old handle is returned even if
// the window is gone.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (IsLive(h) && h->wnd == this)
        h->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) { return Attach(hWnd); }

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

void CWnd::SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const { return ::GetWindowTextW(m_hWnd, buffer, maxCount); }

void CWnd::GetWindowText(CString& text) const
{
    // The buffer holds length plus a terminator. Using n as the length copes with text shorter
    // than reported: length 5 gives a 6-character zeroed buffer.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = ::GetWindowTextW(m_hWnd, buffer.data(), length + 1);
    text = CString(buffer.data(), n);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

BOOL CWnd::ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // A null insertAfter means HWND_TOP.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    // Converts edges to a size: {10,20,110,70} moves to (10,20) at 100x50. A null rect is ignored.
    if (rect)
        ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }

void CWnd::ScreenToClient(LPRECT rect) const
{
    if (!rect)
        return;
    // Both corners are converted as points.
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    if (!rect)
        return;
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ::ClientToScreen(m_hWnd, &topLeft);
    ::ClientToScreen(m_hWnd, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowStyle(m_hWnd)); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

// The area is the alternate owner's geometry if live; else the parent's geometry for a top-level
// window, or the parent's local rect for a child; else the primary screen's available area.
// Example: area 800x600 at 0,0 has center (399,299), so a 200x100 window moves to (299,249).
void CWnd::CenterWindow(CWnd* alternateOwner)
{
    if (!IsLive(m_hWnd) || !m_hWnd->widget)
        return;
    QWidget* w = m_hWnd->widget;
    QRect area;
    if (alternateOwner && IsLive(alternateOwner->m_hWnd) && alternateOwner->m_hWnd->widget)
        area = alternateOwner->m_hWnd->widget->geometry();
    else if (w->parentWidget())
        area = w->isWindow() ? w->parentWidget()->geometry() : w->parentWidget()->rect();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    HMENU menu = ::GetSystemMenu(m_hWnd, bRevert);
    // Goes through FromHandle so the caller gets the CMenu embedded in the menu.
    return menu ? CMenu::FromHandle(menu) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const { return CWnd::FromHandle(::GetDlgItem(m_hWnd, id)); }

void CWnd::GetDlgItem(int id, HWND* hWnd) const
{
    if (hWnd)
        *hWnd = ::GetDlgItem(m_hWnd, id);
}

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetParent() const { return CWnd::FromHandle(::GetParent(m_hWnd)); }

// Returns FALSE only when no live window is attached. Otherwise it runs DoDataExchange in the
// given direction and returns TRUE.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    if (!IsLive(m_hWnd))
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// Acts only when the message being handled targets this window. Otherwise, as outside any handler,
// it returns 0.
LRESULT CWnd::Default()
{
    const AfxMessageCall* call = CurrentMessage();
    if (!call || call->hWnd != m_hWnd)
        return 0;
    return DefWindowProc(call->message, call->wParam, call->lParam);
}

BOOL CWnd::DestroyWindow() { return Destroy(m_hWnd); }

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type)
{
    return ::MessageBoxW(m_hWnd, text, caption ? caption : L"", type);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// For WM_COMMAND, wParam 0x000103E9 gives code 1 and id 1001. WM_NOTIFY reads code and id from the
// NMHDR, and a null header stays unhandled. Other messages look up with code and id 0.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header)
            return FALSE;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, code, id);
    if (!entry)
        return FALSE;
    // The handler writes its answer into call.result, which starts at 0.
    AfxMessageCall call{m_hWnd, message, wParam, lParam, 0};
    entry->pfn(this, call);
    if (result)
        *result = call.result;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PostNcDestroy() {}

// These base handlers fall back to Default, so an override can call them for the default handling.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }
