// The whole program from its entry, one user situation per test: real configuration
// files, a real HKEY_CURRENT_USER hive and real work files in temporary user folders,
// and a scripted user who resets the settings and cleans the files whenever the
// file-clean tab is offered.
#include "AppTestSupport.h"
#include "ConfigFileFixtures.h"

#include "platform/registry/HiveFile.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"

#include <chrono>
#include <filesystem>
#include <set>

namespace kortest {
namespace {

namespace fs = std::filesystem;
namespace ui = kor::automation;
using kor::automation::ScriptedUser;

const wchar_t* const kResetKeys[] = {
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber\\14.0",
    L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\3.0",
};
const wchar_t* const kKeptKeys[] = {
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\VERDAN\\14.0",
    L"SOFTWARE\\Other Maker\\Tool",
};

// The work files the file clean must delete, and look-alikes it must leave, relative to
// the user data folder; "../" ones sit in the folder above it.
const char* const kWorkFiles[] = {"keep.korx", "a.mof", "b.mof"};
const char* const kLookAlikes[] = {"notes.txt", "keep.korx.old", "a.mof.bak", "sub/c.mof", "sub/keep.korx",
                                   "../keep.korx", "../z.mof"};

class EndToEndTest : public AppTest {
protected:
    // What one start of the program showed and did.
    struct Start {
        std::vector<std::wstring> tabs;
        bool settingsReset = false;
        bool filesCleaned = false;
        std::vector<std::wstring> boxes;
        int dialogsLeftOpen = 0;
    };

    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure())
            return;   // no folders were made: the base fixture says why
        UseApplicationData(m_root->Path() + "/config");
    }

