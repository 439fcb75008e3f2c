/*
 * Tests IsCoreNotRunning, which answers FALSE when some listed process is the core program and
 * TRUE otherwise. Most cases swap the process listing through kor::SetProcessEnumeratorForTesting,
 * and a SleepingChild gives a real process whose name the check then reads. TearDown puts the real
 * listing back. One case builds a waiting Windows program with MinGW and runs it under the real
 * Wine, using FindProgram, RunToEnd and a WineSession that has its own prefix and environment.
 * Other cases count listings to show how the id array grows and how failed listings end the check.
 */
#include "app/env/CoreCheck.h"

#include "platform/system/Process.h"

#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

// The process environment, passed to posix_spawn by RunToEnd and copied by WineSession.
extern char** environ;

namespace {

// Ids that no process has, to fill a process list around a real one.
std::vector<DWORD> FakeIds(std::size_t count)
{
    std::vector<DWORD> ids(count);
    for (std::size_t i = 0; i < count; ++i)
        ids[i] = 0x7FFF0000u + static_cast<DWORD>(i);
    return ids;
}

class CoreCheckTest : public testing::Test {
protected:
    // The enumerator installed by ListOnly captures this fixture, so it must be removed before the
    // fixture goes away.
    void TearDown() override { kor::SetProcessEnumeratorForTesting(nullptr); }

    // The check sees exactly these ids; every listing is counted.
    void ListOnly(std::vector<DWORD> ids)
    {
        kor::SetProcessEnumeratorForTesting([this, ids](std::vector<DWORD>& out) {
            ++m_listings;
            out = ids;
            return true;
        });
    }

