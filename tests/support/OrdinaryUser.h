// Work that must meet the file system as an ordinary user does: folder permissions stop
// it, which they do not for the superuser. Tests run as root in CI, so the work runs in a
// child process that gives up root for the user nobody first.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace kortest {

// The ordinary user (and group) that a superuser's test acts as.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Whether this process is the superuser, who may make files of other users.
inline bool IsSuperuser() { return ::geteuid() == 0; }

// Gives up root for good, if this process has it: no supplementary groups, the group and the
// user nobody. True when the process now runs as an ordinary user. Meant for a child process.
inline bool BecomeOrdinaryUser()
{
    if (!IsSuperuser())
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Gives a file or folder to the ordinary user that the work below runs as; nothing to do when
// this process is that user already. False when it could not be given.
inline bool GiveToOrdinaryUser(const char* path)
{
    return !IsSuperuser() || ::chown(path, kNobody, kNogroup) == 0;
}

// What work gave back from the child process, or why it gave nothing.
struct OrdinaryUserRun {
    bool ran = false;            // the child ran the work as an ordinary user and ended normally
    bool noOrdinaryUser = false; // the child could not give up root
    std::string output;          // what the work returned
    std::string failure;         // why it did not run, for the test's message
};

// Runs work in a forked child that has given up root, and gives back the text work
// returns. The child ends with _exit, so nothing of the parent's state is run down twice.
// Folders that the work reaches must let that user through.
inline OrdinaryUserRun RunAsOrdinaryUser(const std::function<std::string()>& work)
{
    constexpr int kNoOrdinaryUser = 77;
    OrdinaryUserRun result;
    int channel[2];
    if (::pipe(channel) != 0) {
        result.failure = "no pipe";
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        result.failure = "no child process";
        return result;
    }
    if (child == 0) {
        ::close(channel[0]);
        if (!BecomeOrdinaryUser())
            ::_exit(kNoOrdinaryUser);
        const std::string output = work();
        for (std::size_t done = 0; done < output.size();) {
            const ssize_t put = ::write(channel[1], output.data() + done, output.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                ::_exit(2);
            done += static_cast<std::size_t>(put);
        }
        ::close(channel[1]);
        ::_exit(0);
    }
    ::close(channel[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ran = true;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoOrdinaryUser) {
        result.noOrdinaryUser = true;
        result.failure = "root could not be given up for the user nobody";
    } else {
        result.failure = WIFEXITED(status) ? "the child ended with code " + std::to_string(WEXITSTATUS(status))
                                           : "the child was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// RunAsOrdinaryUser for work that returns a plain value, copied byte for byte. Nothing when
// the child could not give up root, or ended without an answer.
template <class Work>
auto AsOrdinaryUser(Work work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    static_assert(std::is_trivially_copyable_v<Result>);
    const OrdinaryUserRun run = RunAsOrdinaryUser([&] {
        const Result result = work();
        return std::string(reinterpret_cast<const char*>(&result), sizeof result);
    });
    if (!run.ran || run.output.size() != sizeof(Result))
        return std::nullopt;
    Result result{};
    std::memcpy(&result, run.output.data(), sizeof result);
    return result;
}

} // namespace kortest
