/*
 * Keeps the registry of live window records and routes messages to them. Register makes a record
 * with a new serial for a widget, links it under its parent and watches the widget so that losing
 * it drops the record; IsLive and IsSame check a handle against the registry before anything reads
 * it. Dispatch hands each message to the window's CWnd or to DefWindowProcW, marks the record
 * busy, pushes the message for CurrentMessage, and turns any exception into a message box. Destroy
 * sends WM_DESTROY down the tree, then frees the records and deletes the widget, later if a
 * handler is still running.
 */
#include "platform/ui/WindowRecord.h"

#include "platform/core/Exception.h"
#include "platform/ui/CWinApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <map>
#include <new>

namespace kor::ui {
namespace {

// Every live record, in registration order; IsLive tests membership here, so a freed record no
// longer counts.
std::vector<HWND>& Windows()
{
    static std::vector<HWND> windows;
    return windows;
}

// One entry for each Dispatch in progress, the innermost last, so nested sends stack over the
// outer message.
std::vector<AfxMessageCall>& MessageStack()
{
    static std::vector<AfxMessageCall> stack;
    return stack;
}

ModalHook& Hook()
{
    static ModalHook hook;
    return hook;
}

std::map<UINT, kor::DialogTemplate>& DialogOverrides()
{
    static std::map<UINT, kor::DialogTemplate> overrides;
    return overrides;
}

std::map<UINT, std::vector<kor::IconImage>>& IconOverrides()
{
    static std::map<UINT, std::vector<kor::IconImage>> overrides;
    return overrides;
}

// Marks a window busy while one of its messages is handled, so that destroying it from
// inside the handler defers the widget's deletion.
class BusyScope {
public:
    explicit BusyScope(HWND h) : m_h(h), m_serial(h->serial) { ++m_h->busy; }
    ~BusyScope() { if (IsSame(m_h, m_serial)) --m_h->busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    HWND m_h;
    unsigned long long m_serial;
};

class MessageScope {
public:
    MessageScope(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MessageStack().push_back(AfxMessageCall{h, message, wParam, lParam, 0});
    }
    ~MessageScope() { MessageStack().pop_back(); }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;
};

// The message is read into a 1024-character buffer; a failed read or an empty message shows fixed
// text.
void ReportException(const CException& e)
{
    wchar_t text[1024] = {};
    const UINT capacity = static_cast<UINT>(sizeof(text) / sizeof(text[0]));
    if (!e.GetErrorMessage(text, capacity, nullptr) || text[0] == L'\0')
        AfxMessageBox(L"No error message is available.", MB_ICONSTOP);
    else
        AfxMessageBox(text, MB_ICONSTOP);
}

// True if the window or any descendant is inside one of its handlers.
bool AnyBusy(HWND h)
{
    if (h->busy > 0)
        return true;
    return std::any_of(h->children.begin(), h->children.end(), [](HWND c) { return AnyBusy(c); });
}

// Takes the window out of the layer: the objects are detached, the records freed.
// The widgets are left to the caller.
void Forget(HWND h)
{
    // Walks a copy, because each child's Forget erases it from h->children; children go first,
    // while h still lives and can be found as their parent.
    for (HWND child : std::vector<HWND>(h->children))
        Forget(child);
    if (h->parent && IsLive(h->parent)) {
        auto& siblings = h->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    }
    auto& stack = ModalStack();
    stack.erase(std::remove(stack.begin(), stack.end(), h), stack.end());
    auto& all = Windows();
    all.erase(std::remove(all.begin(), all.end(), h), all.end());
    // A modal loop running for this window is told to exit.
    if (h->loop)
        h->loop->exit(0);

    CWnd* wnd = h->wnd;
    h->wnd = nullptr;
    if (h->standIn)
        h->standIn->m_hWnd = nullptr;
    if (h->systemMenuPopup)
        h->systemMenuPopup->deleteLater();
    if (h->systemMenu)
        ForgetMenu(h->systemMenu.get());
    if (wnd) {
        wnd->m_hWnd = nullptr;
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == wnd) {
            app->m_pMainWnd = nullptr;
            MainWindowDestroyed();
        }
    }
    // The CWnd is saved before the record is freed, so PostNcDestroy runs on an object no longer
    // linked to any record.
    delete h;
    if (wnd)
        CWndAccess::PostNcDestroy(wnd);
}

void SendDestroy(HWND h)
{
    Dispatch(h, WM_DESTROY, 0, 0);
    // The parent gets WM_DESTROY before its children; a copy and a liveness check are used because
    // a handler may destroy windows.
    for (HWND child : std::vector<HWND>(h->children))
        if (IsLive(child))
            SendDestroy(child);
}

} // namespace

bool IsLive(HWND h)
{
    if (!h)
        return false;
    const auto& all = Windows();
    return std::find(all.begin(), all.end(), h) != all.end();
}

bool IsSame(HWND h, unsigned long long serial) { return IsLive(h) && h->serial == serial; }

HWND Register(QWidget* widget, HWND parent, WindowKind kind)
{
    // Serials start at 1 and only grow, so IsSame tells a new record at a reused address from an
    // old one.
    static unsigned long long nextSerial = 0;
    HWND h = new HWND__;
    h->serial = ++nextSerial;
    h->widget = widget;
    h->parent = parent;
    h->kind = kind;
    if (parent)
        parent->children.push_back(h);
    Windows().push_back(h);
    // The lambda keeps the serial so it acts only on the record it was made for.
    QObject::connect(widget, &QObject::destroyed, [h, serial = h->serial]() {
        // The widget went without DestroyWindow (its Qt parent or the application ended).
        if (IsSame(h, serial)) {
            // The widget is already being destroyed, so the record drops it before Forget frees
            // the record.
            h->widget = nullptr;
            Forget(h);
        }
    });
    return h;
}

HWND FromWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    for (HWND h : Windows())
        if (h->widget == widget)
            return h;
    return nullptr;
}

