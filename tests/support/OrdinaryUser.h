// Work that must meet the file system as an ordinary user does: folder permissions stop
// it, which they do not for the superuser. Tests run as root in CI, so the work runs in a
// child process that gives up root for the user nobody first.
#pragma once

#include "support/ChildProcess.h"

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// Runs work in a forked child that has given up root (see ChildProcess.h), and gives back
// the text work returns. Folders that the work reaches must let that user through.
inline OrdinaryUserRun RunAsOrdinaryUser(const std::function<std::string()>& work)
{
    ChildRun child = RunInChild(work, BecomeOrdinaryUser);
    OrdinaryUserRun result;
    result.ran = child.ran;
    result.noOrdinaryUser = child.notReady;
    result.output = std::move(child.output);
    result.failure = child.notReady ? "root could not be given up for the user nobody" : std::move(child.failure);
    return result;
}

// RunAsOrdinaryUser for work that returns a plain value, copied byte for byte. Nothing when
// the child could not give up root, or ended without an answer.
template <class Work>
auto AsOrdinaryUser(Work work) -> std::optional<decltype(work())>
{
    return ValueFromChild(work, BecomeOrdinaryUser);
}

} // namespace kortest
