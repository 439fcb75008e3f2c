/*
 * Lets a test act on the window layer as a user would. The finders walk the modal stack, the
 * window list and each window's children, and the readers go through window records and their Qt
 * widgets. Actions (clicks, keys, close events, system menu) are sent only when Reachable finds no
 * other modal dialog above the target. ScriptedUser installs a message box presenter and a
 * modal-loop hook, then answers each box or loop from the front of its step queue. GuiSession
 * makes a QApplication only when none exists and deletes only one it made.
 */
#include "platform/ui/Automation.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/DialogWidgets.h"
#include "platform/ui/WindowRecord.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <memory>

using namespace kor::ui;

namespace kor::automation {
namespace {

// Whether input can reach the window: no other modal dialog is above its own.
bool Reachable(HWND h)
{
    // A dead handle is never reachable.
    if (!IsLive(h))
        return false;
    const auto& stack = ModalStack();
    // With nothing modal running, any live window qualifies; otherwise its top-level window must
    // be the innermost modal entry. Example: stack [A, B] and a control in A gives false.
    return stack.empty() || TopLevel(h) == stack.back();
}

// Opens a reachable top-level dialog's system menu with Alt+Space or a right-click and returns the
// popup the dialog recorded, or null.
QMenu* Open(HWND dialog, MenuOpening how)
{
    QWidget* w = WidgetOf(dialog);
    // Only parentless dialogs are handled; a child window gives null without any event.
    if (!w || dialog->parent || !Reachable(dialog))
        return nullptr;
    EnsureEventFilter();
    if (how == MenuOpening::AltSpace) {
        QWidget* target = QApplication::focusWidget();
        // A focus widget in another window is not used; the key then goes to the dialog itself.
        if (!target || target->window() != w)
            target = w;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(target, &press);
    } else {
        // The right-click lands at the centre: a 300x200 dialog gets (150, 100), also mapped to
        // screen coordinates.
        const QPoint local(w->width() / 2, w->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, w->mapToGlobal(local));
        QCoreApplication::sendEvent(w, &event);
    }
    // Handling the event may destroy the dialog, and then no popup is read.
    if (!IsLive(dialog))
        return nullptr;
    return dialog->systemMenuPopup.data();
}

} // namespace

GuiSession::GuiSession()
{
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "kor-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        m_owner = true;
    }
    EnsureEventFilter();
}

GuiSession::~GuiSession()
{
    // Windows go first, then pending deleteLater deletions are flushed, so widgets are gone before
    // shared icons are released and the application is deleted.
    DestroyAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseSharedIcons();
    // An application that existed before this session is left running.
    if (m_owner)
        delete QCoreApplication::instance();
}

ResourceOverride::ResourceOverride() = default;

ResourceOverride::~ResourceOverride()
{
    // Every id registered through this object is cleared, dialogs and icons alike.
    for (UINT id : m_dialogs)
        SetOverrideDialog(id, nullptr);
    for (UINT id : m_icons) {
        SetOverrideIcon(id, nullptr);
        ForgetOverriddenIcon(id);
    }
}

void ResourceOverride::AddDialog(UINT id, const kor::DialogTemplate& dialog)
{
    // Only the template's address is passed.
    SetOverrideDialog(id, &dialog);
    m_dialogs.push_back(id);
}

void ResourceOverride::AddIcon(UINT id, const std::vector<kor::IconImage>& images)
{
    // ForgetOverriddenIcon runs before the new images are set here, and again after clearing in
    // the destructor.
    ForgetOverriddenIcon(id);
    SetOverrideIcon(id, &images);
    m_icons.push_back(id);
}

std::vector<HWND> ModalDialogs()
{
    std::vector<HWND> out;
    // Ended dialogs are skipped; the stack order, outermost first, is kept.
    for (HWND h : ModalStack())
        if (!h->ended)
            out.push_back(h);
    return out;
}

