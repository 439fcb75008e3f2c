// Temporary configuration folders holding the registry hives of a test, and helpers that
// write hive text in each of the encodings the registry editor uses.
#pragma once

#include "platform/core/Utf.h"
#include "platform/registry/HiveFile.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kortest {

// Sets XDG_CONFIG_HOME and XDG_CONFIG_DIRS to fresh folders for the life of the object, so
// hives are read and written there and never in the real configuration folders. HOME is
// restored afterwards too, for tests that take it away.
class HiveFolders {
public:
    HiveFolders()
    {
        std::filesystem::create_directories(m_root + "/home/winreg");
        std::filesystem::create_directories(m_root + "/sys/winreg");
    }
    HiveFolders(const HiveFolders&) = delete;
    HiveFolders& operator=(const HiveFolders&) = delete;

    const std::string& Root() const { return m_root; }
    std::string UserHive() const { return m_root + "/home/winreg/HKEY_CURRENT_USER.reg"; }
    std::string MachineHive() const { return m_root + "/sys/winreg/HKEY_LOCAL_MACHINE.reg"; }

    std::string UserHiveFolder() const { return m_root + "/home/winreg"; }

    // Lets every user through the folders above the user's hive folder, for work done as
    // another user; the hive folder itself keeps its permissions.
    void LetEveryoneThrough() const
    {
        for (const std::string& folder : {m_root, m_root + "/home"})
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    }

    // Every file in the hive folder of the given hive file, the hive's lock file excepted.
    static std::vector<std::string> FilesBeside(const std::string& hive)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(hive).parent_path())) {
            std::string name = entry.path().filename().string();
            if (name.size() < 5 || name.substr(name.size() - 5) != ".lock")
                names.push_back(name);
        }
        return names;
    }

    // A folder as it stands: every entry's name, kind, inode, owner, mode, times and content,
    // and the folder's own (its times only with folderTimes: making and removing a file in it
    // changes them), so that two states compare equal only when nothing changed.
    static std::string FolderState(const std::string& folder, bool folderTimes = true)
    {
        std::vector<std::string> entries;
        auto describe = [](const std::string& path) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return std::string("(gone)");
            return std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + ":" +
                   std::to_string(st.st_gid) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                   std::to_string(st.st_ctim.tv_nsec);
        };
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string path = entry.path().string();
            entries.push_back(entry.path().filename().string() + " " + describe(path) + " [" + ReadFile(path) + "]");
        }
        std::sort(entries.begin(), entries.end());
        std::string state = folderTimes ? describe(folder) : std::string();
        for (const std::string& entry : entries)
            state += "\n" + entry;
        return state;
    }

private:
    // The variables are given back before the folder goes.
    TempFolder m_folder{"kor-reg"};
    const std::string& m_root = m_folder.Path();
    ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_root + "/home"};
    ScopedEnv m_configDirs{"XDG_CONFIG_DIRS", m_root + "/sys"};
    ScopedEnv m_home{"HOME"};
};

// Sets the wait for the hive's lock for the life of the object.
class ScopedLockWait {
public:
    explicit ScopedLockWait(std::chrono::milliseconds wait) : m_old(kor::g_hiveLockWait) { kor::g_hiveLockWait = wait; }
    ScopedLockWait(const ScopedLockWait&) = delete;
    ScopedLockWait& operator=(const ScopedLockWait&) = delete;
    ~ScopedLockWait() { kor::g_hiveLockWait = m_old; }

private:
    std::chrono::milliseconds m_old;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) { return ReadFile(path); }

// Hive text in one of the editor's encodings; eol replaces every "\n" of the text.
inline std::string EncodeHive(const std::wstring& text, kor::HiveEncoding encoding, const std::wstring& eol = L"\r\n")
{
    std::wstring withEol;
    for (wchar_t c : text) {
        if (c == L'\n')
            withEol += eol;
        else
            withEol += c;
    }
    if (encoding == kor::HiveEncoding::Utf16LeBom) {
        std::string out = "\xFF\xFE";
        auto unit = [&out](unsigned u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        for (wchar_t c : withEol) {
            unsigned cp = static_cast<unsigned>(c);
            if (cp >= 0x10000) {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return out;
    }
    std::string utf8 = kor::ToUtf8(withEol);
    return encoding == kor::HiveEncoding::Utf8Bom ? "\xEF\xBB\xBF" + utf8 : utf8;
}

inline const char* EncodingName(kor::HiveEncoding encoding)
{
    switch (encoding) {
    case kor::HiveEncoding::Utf8: return "UTF-8";
    case kor::HiveEncoding::Utf8Bom: return "UTF-8 BOM";
    case kor::HiveEncoding::Utf16LeBom: return "UTF-16LE BOM";
    }
    return "?";
}

// UTF-16LE bytes of text with its terminator: how the registry holds string data.
inline std::vector<BYTE> Utf16z(const std::wstring& text)
{
    std::string bytes = EncodeHive(text, kor::HiveEncoding::Utf16LeBom, L"\n").substr(2);
    std::vector<BYTE> data(bytes.begin(), bytes.end());
    data.push_back(0);
    data.push_back(0);
    return data;
}

// ---- child processes for tests of locking and interrupted rewrites

inline bool ReadByte(int fd, char& c)
{
    while (true) {
        ssize_t got = ::read(fd, &c, 1);
        if (got == 1)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Runs work in a child process that reports to the parent through a pipe; gives the child's
// id and the pipe's reading end. The child ends when work returns.
template <typename Work>
pid_t ForkReporting(int& readFd, Work work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    readFd = fds[0];
    return pid;
}

inline void KillAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Another process that holds a hive's lock (the lock file at lockPath, made when missing) from
// its construction until it ends. Holding() is false when the child could not take the lock.
class LockHolder {
public:
    explicit LockHolder(const std::string& lockPath)
    {
        int report = -1;
        m_pid = ForkReporting(report, [&lockPath](int fd) {
            const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            if (held < 0 || ::flock(held, LOCK_EX) != 0)
                ::_exit(1);
            char c = 'L';
            (void)::write(fd, &c, 1);
            while (true)
                ::pause();
        });
        char c = 0;
        m_holding = m_pid >= 0 && ReadByte(report, c);
        if (report >= 0)
            ::close(report);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { End(); }

    bool Holding() const { return m_holding; }

    // Ends the holder, and with it the lock.
    void End()
    {
        if (m_pid >= 0)
            KillAndReap(m_pid);
        m_pid = -1;
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace kortest
