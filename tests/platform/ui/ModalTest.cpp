// Modal loops: how they end, nesting, and the scripted user that acts inside them.
#include "UiTestSupport.h"

#include "platform/ui/WindowRecord.h"

#include <QApplication>

namespace {

using namespace uitest;
namespace ka = kor::automation;

// Template ids that SetUp registers with the test's resource override, so each DoModal below loads
// one of these two layouts.
constexpr UINT kMainId = 320;
constexpr UINT kInnerId = 321;
// Its low four bits are zero, so masking a WM_SYSCOMMAND id with 0xFFF0 (the system reserves the
// low bits) still compares equal to it.
constexpr UINT kAboutCommand = 0x0010;

class ModalTest : public UiTest {
protected:
    // Runs before each test: the main dialog gets OK as default button, Run (routed to
    // ProbeDialog::OnRun) and an auto check box; the inner dialog gets only an OK button.
    void SetUp() override
    {
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 200, 100, L"Main");
        dialog.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 140, 80, 50, 14, L"OK"));
        dialog.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 10, 80, 50, 14, L"Run"));
        dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 10, 10, 80, 10, L"Box"));
        m_resources.AddDialog(kMainId, dialog);
        kor::DialogTemplate inner = MakeDialog(kPopupStyle, 120, 60, L"Inner");
        inner.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 60, 40, 50, 14, L"OK"));
        m_resources.AddDialog(kInnerId, inner);
    }
};

TEST_F(ModalTest, EachWayOfClosingEndsTheLoopWithItsResult)
{
    // Each case pairs a user action with the DoModal result it must produce and the last handler
    // logged: OK and Enter go through OnOK, the three closing routes through OnCancel.
    struct Case {
        const char* name;
        std::function<bool(HWND)> act;
        INT_PTR result;
        const wchar_t* handler;
    } cases[] = {
        {"OK button", [](HWND d) { return ka::Click(d, IDOK); }, IDOK, L"ok"},
        {"Enter", [](HWND d) { return ka::PressEnter(d); }, IDOK, L"ok"},
        {"Escape", [](HWND d) { return ka::PressEscape(d); }, IDCANCEL, L"cancel"},
        {"close box", [](HWND d) { return ka::ClickCloseBox(d); }, IDCANCEL, L"cancel"},
        {"system menu Close", [](HWND d) { return ka::ChooseSystemMenuEntry(d, SC_CLOSE); }, IDCANCEL, L"cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ka::ScriptedUser user;
        bool acted = false;
        bool running = false;
        // The check is taken inside the loop before acting, so it proves the dialog was the active
        // modal one and visible while DoModal was still running.
        user.OnDialog([&](HWND dialog) {
            running = ka::ActiveModalDialog() == dialog && ka::IsShown(dialog);
            acted = c.act(dialog);
        });
        ProbeDialog probe(kMainId);
        EXPECT_EQ(probe.DoModal(), c.result);
        EXPECT_TRUE(acted);
        EXPECT_TRUE(running);
        // After DoModal returns, no dialog may be left open, the probe's handle must be cleared
        // and both dialog lists empty, so the next case starts from nothing.
        EXPECT_EQ(user.DialogsLeftOpen(), 0);
        ASSERT_FALSE(probe.log.empty());
        EXPECT_EQ(probe.log.front(), L"init");
        EXPECT_EQ(probe.log.back(), c.handler);
        EXPECT_EQ(probe.m_hWnd, nullptr);
        EXPECT_TRUE(ka::ModalDialogs().empty());
        EXPECT_TRUE(ka::TopLevelDialogs().empty());
    }
}

TEST_F(ModalTest, EnterPressesTheFocusedPushButtonElseTheDefaultOne)
{
    ka::ScriptedUser user;
    bool focused = false;
    user.OnDialog([&](HWND dialog) {
        HWND run = ka::Control(dialog, kRunId);
        HWND box = ka::Control(dialog, kBoxId);
        // Activating the window first lets setFocus take effect, and ProcessEvents flushes the
        // focus change before Enter is pressed; if no focus arrives, the ASSERT after DoModal
        // reports that instead of a misleading log.
        dialog->widget->activateWindow();
        run->widget->setFocus();
        ka::ProcessEvents();
        focused = QApplication::focusWidget() == run->widget.data();
        // With Run focused, Enter clicks Run, which logs run and leaves the loop going, as the
        // next check shows.
        EXPECT_TRUE(ka::PressEnter(dialog));
        EXPECT_EQ(ka::ActiveModalDialog(), dialog);
        // On a check box Enter goes to the default button.
        box->widget->setFocus();
        EXPECT_TRUE(ka::PressEnter(dialog));
    });
    ProbeDialog probe(kMainId);
    EXPECT_EQ(probe.DoModal(), IDOK);
    ASSERT_TRUE(focused) << "the window system gave no focus";
    // init, then run from the first Enter, then ok from the second Enter reaching the default OK
    // button.
    EXPECT_EQ(probe.log, (std::vector<std::wstring>{L"init", L"run", L"ok"}));
}

TEST_F(ModalTest, MissingTemplateReturnsAtOnceWithoutAWindow)
{
    ka::ScriptedUser user;
    user.OnDialog([](HWND) { ADD_FAILURE() << "no dialog should run"; });
    // 4711 is not registered in SetUp, so DoModal returns -1 before any window exists;
    // OnInitDialog never runs and the one scripted step stays pending.
    ProbeDialog probe(4711);
    EXPECT_EQ(probe.DoModal(), -1);
    EXPECT_TRUE(probe.log.empty());
    EXPECT_EQ(user.PendingDialogSteps(), 1u);
    EXPECT_TRUE(user.Dialogs().empty());
    EXPECT_TRUE(ka::TopLevelDialogs().empty());
}

TEST_F(ModalTest, NestedModalLoopBlocksTheOuterDialogUntilItEnds)
{
    ka::ScriptedUser user;
    std::vector<HWND> stackInside;
    bool outerClickable = true;
    INT_PTR innerResult = 0;

    ProbeDialog outer(kMainId);
    // Default system-command handling is off for the outer dialog, so only onSysCommand reacts to
    // the appended command.
    outer.passSysCommandOn = false;
    outer.onSysCommand = [&](UINT id) {
        // The inner DoModal runs its own loop inside this handler, so the outer loop is paused
        // until the inner dialog ends.
        if ((id & 0xFFF0) == kAboutCommand) {
            ProbeDialog inner(kInnerId);
            innerResult = inner.DoModal();
        }
    };
    outer.onInit = [&] {
        CMenu* menu = outer.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kAboutCommand, L"About...");
    };
    // Steps are taken in the order dialogs come up: the first drives the outer dialog, the chained
    // one the inner dialog opened from it, as the Dialogs() check confirms.
    user.OnDialog([&](HWND dialog) {
            EXPECT_TRUE(ka::ChooseSystemMenuEntry(dialog, kAboutCommand));
            // Back in the outer loop once the inner one ended.
            EXPECT_EQ(ka::ModalDialogs(), std::vector<HWND>{dialog});
            EXPECT_TRUE(ka::Click(dialog, kRunId));
            EXPECT_TRUE(ka::Click(dialog, IDOK));
        })
        .OnDialog([&](HWND inner) {
            stackInside = ka::ModalDialogs();
            // While the inner loop runs, clicking Run on the outer dialog must fail; the later
            // count of exactly one run proves only the click after the inner loop got through.
            outerClickable = ka::Click(stackInside.front(), kRunId);
            EXPECT_EQ(ka::ActiveModalDialog(), inner);
            EXPECT_EQ(ka::TemplateId(inner), kInnerId);
            EXPECT_TRUE(ka::PressEnter(inner));
        });

    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(innerResult, IDOK);
    ASSERT_EQ(stackInside.size(), 2u);
    EXPECT_FALSE(outerClickable);
    EXPECT_EQ(user.Dialogs(), (std::vector<UINT>{kMainId, kInnerId}));
    EXPECT_EQ(std::count(outer.log.begin(), outer.log.end(), L"run"), 1);
    EXPECT_EQ(user.UnscriptedDialogs(), 0);
}

