// The framework's entry around the application object.
#include "UiTestSupport.h"

#include <QTimer>

#include <new>
#include <stdexcept>

namespace {

using namespace uitest;
namespace ka = kor::automation;

// The resource id under which each test registers its dialog template; ProbeDialog and Create use
// the same id to find that template.
constexpr UINT kDialogId = 350;

// Records the order of the framework's calls; InitInstance runs what the test gives it.
class TraceApp : public CWinAppEx {
public:
    TraceApp() : CWinAppEx(TRUE) {}
    // Each overridden step appends its name, so a test can compare the whole sequence against the
    // order the framework must keep.
    std::vector<std::string> calls;
    // The default returns FALSE, a failed start. A test that sets nothing therefore reaches
    // ExitInstance without entering the message loop.
    std::function<BOOL()> init = [] { return FALSE; };
    std::function<void()> onInitApplication = [] {};
    int exitCode = 0;
    // Starts non-null so that an expected nullptr proves ExitInstance ran and recorded m_pMainWnd.
    CWnd* mainAtExit = reinterpret_cast<CWnd*>(1);

    BOOL InitApplication() override
    {
        calls.push_back("InitApplication");
        // Runs before the base InitApplication, so a test can throw from InitApplication before
        // InitInstance is ever reached.
        onInitApplication();
        return CWinAppEx::InitApplication();
    }
    BOOL InitInstance() override
    {
        calls.push_back("InitInstance");
        CWinApp::InitInstance();
        return init();
    }
    int ExitInstance() override
    {
        calls.push_back("ExitInstance");
        // Read before the base ExitInstance runs, so it shows what the framework left in
        // m_pMainWnd on entry. The tests expect nullptr there.
        mainAtExit = m_pMainWnd;
        CWinAppEx::ExitInstance();
        // AfxWinMain returns this value after a failed or finished start, as the tests check with
        // 0, 3, -7 and 5.
        return exitCode;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TraceApp, CWinAppEx)
END_MESSAGE_MAP()

int RunMain(const char* argv0)
{
    // argv needs writable chars, so argv0 is copied into name. One argument plus the terminating
    // null gives argc 1.
    std::string name = argv0;
    char* argv[] = {name.data(), nullptr};
    return AfxWinMain(1, argv);
}

TEST(AfxWinMain, FailedStartRunsExitInstanceAndReturnsItsCodeEveryTime)
{
    // Each exit code gets a fresh TraceApp. Constructing it makes it AfxGetApp(), and leaving the
    // scope clears that, as the check after the loop shows.
    for (int exitCode : {0, 3, -7}) {
        SCOPED_TRACE(exitCode);
        TraceApp app;
        app.exitCode = exitCode;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(RunMain("/usr/local/bin/korutility"), exitCode);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "InitInstance", "ExitInstance"}));
        EXPECT_EQ(app.mainAtExit, nullptr);
        // Only the last path component of argv[0] is kept. In the later tests, "Trace.exe" and
        // "/opt/Trace.exe" give message-box captions of "Trace".
        EXPECT_STREQ(app.m_pszExeName, L"korutility");
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(AfxWinMain, ModalMainDialogRunsInsideInitInstanceAndIsGoneAfterwards)
{
    TraceApp app;
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 200, 100, L"Main");
    dialog.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 140, 80, 50, 14, L"OK"));
    INT_PTR result = 0;
    CWnd* mainAfterModal = reinterpret_cast<CWnd*>(1);
    std::wstring captionInside;
    app.init = [&] {
        kor::automation::ResourceOverride resources;
        resources.AddDialog(kDialogId, dialog);
        // main and resources are locals of init, so both are gone before InitInstance returns; the
        // framework must hold no pointer to main afterwards.
        ProbeDialog main(kDialogId);
        app.m_pMainWnd = &main;
        ka::ScriptedUser user;
        // While the dialog is modal, the scripted user reads its caption, shows a message box,
        // then clicks OK, which ends DoModal with IDOK.
        user.OnDialog([&](HWND d) {
            captionInside = ka::Text(d);
            AfxMessageBox(L"inside");
            ka::Click(d, IDOK);
        });
        user.AnswerMessageBox();
        result = main.DoModal();
        // Read right after DoModal returns: the ended modal main dialog must already have left
        // m_pMainWnd null.
        mainAfterModal = app.m_pMainWnd;
        EXPECT_EQ(user.MessageBoxes().size(), 1u);
        if (!user.MessageBoxes().empty()) {
            EXPECT_EQ(user.MessageBoxes()[0].caption, L"Trace");
        }
        // FALSE skips the message loop, so RunMain returns exitCode, here 0.
        return FALSE;
    };
    EXPECT_EQ(RunMain("Trace.exe"), 0);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(captionInside, L"Main");
    EXPECT_EQ(mainAfterModal, nullptr);
    EXPECT_EQ(app.calls.back(), "ExitInstance");
}

