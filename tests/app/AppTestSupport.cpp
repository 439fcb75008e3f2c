/*
 * Provides the shared fixture of the application tests and the helpers around it. SetUp checks
 * that the built program and its resource library can be found and that no core-program process
 * runs. It then builds a temporary root with config, sysconfig, home, tmp and bin folders, points
 * the user-folder variables at it, sets the program folder and resets theApp; TearDown undoes
 * these steps in reverse. RunRecord carries results out of a child process as space-separated
 * numbers and length-prefixed raw wide-character texts, which must be read back with the matching
 * Get calls in the order they were Put. RecordAsOrdinaryUser and RecordWithMemoryRoom run work in
 * such a child, whose output begins with a pass or fail letter.
 */
#include "AppTestSupport.h"

#include "app/env/CoreCheck.h"
#include "platform/core/Utf.h"
#include "platform/resources/PeImage.h"
#include "platform/resources/Resources.h"
#include "platform/system/SystemError.h"
#include "support/ChildProcess.h"
#include "support/MemoryLimit.h"
#include "support/OrdinaryUser.h"

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the spawned process gets this process's current environment.
extern char** environ;

namespace fs = std::filesystem;

namespace kortest {

CoreProgramProcess::CoreProgramProcess(const std::string& folder)
{
    const std::string exe = folder + "/dizovez.exe";
    // The copy behaves as sleep but carries the core program's file name; an earlier copy left in
    // the folder is replaced.
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    // Owner may read, write and run it, the group may read and run it, others get nothing; the
    // execute bit is needed for the spawn.
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    char arg0[] = "dizovez.exe";
    // 120 seconds outlasts any test; the destructor ends the process sooner.
    char arg1[] = "120";
    char* argv[] = {arg0, arg1, nullptr};
    // posix_spawn returns an error number rather than setting errno, so any non-zero result means
    // no process was started.
    if (posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start the core program stand-in");
    // The process is there once the check sees it (its image is replaced after the spawn).
    for (int i = 0; i < 500 && IsCoreNotRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached after at most 500 polls of 10 ms, about five seconds.
    if (IsCoreNotRunning())
        throw std::runtime_error("the core program stand-in is not seen as running");
}

CoreProgramProcess::~CoreProgramProcess()
{
    // SIGKILL cannot be caught or ignored, and waitpid reaps the child so it leaves no zombie
    // behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::wstring SystemReasonText(DWORD code)
{
    wchar_t text[256];
    // IGNORE_INSERTS leaves any %n in the system text as it is, and MAX_WIDTH_MASK keeps line
    // breaks out of it, so a test can find it inside a longer report.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // Language 0 lets the system choose; an unknown code gives an empty text, and a text longer
    // than 255 characters fails the same way.
    return FormatMessageW(flags, nullptr, code, 0, text, 256, nullptr) ? std::wstring(text) : std::wstring();
}

// Paths may hold bytes that are not UTF-8; they convert as the platform converts file names.
std::wstring Wide(const std::string& s) { return kor::FromNativePath(s); }
// When the text has no native path form, its UTF-8 bytes are used instead.
std::string Narrow(const std::wstring& s) { return kor::ToNativePath(s).value_or(kor::ToUtf8(s)); }

void WriteFile(const std::string& path, const std::string& text)
{
    // Missing parent folders are made first, so a file can be written below a folder that does not
    // exist yet.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream's state after the write catches both a file that could not be opened and a write
    // that failed.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing; with the
    // error_code overload, a path that cannot be examined counts as absent instead of throwing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string BinFolder()
{
    const char* bin = std::getenv("KOR_BIN_DIR");
    // Unset gives an empty text, which SetUp rejects with a message.
    return bin ? bin : "";
}

// Puts back the fields the start-up fills, so each test, and each case of a looping test, starts
// with an application object like a fresh process's.
void ResetApplicationObject()
{
    theApp.m_nEditionFlags = 0;
    theApp.m_nProductType = 0;
    theApp.m_nVersionMajor = 0;
    theApp.m_nVersionMinor = 0;
    theApp.m_strEdition.Empty();
    theApp.m_strDataDir.Empty();
    theApp.m_szBaseDataDir[0] = L'\0';
    theApp.m_bConfigLoaded = FALSE;
    theApp.m_hResDll = nullptr;
    theApp.m_pMainWnd = nullptr;
}

void AppTest::SetUp()
{
    ASSERT_FALSE(BinFolder().empty()) << "KOR_BIN_DIR names the folder of the built program";
    ASSERT_TRUE(Exists(BinFolder() + "/zadezir.dll")) << "the resource library is built beside the program";
    // The core-program check sees every process of the machine: let a stand-in that
    // another test program started end before this test relies on there being none.
    for (int i = 0; i < 1000 && !IsCoreNotRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached after up to 1000 polls of 10 ms, about ten seconds.
    ASSERT_TRUE(IsCoreNotRunning()) << "a process of the core program runs on this machine";
    m_root = std::make_unique<TempFolder>("kor-app");
    const std::string& root = m_root->Path();
    for (const char* sub : {"/config", "/sysconfig", "/home", "/tmp", "/bin"})
        fs::create_directories(root + sub);
    // With these variables pointing into the root, configuration, home and temporary files the
    // program writes stay inside it.
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", root + "/config"));
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", root + "/sysconfig"));
    m_env.push_back(std::make_unique<ScopedEnv>("HOME", root + "/home"));
    m_env.push_back(std::make_unique<ScopedEnv>("TMPDIR", root + "/tmp"));
    // The program finds its resource library in the build folder unless a test sets another
    // folder.
    kor::SetProgramFolderForTesting(Wide(BinFolder()));
    ResetApplicationObject();
    m_gui = std::make_unique<kor::automation::GuiSession>();
}

void AppTest::TearDown()
{
    // The library is released before the resource handle is cleared, so no later code reaches a
    // freed module through theApp or the handle.
    if (m_preparedLibrary != nullptr) {
        FreeLibrary(m_preparedLibrary);
        m_preparedLibrary = nullptr;
    }
    AfxSetResourceHandle(nullptr);
    ResetApplicationObject();
    m_gui.reset();
    kor::SetProgramFolderForTesting(L"");
    // Newest first, so a variable set twice gets its original value back.
    while (!m_env.empty())
        m_env.pop_back();
    // The root is removed last, once nothing refers to its folders.
    m_root.reset();
}

int AppTest::RunProgram()
{
    std::string program = m_root->Path() + "/bin/KorUtility";
    // argc 1 with a null-terminated argv, as a plain start without arguments gives; argv[0] names
    // KorUtility in the root's bin folder.
    char* argv[] = {program.data(), nullptr};
    return AfxWinMain(1, argv);
}

// A bool goes out as 0 or 1, followed by a space that separates it from the next value.
void RunRecord::Put(bool value) { m_stream << value << ' '; }

// The count comes first, then the numbers; {1, 0, 1} becomes "3 1 0 1 ".
void RunRecord::Put(const std::vector<int>& numbers)
{
    m_stream << numbers.size();
    for (int n : numbers)
        m_stream << ' ' << n;
    m_stream << ' ';
}

// Each box is its type followed by caption and text as length-prefixed texts, all after the count;
// two boxes start with "2 ".
void RunRecord::Put(const std::vector<kor::ui::MessageBoxRequest>& boxes)
{
    m_stream << boxes.size() << ' ';
    for (const kor::ui::MessageBoxRequest& box : boxes) {
        m_stream << box.type << ' ';
        PutText(box.caption);
        PutText(box.text);
    }
}

void RunRecord::Get(bool& value) { m_stream >> value; }

void RunRecord::Get(std::vector<int>& numbers)
{
    std::size_t count = 0;
    m_stream >> count;
    // An unreadable count gives an empty vector instead of a garbage size; numbers missing from a
    // short stream stay 0, and the stream's fail state tells Whole.
    numbers.assign(m_stream ? count : 0, 0);
    for (int& n : numbers)
        m_stream >> n;
}

void RunRecord::Get(std::vector<kor::ui::MessageBoxRequest>& boxes)
{
    std::size_t count = 0;
    m_stream >> count;
    boxes.clear();
    // The loop stops at the first failed read, so a cut record gives fewer boxes rather than a
    // loop over a bad count.
    for (std::size_t i = 0; i < count && m_stream; ++i) {
        kor::ui::MessageBoxRequest box;
        m_stream >> box.type;
        box.caption = GetText();
        box.text = GetText();
        boxes.push_back(box);
    }
}

// A text as its length and its wide characters' bytes, so that any character goes through.
void RunRecord::PutText(const std::wstring& text)
{
    // The length counts wchar_t units and is written as text; the raw bytes follow with no
    // separator. With 4-byte wchar_t, L"Hi" becomes "2 " then 8 bytes.
    m_stream << text.size() << ' ';
    m_stream.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * sizeof(wchar_t)));
}

std::wstring RunRecord::GetText()
{
    std::size_t length = 0;
    m_stream >> length;
    // get() drops the one space after the length; the raw bytes must be read from exactly here, as
    // a text may itself begin with a space.
    m_stream.get();
    // A failed length gives an empty text, and the read below then takes nothing.
    std::wstring text(m_stream ? length : 0, L'\0');
    m_stream.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(text.size() * sizeof(wchar_t)));
    return text;
}

namespace {

// What work records in a child process, after a letter that says whether the child's own
// checks held.
std::string RecordedInChild(const std::function<void(RunRecord&)>& work)
{
    RunRecord record;
    work(record);
    // HasFailure is read after work, so any failed check in the child, fatal or not, turns the
    // letter into F.
    std::string output(1, testing::Test::HasFailure() ? 'F' : 'P');
    output += record.Text();
    return output;
}

// The record a child gave back; the test fails when the child did or one of its checks did.
RunRecord RecordOfChild(const ChildRun& child)
{
    EXPECT_TRUE(child.ran) << child.failure;
    EXPECT_TRUE(child.output.empty() || child.output[0] == 'P') << "a check failed in the child process";
    // An empty output gives an empty record, whose first Get fails, so Whole then reports false.
    return RunRecord(child.output.empty() ? std::string() : child.output.substr(1));
}

} // namespace

std::optional<RunRecord> AppTest::RecordAsOrdinaryUser(const std::function<void(RunRecord&)>& work)
{
    // The child runs the program from the root's bin folder, not the build folder.
    const std::string programFolder = m_root->Path() + "/bin";
    fs::copy_file(BinFolder() + "/zadezir.dll", programFolder + "/zadezir.dll", fs::copy_options::overwrite_existing);
    if (IsSuperuser()) {
        // As superuser, the whole root is handed over first; lchown changes each entry itself,
        // never a link's target.
        EXPECT_TRUE(GiveToOrdinaryUser(m_root->Path().c_str()));
        for (const auto& entry : fs::recursive_directory_iterator(m_root->Path()))
            EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNogroup), 0) << entry.path();
    }
    const ChildRun child = RunInChild(
        [&] {
            // Set inside the child, after it has given up root, to the folder holding the copied
            // library.
            kor::SetProgramFolderForTesting(Wide(programFolder));
            return RecordedInChild(work);
        },
        BecomeOrdinaryUser);
    // notReady means root could not be given up, so the case is skipped instead of failed.
    if (child.notReady) {
        std::cout << "case skipped: root could not be given up for the user nobody\n";
        return std::nullopt;
    }
    return RecordOfChild(child);
}

RunRecord AppTest::RecordWithMemoryRoom(std::size_t room, const std::function<void(RunRecord&)>& work)
{
    const ChildRun child = RunInChild([&] {
        return RecordedInChild([&](RunRecord& record) {
            // The limit lives only inside this lambda, so the room counts from the start of work
            // and the record text is built outside it.
            ScopedMemoryRoom limit(room);
            EXPECT_TRUE(limit.Set()) << "the address space cannot be limited";
            work(record);
        });
    });
    return RecordOfChild(child);
}

void AppTest::PrepareLikeStartUp()
{
    m_preparedLibrary = LoadLibraryW(L"zadezir.dll");
    ASSERT_NE(m_preparedLibrary, nullptr);
    AfxSetResourceHandle(m_preparedLibrary);
    // The edition values the start-up sets; a test may overwrite m_nEditionFlags afterwards.
    theApp.m_nEditionFlags = 0x10;
    theApp.m_nProductType = 4;
    theApp.m_nVersionMajor = 14;
    theApp.m_nVersionMinor = 0;
    theApp.m_strEdition = L"Pell";
}

std::wstring AppTest::ResString(UINT id) const
{
    // Loaded and freed on each call, independent of any library the test or the program holds; a
    // library that does not load, or a missing string, gives an empty text.
    HMODULE module = LoadLibraryW(Wide(BinFolder() + "/zadezir.dll").c_str());
    std::wstring text;
    if (module != nullptr) {
        kor::LoadStringResource(module, id, text);
        FreeLibrary(module);
    }
    return text;
}

void AppTest::WriteLibraryWithBrokenTemplate(const std::string& folder, UINT templateId) const
{
    const std::string text = ReadFile(BinFolder() + "/zadezir.dll");
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto image = kor::res::PeImage::Parse(bytes);
    ASSERT_TRUE(image.has_value());
    kor::res::ByteSpan data;
    ASSERT_TRUE(image->FindResource(kor::res::kRtDialog, static_cast<std::uint16_t>(templateId), data));
    // The template's bytes are located in the file by searching for the exact byte run
    // FindResource returned; std::search gives the first place it occurs.
    auto at = std::search(bytes.begin(), bytes.end(), data.data, data.data + data.size);
    ASSERT_NE(at, bytes.end());
    std::fill(at, at + static_cast<std::ptrdiff_t>(data.size), std::uint8_t{0xFF});
    WriteFile(folder + "/zadezir.dll", std::string(bytes.begin(), bytes.end()));

    // The library still loads; only that template is gone.
    HMODULE module = LoadLibraryW(Wide(folder + "/zadezir.dll").c_str());
    ASSERT_NE(module, nullptr);
    kor::DialogTemplate dialog;
    // The loader must now reject the template, or the broken copy would not test what callers
    // expect.
    const bool readable = kor::LoadDialogTemplate(module, templateId, dialog);
    FreeLibrary(module);
    ASSERT_FALSE(readable);
}

std::string AppTest::UserHivePath() const
{
    // Below XDG_CONFIG_HOME, as SetUp set it.
    return m_root->Path() + "/config/winreg/HKEY_CURRENT_USER.reg";
}

std::string AppTest::ProductFolder() const
{
    return m_root->Path() + "/config/Tavrin Technology/KORVEX";
}

std::string AppTest::EditionDataFolder() const
{
    // The edition folder lies inside the product folder.
    return ProductFolder() + "/Pell";
}

} // namespace kortest
