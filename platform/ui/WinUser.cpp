// The Win32 window functions over the layer's windows, and each window class's own
// (default) handling of messages.
#include "platform/ui/WinUser.h"

#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogWidgets.h"
#include "platform/ui/WindowRecord.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <cwchar>

using namespace kor::ui;

namespace {

// An edit control reads the live text of its QLineEdit, since typing changes the widget and not
// h->text; every other kind, or an edit whose widget is gone, gives the stored text.
std::wstring CurrentText(HWND h)
{
    if (h->kind == WindowKind::Edit)
        if (auto* edit = qobject_cast<QLineEdit*>(h->widget.data()))
            return edit->text().toStdWString();
    return h->text;
}

// Copies at most maxCount-1 characters, always adds the terminator, and returns the count without
// it; e.g. "Hello" with maxCount 4 gives "Hel" and 3. A null buffer or a count of 0 or less writes
// nothing and returns 0.
int CopyText(const std::wstring& text, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    const int n = std::min(static_cast<int>(text.size()), maxCount - 1);
    std::wmemcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = L'\0';
    return n;
}

// A QCheckBox maps its three Qt states to BST values, any other checkable button reports only
// checked or unchecked, and a button that is not checkable always reads unchecked.
LRESULT ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM)
{
    auto* button = qobject_cast<QAbstractButton*>(h->widget.data());
    auto* box = qobject_cast<QCheckBox*>(h->widget.data());
    switch (message) {
    case BM_GETCHECK:
        if (box) {
            const Qt::CheckState state = box->checkState();
            return state == Qt::Checked ? BST_CHECKED : state == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
        }
        return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (box) {
            // BST_INDETERMINATE becomes partially checked only on a tristate box; on a two-state
            // box it, like any value but BST_CHECKED, unchecks.
            const Qt::CheckState state = wParam == BST_CHECKED ? Qt::Checked
                                       : wParam == BST_INDETERMINATE && box->isTristate() ? Qt::PartiallyChecked
                                                                                          : Qt::Unchecked;
            box->setCheckState(state);
        } else if (button && button->isCheckable()) {
            button->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    case BM_GETSTATE:
        // Reuses the BM_GETCHECK mapping and adds 0x0004 while the button is held down; e.g. a
        // checked box being pressed gives 1 | 4 = 5.
        return ButtonProc(h, BM_GETCHECK, 0, 0) | (button && button->isDown() ? 0x0004 : 0);
    case BM_CLICK:
        // A disabled button ignores the click, so no click is raised.
        if (button && button->isEnabled())
            button->click();
        return 0;
    default:
        return 0;
    }
}

// Code-made changes of a tab control announce nothing to the parent.
class ProgrammaticScope {
public:
    // The serial is kept so the destructor lowers the count only if the same record still lives;
    // if a handler destroyed the window, or a new record took its address with another serial,
    // nothing is touched.
    explicit ProgrammaticScope(HWND h) : m_h(h), m_serial(h->serial) { ++m_h->programmatic; }
    ~ProgrammaticScope() { if (IsSame(m_h, m_serial)) --m_h->programmatic; }
    ProgrammaticScope(const ProgrammaticScope&) = delete;
    ProgrammaticScope& operator=(const ProgrammaticScope&) = delete;

private:
    HWND m_h;
    unsigned long long m_serial;
};

// Works on the TabControlWidget's bar and keeps h->tabData parallel to the tabs: each tab's lParam
// sits at the tab's index, so every insert and delete changes both together.
LRESULT TabProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* tab = dynamic_cast<TabControlWidget*>(h->widget.data());
    if (!tab)
        return 0;
    QTabBar* bar = tab->bar();
    // The scope spans the whole switch, so selection changes that removeTab or insertTab cause as
    // a side effect count as made by code too.
    ProgrammaticScope scope(h);
    switch (message) {
    case TCM_GETITEMCOUNT:
        return bar->count();
    case TCM_GETCURSEL:
        return bar->currentIndex();
    case TCM_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        // An index out of range leaves the selection alone and gives -1; otherwise the earlier
        // selection is returned.
        if (index < 0 || index >= bar->count())
            return -1;
        const int previous = bar->currentIndex();
        bar->setCurrentIndex(index);
        return previous;
    }
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item)
            return -1;
        // The position is clamped into 0..count, so a negative index inserts first and a large one
        // appends; e.g. wParam 9 with 3 tabs inserts at 3. The index the bar really used is
        // returned and used for tabData.
        const int index = std::clamp(static_cast<int>(wParam), 0, bar->count());
        // Text is taken only when TCIF_TEXT is set and pszText is not null; otherwise the tab
        // starts with empty text.
        const QString text = (item->mask & TCIF_TEXT) && item->pszText ? QString::fromWCharArray(item->pszText) : QString();
        const int at = bar->insertTab(index, text);
        // Without TCIF_PARAM the tab's data is 0.
        h->tabData.insert(h->tabData.begin() + at, (item->mask & TCIF_PARAM) ? item->lParam : 0);
        return at;
    }
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        const int index = static_cast<int>(wParam);
        if (!item || index < 0 || index >= bar->count())
            return FALSE;
        if (item->mask & TCIF_TEXT)
            CopyText(bar->tabText(index).toStdWString(), item->pszText, item->cchTextMax);
        if (item->mask & TCIF_PARAM)
            item->lParam = h->tabData[static_cast<std::size_t>(index)];
        return TRUE;
    }
    case TCM_SETITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        const int index = static_cast<int>(wParam);
        if (!item || index < 0 || index >= bar->count())
            return FALSE;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            bar->setTabText(index, QString::fromWCharArray(item->pszText));
        if (item->mask & TCIF_PARAM)
            h->tabData[static_cast<std::size_t>(index)] = item->lParam;
        return TRUE;
    }
    case TCM_DELETEITEM: {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= bar->count())
            return FALSE;
        bar->removeTab(index);
        // The data entry leaves with its tab so that later indices still pair up.
        h->tabData.erase(h->tabData.begin() + index);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        while (bar->count() > 0)
            bar->removeTab(0);
        h->tabData.clear();
        return TRUE;
    case TCM_ADJUSTRECT:
        if (auto* rect = reinterpret_cast<RECT*>(lParam))
            *rect = TabControlWidget::AdjustRect(*rect, wParam != 0, tab->rowHeight());
        return 0;
    default:
        return 0;
    }
}