TEST(AfxWinMain, MainWindowLeftByAFailedStartIsDestroyedBeforeExitInstance)
{
    TraceApp app;
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 120, 60, L"Modeless");
    ProbeDialog* created = nullptr;
    HWND window = nullptr;
    kor::automation::ResourceOverride resources;
    resources.AddDialog(kDialogId, dialog);
    // Owned outside init so that the object outlives InitInstance. The checks below need its
    // m_hWnd after the window is gone.
    auto modeless = std::make_unique<ProbeDialog>(kDialogId);
    app.init = [&] {
        created = modeless.get();
        EXPECT_TRUE(created->Create(kDialogId, nullptr));
        window = created->m_hWnd;
        app.m_pMainWnd = created;
        return FALSE;
    };
    // The return code is not checked here. What matters is that the window is destroyed before
    // ExitInstance reads m_pMainWnd.
    RunMain("prog");
    EXPECT_EQ(app.mainAtExit, nullptr);
    EXPECT_EQ(created->m_hWnd, nullptr);
    EXPECT_FALSE(::IsWindow(window));
}

TEST(AfxWinMain, SuccessfulStartRunsTheLoopUntilTheMainWindowIsDestroyed)
{
    TraceApp app;
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 120, 60, L"Modeless");
    kor::automation::ResourceOverride resources;
    resources.AddDialog(kDialogId, dialog);
    ProbeDialog modeless(kDialogId);
    app.exitCode = 5;
    bool loopRan = false;
    app.init = [&] {
        EXPECT_TRUE(modeless.Create(kDialogId, nullptr));
        modeless.ShowWindow(SW_SHOW);
        app.m_pMainWnd = &modeless;
        // Once the loop runs, the window goes.
        QTimer::singleShot(0, [&] {
            loopRan = true;
            modeless.DestroyWindow();
        });
        // TRUE enters the message loop. The zero-delay timer fires only once the loop handles
        // events, and destroying the main window ends the loop before ExitInstance returns 5.
        return TRUE;
    };
    EXPECT_EQ(RunMain("prog"), 5);
    EXPECT_TRUE(loopRan);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "InitInstance", "ExitInstance"}));
    EXPECT_EQ(app.mainAtExit, nullptr);
    EXPECT_EQ(modeless.m_hWnd, nullptr);
}

// The framework's box and the end of the program for an exception that leaves the start-up:
// memory that ran out, an exception of the framework, or any other. Windows that the start-up
// made go, ExitInstance runs, and a main-window pointer that names an object gone with the
// stack is never used.
TEST(AfxWinMain, ExceptionLeavingTheStartUpEndsItWithTheFrameworksBox)
{
    // GetErrorMessage returning FALSE leaves the framework with its generic text, "No error
    // message is available."
    class TextlessException : public CException {
    public:
        BOOL GetErrorMessage(LPWSTR, UINT, UINT*) const override { return FALSE; }
    };
    // Where the main window stands when the exception leaves: none, a live modeless dialog, a
    // pointer to a stack object, or an exception thrown before InitInstance runs.
    enum class Main { None, Modeless, GoneWithTheStack, InInitApplication };
    struct Case {
        const char* name;
        std::function<void()> raise;
        const wchar_t* text;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, L"Out of memory."},
        {"framework exception", [] { throw TextlessException(); }, L"No error message is available."},
        {"standard exception", [] { throw std::logic_error("inner details"); }, L"An unexpected error occurred."},
        {"exception of no standard class", [] { throw 7; }, L"An unexpected error occurred."},
    };
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 120, 60, L"Main");
    kor::automation::ResourceOverride resources;
    resources.AddDialog(kDialogId, dialog);
    for (const Case& c : cases) {
        for (Main main : {Main::None, Main::Modeless, Main::GoneWithTheStack, Main::InInitApplication}) {
            SCOPED_TRACE(testing::Message() << c.name << ", case " << static_cast<int>(main));
            // Declared before app, so it is destroyed after app at the end of each iteration.
            auto modeless = std::make_unique<ProbeDialog>(kDialogId);
            HWND window = nullptr;
            TraceApp app;
            app.exitCode = 9;
            if (main == Main::InInitApplication)
                app.onInitApplication = c.raise;
            app.init = [&] {
                if (main == Main::Modeless) {
                    EXPECT_TRUE(modeless->Create(kDialogId, nullptr));
                    window = modeless->m_hWnd;
                    app.m_pMainWnd = modeless.get();
                } else if (main == Main::GoneWithTheStack) {
                    // Throwing here unwinds local and leaves m_pMainWnd naming a destroyed object.
                    // In this case the raise after the if chain is never reached.
                    ProbeDialog local(kDialogId);   // never made a window
                    app.m_pMainWnd = &local;
                    c.raise();
                }
                c.raise();
                return FALSE;
            };
            kor::automation::ScriptedUser user;
            user.AnswerMessageBox();
            // An exception leaving start-up gives -1, not the 9 that ExitInstance returns.
            EXPECT_EQ(RunMain("/opt/Trace.exe"), -1);
            if (main == Main::InInitApplication)
                EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "ExitInstance"}));
            else
                EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "InitInstance", "ExitInstance"}));
            EXPECT_EQ(app.mainAtExit, nullptr);
            // Exactly one box is expected: the framework's error box, with text chosen by
            // exception kind and a stop icon.
            ASSERT_EQ(user.MessageBoxes().size(), 1u);
            EXPECT_EQ(user.MessageBoxes()[0].text, c.text);
            EXPECT_EQ(user.MessageBoxes()[0].caption, L"Trace");
            EXPECT_EQ(user.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
            if (main == Main::Modeless) {
                EXPECT_FALSE(::IsWindow(window));
                EXPECT_EQ(modeless->m_hWnd, nullptr);
            }
        }
    }
}

} // namespace
