// The program's start-up as the system runs it: resource library, core-program check,
// edition constants and the main dialog, and the release of the library at the end.
#include "AppTestSupport.h"

#include "res/resource.h"
#include "ConfigFileFixtures.h"
#include "support/MemoryLimit.h"
#include "support/OrdinaryUser.h"
#include "support/UnusualFiles.h"

#include <filesystem>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace kortest {
namespace {

using kor::automation::ScriptedUser;

class StartupTest : public AppTest {};

TEST_F(StartupTest, EachPathShowsItsOneBoxOrTheDialog)
{
    struct Case {
        const char* name;
        bool libraryPresent;
        bool coreRunning;
        const wchar_t* box;      // the one box expected, or null for none
        bool dialogRuns;
    } cases[] = {
        {"library missing", false, false, L"Cannot load zadezir.dll", false},
        // The core program is not even looked for without the library.
        {"library missing, core running", false, true, L"Cannot load zadezir.dll", false},
        {"core running", true, true, L"dizovez.exe running", false},
        {"nothing in the way", true, false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        TempFolder emptyProgramFolder("kor-noprog");
        kor::SetProgramFolderForTesting(Wide(c.libraryPresent ? BinFolder() : emptyProgramFolder.Path()));
        std::unique_ptr<CoreProgramProcess> core;
        if (c.coreRunning)
            core = std::make_unique<CoreProgramProcess>(m_root->Path());

        std::wstring editionSeenInDialog;
        ScriptedUser user;
        user.OnDialog([&](HWND) { editionSeenInDialog = theApp.m_strEdition.str(); });
        RunProgram();

        if (c.box != nullptr) {
            ASSERT_EQ(user.MessageBoxes().size(), 1u);
            const auto& box = user.MessageBoxes()[0];
            EXPECT_EQ(box.text, c.box);
            // The caption is the program's file name without its extension.
            EXPECT_EQ(box.caption, L"KorUtility");
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        } else {
            EXPECT_TRUE(user.MessageBoxes().empty());
        }
        if (c.dialogRuns) {
            ASSERT_EQ(user.Dialogs().size(), 1u);
            EXPECT_EQ(user.Dialogs()[0], static_cast<UINT>(IDD_KORUTILITY_DIALOG));
            EXPECT_EQ(editionSeenInDialog, L"Pell");
            EXPECT_EQ(theApp.m_nEditionFlags, 0x10);
            EXPECT_EQ(theApp.m_nProductType, 4);
            EXPECT_EQ(theApp.m_nVersionMajor, 14);
            EXPECT_EQ(theApp.m_nVersionMinor, 0);
            EXPECT_TRUE(std::filesystem::is_directory(EditionDataFolder()));
        } else {
            EXPECT_TRUE(user.Dialogs().empty());
            // Refused before the edition constants and the configuration step.
            EXPECT_EQ(theApp.m_nEditionFlags, 0);
            EXPECT_TRUE(theApp.m_strEdition.IsEmpty());
            EXPECT_TRUE(theApp.m_strDataDir.IsEmpty());
            // No configuration file was looked for and no folder made.
            EXPECT_FALSE(Exists(ProductFolder()));
        }
        EXPECT_EQ(theApp.m_hResDll, nullptr);
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        kor::SetProgramFolderForTesting(Wide(BinFolder()));
    }
}

// Started as the superuser with another user's environment, the program would work in that
// user's folders with the superuser's rights. It says as whom to run it and ends before the
// configuration step reads, copies or makes anything.
TEST_F(StartupTest, TheSuperuserIsRefusedAnotherUsersFolders)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser is held back from another user's folders: test skipped";
    auto userName = [](uid_t uid) {
        const passwd* entry = ::getpwuid(uid);
        return entry != nullptr ? Wide(entry->pw_name) : std::to_wstring(uid);
    };
    struct Case {
        const char* name;
        const char* folder;     // the application-data folder, below the test's root
        const char* owned;      // the folder given to owner, below the test's root
        uid_t owner;
        const char* named;      // the folder the box names; null: no box, the dialog runs
    } cases[] = {
        {"the folder is the user's", "config", "config", kortest::kNobody, "config"},
        {"the folder is a user's without a name", "config", "config", 4242, "config"},
        {"not there yet, in the user's folder", "user/config", "user", kortest::kNobody, "user"},
        {"not there yet, two levels down", "user/new/config", "user", kortest::kNobody, "user"},
        {"the superuser's own folder in the user's", "user/config", "user", kortest::kNobody, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        TempFolder root("kor-owner");
        const std::string appData = root.Path(c.folder);
        const bool exists = c.named == nullptr || std::string(c.named) == c.folder;
        if (exists) {
            // With an older configuration file, which must not be copied into place.
            root.WriteFile(std::string(c.folder) + "/Tavrin Technology/KORVEX/dizovez2019.xml",
                           "<config><Common><SaveEachVantel>1</SaveEachVantel></Common></config>");
        }
        root.MakeFolder(c.owned);
        ASSERT_EQ(::chown(root.Path(c.owned).c_str(), c.owner, c.owner), 0);
        ScopedEnv configHome("XDG_CONFIG_HOME", appData);
        const std::vector<std::string> ownedBefore = FolderEntries(root.Path(c.owned));

        ScriptedUser user;
        user.OnDialog([](HWND dialog) { kor::automation::Click(dialog, IDOK); });
        RunProgram();

        if (c.named == nullptr) {
            EXPECT_TRUE(user.MessageBoxes().empty());
            EXPECT_EQ(user.Dialogs().size(), 1u);
            EXPECT_TRUE(std::filesystem::is_directory(appData + "/Tavrin Technology/KORVEX/Pell"));
            continue;
        }
        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        const auto& box = user.MessageBoxes()[0];
        EXPECT_EQ(box.text, L"This program must be run as " + userName(c.owner) + L", the owner of " +
                                Wide(root.Path(c.named)) + L".");
        EXPECT_EQ(box.caption, L"KorUtility");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_TRUE(user.Dialogs().empty());
        // Refused before the edition constants and the configuration step: nothing was read,
        // copied or made.
        EXPECT_EQ(theApp.m_nEditionFlags, 0);
        EXPECT_TRUE(theApp.m_strDataDir.IsEmpty());
        EXPECT_FALSE(theApp.m_bConfigLoaded);
        EXPECT_EQ(FolderEntries(root.Path(c.owned)), ownedBefore);
        if (exists) {
            EXPECT_EQ(FolderEntries(appData + "/Tavrin Technology/KORVEX"), (std::vector<std::string>{"dizovez2019.xml"}));
        }
        EXPECT_EQ(theApp.m_hResDll, nullptr);
    }
}

TEST_F(StartupTest, OlderConfigurationFileThatIsAFifoOrDeviceStillReachesTheDialog)
{
    // Should the copy read the device after all, it fails at this size, not at a full disk.
    ScopedFileSizeLimit limit(1 << 20);
    struct Case {
        const char* name;
        const char* kind; // "fifo", or what a link points to
    } cases[] = {
        {"FIFO", "fifo"},
        {"link to /dev/zero", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        std::filesystem::remove_all(ProductFolder());
        std::filesystem::create_directories(ProductFolder());
        const std::string older = ProductFolder() + "/dizovez2019.xml";
        const std::unique_ptr<FifoWatchdog> watchdog = PlaceSpecialFile(older, c.kind);

        bool fileCleanTab = false;
        ScriptedUser user;
        user.OnDialog([&](HWND) { fileCleanTab = theApp.m_bConfigLoaded != FALSE; });
        RunProgram();

        if (watchdog) {
            EXPECT_FALSE(watchdog->Unblocked()) << "the start-up waited on the FIFO";
        }
        ASSERT_EQ(user.Dialogs().size(), 1u);
        EXPECT_TRUE(user.MessageBoxes().empty());
        // The configuration step went on as if there were no older file.
        EXPECT_TRUE(fileCleanTab);
        EXPECT_TRUE(std::filesystem::is_directory(EditionDataFolder()));
        EXPECT_EQ(FolderEntries(ProductFolder()), (std::vector<std::string>{"Pell", "dizovez2019.xml"}));
    }
}

// A session with a memory limit and a configuration file too large for it: the file counts as
// one that cannot be read, and the dialog opens without the file-clean tab; no working copy of
// the file stays behind and the file is left as it was.
TEST_F(StartupTest, ConfigurationFileThatMemoryRunsOutForIsAFailedLoad)
{
    if (!kAddressSpaceCanBeLimited)
        GTEST_SKIP() << kNoAddressSpaceLimit;
    const std::string settings = ProductFolder() + "/dizovez2025.xml";
    const std::string text = ConfigText("1", std::string(50 * kMiB, 'm'));
    WriteFile(settings, text);
    // Room to read the file, not to convert it.
    RunRecord record = RecordWithMemoryRoom(2 * text.size(), [&](RunRecord& out) {
        bool configLoaded = true;
        bool dataDirIsBase = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            configLoaded = theApp.m_bConfigLoaded != FALSE;
            dataDirIsBase = theApp.m_strDataDir.str() == Wide(ProductFolder() + "/");
            kor::automation::Click(dialog, IDOK);
        });
        RunProgram();
        out.Put(std::vector<int>(user.Dialogs().begin(), user.Dialogs().end()));
        out.Put(user.MessageBoxes());
        out.Put(configLoaded);
        out.Put(dataDirIsBase);
    });
    std::vector<int> dialogs;
    std::vector<kor::ui::MessageBoxRequest> boxes;
    bool configLoaded = true;
    bool dataDirIsBase = false;
    record.Get(dialogs);
    record.Get(boxes);
    record.Get(configLoaded);
    record.Get(dataDirIsBase);
    ASSERT_TRUE(record.Whole()) << "the run under a memory limit gave no whole record";

    EXPECT_EQ(dialogs, (std::vector<int>{IDD_KORUTILITY_DIALOG}));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? std::string() : Narrow(boxes[0].text));
    EXPECT_FALSE(configLoaded);
    EXPECT_TRUE(dataDirIsBase);
    for (const std::string& name : FolderEntries(m_root->Path() + "/tmp"))
        EXPECT_NE(name.rfind("korf-", 0), 0u) << "a working copy stayed behind: " << name;
    EXPECT_EQ(FolderEntries(ProductFolder()), (std::vector<std::string>{"dizovez2025.xml"}));
    EXPECT_TRUE(ReadFile(settings) == text) << "the configuration file changed";
}

