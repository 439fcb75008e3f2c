// The framework's entry around the application object.
#include "UiTestSupport.h"

#include <QTimer>

namespace {

using namespace uitest;
namespace ka = kor::automation;

constexpr UINT kDialogId = 350;

// Records the order of the framework's calls; InitInstance runs what the test gives it.
class TraceApp : public CWinAppEx {
public:
    TraceApp() : CWinAppEx(TRUE) {}
    std::vector<std::string> calls;
    std::function<BOOL()> init = [] { return FALSE; };
    int exitCode = 0;
    CWnd* mainAtExit = reinterpret_cast<CWnd*>(1);

    BOOL InitApplication() override
    {
        calls.push_back("InitApplication");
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
        mainAtExit = m_pMainWnd;
        CWinAppEx::ExitInstance();
        return exitCode;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TraceApp, CWinAppEx)
END_MESSAGE_MAP()

int RunMain(const char* argv0)
{
    std::string name = argv0;
    char* argv[] = {name.data(), nullptr};
    return AfxWinMain(1, argv);
}

TEST(AfxWinMain, FailedStartRunsExitInstanceAndReturnsItsCodeEveryTime)
{
    for (int exitCode : {0, 3, -7}) {
        SCOPED_TRACE(exitCode);
        TraceApp app;
        app.exitCode = exitCode;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(RunMain("/usr/local/bin/korutility"), exitCode);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "InitInstance", "ExitInstance"}));
        EXPECT_EQ(app.mainAtExit, nullptr);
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
        ProbeDialog main(kDialogId);
        app.m_pMainWnd = &main;
        ka::ScriptedUser user;
        user.OnDialog([&](HWND d) {
            captionInside = ka::Text(d);
            AfxMessageBox(L"inside");
            ka::Click(d, IDOK);
        });
        user.AnswerMessageBox();
        result = main.DoModal();
        mainAfterModal = app.m_pMainWnd;
        EXPECT_EQ(user.MessageBoxes().size(), 1u);
        if (!user.MessageBoxes().empty()) {
            EXPECT_EQ(user.MessageBoxes()[0].caption, L"Trace");
        }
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
    auto modeless = std::make_unique<ProbeDialog>(kDialogId);
    app.init = [&] {
        created = modeless.get();
        EXPECT_TRUE(created->Create(kDialogId, nullptr));
        window = created->m_hWnd;
        app.m_pMainWnd = created;
        return FALSE;
    };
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
        return TRUE;
    };
    EXPECT_EQ(RunMain("prog"), 5);
    EXPECT_TRUE(loopRan);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"InitApplication", "InitInstance", "ExitInstance"}));
    EXPECT_EQ(app.mainAtExit, nullptr);
    EXPECT_EQ(modeless.m_hWnd, nullptr);
}

} // namespace
