// Folders and links of other users, which the superuser makes for tests of what the program
// does in folders that others could change: any user and group number will do, named or not.
#pragma once

#include "platform/core/Utf.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kortest {

// The user whose environment the superuser was started with, and another user.
inline constexpr uid_t kEnvironmentUser = 4011;
inline constexpr uid_t kOtherUser = 4012;

// A user's name as the program names an owner: the login name, or the number when it has none.
inline std::wstring OwnerName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? kor::FromUtf8(entry->pw_name) : std::to_wstring(uid);
}

// Makes a folder with its missing parents and gives it an owner, a group and a mode.
inline void MakeOwnedFolder(const std::string& path, mode_t mode = 0755, uid_t owner = 0, gid_t group = 0)
{
    std::filesystem::create_directories(path);
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot give " + path + " away: " + std::strerror(errno));
}

// Makes a link to target that belongs to owner.
inline void MakeOwnedLink(const std::string& path, const std::string& target, uid_t owner = 0)
{
    if (::symlink(target.c_str(), path.c_str()) != 0 || ::lchown(path.c_str(), owner, owner) != 0)
        throw std::runtime_error("cannot make the link " + path + ": " + std::strerror(errno));
}

} // namespace kortest