    void UseApplicationData(const std::string& folder)
    {
        m_appData = folder;
        fs::create_directories(m_appData);
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_appData));
        WriteFile(m_appData + "/winreg/HKEY_CURRENT_USER.reg", HiveText());
    }

    std::string Base() const { return m_appData + "/Tavrin Technology/KORVEX/"; }
    std::string Edition() const { return Base() + "Pell/"; }
    std::string SettingsFile() const { return Base() + "dizovez2025.xml"; }

    static std::string HiveText()
    {
        std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
        auto key = [&](const std::wstring& path) {
            text += L"[HKEY_CURRENT_USER\\" + path + L"]\r\n\"Value\"=\"x\"\r\n\r\n";
        };
        for (const wchar_t* k : kResetKeys) {
            key(k);
            key(std::wstring(k) + L"\\Recent");
        }
        for (const wchar_t* k : kKeptKeys)
            key(k);
        return Narrow(text);
    }

    static bool KeyExists(const std::wstring& path)
    {
        auto hive = kor::LoadHive(HKEY_CURRENT_USER);
        return hive && hive->FindKey(path) != nullptr;
    }

    // Runs the program as the user starts it. When it offers the file-clean tab, the user
    // first resets every program's settings, then puts the work files and their
    // look-alikes into dataFolder (as the product would) and cleans every kind of file.
    Start RunStart(const std::string& dataFolder)
    {
        Start start;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
            start.tabs = ui::TabLabels(tab);
            if (start.tabs.size() != 2) {
                ui::Click(dialog, IDOK);
                return;
            }
            HWND settings = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
            for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER})
                ui::SetTicked(ui::Control(settings, id), true);
            start.settingsReset = ui::Click(settings, IDC_BTN_RUN);

            for (const char* name : kWorkFiles)
                WriteFile(dataFolder + name, name);
            for (const char* name : kLookAlikes)
                WriteFile(dataFolder + name, name);
            m_treeBeforeClean = FolderTree(m_appData, "winreg");

            ui::SelectTab(tab, 1);
            HWND files = ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE);
            ui::SetTicked(ui::Control(files, IDC_CHK_KEEPFILE), true);
            ui::SetTicked(ui::Control(files, IDC_CHK_MOF), true);
            start.filesCleaned = ui::Click(files, IDC_BTN_RUN);
            ui::Click(dialog, IDOK);
        });
        RunProgram();
        for (const auto& box : user.MessageBoxes())
            start.boxes.push_back(box.text);
        start.dialogsLeftOpen = user.DialogsLeftOpen();
        EXPECT_EQ(user.Dialogs().size(), 1u);
        return start;
    }

    // The report of a file clean whose searches of dataFolder were refused as too long.
    std::wstring TooLongToSearchReport(const std::string& dataFolder) const
    {
        const std::wstring line = ResString(IDS_FAILURE_LINE);
        const std::wstring reason = SystemReasonText(ERROR_FILENAME_EXCED_RANGE);
        std::wstring lines;
        for (const wchar_t* what : {L"keep.korx", L"*.mof"}) {
            CString text;
            LPCWSTR parts[] = {what, reason.c_str()};
            AfxFormatStrings(text, line.c_str(), parts, 2);
            lines += (lines.empty() ? L"" : L"\n") + text.str();
        }
        const std::wstring folder = Wide(dataFolder);
        LPCWSTR parts[] = {folder.c_str(), lines.c_str()};
        CString report;
        AfxFormatStrings(report, ResString(IDS_FILES_NOT_SEARCHED).c_str(), parts, 2);
        return report.str();
    }

    // The start offered both tabs, reset the settings and cleaned exactly the work files
    // of dataFolder (or none, when the folder's paths are too long to be searched, which
    // the file clean reports).
    void ExpectTwoTabStart(const Start& start, const std::string& dataFolder, bool workFilesDeleted = true)
    {
        EXPECT_TRUE(theApp.m_bConfigLoaded);
        EXPECT_EQ(start.tabs, (std::vector<std::wstring>{ResString(IDS_TAB_CLEAN), ResString(IDS_TAB_FILECLEAN)}));
        EXPECT_TRUE(start.settingsReset);
        EXPECT_TRUE(start.filesCleaned);
        EXPECT_EQ(start.boxes, (std::vector<std::wstring>{ResString(IDS_CLEAN_DONE),
                                                          workFilesDeleted ? ResString(IDS_CLEAN_DONE)
                                                                           : TooLongToSearchReport(dataFolder)}));
        EXPECT_EQ(start.dialogsLeftOpen, 0);
        for (const wchar_t* k : kResetKeys) {
            EXPECT_FALSE(KeyExists(k)) << Narrow(k);
            EXPECT_FALSE(KeyExists(std::wstring(k) + L"\\Recent")) << Narrow(k);
        }
        for (const wchar_t* k : kKeptKeys)
            EXPECT_TRUE(KeyExists(k)) << Narrow(k);

        std::set<std::string> expected = m_treeBeforeClean;
        // dataFolder ends with a separator.
        const std::string relative = fs::path(dataFolder).parent_path().lexically_relative(m_appData).string();
        for (const char* name : kWorkFiles) {
            if (workFilesDeleted) {
                EXPECT_EQ(expected.erase(relative + "/" + name), 1u) << name;
            } else {
                EXPECT_TRUE(expected.count(relative + "/" + name)) << name;
            }
        }
        EXPECT_EQ(FolderTree(m_appData, "winreg"), expected);
    }

    // The start offered the settings-clean tab alone and changed nothing.
    void ExpectOneTabStart(const Start& start, const std::set<std::string>& treeBefore)
    {
        EXPECT_FALSE(theApp.m_bConfigLoaded);
        EXPECT_EQ(start.tabs, (std::vector<std::wstring>{ResString(IDS_TAB_CLEAN)}));
        EXPECT_TRUE(start.boxes.empty());
        EXPECT_EQ(start.dialogsLeftOpen, 0);
        EXPECT_EQ(FolderTree(m_appData, "winreg"), treeBefore);
        for (const wchar_t* k : kResetKeys)
            EXPECT_TRUE(KeyExists(k)) << Narrow(k);
    }

    void ExpectFolders(const std::string& dataDir, const std::string& baseDataDir)
    {
        EXPECT_EQ(Narrow(theApp.m_strDataDir.str()), dataDir);
        EXPECT_EQ(Narrow(theApp.m_szBaseDataDir), baseDataDir);
    }

    std::string m_appData;
    std::set<std::string> m_treeBeforeClean;
};

TEST_F(EndToEndTest, FreshUserGetsTheEditionFolderAndBothTabs)
{
    ASSERT_FALSE(Exists(m_appData + "/Tavrin Technology"));

    const Start start = RunStart(Edition());

    ExpectFolders(Edition(), Base());
    EXPECT_TRUE(IsFolder(Edition()));
    EXPECT_FALSE(Exists(SettingsFile()));
    ExpectTwoTabStart(start, Edition());
}

TEST_F(EndToEndTest, Files2019And2016Present2019IsCopiedThenRead)
{
    // The 2019 file keeps the data in the base folder; the 2016 one would not.
    WriteFile(Base() + "dizovez2019.xml", ConfigText("0", "2019"));
    WriteFile(Base() + "dizovez2016.xml", ConfigText("1", "2016"));

    const Start start = RunStart(Base());

    EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", "2019"));
    EXPECT_EQ(ReadFile(Base() + "dizovez2019.xml"), ConfigText("0", "2019"));
    EXPECT_EQ(ReadFile(Base() + "dizovez2016.xml"), ConfigText("1", "2016"));
    ExpectFolders(Base(), Base());
    EXPECT_FALSE(Exists(Edition()));
    ExpectTwoTabStart(start, Base());
}