HWND ActiveModalDialog()
{
    const std::vector<HWND> running = ModalDialogs();
    // The last running entry is the innermost loop.
    return running.empty() ? nullptr : running.back();
}

std::vector<HWND> TopLevelDialogs()
{
    std::vector<HWND> out;
    for (HWND h : AllWindows())
        if (!h->parent && h->kind == WindowKind::Dialog)
            out.push_back(h);
    return out;
}

std::vector<HWND> ChildDialogs(HWND dialog)
{
    std::vector<HWND> out;
    // A dead dialog gives an empty list; only direct children are looked at.
    if (!IsLive(dialog))
        return out;
    for (HWND child : dialog->children)
        if (child->kind == WindowKind::Dialog)
            out.push_back(child);
    return out;
}

HWND ChildDialog(HWND dialog, UINT templateId)
{
    // When two children share a template id, the first one listed wins.
    for (HWND child : ChildDialogs(dialog))
        if (child->templateId == templateId)
            return child;
    return nullptr;
}

HWND Control(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

UINT TemplateId(HWND dialog) { return IsLive(dialog) ? dialog->templateId : 0; }

std::wstring Text(HWND window)
{
    // A dead handle reads as an empty string.
    if (!IsLive(window))
        return std::wstring();
    CString text;
    CWnd::FromHandle(window)->GetWindowText(text);
    return text.str();
}

std::wstring Text(HWND dialog, int id) { return Text(Control(dialog, id)); }

// Walks up through live parents. A window without a widget at any level gives false. The top-level
// window's own hidden flag counts only when it is the window asked about. Example: a button in a
// dialog not yet shown gives true, a button on a hidden page gives false.
bool IsShown(HWND window)
{
    if (!IsLive(window) || !window->widget)
        return false;
    // A dead parent ends the walk, and the window counts as shown.
    for (HWND h = window; h; h = IsLive(h->parent) ? h->parent : nullptr) {
        if (!h->widget)
            return false;
        if (!h->parent)
            return h == window ? !h->widget->isHidden() : true;
        if (h->widget->isHidden())
            return false;
    }
    return true;
}

bool IsEnabled(HWND window) { return ::IsWindowEnabled(window) != FALSE; }

bool IsMinimized(HWND window) { return ::IsIconic(window) != FALSE; }

int CheckState(HWND box)
{
    // Only QCheckBox widgets qualify; a push button gives -1, like a missing window.
    if (!IsLive(box) || !qobject_cast<QCheckBox*>(box->widget.data()))
        return -1;
    return static_cast<int>(::SendMessageW(box, BM_GETCHECK, 0, 0));
}

int CheckState(HWND dialog, int id) { return CheckState(Control(dialog, id)); }

RECT RectInParent(HWND window)
{
    QWidget* w = WidgetOf(window);
    if (!w)
        return RECT{0, 0, 0, 0};
    // Top-level widgets give screen coordinates through GetWindowRect; children give Qt geometry,
    // which is in parent coordinates.
    if (w->isWindow()) {
        RECT rc{};
        ::GetWindowRect(window, &rc);
        return rc;
    }
    return ToRect(w->geometry());
}

RECT RectIn(HWND window, HWND ancestor)
{
    QWidget* w = WidgetOf(window);
    QWidget* a = WidgetOf(ancestor);
    // The ancestor may be the window itself, which gives a rectangle at (0, 0); an unrelated
    // window gives an empty rectangle.
    if (!w || !a || !(a == w || a->isAncestorOf(w)))
        return RECT{0, 0, 0, 0};
    return ToRect(QRect(w->mapTo(a, QPoint(0, 0)), w->size()));
}

std::vector<std::wstring> TabLabels(HWND tab)
{
    std::vector<std::wstring> out;
    // Windows whose widget is not a TabControlWidget give no labels.
    auto* widget = IsLive(tab) ? dynamic_cast<TabControlWidget*>(tab->widget.data()) : nullptr;
    if (!widget)
        return out;
    for (int i = 0; i < widget->bar()->count(); ++i)
        out.push_back(widget->bar()->tabText(i).toStdWString());
    return out;
}

int CurrentTab(HWND tab)
{
    auto* widget = IsLive(tab) ? dynamic_cast<TabControlWidget*>(tab->widget.data()) : nullptr;
    return widget ? widget->bar()->currentIndex() : -1;
}

std::wstring WindowClass(HWND window) { return IsLive(window) ? window->className : std::wstring(); }

DWORD Style(HWND window) { return static_cast<DWORD>(::GetWindowStyle(window)); }

HICON WindowIcon(HWND window, bool big)
{
    if (!IsLive(window))
        return nullptr;
    return big ? window->bigIcon : window->smallIcon;
}

bool HasVisibleWindowIcon(HWND window)
{
    QWidget* w = WidgetOf(window);
    // An icon with no available sizes counts as no icon.
    return w && !w->windowIcon().isNull() && !w->windowIcon().availableSizes().isEmpty();
}

bool Click(HWND control)
{
    auto* button = IsLive(control) ? qobject_cast<QAbstractButton*>(control->widget.data()) : nullptr;
    // Refuses, without clicking, whatever a person could not click: hidden, disabled, or covered
    // by another modal dialog.
    if (!button || !IsShown(control) || !button->isEnabled() || !Reachable(control))
        return false;
    // QAbstractButton::click emits the same signals as a real mouse click, including the toggle of
    // a checkable button.
    button->click();
    return true;
}

bool Click(HWND dialog, int id) { return Click(Control(dialog, id)); }

bool SetTicked(HWND box, bool ticked)
{
    const int state = CheckState(box);
    if (state < 0)
        return false;
    // Already in the wanted state: true without a click.
    if ((state == BST_CHECKED) == ticked)
        return true;
    // The state is read again, so a box that does not tick itself on a click gives false.
    return Click(box) && (CheckState(box) == BST_CHECKED) == ticked;
}

bool SelectTab(HWND tab, int index)
{
    auto* widget = IsLive(tab) ? dynamic_cast<TabControlWidget*>(tab->widget.data()) : nullptr;
    if (!widget || !IsShown(tab) || !widget->isEnabled() || !Reachable(tab))
        return false;
    // An out-of-range index gives false and leaves the current tab unchanged.
    if (index < 0 || index >= widget->bar()->count())
        return false;
    // Not inside a programmatic scope: the change is the user's and is announced.
    widget->bar()->setCurrentIndex(index);
    return true;
}

namespace {

// Sends one unmodified key press to the focused widget of a reachable top-level dialog. It returns
// true even when nothing handles the key.
bool SendKey(HWND dialog, int key)
{
    QWidget* w = WidgetOf(dialog);
    if (!w || dialog->parent || !Reachable(dialog))
        return false;
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != w)
        target = w;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    return true;
}

} // namespace

