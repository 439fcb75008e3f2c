// Temporary folders, environment overrides and child processes for tests of code that
// touches the file system, the environment or the process list.
#pragma once

#include "platform/core/Utf.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace kortest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/kor-test-XXXXXX";
        if (mkdtemp(base.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = base;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        // Folders a test made read-only must become writable again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& relative) const { return m_path + "/" + relative; }
    std::wstring WPath(const std::string& relative = std::string()) const
    {
        return kor::FromUtf8(relative.empty() ? m_path : Path(relative));
    }

    void WriteFile(const std::string& relative, const std::string& content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::ofstream out(Path(relative), std::ios::binary);
        out << content;
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or with nothing, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A copy of /bin/sleep under a chosen name, running until the object ends; it is killed
// and reaped then. Started() is false when it could not be started.
class SleepingChild {
public:
    SleepingChild(const TempFolder& folder, const std::string& fileName)
        : m_executable(folder.Path(fileName))
    {
        std::error_code error;
        std::filesystem::copy_file("/bin/sleep", m_executable, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error)
            return;
        std::filesystem::permissions(m_executable, std::filesystem::perms::owner_all, error);
        char arg0[] = "sleep";
        char arg1[] = "60";
        char* argv[] = {arg0, arg1, nullptr};
        if (posix_spawn(&m_pid, m_executable.c_str(), nullptr, nullptr, argv, environ) != 0) {
            m_pid = -1;
            return;
        }
        // The child runs the copy once its executable link names it.
        std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
        for (int tries = 0; tries < 500; ++tries) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(link, ignored).string() == m_executable)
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
