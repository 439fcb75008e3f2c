// Buttons, check boxes and the tab control as the code and the user work them.
#include "UiTestSupport.h"

#include "platform/ui/DialogWidgets.h"

namespace {

using namespace uitest;
namespace ka = kor::automation;

// Template ids. The font test adds pointSize and 10 to kDialogId, giving 326, 328, 332 and 340.
// These collide neither with each other, nor with kPageId, nor with kDialogId + 5.
constexpr UINT kDialogId = 310;
constexpr UINT kPageId = 311;

// Each test starts with a live modeless ProbeDialog: a run button, an auto check box, a plain
// check box (1003), a check box created hidden (1004) and a tab control.
class ControlsTest : public UiTest {
protected:
    void SetUp() override
    {
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 220, 160);
        dialog.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 10, 10, 50, 14, L"Run"));
        dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 10, 30, 100, 10, L"Auto box"));
        dialog.items.push_back(MakeButton(1003, BS_CHECKBOX, 10, 45, 100, 10, L"Plain box"));
        dialog.items.push_back(MakeButton(1004, BS_AUTOCHECKBOX, 10, 60, 100, 10, L"Hidden box", false));
        dialog.items.push_back(MakeTab(kTabId, 7, 80, 200, 70));
        m_resources.AddDialog(kDialogId, dialog);
        ASSERT_TRUE(m_probe.Create(kDialogId, nullptr));
    }

    // The probe records handler calls in log. Creation leaves "init" there, which is why some
    // tests clear it first.
    ProbeDialog m_probe{kDialogId};
};

