// Work run in a forked child process, for what a test must not do to its own process:
// give up root, or limit the memory it may use. The child makes itself ready, runs the
// work and hands back the text the work returns; it ends with _exit, so nothing of the
// parent's state is run down twice.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace kortest {

// What work gave back from the child process, or why it gave nothing.
struct ChildRun {
    bool ran = false;         // the child ran the work and ended normally
    bool notReady = false;    // the child could not make itself ready for the work
    std::string output;       // what the work returned
    std::string failure;      // why it did not run, for the test's message
};

// Nothing to make ready in the child.
inline bool AlwaysReady() { return true; }

// Runs work in a forked child after ready() has made the child ready for it (ready gives
// false when it could not), and gives back the text work returns.
inline ChildRun RunInChild(const std::function<std::string()>& work, const std::function<bool()>& ready = AlwaysReady)
{
    constexpr int kNotReady = 77;
    constexpr int kRaised = 78;
    ChildRun result;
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
        if (!ready())
            ::_exit(kNotReady);
        // Nothing may leave the work into the test program's own code, which would go on
        // running the parent's tests in the child.
        std::string output;
        try {
            output = work();
        } catch (...) {
            ::_exit(kRaised);
        }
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
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNotReady) {
        result.notReady = true;
        result.failure = "the child process could not be made ready for the work";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kRaised) {
        result.failure = "an exception left the work in the child";
    } else if (WIFEXITED(status)) {
        result.failure = "the child ended with code " + std::to_string(WEXITSTATUS(status));
    } else {
        result.failure = "the child was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// RunInChild for work that returns a plain value, copied byte for byte. Nothing when the
// child could not be made ready, or ended without an answer.
template <class Work>
auto ValueFromChild(Work work, const std::function<bool()>& ready = AlwaysReady) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    static_assert(std::is_trivially_copyable_v<Result>);
    const ChildRun run = RunInChild(
        [&] {
            const Result result = work();
            return std::string(reinterpret_cast<const char*>(&result), sizeof result);
        },
        ready);
    if (!run.ran || run.output.size() != sizeof(Result))
        return std::nullopt;
    Result result{};
    std::memcpy(&result, run.output.data(), sizeof result);
    return result;
}

// A process id that no process or thread has now, from the top of the kernel's range down,
// where ids are handed out last; 0 when none is found.
inline pid_t UnusedProcessId()
{
    long highest = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> highest;
    for (long id = highest - 1; id > highest - 1000 && id > 1; --id) {
        struct stat st {};
        const std::string entry = "/proc/" + std::to_string(id);
        if (::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH && ::lstat(entry.c_str(), &st) != 0)
            return static_cast<pid_t>(id);
    }
    return 0;
}

} // namespace kortest