TEST_F(ModalTest, ScriptedUserClosesDialogsItWasNotToldAbout)
{
    ka::ScriptedUser user;
    // Clicking Run does not close the dialog; the scripted user then closes it through the system
    // menu Close, hence IDCANCEL and syscommand 61536 (SC_CLOSE) in the log. The second dialog has
    // no step and also ends with IDCANCEL, counted as unscripted.
    user.OnDialog([](HWND dialog) { ka::Click(dialog, kRunId); });  // leaves it open
    ProbeDialog first(kMainId);
    ProbeDialog second(kMainId);
    EXPECT_EQ(first.DoModal(), IDCANCEL);
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(user.DialogsLeftOpen(), 1);
    EXPECT_EQ(user.UnscriptedDialogs(), 1);
    EXPECT_EQ(first.log, (std::vector<std::wstring>{L"init", L"run", L"syscommand 61536", L"cancel"}));
}

TEST_F(ModalTest, EndDialogDuringInitialisationSkipsTheLoop)
{
    ka::ScriptedUser user;
    ProbeDialog probe(kMainId);
    // EndDialog from OnInitDialog makes DoModal return 42 without entering the loop, so the
    // scripted user never sees the dialog.
    probe.onInit = [&] { probe.EndDialog(42); };
    EXPECT_EQ(probe.DoModal(), 42);
    EXPECT_TRUE(user.Dialogs().empty());
    EXPECT_EQ(probe.m_hWnd, nullptr);
}

TEST_F(ModalTest, MainWindowPointerIsClearedWhenTheDialogWindowGoes)
{
    CWinApp app(L"Probe app");
    ka::ScriptedUser user;
    ProbeDialog probe(kMainId);
    // The dialog is the application's main window here; AfxGetMainWnd must return it inside the
    // loop, and destroying its window must reset m_pMainWnd to null.
    app.m_pMainWnd = &probe;
    CWnd* seenInside = nullptr;
    user.OnDialog([&](HWND dialog) {
        seenInside = AfxGetMainWnd();
        ka::Click(dialog, IDOK);
    });
    probe.DoModal();
    EXPECT_EQ(seenInside, &probe);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

} // namespace
