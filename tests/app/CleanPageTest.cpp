// The settings-clean page against a real HKEY_CURRENT_USER hive: ticked programs lose
// their settings keys with every subkey, the others keep theirs; the run is reported.
#include "AppTestSupport.h"

#include "app/KorUtilityDlg.h"
#include "platform/registry/HiveFile.h"
#include "res/resource.h"

namespace kortest {
namespace {

namespace ui = kor::automation;
using kor::automation::ScriptedUser;

const wchar_t* const kCoreKey = L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0";
const wchar_t* const kTamberKey = L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber\\14.0";
const wchar_t* const kManagerKey = L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\3.0";
// Keys no box may touch: other versions, other editions, parents.
const wchar_t* const kBystanders[] = {
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\13.0",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0x",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\MERIK\\14.0",
    L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\2.0",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber",
    L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell",
};

std::string HiveText()
{
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
    auto key = [&](const std::wstring& path, const wchar_t* value) {
        text += L"[HKEY_CURRENT_USER\\" + path + L"]\r\n\"Setting\"=\"" + value + L"\"\r\n\r\n";
    };
    for (const wchar_t* k : {kCoreKey, kTamberKey, kManagerKey}) {
        key(k, L"own");
        key(std::wstring(k) + L"\\Window\\Layout", L"deep");
    }
    for (const wchar_t* k : kBystanders)
        key(k, L"bystander");
    return Narrow(text);
}

bool KeyExists(const std::wstring& path)
{
    auto hive = kor::LoadHive(HKEY_CURRENT_USER);
    return hive && hive->FindKey(path) != nullptr;
}

class CleanPageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure())
            return;   // no folders were made: the base fixture says why
        WriteFile(UserHivePath(), HiveText());
    }
};

TEST_F(CleanPageTest, ShowsTheEditionsCaptionsAndTheLibrarysTexts)
{
    std::vector<std::wstring> captions;
    std::vector<bool> shown;
    std::wstring runText, noteText;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER}) {
            captions.push_back(ui::Text(page, id));
            shown.push_back(ui::IsShown(ui::Control(page, id)));
        }
        runText = ui::Text(page, IDC_BTN_RUN);
        noteText = ui::Text(page, IDC_STATIC_NOTE);
    });
    RunProgram();
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"KORVEX Pell", L"Tamber Pell", L"TamberManager Pell"}));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(runText, ResString(IDS_BTN_RUN));
    EXPECT_EQ(noteText, ResString(IDS_CLEAN_NOTE));
}

TEST_F(CleanPageTest, TickedProgramsLoseTheirKeysAndTheRunIsReported)
{
    struct Case {
        const char* name;
        bool core, tamber, manager;
        bool emptyHive;  // a ticked key that does not exist still counts as done
    } cases[] = {
        {"core only", true, false, false, false},
        {"Tamber only", false, true, false, false},
        {"TamberManager only", false, false, true, false},
        {"all three", true, true, true, false},
        {"core and TamberManager", true, false, true, false},
        {"all three, no keys at all", true, true, true, true},
        {"nothing ticked", false, false, false, false},
    };
    const int boxes[] = {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        WriteFile(UserHivePath(), c.emptyHive ? std::string() : HiveText());
        const bool ticks[] = {c.core, c.tamber, c.manager};
        const bool anyTicked = c.core || c.tamber || c.manager;

        std::vector<int> ticksDuringBox, ticksAfter;
        bool clicked = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
                HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
                for (int i = 0; i < 3; ++i)
                    ui::SetTicked(ui::Control(page, boxes[i]), ticks[i]);
                clicked = ui::Click(page, IDC_BTN_RUN);
                for (int id : boxes)
                    ticksAfter.push_back(ui::CheckState(page, id));
            })
            .OnMessageBox([&](const kor::ui::MessageBoxRequest&) {
                HWND page = ui::ChildDialog(ui::ModalDialogs().front(), IDD_CLEAN_PAGE);
                for (int id : boxes)
                    ticksDuringBox.push_back(ui::CheckState(page, id));
                return IDOK;
            });
        RunProgram();
        ASSERT_TRUE(clicked);

        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        const auto& box = user.MessageBoxes()[0];
        EXPECT_EQ(box.caption, L"KorUtility");
        if (anyTicked) {
            EXPECT_EQ(box.text, ResString(IDS_CLEAN_DONE));
            EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
            // While the report is shown the boxes are still ticked; afterwards none is.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ticksDuringBox[i], ticks[i] ? BST_CHECKED : BST_UNCHECKED) << "box " << boxes[i];
            EXPECT_EQ(ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
        } else {
            EXPECT_EQ(box.text, ResString(IDS_NOTHING_SELECTED));
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }

        if (c.emptyHive)
            continue;
        const wchar_t* keys[] = {kCoreKey, kTamberKey, kManagerKey};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(Narrow(keys[i]));
            EXPECT_EQ(KeyExists(keys[i]), !ticks[i]);
            EXPECT_EQ(KeyExists(std::wstring(keys[i]) + L"\\Window\\Layout"), !ticks[i]);
        }
        for (const wchar_t* k : kBystanders)
            EXPECT_TRUE(KeyExists(k)) << Narrow(k);
    }
}

