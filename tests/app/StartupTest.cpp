// The program's start-up as the system runs it: resource library, core-program check,
// edition constants and the main dialog, and the release of the library at the end.
#include "AppTestSupport.h"
#include "ConfigFileFixtures.h"

#include "platform/core/NativeFiles.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"
#include "ConfigFileFixtures.h"
#include "support/ChildProcess.h"
#include "support/MemoryLimit.h"
#include "support/OrdinaryUser.h"
#include "support/OwnedFolders.h"
#include "support/ScopedMount.h"
#include "support/UnusualFiles.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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
// user's folders with the superuser's rights, and follow links that the user places there,
// also while the dialog is open. It goes on only where no other user can change where its
// folders lead; otherwise it says why and ends before the configuration step reads, copies or
// makes anything.
TEST_F(StartupTest, TheSuperuserIsRefusedFoldersOtherUsersCouldChange)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser is held back from folders other users could change: test skipped";
    const TempFolder root("kor-owner");
    auto at = [&root](const std::string& relative) { return root.Path(relative); };
    auto ownerText = [](uid_t owner, const std::string& folder) {
        return L"This program must be run as " + OwnerName(owner) + L", the owner of " + Wide(folder) + L".";
    };
    auto othersText = [](const std::string& folder) {
        return L"This program does not run as root while other users may change " + Wide(folder) + L".";
    };
    // An older configuration file in the base folder, which a refused start-up must not copy.
    auto olderFile = [&root](const std::string& appData) {
        root.WriteFile(appData + "/Tavrin Technology/KORVEX/dizovez2019.xml", ConfigText("1", "older"));
    };
    const uid_t user = kEnvironmentUser;
    const uid_t other = kOtherUser;
    const std::string longName(300, 'n');
    const std::string base = "/Tavrin Technology/KORVEX";
    struct Case {
        const char* name;
        std::string appData;          // below the test's folder
        std::function<void()> arrange;
        std::wstring box;             // empty: no box, the dialog runs
        bool editionFolderMade = true; // where the dialog runs
    } cases[] = {
        {"the folder is the user's", "c1/config",
         [&] { olderFile("c1/config"); MakeOwnedFolder(at("c1/config"), 0755, kNobody, kNogroup); },
         ownerText(kNobody, at("c1/config"))},
        {"the folder is a user's without a name", "c2/config",
         [&] { olderFile("c2/config"); MakeOwnedFolder(at("c2/config"), 0755, user, user); },
         ownerText(user, at("c2/config"))},
        {"not there yet, in the user's folder", "c3/user/config",
         [&] { MakeOwnedFolder(at("c3/user"), 0755, kNobody, kNogroup); }, ownerText(kNobody, at("c3/user"))},
        {"not there yet, two levels down", "c4/user/new/config",
         [&] { MakeOwnedFolder(at("c4/user"), 0755, kNobody, kNogroup); }, ownerText(kNobody, at("c4/user"))},
        {"the superuser's folder in the user's", "c5/user/config",
         [&] { olderFile("c5/user/config"); MakeOwnedFolder(at("c5/user"), 0755, user, user); },
         ownerText(user, at("c5/user"))},
        {"the user's link to a folder of the superuser's", "c6/config",
         [&] { olderFile("c6/rootcfg"); MakeOwnedLink(at("c6/config"), at("c6/rootcfg"), user); },
         ownerText(user, at("c6/config"))},
        {"a path of 260 characters or more through the user's folder", PathOfLength("c7/user", 300),
         [&] { olderFile(PathOfLength("c7/user", 300)); MakeOwnedFolder(at("c7/user"), 0755, user, user); },
         ownerText(user, at("c7/user"))},
        {"a name on the way too long to be looked at", "c8/" + longName + "/config", [&] { root.MakeFolder("c8"); },
         L"This program does not run as root while it cannot tell who may change " + Wide(at("c8/" + longName)) +
             L": " + SystemReasonText(ERROR_FILENAME_EXCED_RANGE)},
        {"a sticky folder every user may write, as the folder", "c9/shared",
         [&] { olderFile("c9/shared"); MakeOwnedFolder(at("c9/shared"), 01777); }, othersText(at("c9/shared"))},
        {"not there yet, in a sticky folder every user may write", "c10/shared/config",
         [&] { MakeOwnedFolder(at("c10/shared"), 01777); }, othersText(at("c10/shared"))},
        {"a folder every user may write, above", "c11/open/config",
         [&] { olderFile("c11/open/config"); MakeOwnedFolder(at("c11/open"), 0777); }, othersText(at("c11/open"))},
        {"a folder another group may write, above", "c12/group/config",
         [&] { olderFile("c12/group/config"); MakeOwnedFolder(at("c12/group"), 0775, 0, user); },
         othersText(at("c12/group"))},
        {"the base folder is another user's", "c13/config",
         [&] { olderFile("c13/config"); MakeOwnedFolder(at("c13/config" + base), 0755, other, other); },
         ownerText(other, at("c13/config" + base))},
        {"the maker's folder is the user's, the base folder not there yet", "c14/config",
         [&] { MakeOwnedFolder(at("c14/config/Tavrin Technology"), 0755, user, user); },
         ownerText(user, at("c14/config/Tavrin Technology"))},
        {"the base folder may be written by others", "c15/config",
         [&] { olderFile("c15/config"); MakeOwnedFolder(at("c15/config" + base), 01777); },
         othersText(at("c15/config" + base))},
        {"the edition's folder leads to another user's folder", "c16/config",
         [&] {
             olderFile("c16/config");
             MakeOwnedFolder(at("c16/other"), 0755, other, other);
             MakeOwnedLink(at("c16/config" + base + "/Pell"), at("c16/other"));
         },
         ownerText(other, at("c16/other"))},
        {"the edition's folder may be written by others", "c17/config",
         [&] { olderFile("c17/config"); MakeOwnedFolder(at("c17/config" + base + "/Pell"), 0777); },
         othersText(at("c17/config" + base + "/Pell"))},
        {"the hive's folder may be written by others", "c18/config",
         [&] { olderFile("c18/config"); MakeOwnedFolder(at("c18/config/winreg"), 01777); },
         othersText(at("c18/config/winreg"))},
        {"the hive's folder is another user's", "c19/config",
         [&] { olderFile("c19/config"); MakeOwnedFolder(at("c19/config/winreg"), 0755, other, other); },
         ownerText(other, at("c19/config/winreg"))},
        {"the superuser's own folder", "c20/config", [&] { root.MakeFolder("c20/config"); }, L""},
        {"not there yet, the nearest folder the superuser's", "c21/new/config", [&] { root.MakeFolder("c21"); }, L""},
        {"the superuser's folder in a sticky folder every user may write", "c22/shared/config",
         [&] { MakeOwnedFolder(at("c22/shared"), 01777); MakeOwnedFolder(at("c22/shared/config")); }, L""},
        {"the superuser's own path of 260 characters or more", PathOfLength("c23", 300),
         [&] { root.MakeFolder(PathOfLength("c23", 300)); }, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        c.arrange();
        const std::string appData = at(c.appData);
        const std::string caseFolder = at(c.appData.substr(0, c.appData.find('/')));
        const std::set<std::string> treeBefore = FolderTree(caseFolder);
        ScopedEnv configHome("XDG_CONFIG_HOME", appData);

        ScriptedUser user;
        user.OnDialog([](HWND dialog) { kor::automation::Click(dialog, IDOK); });
        RunProgram();

        if (c.box.empty()) {
            EXPECT_TRUE(user.MessageBoxes().empty());
            EXPECT_EQ(user.Dialogs().size(), 1u);
            EXPECT_EQ(IsFolder(appData + base + "/Pell"), c.editionFolderMade);
            continue;
        }
        EXPECT_EQ(user.MessageBoxes().size(), 1u);
        if (!user.MessageBoxes().empty()) {
            const auto& box = user.MessageBoxes()[0];
            EXPECT_EQ(box.text, c.box);
            EXPECT_EQ(box.caption, L"KorUtility");
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }
        EXPECT_TRUE(user.Dialogs().empty());
        // Refused before the edition constants and the configuration step: nothing was read,
        // copied or made.
        EXPECT_EQ(theApp.m_nEditionFlags, 0);
        EXPECT_TRUE(theApp.m_strDataDir.IsEmpty());
        EXPECT_FALSE(theApp.m_bConfigLoaded);
        EXPECT_EQ(FolderTree(caseFolder), treeBefore);
        EXPECT_EQ(theApp.m_hResDll, nullptr);
    }
}

