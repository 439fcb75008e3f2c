// Shared set-up of the application's tests: temporary user folders, the program's
// folder with the real resource library, a reset application object, a real core
// program process, registry hives and strings of the resource library.
#pragma once

#include "app/KorUtilityApp.h"
#include "platform/ui/Automation.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kortest {

// While it lives, the user's application-data folder cannot be determined: neither
// variable gives an absolute path.
class HiddenApplicationDataFolder {
    ScopedEnv m_configHome{"XDG_CONFIG_HOME", ""};
    ScopedEnv m_home{"HOME", ""};
};

// A running process of the core program: a copy of /bin/sleep named "dizovez.exe".
class CoreProgramProcess {
public:
    explicit CoreProgramProcess(const std::string& folder);
    ~CoreProgramProcess();
    CoreProgramProcess(const CoreProgramProcess&) = delete;
    CoreProgramProcess& operator=(const CoreProgramProcess&) = delete;

private:
    pid_t m_pid = -1;
};

// The system's reason for an error code, as the user reads it in a report.
std::wstring SystemReasonText(DWORD code);

std::wstring Wide(const std::string& s);
std::string Narrow(const std::wstring& s);
void WriteFile(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// The folder in which the build puts the program and its resource library.
std::string BinFolder();

// What a run of the program showed (message boxes, check states), written as text where it
// ran, in a child process, and read back in the same order by the test.
class RunRecord {
public:
    RunRecord() = default;
    explicit RunRecord(const std::string& text) : m_stream(text) {}

    void Put(bool value);
    void Put(const std::vector<int>& numbers);
    void Put(const std::vector<kor::ui::MessageBoxRequest>& boxes);
    void Get(bool& value);
    void Get(std::vector<int>& numbers);
    void Get(std::vector<kor::ui::MessageBoxRequest>& boxes);
    // Whether everything read so far was there whole.
    bool Whole() const { return !m_stream.fail(); }
    std::string Text() const { return m_stream.str(); }

private:
    void PutText(const std::wstring& text);
    std::wstring GetText();

    std::stringstream m_stream;
};

// Every test of the application runs with temporary user folders (never the real home
// or /etc), the program folder holding the real resource library, a GUI session and an
// application object in the state static initialisation leaves it in.
class AppTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program's entry as the system would start "<root>/bin/KorUtility".
    int RunProgram();
    // Runs work in a child process that has given up root (see OrdinaryUser.h), so that
    // folder permissions stop it as they stop a user: the test's folders are given to that
    // user first, and the program's folder holds a copy of the library that it can read.
    // Work records what it saw. Nothing when root cannot be given up here (the case is
    // skipped with a message); the test fails when the child fails or one of its checks does.
    std::optional<RunRecord> RecordAsOrdinaryUser(const std::function<void(RunRecord&)>& work);
    // Runs work in a child process whose address space may grow by at most room bytes beyond
    // what it holds when the work begins (see MemoryLimit.h), as in a session with a memory
    // limit. Work records what it saw; the test fails when the child fails or one of its checks does.
    RunRecord RecordWithMemoryRoom(std::size_t room, const std::function<void(RunRecord&)>& work);
    // Loads the resource library as the start-up does and sets the application's edition,
    // so a dialog can be run on its own; the library is released in TearDown.
    void PrepareLikeStartUp();
    // Writes a copy of the real resource library into folder in which dialog template
    // templateId can no longer be read (its data overwritten), for the program to find.
    void WriteLibraryWithBrokenTemplate(const std::string& folder, UINT templateId) const;
    // A string of the real resource library.
    std::wstring ResString(UINT id) const;
    // Where the registry keeps HKEY_CURRENT_USER for this test.
    std::string UserHivePath() const;
    // The product's folder below the user's application-data folder, and the edition's
    // data folder in it that the start-up uses when no configuration file says otherwise.
    std::string ProductFolder() const;
    std::string EditionDataFolder() const;

    std::unique_ptr<TempFolder> m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::unique_ptr<kor::automation::GuiSession> m_gui;
    HMODULE m_preparedLibrary = nullptr;
};

void ResetApplicationObject();

} // namespace kortest