    kortest::TempFolder m_folder;
    // Counts calls to the enumerator. Tests reset it to zero before each listing they measure.
    int m_listings = 0;
};

TEST_F(CoreCheckTest, RunningCoreProgramIsFoundInTheRealProcessList)
{
    // Both names contain "dizovez.exe". The real listing holds every process, so the check must
    // pick the child out of them.
    for (const char* name : {"dizovez.exe", "xdizovez.exe.bak"}) {
        SCOPED_TRACE(name);
        kortest::SleepingChild child(m_folder, name);
        ASSERT_TRUE(child.Started());
        EXPECT_FALSE(IsCoreNotRunning());
    }
}

TEST_F(CoreCheckTest, NameMustContainTheCoreProgramInTheSameCase)
{
    struct Case {
        const char* name;
        bool isCore;
    } cases[] = {
        {"dizovez.exe", true},      {"xdizovez.exe.bak", true}, {"old-dizovez.exe", true},
        {"Dizovez.exe", false},     {"dizovez.EXE", false},     {"DIZOVEZ.EXE", false},
        {"dizovez.ex", false},      {"dizovez_exe", false},     {"sleep", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kortest::SleepingChild child(m_folder, c.name);
        ASSERT_TRUE(child.Started());
        // The test's own id and an unused id surround the child, so the child's name decides each
        // case.
        ListOnly({static_cast<DWORD>(getpid()), 0x7FFF0000u, static_cast<DWORD>(child.Pid())});
        // The table shows a case-sensitive search for "dizovez.exe" within the name.
        // "old-dizovez.exe" matches, but "Dizovez.exe" and "dizovez.ex" do not.
        EXPECT_EQ(IsCoreNotRunning(), c.isCore ? FALSE : TRUE);
    }
}

TEST_F(CoreCheckTest, CoreProgramRunByWineIsSeenByItsWindowsName)
{
    // Wine's loader is the executable; the Windows program's path is the first argument.
    struct Case {
        const char* executable;
        const char* argv0;
        bool isCore;
    } cases[] = {
        {"wine64-preloader", "C:\\Program Files\\Tavrin\\dizovez.exe", true},
        {"wine64", "./dizovez.exe", true},  // Debian's Wine keeps the path it was given
        {"wine64-preloader", "C:\\Program Files\\Tavrin\\other.exe", false},
        {"wine", "C:\\windows\\system32\\services.exe", false},
        {"launcher", "C:\\Program Files\\Tavrin\\dizovez.exe", false},  // not Wine's loader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.executable << " running " << c.argv0);
        kortest::SleepingChild child(m_folder, c.executable, c.argv0);
        ASSERT_TRUE(child.Started());
        ListOnly({static_cast<DWORD>(getpid()), static_cast<DWORD>(child.Pid())});
        // A core name in argv0 counts only under a Wine loader name, which is why "launcher" with
        // the same argv0 gives TRUE.
        EXPECT_EQ(IsCoreNotRunning(), c.isCore ? FALSE : TRUE);
    }
}

// The folder in PATH that holds an executable of that name; nothing when none does.
std::optional<std::string> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry stands for the current folder. For PATH "/usr/bin::/opt" the
        // candidates are /usr/bin/wine, ./wine and /opt/wine, and the first executable one is
        // returned as a full path.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Also the result when PATH is unset.
    return std::nullopt;
}

// Runs a program with arguments and an environment to its end; its exit status, or -1.
int RunToEnd(const std::vector<std::string>& args, char** env = environ)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a usable path; FindProgram supplies one.
    // argv points into args, which lives through the call.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env) != 0)
        return -1;
    int status = 0;
    // A failed wait or a child ended by a signal also gives -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Wine with a prefix of its own in folder, kept away from the user's home and display.
class WineSession {
public:
    WineSession(const std::string& wine, const std::string& folder)
        : m_wine(wine), m_server(wine.substr(0, wine.rfind('/') + 1) + "wineserver")
    {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            const std::size_t eq = entry.find('=');
            if (eq != std::string::npos)
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Without a display variable, Wine has no display to open.
        vars.erase("DISPLAY");
        vars.erase("WAYLAND_DISPLAY");
        vars["WINEPREFIX"] = folder + "/prefix";
        vars["WINEDEBUG"] = "-all";
        // No menu entries, and no offer to install .NET or a browser engine.
        vars["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=d;mshtml=d";
        vars["HOME"] = folder;
        vars["XDG_CONFIG_HOME"] = folder + "/config";
        vars["XDG_DATA_HOME"] = folder + "/data";
        vars["XDG_CACHE_HOME"] = folder + "/cache";
        for (const auto& [name, value] : vars)
            m_env.push_back(name + "=" + value);
        // m_env is filled completely before any pointer is taken, so no later growth can move the
        // strings that m_envp points to.
        for (std::string& entry : m_env)
            m_envp.push_back(entry.data());
        m_envp.push_back(nullptr);
    }
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;
    ~WineSession()
    {
        // The order matters. First kill the loader, then run wineserver -k with the same
        // environment so it reaches this prefix, then reap the loader.
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        // Ends every process of the prefix, the server included.
        RunToEnd({m_server, "-k"}, m_envp.data());
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    // Starts Wine on program; what it prints goes to output.
    bool Start(const std::string& program, const std::string& output)
    {
        std::vector<std::string> args = {m_wine, program};
        std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin reads /dev/null. stdout truncates the log file, and stderr is made a copy of
        // stdout.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // m_pid is overwritten, so a session is meant to run one program.
        const bool started = posix_spawn(&m_pid, m_wine.c_str(), &actions, nullptr, argv.data(), m_envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }

    // How the Wine process ended, once it has; nothing while it runs.
    std::optional<std::string> Ended()
    {
        int status = 0;
        // WNOHANG returns at once while Wine still runs.
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return std::nullopt;
        // Cleared so the destructor neither kills nor waits on a process already reaped.
        m_pid = -1;
        if (WIFEXITED(status))
            return "exit status " + std::to_string(WEXITSTATUS(status));
        return "ended by signal " + std::to_string(WTERMSIG(status));
    }

private:
    std::string m_wine;
    std::string m_server;
    std::vector<std::string> m_env;
    std::vector<char*> m_envp;
    pid_t m_pid = -1;
};

// The first lines of a file, for a message.
std::string FirstLines(const std::string& path, int count)
{
    std::ifstream in(path);
    std::string lines;
    std::string line;
    for (int n = 0; n < count && std::getline(in, line); ++n)
        lines += "\n  " + line;
    // A missing or empty file yields " (nothing)". Otherwise each line follows a newline and two
    // spaces.
    return lines.empty() ? std::string(" (nothing)") : lines;
}

TEST_F(CoreCheckTest, CoreProgramRunByTheRealWineIsSeen)
{
    const std::optional<std::string> wine = FindProgram("wine");
    const std::optional<std::string> compiler = FindProgram("x86_64-w64-mingw32-gcc");
    if (!wine || !compiler)
        GTEST_SKIP() << "Wine or the MinGW compiler (x86_64-w64-mingw32-gcc) is not installed: "
                        "the case of a core program run by the real Wine is skipped";

    // A Windows program that only waits, built as the core program.
    kortest::TempFolder folder("kor-wine");
    // The program waits ten minutes, longer than the 120-second deadline below.
    folder.WriteFile("sleeper.c", "#include <windows.h>\nint main(void) { Sleep(600000); return 0; }\n");
    // The output is named as the core program, so Wine runs it under that name.
    const std::string program = folder.Path("dizovez.exe");
    ASSERT_EQ(RunToEnd({*compiler, "-o", program, folder.Path("sleeper.c")}), 0);

    WineSession session(*wine, folder.Path());
    const std::string output = folder.Path("wine.log");
    ASSERT_TRUE(session.Start(program, output));
    // The first start makes the prefix, which takes a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::optional<std::string> ended;
    bool seen = false;
    // The loop stops once the core is seen, once Wine has ended, or at the deadline. seen is
    // tested before Ended each round, so a Wine that ends after the core was seen still passes.
    while (!(seen = !IsCoreNotRunning()) && !ended && std::chrono::steady_clock::now() < deadline) {
        ended = session.Ended();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Wine that cannot run a program here (a kernel that runs no 32-bit programs under
    // Debian's launcher, say) ends at once: a fault of this machine's Wine, not of the check.
    if (!seen && ended)
        GTEST_SKIP() << "Wine ended (" << *ended << ") before the core program was seen, so it cannot run a "
                     << "program here: the case of a core program run by the real Wine is skipped. Wine printed:"
                     << FirstLines(output, 5);
    EXPECT_TRUE(seen) << "Wine still runs, but after 120 seconds no core program was seen. Wine printed:"
                      << FirstLines(output, 5);
}

TEST_F(CoreCheckTest, EveryListedProcessIsExaminedHoweverManyRun)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    struct Case {
        std::size_t processes;
        std::size_t coreAt;
        int listings; // the array doubles from 1024 until one listing comes back short
    } cases[] = {
        {1023, 1022, 1}, {1024, 1023, 2}, {2048, 2047, 3}, {2049, 2048, 3}, {4096, 4095, 4}, {5000, 4500, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processes << " processes, core at " << c.coreAt);
        std::vector<DWORD> ids = FakeIds(c.processes);
        ids[c.coreAt] = static_cast<DWORD>(child.Pid());
        m_listings = 0;
        ListOnly(ids);
        EXPECT_FALSE(IsCoreNotRunning());
        EXPECT_EQ(m_listings, c.listings);

        // With the child's id replaced, no listed process is the core, so every id was examined
        // and none matched.
        ids[c.coreAt] = static_cast<DWORD>(getpid());
        ListOnly(ids);
        EXPECT_TRUE(IsCoreNotRunning());
    }
}

TEST_F(CoreCheckTest, FailingListingsEndTheCheckAfterTwoAttempts)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    const DWORD core = static_cast<DWORD>(child.Pid());
    std::vector<DWORD> full = FakeIds(1500);
    full[10] = core;
    std::vector<DWORD> longer = FakeIds(3000);
    longer[2000] = core;
    std::vector<DWORD> shortList = {core};
    struct Case {
        const char* what;
        std::vector<std::vector<DWORD>> listings; // an empty one fails
        BOOL expected;
        int calls;
    } cases[] = {
        {"always failing", {{}, {}, {}, {}}, TRUE, 2},
        {"failing once", {{}, shortList}, FALSE, 2},
        {"full, then failing: the full listing is examined", {full, {}, {}}, FALSE, 3},
        {"failing, full at 2048, failing", {{}, longer, {}}, FALSE, 3},
        {"full, then failing, with the core beyond the listed part", {longer, {}, {}}, TRUE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        kor::SetProcessEnumeratorForTesting([&](std::vector<DWORD>& out) {
            // Calls past the table repeat its last listing, so every listings table must have at
            // least one entry.
            const std::vector<DWORD>& next = c.listings[std::min<std::size_t>(calls++, c.listings.size() - 1)];
            out = next;
            return !next.empty();
        });
        EXPECT_EQ(IsCoreNotRunning(), c.expected);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(CoreCheckTest, EndedCoreProgramIsNoLongerSeen)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    const DWORD pid = static_cast<DWORD>(child.Pid());
    ListOnly({pid});
    EXPECT_FALSE(IsCoreNotRunning());
    child.Stop();
    // The id is still listed, so TRUE here means the ended process is no longer taken for the core
    // program.
    EXPECT_TRUE(IsCoreNotRunning());
}

} // namespace