// The cases run in order and their effects carry over: "enabled again" undoes "disabled" before
// the button is hidden. A click only counts when the button is both enabled and visible.
TEST_F(ControlsTest, UserClickReachesTheMapOnlyWhenTheControlCanBeClicked)
{
    HWND run = ka::Control(m_probe.m_hWnd, kRunId);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool clickable;
    } cases[] = {
        {"plain", [] {}, true},
        {"disabled", [&] { ::EnableWindow(run, FALSE); }, false},
        {"enabled again", [&] { ::EnableWindow(run, TRUE); }, true},
        {"hidden", [&] { ::ShowWindow(run, SW_HIDE); }, false},
        {"shown again", [&] { ::ShowWindow(run, SW_SHOW); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Cleared so the size check sees only this click.
        m_probe.log.clear();
        EXPECT_EQ(ka::Click(run), c.clickable);
        EXPECT_EQ(m_probe.log.size(), c.clickable ? 1u : 0u);
        if (c.clickable) {
            EXPECT_EQ(m_probe.log.front(), L"run");
        }
    }
}

// Both BM_CLICK on the button and a WM_COMMAND carrying BN_CLICKED reach the same handler. log is
// not cleared, so "init" from creation leads the list.
TEST_F(ControlsTest, BmClickAndBnClickedMessageRunTheHandler)
{
    ::SendMessageW(m_probe.m_btnRun.m_hWnd, BM_CLICK, 0, 0);
    m_probe.SendMessage(WM_COMMAND, MAKEWPARAM(kRunId, BN_CLICKED), 0);
    // A command with another notification code is not a click.
    m_probe.SendMessage(WM_COMMAND, MAKEWPARAM(kRunId, 5), 0);
    EXPECT_EQ(m_probe.log, (std::vector<std::wstring>{L"init", L"run", L"run"}));
}

// State and notifications carry over between cases, and notifications counts "box" entries over
// the whole test. The plain BS_CHECKBOX never toggles itself on click. BM_SETCHECK and SetCheck
// change the state without BN_CLICKED, so the count stays at 2. Of the two SetTicked calls, only
// the first ticks the box, bringing the count to 3.
TEST_F(ControlsTest, AutoCheckBoxTicksOnClickAndCheckMessagesWorkWithoutNotifying)
{
    HWND box = ka::Control(m_probe.m_hWnd, kBoxId);
    HWND plain = ka::Control(m_probe.m_hWnd, 1003);
    struct Case {
        const char* name;
        std::function<void()> act;
        int autoState;
        int plainState;
        std::size_t notifications;  // BN_CLICKED the auto box sent so far
    } cases[] = {
        {"start", [] {}, BST_UNCHECKED, BST_UNCHECKED, 0},
        {"click auto", [&] { ka::Click(box); }, BST_CHECKED, BST_UNCHECKED, 1},
        {"click plain", [&] { ka::Click(plain); }, BST_CHECKED, BST_UNCHECKED, 1},
        {"click auto again", [&] { ka::Click(box); }, BST_UNCHECKED, BST_UNCHECKED, 2},
        {"BM_SETCHECK both", [&] {
             ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
             ::SendMessageW(plain, BM_SETCHECK, BST_CHECKED, 0);
         }, BST_CHECKED, BST_CHECKED, 2},
        {"SetCheck unchecked", [&] { m_probe.m_chkBox.SetCheck(BST_UNCHECKED); }, BST_UNCHECKED, BST_CHECKED, 2},
        {"SetTicked", [&] { EXPECT_TRUE(ka::SetTicked(box, true)); EXPECT_TRUE(ka::SetTicked(box, true)); },
         BST_CHECKED, BST_CHECKED, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // The auto box's state is read three ways, raw message, CButton wrapper and automation
        // helper, which must all agree.
        EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), c.autoState);
        EXPECT_EQ(m_probe.m_chkBox.GetCheck(), c.autoState);
        EXPECT_EQ(ka::CheckState(plain), c.plainState);
        EXPECT_EQ(static_cast<std::size_t>(std::count(m_probe.log.begin(), m_probe.log.end(), L"box")), c.notifications);
    }
    // A box the user cannot see cannot be ticked by the user; the code still can.
    HWND hidden = ka::Control(m_probe.m_hWnd, 1004);
    // SetTicked acts as the user would, so it fails on the hidden box and leaves it unchecked.
    EXPECT_FALSE(ka::SetTicked(hidden, true));
    EXPECT_EQ(ka::CheckState(hidden), BST_UNCHECKED);
    // A push button has no check state, and the helper reports -1 for it.
    EXPECT_EQ(ka::CheckState(ka::Control(m_probe.m_hWnd, kRunId)), -1);
}

