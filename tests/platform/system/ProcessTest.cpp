/*
 * Checks the process calls of Process.h against real children, each a copy of /bin/sleep placed in
 * a per-test temporary folder, and against a process list injected through
 * SetProcessEnumeratorForTesting. TearDown clears that injected enumerator after every test.
 * BaseNameOf chains OpenProcess, K32EnumProcessModules, K32GetModuleBaseNameW and CloseHandle the
 * way a caller would. It returns a marker text instead of stopping the test, so each test can
 * compare a name in a single expectation.
 */
#include "platform/system/Process.h"

#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

class ProcessTest : public testing::Test {
protected:
    // TearDown runs even when an assertion ends the test early, so an enumerator injected by one
    // test never reaches the next.
    void TearDown() override { kor::SetProcessEnumeratorForTesting(nullptr); }

    // Returns "<not opened>" when the process cannot be opened and "<no module>" when its modules
    // cannot be listed; bufferSize is passed straight on as the name buffer's size in wide
    // characters.
    static std::wstring BaseNameOf(DWORD pid, DWORD bufferSize = MAX_PATH)
    {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (process == nullptr)
            return L"<not opened>";
        HMODULE module = nullptr;
        DWORD needed = 0;
        std::wstring name = L"<no module>";
        // Asks for room for one module only; the first module listed is the one whose name is
        // read.
        if (K32EnumProcessModules(process, &module, sizeof(module), &needed)) {
            std::vector<wchar_t> buffer(bufferSize, L'#');
            K32GetModuleBaseNameW(process, module, buffer.data(), bufferSize);
            name = buffer.data();
        }
        // The close is checked inside the helper, so a handle that fails to close fails the
        // calling test while the name is still returned.
        EXPECT_TRUE(CloseHandle(process));
        return name;
    }

    // Each test gets its own folder, into which SleepingChild copies the executables it runs.
    kortest::TempFolder m_folder;
};

TEST_F(ProcessTest, EnumerationListsRunningProcesses)
{
    kortest::SleepingChild child(m_folder, "worker.exe");
    ASSERT_TRUE(child.Started());

    // Room for 65536 ids; the call reports in bytes how much of the buffer it filled.
    std::vector<DWORD> ids(65536);
    DWORD bytes = 0;
    ASSERT_TRUE(K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
    // The byte count must be a whole number of DWORDs before it is turned into an id count.
    ASSERT_EQ(bytes % sizeof(DWORD), 0u);
    ids.resize(bytes / sizeof(DWORD));
    // The list must hold this test process and the child, and must never hold id 0.
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(getpid())), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(child.Pid())), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 0u), ids.end());
}