TEST_F(StartupTest, InitInstanceReturnsFalseOnEveryPath)
{
    struct Case {
        const char* name;
        bool libraryPresent;
        bool coreRunning;
        bool dialogTemplateReadable;
    } cases[] = {
        {"library missing", false, false, true},
        {"core running", true, true, true},
        {"dialog closed", true, false, true},
        {"dialog not created", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        TempFolder programFolder("kor-prog");
        if (!c.dialogTemplateReadable) {
            WriteLibraryWithBrokenTemplate(programFolder.Path(), IDD_KORUTILITY_DIALOG);
            if (HasFatalFailure())
                return;
        }
        const bool ownLibrary = c.libraryPresent && c.dialogTemplateReadable;
        kor::SetProgramFolderForTesting(Wide(ownLibrary ? BinFolder() : programFolder.Path()));
        std::unique_ptr<CoreProgramProcess> core;
        if (c.coreRunning)
            core = std::make_unique<CoreProgramProcess>(m_root->Path());

        ScriptedUser user;
        user.OnDialog([](HWND dialog) { kor::automation::Click(dialog, IDOK); });
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(user.Dialogs().size(), c.libraryPresent && !c.coreRunning && c.dialogTemplateReadable ? 1u : 0u);
        EXPECT_EQ(user.DialogsLeftOpen(), 0);
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        // The library stays loaded until ExitInstance, exactly when it was loaded.
        EXPECT_EQ(theApp.m_hResDll != nullptr, c.libraryPresent);
        theApp.ExitInstance();
        EXPECT_EQ(theApp.m_hResDll, nullptr);
        kor::SetProgramFolderForTesting(Wide(BinFolder()));
    }
}

TEST_F(StartupTest, ExitReleasesTheLibraryExactlyOnce)
{
    // Holding a reference of our own: the program's load shares the module, so after a
    // single release by the program ours is the last one left.
    HMODULE ours = LoadLibraryW(L"zadezir.dll");
    ASSERT_NE(ours, nullptr);
    HMODULE seenInDialog = nullptr;
    {
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            seenInDialog = theApp.m_hResDll;
            kor::automation::Click(dialog, IDOK);
        });
        RunProgram();
        EXPECT_EQ(user.Dialogs().size(), 1u);
    }
    EXPECT_EQ(seenInDialog, ours);
    EXPECT_EQ(theApp.m_hResDll, nullptr);
    EXPECT_TRUE(FreeLibrary(ours));   // ours was still counted
    EXPECT_FALSE(FreeLibrary(ours));  // and it was the last
}

TEST_F(StartupTest, ClosingTheDialogAnyWayEndsTheProgram)
{
    struct Case {
        const char* name;
        bool (*close)(HWND);
    } cases[] = {
        {"OK button", [](HWND d) { return kor::automation::Click(d, IDOK); }},
        {"Escape", [](HWND d) { return kor::automation::PressEscape(d); }},
        {"close box", [](HWND d) { return kor::automation::ClickCloseBox(d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        bool acted = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) { acted = c.close(dialog); });
        RunProgram();
        EXPECT_TRUE(acted);
        EXPECT_EQ(user.DialogsLeftOpen(), 0);
        EXPECT_TRUE(user.MessageBoxes().empty());
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    }
}

} // namespace
} // namespace kortest