// The tab starts with no selection. Inserting "Before" at index 0 shifts the other two labels
// right.
TEST_F(ControlsTest, TabNotifiesOnlyTheUsersSelectionChanges)
{
    EXPECT_EQ(m_probe.m_tab.GetCurSel(), -1);
    EXPECT_EQ(m_probe.m_tab.InsertItem(TCIF_TEXT, 0, L"First", 0, 0), 0);
    EXPECT_EQ(m_probe.m_tab.InsertItem(TCIF_TEXT, 1, L"Second", 0, 0), 1);
    EXPECT_EQ(m_probe.m_tab.InsertItem(TCIF_TEXT, 0, L"Before", 0, 0), 0);
    EXPECT_EQ(ka::TabLabels(m_probe.m_tab.m_hWnd), (std::vector<std::wstring>{L"Before", L"First", L"Second"}));
    EXPECT_EQ(m_probe.m_tab.GetItemCount(), 3);

    HWND tab = m_probe.m_tab.m_hWnd;
    // The cases carry over. Only user selections that change the tab notify, so picking 0 twice
    // adds one entry, and a missing index fails and leaves the selection at 2. Programmatic
    // changes, including an out-of-range SetCurSel returning -1, add nothing.
    struct Case {
        const char* name;
        std::function<void()> act;
        int selection;
        std::vector<int> seen;  // selections the handler read, one per notification
    } cases[] = {
        {"TCM_SETCURSEL", [&] { EXPECT_GE(::SendMessageW(tab, TCM_SETCURSEL, 2, 0), 0); }, 2, {}},
        {"SetCurSel", [&] { m_probe.m_tab.SetCurSel(1); }, 1, {}},
        {"SetCurSel out of range", [&] { EXPECT_EQ(m_probe.m_tab.SetCurSel(7), -1); }, 1, {}},
        {"user picks 0", [&] { EXPECT_TRUE(ka::SelectTab(tab, 0)); }, 0, {0}},
        {"user picks 0 again", [&] { EXPECT_TRUE(ka::SelectTab(tab, 0)); }, 0, {0}},
        {"user picks 2", [&] { EXPECT_TRUE(ka::SelectTab(tab, 2)); }, 2, {0, 2}},
        {"user picks a missing tab", [&] { EXPECT_FALSE(ka::SelectTab(tab, 3)); }, 2, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(::SendMessageW(tab, TCM_GETCURSEL, 0, 0), c.selection);
        EXPECT_EQ(m_probe.selectionsSeen, c.seen);
    }
    // The two user changes produced one NMHDR each, all from the tab with its id and
    // TCN_SELCHANGE.
    ASSERT_EQ(m_probe.notifications.size(), 2u);
    for (const NMHDR& header : m_probe.notifications) {
        EXPECT_EQ(header.hwndFrom, tab);
        EXPECT_EQ(header.idFrom, static_cast<UINT_PTR>(kTabId));
        EXPECT_EQ(header.code, TCN_SELCHANGE);
    }
}

// The tab's window rectangle, converted to dialog client coordinates, must equal the helper's
// rectangle in the parent.
TEST_F(ControlsTest, AdjustRectGivesTheAreaBelowTheTabsAndBack)
{
    HWND tab = m_probe.m_tab.m_hWnd;
    CRect window;
    m_probe.m_tab.GetWindowRect(&window);
    m_probe.ScreenToClient(&window);
    EXPECT_EQ(window, CRect(ka::RectInParent(tab)));

    // With FALSE, TCM_ADJUSTRECT shrinks the window rectangle to the display area inside the
    // frame.
    CRect display = window;
    ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&display)));
    EXPECT_GT(display.left, window.left);
    EXPECT_LT(display.right, window.right);
    EXPECT_LT(display.bottom, window.bottom);
    // The row of tabs lies above the display area.
    m_probe.m_tab.InsertItem(TCIF_TEXT, 0, L"Tab", 0, 0);
    EXPECT_TRUE(ka::IsShown(tab));
    // The row of tabs occupies at least 10 px between the window's top and the display area.
    EXPECT_GE(display.top - window.top, 10);
    EXPECT_FALSE(display.IsRectEmpty());

    // With TRUE, the conversion runs the other way and must restore the original rectangle
    // exactly.
    CRect back = display;
    m_probe.m_tab.AdjustRect(TRUE, &back);
    EXPECT_EQ(back, window);
}

