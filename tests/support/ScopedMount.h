// File systems mounted for a test and taken away when it ends: a file bound read-only onto
// itself, a process file system in a folder of the test's, and FUSE file systems that keep
// modes of their own (bindfs, exFAT through exfat-fuse on a loop device). Mounting needs the
// superuser and, for FUSE, the programs of the packages bindfs, exfat-fuse and exfatprogs;
// without them Mounted() is false and Failure() says why, for the test's skip message.
#pragma once

#include "support/OrdinaryUser.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kortest {

// Runs a program found on PATH with its arguments and waits for it; its standard output goes
// to output when asked for, its error output nowhere. Its exit code, or -1 when it could not
// be started or did not end normally.
inline int RunProgram(const std::vector<std::string>& command, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    if (output != nullptr && ::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        ::close(out[1]);
        char buffer[256];
        ssize_t got = 0;
        while (spawned == 0 && ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
            if (got > 0)
                output->append(buffer, static_cast<std::size_t>(got));
        ::close(out[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScopedMount {
public:
    ScopedMount() = default;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() { Unmount(); }

    bool Mounted() const { return !m_point.empty(); }
    const std::string& Failure() const { return m_failure; }

    // Binds a file or folder onto itself, read-only: nothing can be written through it.
    bool BindReadOnly(const std::string& path)
    {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return Fail("a bind mount cannot be made here (" + std::string(std::strerror(errno)) + ")");
        m_point = path;
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const std::string why = std::strerror(errno);
            Unmount();
            return Fail("a bind mount cannot be made read-only here (" + why + ")");
        }
        return true;
    }

    // Mounts a process file system (procfs) on folder.
    bool Proc(const std::string& folder)
    {
        if (::mount("proc", folder.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            return Fail("a process file system cannot be mounted here (" + std::string(std::strerror(errno)) + ")");
        m_point = folder;
        return true;
    }

    // Mounts source on folder through bindfs with its options (for instance "--chmod-ignore").
    bool Bindfs(const std::string& source, const std::string& folder, const std::vector<std::string>& options)
    {
        if (!IsSuperuser())
            return Fail("only the superuser mounts bindfs for other users here");
        std::vector<std::string> command{"bindfs", "-o", "allow_other"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {source, folder});
        if (RunProgram(command) != 0)
            return Fail("bindfs cannot mount here (package bindfs, /dev/fuse)");
        m_point = folder;
        return true;
    }

    // Makes an exFAT file system of the given size in the file image and mounts it on folder
    // through exfat-fuse, on a loop device, with the mount options (uid=, gid=, umask=, ...).
    bool Exfat(const std::string& image, std::uintmax_t bytes, const std::string& folder, const std::string& options)
    {
        if (!IsSuperuser())
            return Fail("only the superuser sets up loop devices");
        std::error_code error;
        { std::ofstream(image, std::ios::binary); }
        std::filesystem::resize_file(image, bytes, error);
        if (error || RunProgram({"mkfs.exfat", image}) != 0)
            return Fail("no exFAT image can be made here (package exfatprogs)");
        std::string device;
        if (RunProgram({"losetup", "--find", "--show", image}, &device) != 0 || device.empty())
            return Fail("no loop device is free here");
        m_loop = device.substr(0, device.find('\n'));
        if (RunProgram({"mount.exfat-fuse", "-o", options, m_loop, folder}) != 0)
            return Fail("exfat-fuse cannot mount here (package exfat-fuse, /dev/fuse)");
        m_point = folder;
        return true;
    }

    // Takes the mount away; lazily where something still uses it, so that the test's folder can
    // always be removed afterwards.
    void Unmount()
    {
        if (!m_point.empty() && ::umount2(m_point.c_str(), 0) != 0)
            ::umount2(m_point.c_str(), MNT_DETACH);
        m_point.clear();
        // A loop device still held by the exFAT program that is ending is let go when it ends.
        if (!m_loop.empty())
            RunProgram({"losetup", "--detach", m_loop});
        m_loop.clear();
    }

private:
    bool Fail(std::string why)
    {
        m_failure = std::move(why);
        Unmount();
        return false;
    }

    std::string m_point;
    std::string m_loop;
    std::string m_failure;
};

} // namespace kortest