TEST_F(ProcessTest, EnumerationFillsAtMostTheBuffer)
{
    // The injected enumerator always reports these five ids, so the caller's buffer is the only
    // limit on how many are copied.
    const std::vector<DWORD> listed = {11, 22, 33, 44, 55};
    kor::SetProcessEnumeratorForTesting([&](std::vector<DWORD>& ids) {
        ids = listed;
        return true;
    });
    struct Case {
        DWORD bufferBytes;
        DWORD expectedIds;
    } cases[] = {{0, 0}, {4, 1}, {7, 1}, {16, 4}, {20, 5}, {40, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer bytes " << c.bufferBytes);
        // Ten ids filled with 0xAAAAAAAA: the slot right after the last reported id must keep that
        // fill. bytes starts at 12345 so that a count which is never written fails the check.
        std::vector<DWORD> ids(10, 0xAAAAAAAAu);
        DWORD bytes = 12345;
        ASSERT_TRUE(K32EnumProcesses(ids.data(), c.bufferBytes, &bytes));
        EXPECT_EQ(bytes, c.expectedIds * sizeof(DWORD));
        for (DWORD i = 0; i < c.expectedIds; ++i)
            EXPECT_EQ(ids[i], listed[i]);
        EXPECT_EQ(ids[c.expectedIds], 0xAAAAAAAAu) << "wrote past the ids it reported";
    }

    // An enumerator that fails makes the whole call fail.
    kor::SetProcessEnumeratorForTesting([](std::vector<DWORD>&) { return false; });
    DWORD ids[4];
    DWORD bytes = 0;
    EXPECT_FALSE(K32EnumProcesses(ids, sizeof ids, &bytes));
    kor::SetProcessEnumeratorForTesting(nullptr);
    // Without an injected enumerator, a missing byte-count pointer is refused even though the
    // buffer is valid.
    EXPECT_FALSE(K32EnumProcesses(ids, sizeof ids, nullptr));
}

TEST_F(ProcessTest, ModuleBaseNameIsTheExecutablesFileName)
{
    // The cases are a second extension, an upper-case first letter, a name made of non-ASCII UTF-8
    // bytes, and no extension at all. Each must come back exactly as the file was named.
    const char* names[] = {"dizovez.exe", "xdizovez.exe.bak", "Dizovez.exe", "\xc3\xbcnic\xc3\xb6" "de.exe", "plain"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        kortest::SleepingChild child(m_folder, name);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(BaseNameOf(static_cast<DWORD>(child.Pid())), kor::FromUtf8(name));
    }
    // The test binary's own name is taken from the kernel's /proc/self/exe link, so the check
    // holds whatever the binary is called.
    std::wstring self = kor::FromUtf8(std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(BaseNameOf(static_cast<DWORD>(getpid())), self);
}

TEST_F(ProcessTest, ProgramRunByWineIsNamedByItsCommandLine)
{
    // Wine's loader is the executable; the Windows program's path is the first argument.
    struct Case {
        const char* executable;
        const char* argv0;
        const wchar_t* expected;
    } cases[] = {
        {"wine64-preloader", "C:\\Program Files\\Tavrin\\dizovez.exe", L"dizovez.exe"},
        {"wine-preloader", "C:\\windows\\system32\\other.exe", L"other.exe"},
        {"wine64", "/home/user/.wine/drive_c/Tavrin/dizovez.exe", L"dizovez.exe"},
        {"wine", "Z:\\opt/Tavrin\\dizovez.exe", L"dizovez.exe"},
        {"wine64", "dizovez.exe", L"dizovez.exe"},
        {"wine", "", L"wine"},  // no program named: the loader itself
        // Not a loader of Wine's: the executable's own name, whatever the command line says.
        {"wine64-preloader.bak", "C:\\Tavrin\\dizovez.exe", L"wine64-preloader.bak"},
        {"mywine", "C:\\Tavrin\\dizovez.exe", L"mywine"},
        {"Wine64", "C:\\Tavrin\\dizovez.exe", L"Wine64"},
        {"wineserver", "C:\\Tavrin\\dizovez.exe", L"wineserver"},
    };
    // Only exact loader names count, and case matters, as "Wine64" shows. For a loader, the name
    // is the part of argv[0] after its last '\\' or '/', as the mixed "Z:\\opt/..." case shows. An
    // empty argv[0] falls back to the loader's own name.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.executable << " with argv[0] " << c.argv0);
        // The executable stays the copy named c.executable; only the first argument of its command
        // line is replaced.
        kortest::SleepingChild child(m_folder, c.executable, c.argv0);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(BaseNameOf(static_cast<DWORD>(child.Pid())), c.expected);
    }
}

TEST_F(ProcessTest, DeletedExecutableKeepsItsPlainName)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    // Once the file is removed, the kernel shows the /proc/<pid>/exe link with " (deleted)"
    // appended; the name must still come back without that suffix.
    std::filesystem::remove(child.Executable());
    EXPECT_EQ(BaseNameOf(static_cast<DWORD>(child.Pid())), L"dizovez.exe");
}

TEST_F(ProcessTest, BaseNameIsCutToTheBuffer)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(child.Pid()));
    ASSERT_NE(process, nullptr);
    struct Case {
        DWORD size;
        const wchar_t* expected;
    } cases[] = {{1, L""}, {4, L"diz"}, {11, L"dizovez.ex"}, {12, L"dizovez.exe"}, {MAX_PATH, L"dizovez.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        // One extra '#' cell past c.size must survive, showing the call never writes beyond the
        // size it was given.
        std::vector<wchar_t> buffer(c.size + 1, L'#');
        // A null module asks for the process's main executable.
        DWORD copied = K32GetModuleBaseNameW(process, nullptr, buffer.data(), c.size);
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
        EXPECT_EQ(copied, std::wcslen(c.expected));
        EXPECT_EQ(buffer[c.size], L'#') << "wrote past the buffer";
    }
    EXPECT_TRUE(CloseHandle(process));
}

TEST_F(ProcessTest, OpenProcessNeedsAnExistingProcessAndQueryRights)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    const DWORD pid = static_cast<DWORD>(child.Pid());

    // Id 0, an id far above any in use, and a request for terminate rights alone are each refused
    // with a null handle.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 0), nullptr);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 0x7FFFFFF0u), nullptr);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, pid), nullptr);

    // Opened for limited queries only, its modules cannot be read.
    HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(limited, nullptr);
    HMODULE module = nullptr;
    DWORD needed = 0;
    EXPECT_FALSE(K32EnumProcessModules(limited, &module, sizeof(module), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(limited));

    // An ended process can no longer be opened.
    child.Stop();
    // Stop has killed and reaped the child, so its id no longer names a process.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid), nullptr);
}

TEST_F(ProcessTest, HandlesCloseOnce)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(CloseHandle(process));
    // A second close of the same value fails with ERROR_INVALID_HANDLE, and the closed value can
    // no longer be queried.
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HMODULE module = nullptr;
    DWORD needed = 0;
    EXPECT_FALSE(K32EnumProcessModules(process, &module, sizeof(module), &needed));
    int notAHandle = 0;
    // An address that was never returned as a handle is rejected.
    EXPECT_FALSE(CloseHandle(&notAHandle));
    // The current process's pseudo handle can be closed and still works afterwards, as the
    // following enumeration shows.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(K32EnumProcessModules(GetCurrentProcess(), &module, sizeof(module), &needed));
}

} // namespace
