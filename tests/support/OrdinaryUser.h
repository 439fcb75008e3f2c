// Work done as an ordinary user, whom permissions stop: in a child process that gives up
// root, where the tests run as root (as in CI), for the ordinary user nobody.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <type_traits>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kortest {

// The ordinary user (and group) that a superuser's test acts as.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Whether this process is the superuser, who may make files of other users.
inline bool IsSuperuser() { return ::geteuid() == 0; }

// Gives up root for good, if this process has it: no supplementary groups, the group and the
// user nobody. False when that failed.
inline bool BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Gives a file or folder to the ordinary user that AsOrdinaryUser runs as; nothing to do when
// this process is that user already. False when it could not be given.
inline bool GiveToOrdinaryUser(const char* path)
{
    return !IsSuperuser() || ::chown(path, kNobody, kNogroup) == 0;
}

// Runs work in a child process as an ordinary user (nobody when this process is the superuser,
// else this process's own user) and gives back what work returned, a value copied byte for
// byte. Nothing when the child could not give up root, or ended without an answer. Folders
// that the work reaches must let that user through.
template <class Work>
auto AsOrdinaryUser(Work work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    static_assert(std::is_trivially_copyable_v<Result>);
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (!BecomeOrdinaryUser())
            ::_exit(2);
        const Result result = work();
        const bool sent = ::write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    Result result{};
    std::size_t got = 0;
    while (got < sizeof result) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&result) + got, sizeof result - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

} // namespace kortest