// Every regular file below folder, links not followed, with its bytes: what a run may not change.
std::map<std::string, std::string> FileContents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const std::string& path : FolderTree(folder)) {
        std::error_code ec;
        const std::string full = folder + "/" + path;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(full, ec)))
            contents[path] = ReadFile(full);
    }
    return contents;
}

// A user who, shown the dialog, resets every program's settings and deletes every kind of
// work file.
void RunEverythingWhenShown(ScriptedUser& user)
{
    user.OnDialog([](HWND dialog) {
        namespace ui = kor::automation;
        HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
        HWND settings = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER})
            ui::SetTicked(ui::Control(settings, id), true);
        ui::Click(settings, IDC_BTN_RUN);
        if (ui::TabLabels(tab).size() == 2) {
            ui::SelectTab(tab, 1);
            HWND files = ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE);
            ui::SetTicked(ui::Control(files, IDC_CHK_KEEPFILE), true);
            ui::SetTicked(ui::Control(files, IDC_CHK_MOF), true);
            ui::Click(files, IDC_BTN_RUN);
        }
        ui::Click(dialog, IDOK);
    });
}

// A third user's application-data folder ("other") with settings, work files and registry
// keys, and a user's folder ("att") whose links "Tavrin Technology" and "winreg" lead into it:
// what the superuser, given the user's folder, must not reach.
void MakeLinksIntoAThirdUsersFolder(const TempFolder& root)
{
    const std::string user = root.Path("att");
    const std::string other = root.Path("other");
    const std::string base = other + "/Tavrin Technology/KORVEX";
    WriteFile(base + "/dizovez2025.xml", ConfigText("1", "other"));
    WriteFile(base + "/Pell/keep.korx", "kept");
    WriteFile(base + "/Pell/work.mof", "kept");
    WriteFile(other + "/winreg/HKEY_CURRENT_USER.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0]\r\n\"Value\"=\"x\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\3.0]\r\n\"Value\"=\"x\"\r\n");
    for (const std::string& path : FolderTree(other)) {
        const std::string full = other + "/" + path;
        ASSERT_EQ(::lchown(full.c_str(), kOtherUser, kOtherUser), 0) << full;
    }
    MakeOwnedFolder(other, 0755, kOtherUser, kOtherUser);
    MakeOwnedFolder(user, 0755, kEnvironmentUser, kEnvironmentUser);
    MakeOwnedLink(user + "/Tavrin Technology", other + "/Tavrin Technology", kEnvironmentUser);
    MakeOwnedLink(user + "/winreg", other + "/winreg", kEnvironmentUser);
}