// Each point size builds and destroys its own dialog. The test checks that every tab lies inside
// the bar and ends above the display area.
TEST_F(ControlsTest, TabsAreNotCutOffAndTheDisplayAreaStartsBelowThem)
{
    // Whatever the template's font, the row is as high as the tabs the style draws.
    for (WORD pointSize : {WORD(6), WORD(8), WORD(12), WORD(20)}) {
        SCOPED_TRACE(testing::Message() << pointSize << " pt");
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 220, 160, L"Tabs", pointSize);
        dialog.items.push_back(MakeTab(kTabId, 7, 7, 200, 140));
        const UINT id = kDialogId + 10 + pointSize;
        m_resources.AddDialog(id, dialog);
        ProbeDialog probe(id);
        ASSERT_TRUE(probe.Create(id, nullptr));
        probe.m_tab.InsertItem(TCIF_TEXT, 0, L"Settings", 0, 0);
        probe.m_tab.InsertItem(TCIF_TEXT, 1, L"Work files", 0, 0);
        probe.ShowWindow(SW_SHOW);
        // Lets pending layout and show events run before geometry is read.
        ka::ProcessEvents();

        // Reaches the widget behind the handle. The cast yields null unless it is a
        // TabControlWidget.
        auto* widget = dynamic_cast<kor::ui::TabControlWidget*>(probe.m_tab.m_hWnd->widget.data());
        ASSERT_NE(widget, nullptr);
        CRect window;
        probe.m_tab.GetWindowRect(&window);
        CRect display = window;
        probe.m_tab.AdjustRect(FALSE, &display);
        const QRect bar = widget->bar()->geometry();
        for (int i = 0; i < widget->bar()->count(); ++i) {
            SCOPED_TRACE(testing::Message() << "tab " << i);
            // tabRect is in bar coordinates. Shifting it by the bar's top-left puts it in the tab
            // control's coordinates, the same frame as display.top - window.top.
            const QRect tab = widget->bar()->tabRect(i).translated(bar.topLeft());
            EXPECT_TRUE(bar.contains(tab)) << "tab " << tab.height() << " px high in a row of " << bar.height();
            EXPECT_LT(tab.bottom(), display.top - window.top);
        }
        // Destroyed inside the loop so each point size starts with a single live dialog.
        probe.DestroyWindow();
    }
}

// The page is a child dialog of m_probe with its own button using the same kRunId. Logs are
// cleared after creation so the "init" entries do not count.
TEST_F(ControlsTest, PageButtonsNotifyThePageNotTheDialog)
{
    kor::DialogTemplate page = MakeDialog(kChildStyle | WS_VISIBLE, 100, 40);
    page.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 5, 5, 40, 14, L"Page run"));
    m_resources.AddDialog(kPageId, page);
    ProbeDialog pageProbe(kPageId);
    ASSERT_TRUE(pageProbe.Create(kPageId, &m_probe));
    m_probe.log.clear();
    pageProbe.log.clear();

    EXPECT_TRUE(ka::Click(pageProbe.m_hWnd, kRunId));
    EXPECT_EQ(pageProbe.log, std::vector<std::wstring>{L"run"});
    EXPECT_TRUE(m_probe.log.empty());

    // Hiding the page makes its controls unreachable for the user.
    pageProbe.ShowWindow(SW_HIDE);
    // Once the page is hidden, the click fails and the page's log stays at its one earlier "run".
    EXPECT_FALSE(ka::Click(pageProbe.m_hWnd, kRunId));
    EXPECT_EQ(pageProbe.log.size(), 1u);
}

// A plain CDialog binds no members to its controls. GetDlgItem still returns objects of the
// controls' MFC classes, and the same pointer on each call, so casting to CButton and calling
// SetCheck works.
TEST_F(ControlsTest, StandInObjectsOfUnboundControlsHaveTheControlsClass)
{
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 100, 60);
    dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 5, 5, 60, 10, L"Box"));
    dialog.items.push_back(MakeTab(kTabId, 5, 20, 80, 30));
    m_resources.AddDialog(kDialogId + 5, dialog);
    CDialog plain(kDialogId + 5);
    ASSERT_TRUE(plain.Create(kDialogId + 5, nullptr));
    CWnd* box = plain.GetDlgItem(kBoxId);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsKindOf(RUNTIME_CLASS(CButton)));
    EXPECT_TRUE(plain.GetDlgItem(kTabId)->IsKindOf(RUNTIME_CLASS(CTabCtrl)));
    EXPECT_EQ(plain.GetDlgItem(kBoxId), box);  // the same object each time
    static_cast<CButton*>(box)->SetCheck(BST_CHECKED);
    EXPECT_EQ(ka::CheckState(plain.m_hWnd, kBoxId), BST_CHECKED);
    // IsKindOf follows the class chain upward only, so the dialog is a CWnd but not a CButton.
    EXPECT_TRUE(plain.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(plain.IsKindOf(RUNTIME_CLASS(CButton)));
}

} // namespace