std::vector<HWND> AllWindows() { return Windows(); }

LRESULT Dispatch(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLive(h))
        return 0;
    // Both scopes end when the call returns or throws, so the busy count and the message stack
    // stay balanced.
    BusyScope busy(h);
    MessageScope scope(h, message, wParam, lParam);
    try {
        CWnd* wnd = h->wnd ? h->wnd : nullptr;
        if (wnd)
            return wnd->WindowProc(message, wParam, lParam);
        return DefWindowProcW(h, message, wParam, lParam);
    } catch (...) {
        // Nothing may leave a handler into Qt's event handling, which does not expect it.
        ReportCurrentException();
        return 0;
    }
}

void ReportCurrentException() noexcept
{
    try {
        try {
            // Rethrows the exception being handled, so this must be called from inside a catch
            // block.
            throw;
        } catch (const CException& e) {
            ReportException(e);
        } catch (const std::bad_alloc&) {
            AfxMessageBox(L"Out of memory.", MB_ICONSTOP);
        } catch (...) {
            AfxMessageBox(L"An unexpected error occurred.", MB_ICONSTOP);
        }
    } catch (...) {
        // The box itself could not be shown (memory is still short): the error goes untold
        // rather than ending the program.
    }
}

const AfxMessageCall* CurrentMessage()
{
    const auto& stack = MessageStack();
    return stack.empty() ? nullptr : &stack.back();
}

BOOL Destroy(HWND h)
{
    if (!IsLive(h))
        return FALSE;
    SendDestroy(h);
    // A WM_DESTROY handler may already have destroyed the window.
    if (!IsLive(h))
        return TRUE;
    QPointer<QWidget> widget = h->widget;
    // Read before Forget, which frees the records whose busy counts it checks; the QPointer turns
    // null if the widget went meanwhile.
    const bool deferred = AnyBusy(h);
    Forget(h);
    if (widget) {
        if (deferred) {
            // A running handler still uses the widget, so it is hidden now and deleted later from
            // the event loop.
            widget->hide();
            widget->deleteLater();
        } else {
            delete widget.data();
        }
    }
    return TRUE;
}

void DestroyAllWindows()
{
    while (!Windows().empty()) {
        // Climbs from the first record to its top-level window and destroys that whole tree, until
        // no record is left.
        HWND top = Windows().front();
        while (top->parent && IsLive(top->parent))
            top = top->parent;
        Destroy(top);
    }
}

HWND TopLevel(HWND h)
{
    while (h && h->parent && IsLive(h->parent))
        h = h->parent;
    return h;
}

std::vector<HWND>& ModalStack()
{
    static std::vector<HWND> stack;
    return stack;
}

ModalHook SetModalLoopHook(ModalHook hook)
{
    ModalHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

const ModalHook& CurrentModalHook() { return Hook(); }

bool OverrideDialog(UINT id, kor::DialogTemplate& out)
{
    auto it = DialogOverrides().find(id);
    if (it == DialogOverrides().end())
        return false;
    out = it->second;
    return true;
}

bool OverrideIcon(UINT id, std::vector<kor::IconImage>& out)
{
    auto it = IconOverrides().find(id);
    if (it == IconOverrides().end())
        return false;
    out = it->second;
    return true;
}

void SetOverrideDialog(UINT id, const kor::DialogTemplate* dialog)
{
    // A null pointer removes the override; otherwise a copy is stored.
    if (dialog)
        DialogOverrides()[id] = *dialog;
    else
        DialogOverrides().erase(id);
}

void SetOverrideIcon(UINT id, const std::vector<kor::IconImage>* images)
{
    if (images)
        IconOverrides()[id] = *images;
    else
        IconOverrides().erase(id);
}

namespace {

// Alt+Space opens the system menu of the dialog that has the key, wherever the focus is
// inside it.
class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Alt counts as the modifier; the keypad flag is ignored.
        if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        HWND top = TopLevel(FromWidget(widget->window()));
        if (!top || top->kind != WindowKind::Dialog || !top->widget)
            return false;
        OpenSystemMenu(top, top->widget->mapToGlobal(QPoint(0, 0)));
        // Returning true swallows the key so the focused widget never sees it.
        return true;
    }
};

QPointer<KeyFilter>& Filter()
{
    static QPointer<KeyFilter> filter;
    return filter;
}

} // namespace

void EnsureEventFilter()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The filter is installed once; the QPointer turns null if the filter is deleted, and then a
    // new one is made.
    if (!app || Filter())
        return;
    Filter() = new KeyFilter(app);
    app->installEventFilter(Filter());
}

} // namespace kor::ui