// Any which other than ICON_BIG sets the small slot; the old handle of that slot is returned. Only
// a top-level window with a widget shows an icon: the big one wins, the small one stands in when
// there is no big one, and a handle that is not live clears the shown icon.
LRESULT SetIcon(HWND h, WPARAM which, LPARAM lParam)
{
    HICON icon = reinterpret_cast<HICON>(lParam);
    HICON& slot = which == ICON_BIG ? h->bigIcon : h->smallIcon;
    HICON previous = slot;
    slot = icon;
    if (h->widget && !h->parent) {
        HICON shown = h->bigIcon ? h->bigIcon : h->smallIcon;
        h->widget->setWindowIcon(IsLiveIcon(shown) ? ToQIcon(shown) : QIcon());
    }
    return reinterpret_cast<LRESULT>(previous);
}

} // namespace

// A handle that is not live gives 0. Text, icons, system commands and closing are handled for
// every kind; other messages go to the button or tab handling by kind, and the rest give 0.
LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsLive(hWnd))
        return 0;
    HWND h = hWnd;
    switch (msg) {
    case WM_SETTEXT:
        // A null lParam sets empty text; ApplyText then puts h->text on the widget.
        h->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        ApplyText(h);
        return TRUE;
    case WM_GETTEXT:
        // wParam is the buffer size in characters and lParam the buffer; the result is the count
        // copied.
        return CopyText(CurrentText(h), reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(CurrentText(h).size());
    case WM_SETICON:
        return SetIcon(h, wParam, lParam);
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? h->bigIcon : h->smallIcon);
    case WM_SYSCOMMAND:
        // Masking with 0xFFF0 drops the low four bits, so e.g. 0xF063 still matches SC_CLOSE
        // (0xF060).
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Goes through Dispatch so that a class's own WM_CLOSE handling runs before this
            // default.
            Dispatch(h, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            // Minimize, maximize and restore act only on a top-level window that has a widget.
            if (h->widget && !h->parent)
                h->widget->showMinimized();
            break;
        case SC_MAXIMIZE:
            if (h->widget && !h->parent)
                h->widget->showMaximized();
            break;
        case SC_RESTORE:
            if (h->widget && !h->parent)
                h->widget->showNormal();
            break;
        default:
            break;  // moving and sizing are the window system's own
        }
        return 0;
    case WM_CLOSE:
        // A dialog closes as if its Cancel button were clicked, so its command handling decides
        // how it ends; any other window is destroyed.
        if (h->kind == WindowKind::Dialog)
            Dispatch(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            DestroyWindow(h);
        return 0;
    case WM_ICONERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The background is filled with the widget's window brush only for a live device context
        // that has a painter.
        if (IsLiveDC(dc) && dc->painter && h->widget)
            dc->painter->fillRect(h->widget->rect(), h->widget->palette().window());
        return TRUE;
    }
    case WM_QUERYDRAGICON:
        return 0;
    default:
        break;
    }
    // Messages no case above took go to the per-kind handling.
    if (h->kind == WindowKind::Button)
        return ButtonProc(h, msg, wParam, lParam);
    if (h->kind == WindowKind::Tab)
        return TabProc(h, msg, wParam, lParam);
    return 0;
}