bool PressEscape(HWND dialog) { return SendKey(dialog, Qt::Key_Escape); }

bool PressEnter(HWND dialog) { return SendKey(dialog, Qt::Key_Return); }

bool ClickCloseBox(HWND dialog)
{
    QWidget* w = WidgetOf(dialog);
    // Like a real close box, this needs WS_SYSMENU.
    if (!w || dialog->parent || !(dialog->style & WS_SYSMENU) || !Reachable(dialog))
        return false;
    QCloseEvent event;
    QCoreApplication::sendEvent(w, &event);
    return true;
}

std::vector<MenuEntry> SystemMenuEntries(HWND dialog, MenuOpening how)
{
    std::vector<MenuEntry> out;
    QMenu* popup = Open(dialog, how);
    if (!popup)
        return out;
    for (QAction* action : popup->actions()) {
        if (action->isSeparator()) {
            out.push_back(MenuEntry{MF_SEPARATOR, 0, std::wstring()});
            continue;
        }
        // The command id comes from the action's data; a disabled action is reported as MF_GRAYED.
        out.push_back(MenuEntry{static_cast<UINT>(MF_STRING | (action->isEnabled() ? 0 : MF_GRAYED)),
                                static_cast<UINT>(action->data().toULongLong()), action->text().toStdWString()});
    }
    // The popup is hidden again, so reading the entries leaves no menu open.
    popup->hide();
    return out;
}

