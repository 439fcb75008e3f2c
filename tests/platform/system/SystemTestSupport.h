// Temporary folders, environment overrides and child processes for tests of code that
// touches the file system, the environment or the process list.
#pragma once

#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace kortest {

// A copy of /bin/sleep under a chosen name, running until the object ends; it is killed
// and reaped then. Started() is false when it could not be started. argv0 is the first
// argument of its command line, as a launcher such as Wine may set it.
class SleepingChild {
public:
    SleepingChild(const TempFolder& folder, const std::string& fileName, std::string argv0 = "sleep")
        : m_executable(folder.Path(fileName))
    {
        std::error_code error;
        std::filesystem::copy_file("/bin/sleep", m_executable, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error)
            return;
        std::filesystem::permissions(m_executable, std::filesystem::perms::owner_all, error);
        char arg1[] = "60";
        char* argv[] = {argv0.data(), arg1, nullptr};
        if (posix_spawn(&m_pid, m_executable.c_str(), nullptr, nullptr, argv, environ) != 0) {
            m_pid = -1;
            return;
        }
        // The child runs the copy once its executable link names it and its command line
        // is in place (the kernel sets the link a moment before the arguments).
        std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
        std::string commandLine = "/proc/" + std::to_string(m_pid) + "/cmdline";
        for (int tries = 0; tries < 500; ++tries) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(link, ignored).string() == m_executable &&
                ReadFile(commandLine).substr(0, argv0.size() + 1) == argv0 + '\0')
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stop();
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;
    ~SleepingChild() { Stop(); }

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Executable() const { return m_executable; }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    std::string m_executable;
    pid_t m_pid = -1;
};

} // namespace kortest