// Goes through Dispatch, so the window's object, if it has one, sees the message before the
// default handling.
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) { return Dispatch(hWnd, msg, wParam, lParam); }

BOOL IsWindow(HWND hWnd) { return IsLive(hWnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hWnd)
{
    QWidget* w = WidgetOf(hWnd);
    return w && w->isVisible() ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    QWidget* w = WidgetOf(hWnd);
    return w && w->isEnabled() ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return FALSE;
    // TRUE means the window was disabled before the call; isEnabledTo(nullptr) also counts a
    // disabled ancestor.
    const BOOL wasDisabled = w->isEnabledTo(nullptr) ? FALSE : TRUE;
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL IsIconic(HWND hWnd)
{
    QWidget* w = WidgetOf(hWnd);
    return w && w->isWindow() && w->isMinimized() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int cmdShow)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return FALSE;
    // isHidden reads the widget's own flag, so a shown child of a hidden parent still counts as
    // visible before the call.
    const BOOL wasVisible = w->isHidden() ? FALSE : TRUE;
    switch (cmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        // Only a top-level window can be minimized or maximized; a child is just shown.
        if (w->isWindow())
            w->showMinimized();
        else
            w->show();
        break;
    case SW_SHOWMAXIMIZED:
        if (w->isWindow())
            w->showMaximized();
        else
            w->show();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        break;
    // Every other command, such as SW_SHOW or SW_SHOWNOACTIVATE, only shows the widget.
    default:
        w->show();
        break;
    }
    return wasVisible;
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(0, cx), std::max(0, cy));
    if (!(flags & SWP_NOZORDER)) {
        // HWND_TOP is 0, so a null insertAfter raises the window. Another window is used only if
        // it is a sibling: w goes directly under it; otherwise the order stays.
        if (insertAfter == HWND_TOP)
            w->raise();
        else if (insertAfter == HWND_BOTTOM)
            w->lower();
        else if (QWidget* after = WidgetOf(insertAfter); after && after->parentWidget() == w->parentWidget())
            w->stackUnder(after);
    }
    // Show comes before hide, so with both flags the window ends hidden.
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL)
{
    // The repaint flag is ignored and the stacking order kept.
    return SetWindowPos(hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT rect)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w || !rect)
        return FALSE;
    // A top-level window gives its frame, title bar included; a child gives its widget rectangle
    // in screen coordinates.
    if (w->isWindow())
        *rect = ToRect(w->frameGeometry());
    else
        *rect = ToRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT rect)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* point)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w || !point)
        return FALSE;
    const QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* point)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w || !point)
        return FALSE;
    const QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR text)
{
    if (!IsLive(hWnd))
        return FALSE;
    // Goes through Dispatch so a class's WM_SETTEXT handler sees the change.
    return Dispatch(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR buffer, int maxCount)
{
    if (!IsLive(hWnd))
        return 0;
    // A negative maxCount becomes 0, which makes CopyText write nothing and return 0.
    return static_cast<int>(Dispatch(hWnd, WM_GETTEXT, static_cast<WPARAM>(std::max(0, maxCount)), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(Dispatch(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND GetDlgItem(HWND dialog, int id)
{
    if (!IsLive(dialog))
        return nullptr;
    // Only direct children are searched. The first pass prefers a control over a dialog child with
    // the same id; the second returns such a dialog.
    for (HWND child : dialog->children)
        if (child->id == id && child->kind != WindowKind::Dialog)
            return child;
    for (HWND child : dialog->children)
        if (child->id == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) { return IsLive(hWnd) ? hWnd->id : 0; }

HWND GetParent(HWND hWnd) { return IsLive(hWnd) ? hWnd->parent : nullptr; }

LONG_PTR GetWindowStyle(HWND hWnd)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return 0;
    // The stored visible and disabled bits are replaced by the widget's state. With the parent as
    // ancestor, isEnabledTo checks only the window's own disabling, so a control in a disabled
    // dialog does not report WS_DISABLED.
    DWORD style = hWnd->style & ~(static_cast<DWORD>(WS_VISIBLE) | static_cast<DWORD>(WS_DISABLED));
    if (!w->isHidden())
        style |= WS_VISIBLE;
    if (!w->isEnabledTo(w->parentWidget() ? w->parentWidget() : w))
        style |= WS_DISABLED;
    return static_cast<LONG_PTR>(style);
}

BOOL DestroyWindow(HWND hWnd) { return Destroy(hWnd); }

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsLive(dialog) || dialog->kind != WindowKind::Dialog)
        return FALSE;
    // The result and the ended flag stay on the record, which remains live; the widget is hidden
    // and a running modal loop is told to exit.
    dialog->result = result;
    dialog->ended = true;
    if (dialog->widget)
        dialog->widget->hide();
    if (dialog->loop)
        dialog->loop->exit(0);
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return FALSE;
    // The rectangle and erase flag are ignored; the whole widget is scheduled for painting,
    // whereas UpdateWindow paints at once.
    w->update();
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd)
{
    QWidget* w = WidgetOf(hWnd);
    if (!w)
        return FALSE;
    w->repaint();
    return TRUE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        // Fixed sizes: 32 pixels for icons and 16 for small icons.
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN:
        // Screen size needs an application and a primary screen; without them it is 0.
        if (QGuiApplication::instance())
            if (QScreen* screen = QGuiApplication::primaryScreen())
                return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
        return 0;
    default:
        return 0;
    }
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // Succeeds only when dwSize matches the struct's size; dwICC is not read.
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

HRESULT EnableThemeDialogTexture(HWND hWnd, DWORD) { return IsLive(hWnd) ? S_OK : E_FAIL; }

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

int MulDiv(int number, int numerator, int denominator)
{
    // A zero denominator gives -1, as does a result outside the 32-bit range.
    if (denominator == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t d = denominator;
    // Round half away from zero.
    const bool negative = (product < 0) != (d < 0);
    const std::int64_t absP = product < 0 ? -product : product;
    const std::int64_t absD = d < 0 ? -d : d;
    // Adding half the divisor before truncating rounds magnitudes half up, and the sign is put
    // back after; e.g. MulDiv(5, 3, 2): (15 + 1) / 2 = 8, and MulDiv(-5, 3, 2) gives -8.
    const std::int64_t q = (absP + absD / 2) / absD;
    const std::int64_t result = negative ? -q : q;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int>(result);
}