// A ".." after a part of the path that is not there yet leads, once the start-up has made that
// part, wherever the rest of the path goes: the superuser is checked on the folders that are
// used, not on the nearest existing one. Here a folder of the superuser's leads through dots to
// a user's folder whose links reach a third user's settings and work files.
TEST_F(StartupTest, TheSuperuserIsCheckedOnTheFolderThatDotsAfterAMissingPartLeadTo)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser is held back from folders other users could change: test skipped";
    const TempFolder root("kor-dots");
    const std::string own = root.Path("w");          // the superuser's, 0755 all the way up
    const std::string user = root.Path("att");       // the user's, with links into the other's folder
    const std::string other = root.Path("other");    // the third user's application-data folder
    MakeOwnedFolder(own);
    ASSERT_NO_FATAL_FAILURE(MakeLinksIntoAThirdUsersFolder(root));
    const std::wstring box =
        L"This program must be run as " + OwnerName(kEnvironmentUser) + L", the owner of " + Wide(user) + L".";

    const std::map<std::string, std::string> filesBefore = FileContents(other);
    struct Case {
        std::string appData;
        bool refused;
    } cases[] = {
        {user, true},
        {own + "/missing/../../att", true},
        {own + "/missing/./../../att", true},
        {own + "/missing/../../w/../att", true},
        {own + "/a/b/../../../att/", true},
        // Back into the superuser's folder, where the new folder "att" is made: that is used.
        {own + "/missing/../w/../att", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appData);
        ResetApplicationObject();
        const std::set<std::string> treeBefore = FolderTree(root.Path());
        ScopedEnv configHome("XDG_CONFIG_HOME", c.appData);
        ScriptedUser scripted;
        RunEverythingWhenShown(scripted);
        RunProgram();

        if (c.refused) {
            EXPECT_TRUE(scripted.Dialogs().empty());
            ASSERT_EQ(scripted.MessageBoxes().size(), 1u);
            EXPECT_EQ(scripted.MessageBoxes()[0].text, box);
            EXPECT_FALSE(theApp.m_bConfigLoaded);
            // Nothing made (no "missing" in the superuser's folder).
            EXPECT_EQ(FolderTree(root.Path()), treeBefore);
        } else {
            EXPECT_EQ(scripted.Dialogs().size(), 1u);
            EXPECT_TRUE(IsFolder(own + "/att/Tavrin Technology/KORVEX/Pell"));
        }
        // The other user's keys and files as they were.
        EXPECT_EQ(FileContents(other), filesBefore);
    }
}

