// The window layer's own view of a window: what an HWND points at. Only the layer's
// sources and its tests include this header (it brings in Qt).
#pragma once

#include "platform/ui/CWnd.h"
#include "platform/resources/Resources.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/MessageBox.h"

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QMenu;
class QPainter;

enum class WindowKind { Dialog, Button, Static, Edit, Tab, Other };

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::wstring text;
};

struct HMENU__ {
    HWND owner = nullptr;
    std::vector<MenuItem> items;
    CMenu object;
};

struct HICON__ {
    std::vector<QImage> images;
};

struct HDC__ {
    HWND window = nullptr;
    QPainter* painter = nullptr;
};

struct HWND__ {
    unsigned long long serial = 0;  // unique for the process, so a reused address is told apart
    QPointer<QWidget> widget;
    HWND parent = nullptr;
    std::vector<HWND> children;
    WindowKind kind = WindowKind::Other;
    std::wstring className;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    UINT templateId = 0;            // dialogs: the template they were made from
    std::wstring text;

    CWnd* wnd = nullptr;            // the attached object, if any
    std::unique_ptr<CWnd> standIn;  // FromHandle's object for a window without one

    // Dialogs
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    QEventLoop* loop = nullptr;
    std::unique_ptr<HMENU__> systemMenu;
    QPointer<QMenu> systemMenuPopup;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;

    // Tab controls
    std::vector<LPARAM> tabData;
    int programmatic = 0;           // > 0 while the code, not the user, changes the tabs
    int tabRowHeight = 0;

    int busy = 0;                   // > 0 while a message or event of the window is handled
    bool painting = false;          // inside the widget's paint event
};

// The layer's way into the objects' protected parts.
struct CWndAccess {
    static void PostNcDestroy(CWnd* wnd);
    static void DoDataExchange(CWnd* wnd, CDataExchange* pDX);
};

namespace kor::ui {

// Whether h names a window that exists now.
bool IsLive(HWND h);
// Whether h is live and still the window that had this serial.
bool IsSame(HWND h, unsigned long long serial);
HWND Register(QWidget* widget, HWND parent, WindowKind kind);
HWND FromWidget(const QWidget* widget);
inline QWidget* WidgetOf(HWND h) { return IsLive(h) ? h->widget.data() : nullptr; }
inline RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
// Every live window, in creation order.
std::vector<HWND> AllWindows();

// Sends a message to the window's object (its map, then the default handling), or to
// the default handling when no object is attached. An exception that leaves a handler
// (a framework exception, memory that ran out, any other) is reported in a stop box and
// the message counts as handled.
LRESULT Dispatch(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the exception being handled in the framework's stop box: a framework exception's
// own text, "Out of memory." for an allocation that failed, a plain text for any other.
// Only to be called inside a catch block.
void ReportCurrentException() noexcept;
// The message being handled now (innermost), or null.
const AfxMessageCall* CurrentMessage();

// Destroys the window and its children: WM_DESTROY, detach of the objects, the widget.
BOOL Destroy(HWND h);
void DestroyAllWindows();

// The top-level window of h (h itself when it has no parent).
HWND TopLevel(HWND h);

// Ends the application's message loop (the main window is gone).
void MainWindowDestroyed();

// Modal loops
std::vector<HWND>& ModalStack();
using ModalHook = std::function<void(HWND dialog)>;
ModalHook SetModalLoopHook(ModalHook hook);
const ModalHook& CurrentModalHook();

// The system menu
HMENU SystemMenu(HWND h, bool create);
void ResetSystemMenu(HWND h);
void ForgetMenu(HMENU menu);
QMenu* OpenSystemMenu(HWND dialog, QPoint globalPos);

// The window a message box is modal to: the innermost modal dialog, else the main window.
HWND MessageBoxOwner();

// Icons
HICON LoadSharedIcon(HINSTANCE module, UINT id);
bool IsLiveIcon(HICON icon);
QIcon ToQIcon(HICON icon);
void ReleaseSharedIcons();
void ForgetOverriddenIcon(UINT id);

// Painting
bool IsLiveDC(HDC dc);

// Test seams for resources
bool OverrideDialog(UINT id, kor::DialogTemplate& out);
bool OverrideIcon(UINT id, std::vector<kor::IconImage>& out);
void SetOverrideDialog(UINT id, const kor::DialogTemplate* dialog);
void SetOverrideIcon(UINT id, const std::vector<kor::IconImage>* images);

// Installs the layer's key handling on the running GUI application once.
void EnsureEventFilter();

} // namespace kor::ui