TEST_F(EndToEndTest, Only2024PresentNothingIsCopied)
{
    WriteFile(Base() + "dizovez2024.xml", ConfigText("0", "2024"));

    const Start start = RunStart(Edition());

    EXPECT_FALSE(Exists(SettingsFile()));
    EXPECT_EQ(ReadFile(Base() + "dizovez2024.xml"), ConfigText("0", "2024"));
    ExpectFolders(Edition(), Base());
    ExpectTwoTabStart(start, Edition());
}

TEST_F(EndToEndTest, OldMakerFolderFileIsCopiedIntoTheExistingBaseFolder)
{
    const std::string old = m_appData + "/Tavrin Products/KORVEX/dizovez15.xml";
    WriteFile(old, ConfigText("0", "15"));
    fs::create_directories(Base());

    const Start start = RunStart(Base());

    EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", "15"));
    EXPECT_EQ(ReadFile(old), ConfigText("0", "15"));
    ExpectFolders(Base(), Base());
    EXPECT_FALSE(Exists(Edition()));
    ExpectTwoTabStart(start, Base());
}

TEST_F(EndToEndTest, OldMakerFolderFileArrivesOnTheSecondStart)
{
    const std::string old = m_appData + "/Tavrin Products/KORVEX/dizovez15.xml";
    WriteFile(old, ConfigText("0", "15"));

    // Without a base folder the copy fails silently; the edition folder made for the
    // default configuration brings the base folder with it.
    const Start first = RunStart(Edition());
    EXPECT_FALSE(Exists(SettingsFile()));
    ExpectFolders(Edition(), Base());
    ExpectTwoTabStart(first, Edition());

    ResetApplicationObject();
    WriteFile(m_appData + "/winreg/HKEY_CURRENT_USER.reg", HiveText());
    // The first start's look-alikes above its data folder are work files of this one's.
    fs::remove(Base() + "keep.korx");
    fs::remove(Base() + "z.mof");
    const Start second = RunStart(Base());
    EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", "15"));
    ExpectFolders(Base(), Base());
    ExpectTwoTabStart(second, Base());
}

TEST_F(EndToEndTest, SaveEachVantelZeroKeepsTheDataInTheBaseFolder)
{
    WriteFile(SettingsFile(), ConfigText("0", "own"));
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(SettingsFile(), past);

    const Start start = RunStart(Base());

    ExpectFolders(Base(), Base());
    EXPECT_FALSE(Exists(Edition()));
    // The configuration file sits among the work files and is neither cleaned nor written.
    EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", "own"));
    EXPECT_EQ(fs::last_write_time(SettingsFile()), past);
    ExpectTwoTabStart(start, Base());
}

TEST_F(EndToEndTest, UnterminatedCommentLeavesOneTab)
{
    const std::string bytes = "<config><Common><SaveEachVantel>1</SaveEachVantel></Common><!-- never closed";
    WriteFile(SettingsFile(), bytes);
    WriteFile(Base() + "keep.korx", "keep");
    const std::set<std::string> before = FolderTree(m_appData, "winreg");

    const Start start = RunStart(Base());

    ExpectFolders(Base(), Base());
    EXPECT_FALSE(Exists(Edition()));
    EXPECT_EQ(ReadFile(SettingsFile()), bytes);
    ExpectOneTabStart(start, before);
}

TEST_F(EndToEndTest, UndeterminedApplicationDataFolderLeavesOneTabAndEmptyFolders)
{
    // Files that would be copied and read if any folder were used.
    WriteFile(Base() + "dizovez2019.xml", ConfigText("1", "2019"));
    const std::set<std::string> before = FolderTree(m_appData, "winreg");
    Start start;
    {
        HiddenApplicationDataFolder hidden;
        start = RunStart(Base());
    }

    ExpectFolders("", "");
    ExpectOneTabStart(start, before);
}

TEST_F(EndToEndTest, LongApplicationDataPathCutsTheBaseFolder)
{
    // 240 characters: the product folder's name falls beyond the base folder's 259.
    UseApplicationData(PathOfLength(m_root->Path() + "/appdata", 240));
    ASSERT_EQ(m_appData.size(), 240u);
    const std::string cut = Base().substr(0, MAX_PATH - 1);
    ASSERT_EQ(cut, m_appData + "/Tavrin Technology/");

    const Start start = RunStart(Edition());

    ExpectFolders(Edition(), cut);
    EXPECT_TRUE(IsFolder(Edition()));
    // The data folder is whole, but its files lie beyond the directory search's limit of
    // MAX_PATH characters: the clean reports that it could not look for them.
    ExpectTwoTabStart(start, Edition(), false);
}

} // namespace
} // namespace kortest