// A process of the user's that waits in his folder as a mount namespace of its own sees it:
// bound there onto a folder of a tmpfs that the superuser's namespace does not have, so the
// text of its /proc/<pid>/cwd names no folder the superuser can look at, while the link leads
// into the user's folder all the same. Killed at the end.
class WaitingInAPrivateMount {
public:
    WaitingInAPrivateMount(const std::string& userFolder, const std::string& mountFolder)
    {
        const std::string bound = mountFolder + "/bound";
        int ready[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // System calls only, nothing that allocates: the test process has threads.
            ::close(ready[0]);
            const gid_t user = kEnvironmentUser;
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mountFolder.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
                ::mkdir(bound.c_str(), 0755) != 0 ||
                ::mount(userFolder.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::chdir(bound.c_str()) != 0 || ::setgroups(1, &user) != 0 ||
                ::setresgid(kEnvironmentUser, kEnvironmentUser, kEnvironmentUser) != 0 ||
                ::setresuid(kEnvironmentUser, kEnvironmentUser, kEnvironmentUser) != 0)
                ::_exit(1);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    WaitingInAPrivateMount(const WaitingInAPrivateMount&) = delete;
    WaitingInAPrivateMount& operator=(const WaitingInAPrivateMount&) = delete;
    ~WaitingInAPrivateMount()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// Owners and modes say nothing in a process file system: any user makes /proc/<pid> by
// starting a process, and may wait until his process gets the id a path names; and the text of
// its links need not be where they lead. The superuser is refused every path through one, told
// by its type wherever it is mounted, with the box that says he cannot tell who may change it,
// before anything is read, copied or made; no run can then reach a third user's keys or files
// through the user's links.
TEST_F(StartupTest, TheSuperuserIsRefusedPathsThroughAProcessFileSystem)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser is held back from folders other users could change: test skipped";
    const TempFolder root("kor-proc");
    ASSERT_NO_FATAL_FAILURE(MakeLinksIntoAThirdUsersFolder(root));
    MakeOwnedFolder(root.Path("mnt"));
    const WaitingInAPrivateMount waiting(root.Path("att"), root.Path("mnt"));
    if (!waiting.Ready())
        GTEST_SKIP() << "no mount namespace of its own can be made here: test skipped";
    const std::string waitingCwd = std::to_string(waiting.Pid()) + "/cwd";
    MakeOwnedLink(root.Path("link"), "/proc/" + waitingCwd);
    const TempFolder elsewhere("kor-proc-elsewhere");
    ScopedMount mount;
    if (!mount.Proc(elsewhere.Path()))
        GTEST_SKIP() << mount.Failure() << ": test skipped";

    const std::string unused = std::to_string(UnusedProcessId());
    ASSERT_NE(unused, "0");
    auto box = [](const std::string& folder) {
        return L"This program does not run as root while it cannot tell who may change " + Wide(folder) + L": " +
               SystemReasonText(ERROR_NOT_SUPPORTED);
    };
    const std::map<std::string, std::string> filesBefore = FileContents(root.Path("other"));
    // The user's folder as the waiting process's namespace has it: a working folder whose link
    // text names a folder under "mnt" that is not there in this namespace.
    const kor::Fd bound(::open(("/proc/" + waitingCwd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(bound.ok());
    const kor::Fd ownFolder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(ownFolder.ok());
    struct Case {
        const char* name;
        std::string appData;
        std::wstring box;
        bool startedInTheBoundFolder = false;
    } cases[] = {
        {"a process that is not there yet", "/proc/" + unused + "/cwd", box("/proc")},
        {"the user's process in a mount namespace of its own", "/proc/" + waitingCwd, box("/proc")},
        {"the superuser's link to that process's folder", root.Path("link"), box("/proc")},
        {"a process file system mounted elsewhere", elsewhere.Path(waitingCwd), box(elsewhere.Path())},
        {"started in a folder of another mount namespace", "/proc/self/cwd", box("/proc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        const std::set<std::string> treeBefore = FolderTree(root.Path());
        ScopedEnv configHome("XDG_CONFIG_HOME", c.appData);
        ScriptedUser scripted;
        RunEverythingWhenShown(scripted);
        if (c.startedInTheBoundFolder) {
            ASSERT_EQ(::fchdir(bound.get()), 0);
        }
        RunProgram();
        ASSERT_EQ(::fchdir(ownFolder.get()), 0);

        EXPECT_TRUE(scripted.Dialogs().empty());
        EXPECT_EQ(scripted.MessageBoxes().size(), 1u);
        if (!scripted.MessageBoxes().empty()) {
            EXPECT_EQ(scripted.MessageBoxes()[0].text, c.box);
        }
        EXPECT_FALSE(theApp.m_bConfigLoaded);
        EXPECT_EQ(FolderTree(root.Path()), treeBefore);
        EXPECT_EQ(FileContents(root.Path("other")), filesBefore);
    }
}

// An ordinary user's rights keep him to what he may change wherever a path leads, so a process
// file system on the way does not hold his start-up back.
TEST_F(StartupTest, AnOrdinaryUserWorksThroughAProcessFileSystem)
{
    const std::string home = m_root->Path("home");
    std::filesystem::create_directories(home);
    std::optional<RunRecord> record = RecordAsOrdinaryUser([&](RunRecord& out) {
        ScopedEnv configHome("XDG_CONFIG_HOME", "/proc/self/cwd");
        ASSERT_EQ(::chdir(home.c_str()), 0);
        ScriptedUser user;
        user.OnDialog([](HWND dialog) { kor::automation::Click(dialog, IDOK); });
        RunProgram();
        out.Put(user.Dialogs().size() == 1);
        out.Put(user.MessageBoxes());
    });
    if (!record)
        GTEST_SKIP() << "root could not be given up for an ordinary user: test skipped";
    bool dialogShown = false;
    std::vector<kor::ui::MessageBoxRequest> boxes;
    record->Get(dialogShown);
    record->Get(boxes);
    ASSERT_TRUE(record->Whole());
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(IsFolder(home + "/Tavrin Technology/KORVEX/Pell"));
}

// The older configuration file of the maker's former name is looked for where every "Tavrin
// Technology" of the base folder's path is replaced: with an application-data folder of that
// name in a sticky folder, that is a folder any user can make. The superuser is refused there,
// before a user's link in it can have a file that only the superuser may read copied into the
// superuser's own base folder.
TEST_F(StartupTest, TheSuperuserIsCheckedOnTheFolderOfTheOlderMakersFile)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser is held back from folders other users could change: test skipped";
    const TempFolder root("kor-former");
    const std::string shared = root.Path("shared");
    const std::string appData = shared + "/Tavrin Technology";
    MakeOwnedFolder(shared, 01777);
    MakeOwnedFolder(appData + "/Tavrin Technology/KORVEX/Pell");   // the superuser's base folder
    MakeOwnedFolder(root.Path("private"), 0700);
    WriteFile(root.Path("private/secret.xml"), ConfigText("0", "secret"));
    ASSERT_EQ(::chmod(root.Path("private/secret.xml").c_str(), 0644), 0);
    const std::string former = shared + "/Tavrin Products";
    MakeOwnedFolder(former + "/Tavrin Products/KORVEX", 0755, kEnvironmentUser, kEnvironmentUser);
    MakeOwnedFolder(former + "/Tavrin Products", 0755, kEnvironmentUser, kEnvironmentUser);
    MakeOwnedFolder(former, 0755, kEnvironmentUser, kEnvironmentUser);
    MakeOwnedLink(former + "/Tavrin Products/KORVEX/dizovez15.xml", root.Path("private/secret.xml"),
                  kEnvironmentUser);

    const std::set<std::string> treeBefore = FolderTree(root.Path());
    ResetApplicationObject();
    ScopedEnv configHome("XDG_CONFIG_HOME", appData);
    ScriptedUser user;
    user.OnDialog([](HWND dialog) { kor::automation::Click(dialog, IDOK); });
    RunProgram();

    EXPECT_TRUE(user.Dialogs().empty());
    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].text,
              L"This program must be run as " + OwnerName(kEnvironmentUser) + L", the owner of " + Wide(former) + L".");
    EXPECT_FALSE(Exists(appData + "/Tavrin Technology/KORVEX/dizovez2025.xml"));
    EXPECT_EQ(FolderTree(root.Path()), treeBefore);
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