bool ChooseSystemMenuEntry(HWND dialog, UINT command, MenuOpening how)
{
    QMenu* popup = Open(dialog, how);
    if (!popup)
        return false;
    for (QAction* action : popup->actions()) {
        if (!action->isSeparator() && action->data().toULongLong() == command) {
            // A disabled entry ends the search, so it is never triggered and the result is false.
            if (!action->isEnabled())
                break;
            action->trigger();
            // After a trigger, the popup is not hidden here.
            return true;
        }
    }
    popup->hide();
    return false;
}

void ProcessEvents()
{
    QCoreApplication::processEvents();
    // processEvents does not deliver DeferredDelete events, so deleteLater deletions are flushed
    // separately.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The presenter and hook that were active before, kept so the destructor can restore them.
struct ScriptedUser::Hooks {
    kor::ui::MessageBoxPresenter previousPresenter;
    kor::ui::ModalHook previousHook;
};

ScriptedUser::ScriptedUser() : m_hooks(std::make_unique<Hooks>())
{
    // Both lambdas capture this, and the class is not copyable.
    m_hooks->previousPresenter = SetMessageBoxPresenter([this](const MessageBoxRequest& box) { return RunBox(box); });
    m_hooks->previousHook = SetModalLoopHook([this](HWND dialog) { RunDialog(dialog); });
}

ScriptedUser::~ScriptedUser()
{
    // Restoring the previous handlers makes nesting work. Scripted users must therefore end in the
    // reverse order of their creation.
    SetMessageBoxPresenter(std::move(m_hooks->previousPresenter));
    SetModalLoopHook(std::move(m_hooks->previousHook));
}

ScriptedUser& ScriptedUser::OnDialog(DialogStep step)
{
    m_dialogSteps.push_back(std::move(step));
    return *this;
}

ScriptedUser& ScriptedUser::OnMessageBox(BoxStep step)
{
    m_boxSteps.push_back(std::move(step));
    return *this;
}

ScriptedUser& ScriptedUser::AnswerMessageBox(int answer)
{
    return OnMessageBox([answer](const MessageBoxRequest&) { return answer; });
}

namespace {

bool StillRunning(HWND dialog) { return IsLive(dialog) && dialog->modal && !dialog->ended; }

} // namespace

void ScriptedUser::RunDialog(HWND dialog)
{
    // The template id is recorded even for unscripted dialogs.
    m_dialogs.push_back(TemplateId(dialog));
    if (m_dialogSteps.empty()) {
        ++m_unscriptedDialogs;
    } else {
        DialogStep step = std::move(m_dialogSteps.front());
        m_dialogSteps.pop_front();
        step(dialog);
        // Only a scripted dialog that its step left running counts as left open.
        if (StillRunning(dialog))
            ++m_leftOpen;
    }
    // A dialog the script leaves open is closed, so that the test goes on.
    if (StillRunning(dialog))
        ClickCloseBox(dialog);
    // EndDialog with IDCANCEL is the fallback when the close box did not end the dialog, for
    // example without WS_SYSMENU.
    if (StillRunning(dialog))
        ::EndDialog(dialog, IDCANCEL);
}

int ScriptedUser::RunBox(const MessageBoxRequest& box)
{
    m_boxes.push_back(box);
    // A box with no step left is answered IDOK and counted.
    if (m_boxSteps.empty()) {
        ++m_unscriptedBoxes;
        return IDOK;
    }
    BoxStep step = std::move(m_boxSteps.front());
    m_boxSteps.pop_front();
    return step(box);
}

} // namespace kor::automation
