// Message boxes through the presenter, and exceptions that leave a handler.
#include "UiTestSupport.h"

#include "platform/system/Files.h"
#include "support/TestFolders.h"

#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace {

using namespace uitest;
namespace ka = kor::automation;

constexpr UINT kDialogId = 330;

// A box with no icon bits gets exclamation for OK and OK-Cancel and question for Yes-No and
// Yes-No-Cancel, Retry-Cancel gets none, and a given icon is kept; MB_ICONINFORMATION alone stays
// unchanged because MB_OK is zero.
TEST(FrameworkMessageBoxType, BoxesWithoutIconGetTheFrameworksIcon)
{
    struct Case {
        UINT type;
        UINT shown;
    } cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {MB_YESNO, MB_YESNO | MB_ICONQUESTION},
        {MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION},
        {MB_RETRYCANCEL, MB_RETRYCANCEL},
        {MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION},
        {MB_OK | MB_ICONSTOP, MB_OK | MB_ICONSTOP},
        {MB_OKCANCEL | MB_ICONQUESTION, MB_OKCANCEL | MB_ICONQUESTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        EXPECT_EQ(kor::ui::FrameworkMessageBoxType(c.type), c.shown);
    }
}

// An application whose start shows boxes, as the program's own does.
class BoxApp : public CWinApp {
public:
    // Boxes shown in order during InitInstance, and the answers they returned.
    std::vector<std::pair<std::wstring, UINT>> toShow;
    std::vector<int> answers;
    BOOL InitInstance() override
    {
        for (const auto& [text, type] : toShow)
            answers.push_back(AfxMessageBox(text.c_str(), type));
        // Returns FALSE once the boxes are shown; no main window is made.
        return FALSE;
    }
};

TEST(AfxMessageBox, CaptionIsTheProgramNameAndTheAnswerComesBack)
{
    struct Case {
        const char* argv0;
        const wchar_t* caption;
    } cases[] = {
        {"/opt/kor/bin/KorUtility", L"KorUtility"},
        {"KorUtility.exe", L"KorUtility"},
        {"./build.dir/My.Tool.bin", L"My.Tool"},
        {".hidden", L".hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        BoxApp app;
        app.toShow = {{L"Cannot load zadezir.dll", MB_OK}, {L"Done", MB_ICONINFORMATION}, {L"Sure?", MB_YESNO}};
        ka::ScriptedUser user;
        // Answers are given to the boxes in the order they appear.
        user.AnswerMessageBox(IDOK).AnswerMessageBox(IDOK).AnswerMessageBox(IDNO);
        std::string argv0 = c.argv0;
        char* argv[] = {argv0.data(), nullptr};
        AfxWinMain(1, argv);
        EXPECT_EQ(app.answers, (std::vector<int>{IDOK, IDOK, IDNO}));
        ASSERT_EQ(user.MessageBoxes().size(), 3u);
        // Expected types follow FrameworkMessageBoxType: MB_OK gains exclamation, information
        // stays, Yes-No gains question.
        const UINT types[] = {MB_OK | MB_ICONEXCLAMATION, MB_ICONINFORMATION, MB_YESNO | MB_ICONQUESTION};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(user.MessageBoxes()[i].caption, c.caption);
            EXPECT_EQ(user.MessageBoxes()[i].text, app.toShow[i].first);
            EXPECT_EQ(user.MessageBoxes()[i].type, types[i]);
        }
        EXPECT_EQ(std::wstring(app.m_pszAppName), c.caption);
    }
}

TEST(AfxMessageBox, AnApplicationTitleGivenToTheConstructorStays)
{
    CWinApp named(L"Given title");
    ka::ScriptedUser user;
    char name[] = "/usr/bin/other";
    char* argv[] = {name, nullptr};
    // A name passed to the constructor wins over argv0; AfxMessageBox is then called after
    // AfxWinMain has returned, inside a GuiSession.
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    ka::GuiSession session;
    AfxMessageBox(L"Hello");
    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].caption, L"Given title");
}

// A framework exception without a text of its own.
class SilentException : public CException {
public:
    // Reporting no text makes the handler fall back to "No error message is available.".
    BOOL GetErrorMessage(LPWSTR, UINT, UINT*) const override { return FALSE; }
};

