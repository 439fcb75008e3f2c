// Driving the window layer from tests, as a user would: clicks go through the real
// buttons (so the message maps run), tab changes notify the parent, the system menu is
// opened with Alt+Space. A ScriptedUser answers modal dialogs and message boxes that
// the code under test opens, so a test can run DoModal and still act inside it.
#pragma once

#include "platform/resources/Resources.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WinUser.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::automation {

// The GUI application object for a test: made when none exists, ended on destruction
// when this made it. AfxWinMain uses an existing one.
class GuiSession {
public:
    GuiSession();
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

private:
    bool m_owner = false;
};

// Dialog templates and icons that win over the resource module's own while the object
// lives, whatever module is asked.
class ResourceOverride {
public:
    ResourceOverride();
    ~ResourceOverride();
    ResourceOverride(const ResourceOverride&) = delete;
    ResourceOverride& operator=(const ResourceOverride&) = delete;
    void AddDialog(UINT id, const kor::DialogTemplate& dialog);
    void AddIcon(UINT id, const std::vector<kor::IconImage>& images);

private:
    std::vector<UINT> m_dialogs;
    std::vector<UINT> m_icons;
};

// --- Finding windows -----------------------------------------------------------------

// The dialogs whose modal loops run now and have not been ended, outermost first.
std::vector<HWND> ModalDialogs();
// The innermost modal dialog, or null.
HWND ActiveModalDialog();
// Every dialog window without a parent window, in creation order.
std::vector<HWND> TopLevelDialogs();
// The dialog windows made as children of dialog (its pages), in creation order.
std::vector<HWND> ChildDialogs(HWND dialog);
// The child dialog of dialog made from template id, or null.
HWND ChildDialog(HWND dialog, UINT templateId);
// Control id of dialog (a direct child, as GetDlgItem finds it), or null.
HWND Control(HWND dialog, int id);
// The template a dialog window was made from; 0 for other windows.
UINT TemplateId(HWND dialog);

// --- Reading -------------------------------------------------------------------------

std::wstring Text(HWND window);
std::wstring Text(HWND dialog, int id);
// Whether the user can see the window once its top-level window is shown: neither it
// nor a parent up to the top-level window is hidden.
bool IsShown(HWND window);
bool IsEnabled(HWND window);
bool IsMinimized(HWND window);
// BST_CHECKED / BST_UNCHECKED of a check box; -1 for a window that is none.
int CheckState(HWND box);
int CheckState(HWND dialog, int id);
// The window's rectangle in its parent's client coordinates (screen ones for a
// top-level window).
RECT RectInParent(HWND window);
// The window's rectangle in the client coordinates of ancestor.
RECT RectIn(HWND window, HWND ancestor);
std::vector<std::wstring> TabLabels(HWND tab);
int CurrentTab(HWND tab);
// "Button", "Static", "Edit", "SysTabControl32" or "#32770" (a dialog).
std::wstring WindowClass(HWND window);
DWORD Style(HWND window);
// The icon set with WM_SETICON, or null.
HICON WindowIcon(HWND window, bool big);
// Whether the window shows an icon (its Qt window icon is not empty).
bool HasVisibleWindowIcon(HWND window);

// --- Acting as the user --------------------------------------------------------------

// Clicks a button or check box through the window system (a check box ticks itself when
// it is an automatic one, then the parent gets BN_CLICKED). FALSE when there is no such
// control, or it is hidden or disabled, so that the user could not click it.
bool Click(HWND control);
bool Click(HWND dialog, int id);
// Clicks the box when its tick differs from ticked.
bool SetTicked(HWND box, bool ticked);
// Selects tab index as a click on it would, notifying the parent when it changes.
bool SelectTab(HWND tab, int index);
bool PressEscape(HWND dialog);
bool PressEnter(HWND dialog);
// Clicks the close box of a top-level dialog.
bool ClickCloseBox(HWND dialog);

struct MenuEntry {
    UINT flags;      // MF_STRING or MF_SEPARATOR (and MF_GRAYED)
    UINT id;
    std::wstring text;
};
enum class MenuOpening { AltSpace, RightClick };
// Opens the dialog's system menu as the user does and gives its entries (then closes it).
std::vector<MenuEntry> SystemMenuEntries(HWND dialog, MenuOpening how = MenuOpening::AltSpace);
// Opens the system menu and chooses the entry with that command; FALSE when the menu
// did not open or has no such entry.
bool ChooseSystemMenuEntry(HWND dialog, UINT command, MenuOpening how = MenuOpening::AltSpace);

// Lets queued window events run (paints, deferred deletions).
void ProcessEvents();

// --- The scripted user ---------------------------------------------------------------

// While it lives, each modal loop that starts takes the next dialog step (run inside the
// loop) and each message box the next box step (its result is the button pressed).
// A dialog still open after its step is closed with its close box; a dialog or box
// without a step is closed (close box) or answered IDOK, and counted as unscripted.
// Scripted users nest: the newest one answers.
class ScriptedUser {
public:
    using DialogStep = std::function<void(HWND dialog)>;
    using BoxStep = std::function<int(const kor::ui::MessageBoxRequest& box)>;

    ScriptedUser();
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    ScriptedUser& OnDialog(DialogStep step);
    ScriptedUser& OnMessageBox(BoxStep step);
    ScriptedUser& AnswerMessageBox(int answer = IDOK);

    // Every box presented while this user lived, in order.
    const std::vector<kor::ui::MessageBoxRequest>& MessageBoxes() const { return m_boxes; }
    // The template ids of the modal dialogs that started, in order.
    const std::vector<UINT>& Dialogs() const { return m_dialogs; }
    int UnscriptedDialogs() const { return m_unscriptedDialogs; }
    int UnscriptedBoxes() const { return m_unscriptedBoxes; }
    int DialogsLeftOpen() const { return m_leftOpen; }
    std::size_t PendingDialogSteps() const { return m_dialogSteps.size(); }
    std::size_t PendingBoxSteps() const { return m_boxSteps.size(); }

private:
    struct Hooks;
    void RunDialog(HWND dialog);
    int RunBox(const kor::ui::MessageBoxRequest& box);

    std::deque<DialogStep> m_dialogSteps;
    std::deque<BoxStep> m_boxSteps;
    std::vector<kor::ui::MessageBoxRequest> m_boxes;
    std::vector<UINT> m_dialogs;
    int m_unscriptedDialogs = 0;
    int m_unscriptedBoxes = 0;
    int m_leftOpen = 0;
    std::unique_ptr<Hooks> m_hooks;
};

} // namespace kor::automation