TEST_F(CleanPageTest, RefusesWhileTheCoreProgramRuns)
{
    const int boxes[] = {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER};
    const std::string before = ReadFile(UserHivePath());
    std::vector<int> ticksAfter;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        // The program started before the core program did.
        CoreProgramProcess core(m_root->Path());
        HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        for (int id : boxes)
            ui::SetTicked(ui::Control(page, id), true);
        ui::Click(page, IDC_BTN_RUN);
        for (int id : boxes)
            ticksAfter.push_back(ui::CheckState(page, id));
    });
    RunProgram();

    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].text, L"dizovez.exe running");
    EXPECT_EQ(user.MessageBoxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED, BST_CHECKED}));
    EXPECT_EQ(ReadFile(UserHivePath()), before);
}

TEST_F(CleanPageTest, CaptionsFollowTheEditionBitsAndNoBitLeavesNothingToTick)
{
    struct Case {
        int flags;
        std::vector<bool> shown;
        const wchar_t* coreCaption;  // null: not checked (hidden boxes keep the template's)
    } cases[] = {
        {0x18, {true, false, false}, L"KORVEX OSKELvantel"},
        {0x0C, {true, false, false}, L"KORVEX OSKELvantel"},
        {0x03, {true, true, true}, L"KORVEX MERIKvantel"},
        {0x20, {true, true, true}, L"KORVEX HB6"},
        {0x00, {false, false, false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        std::vector<bool> shown;
        std::wstring coreCaption;
        std::vector<bool> clickable;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
            for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER}) {
                shown.push_back(ui::IsShown(ui::Control(page, id)));
                clickable.push_back(ui::SetTicked(ui::Control(page, id), true));
            }
            coreCaption = ui::Text(page, IDC_CHK_CORE);
            ui::Click(page, IDC_BTN_RUN);
        });
        PrepareLikeStartUp();
        theApp.m_nEditionFlags = c.flags;
        {
            CKorUtilityDlg dlg;
            dlg.DoModal();
        }
        FreeLibrary(m_preparedLibrary);
        m_preparedLibrary = nullptr;

        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(clickable, c.shown);  // a hidden box cannot be ticked
        if (c.coreCaption) {
            EXPECT_EQ(coreCaption, c.coreCaption);
        }
        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        const bool anyShown = c.shown[0] || c.shown[1] || c.shown[2];
        EXPECT_EQ(user.MessageBoxes()[0].text, ResString(anyShown ? IDS_CLEAN_DONE : IDS_NOTHING_SELECTED));
    }
}

} // namespace
} // namespace kortest