class HandlerExceptionTest : public UiTest {
protected:
    void SetUp() override
    {
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 200, 100);
        dialog.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 140, 80, 50, 14, L"OK"));
        dialog.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 10, 80, 50, 14, L"Run"));
        dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 10, 10, 80, 10, L"Box"));
        m_resources.AddDialog(kDialogId, dialog);
    }

    kortest::TempFolder m_temp{"kor-ui"};
    std::filesystem::path m_folder = m_temp.Folder();
};

TEST_F(HandlerExceptionTest, ExceptionLeavingAClickIsReportedInAStopBoxAndTheDialogStaysOpen)
{
    // A folder where a file is expected cannot be removed as a file.
    const std::filesystem::path keep = m_folder / "keep.korx";
    // A folder named like a file makes CFile::Remove throw a file exception whose text names the
    // path; the folder is expected to survive.
    std::filesystem::create_directory(keep);
    const std::wstring keepPath = keep.wstring();
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::wstring expectedPart;
    } cases[] = {
        {"file exception", [&] { CFile::Remove(keepPath.c_str()); }, keepPath},
        {"exception without text", [] { throw SilentException(); }, L"No error message is available."},
        // Memory that ran out, and exceptions that are no framework's, never reach Qt.
        {"out of memory", [] { throw std::bad_alloc(); }, L"Out of memory."},
        {"standard exception", [] { throw std::runtime_error("inner details"); }, L"An unexpected error occurred."},
        {"exception of no standard class", [] { throw 42; }, L"An unexpected error occurred."},
    };
    CWinApp app(L"Probe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ka::ScriptedUser user;
        ProbeDialog probe(kDialogId);
        bool finished = false;
        // finished stays false when raise throws, so the code after the throw never runs.
        probe.onRun = [&] {
            c.raise();
            finished = true;
        };
        bool stillOpen = false;
        int tickWhileBoxShown = -1;
        // Tick the box, click Run twice (the dialog must still answer after the first exception),
        // then OK; each click that throws brings one stop box.
        user.OnDialog([&](HWND dialog) {
                ASSERT_TRUE(ka::SetTicked(ka::Control(dialog, kBoxId), true));
                EXPECT_TRUE(ka::Click(dialog, kRunId));
                stillOpen = ka::ActiveModalDialog() == dialog && ka::IsShown(dialog);
                EXPECT_TRUE(ka::Click(dialog, kRunId));  // the dialog still answers clicks
                EXPECT_TRUE(ka::Click(dialog, IDOK));
            })
            .OnMessageBox([&](const kor::ui::MessageBoxRequest&) {
                // The box ticked before the click is still ticked while the stop box is up, so the
                // exception left the dialog's state alone.
                tickWhileBoxShown = ka::CheckState(ka::ActiveModalDialog(), kBoxId);
                return IDOK;
            });
        EXPECT_EQ(probe.DoModal(), IDOK);
        EXPECT_FALSE(finished);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(tickWhileBoxShown, BST_CHECKED);
        ASSERT_EQ(user.MessageBoxes().size(), 2u);
        for (const kor::ui::MessageBoxRequest& box : user.MessageBoxes()) {
            EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
            EXPECT_EQ(box.caption, L"Probe");
            EXPECT_NE(box.text.find(c.expectedPart), std::wstring::npos) << std::string(box.text.begin(), box.text.end());
        }
        // "run" is logged twice although onRun threw both times, so the log entry is written
        // before onRun is called.
        EXPECT_EQ(std::count(probe.log.begin(), probe.log.end(), L"run"), 2);
    }
    EXPECT_TRUE(std::filesystem::is_directory(keep));
}

TEST_F(HandlerExceptionTest, ExceptionFromSendMessageIsCaughtAtThatWindow)
{
    ka::ScriptedUser user;
    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    probe.onRun = [] { throw SilentException(); };
    // An exception thrown under SendMessage is reported at that window: the call returns 0, one
    // stop box appears and the dialog window still exists.
    EXPECT_EQ(::SendMessageW(probe.m_hWnd, WM_COMMAND, MAKEWPARAM(kRunId, BN_CLICKED), 0), 0);
    EXPECT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_TRUE(::IsWindow(probe.m_hWnd));
}

} // namespace
