/*
 * Checks the token calls of Token.h and the folder walk FindFolderHazard. The token tests open the
 * current process's token, read TokenElevation and TokenLinkedToken, and replay seven TokenFacts
 * values injected through SetTokenFactsForTesting, which TearDown clears. FolderWalkTest builds
 * folders and links under a temporary root with chosen owners, groups, modes and access-control
 * lists. Its Expect asks FindFolderHazard about a path and compares the kind, the path it blames,
 * the owner's name for OtherOwner and the error for NotInspectable. Most walk cases need the
 * superuser and are skipped otherwise.
 */
#include "platform/core/Utf.h"
#include "platform/system/Process.h"
#include "platform/system/SystemError.h"
#include "platform/system/Token.h"

#include "support/ChildProcess.h"
#include "support/OrdinaryUser.h"
#include "support/OwnedFolders.h"
#include "support/ScopedMount.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class TokenTest : public testing::Test {
protected:
    // Clears the injected facts even when an assertion ended the test early, so later tests see
    // the real token again.
    void TearDown() override { kor::SetTokenFactsForTesting(nullptr); }
};

TEST_F(TokenTest, ElevatedExactlyWhenTheEffectiveUserIsRoot)
{
    HANDLE token = nullptr;
    // Both query and adjust-default rights are accepted for the current process.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token));
    TOKEN_ELEVATION elevation{99};
    DWORD length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));
    // Elevated exactly when the effective user id is 0, whatever the real user id is.
    EXPECT_EQ(elevation.TokenIsElevated != 0, geteuid() == 0);

    TOKEN_LINKED_TOKEN linked{nullptr};
    // No linked token exists here, so the query fails with ERROR_NO_SUCH_LOGON_SESSION and
    // LinkedToken stays null.
    EXPECT_FALSE(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_LOGON_SESSION));
    EXPECT_EQ(linked.LinkedToken, nullptr);

    // One byte short fails with ERROR_INSUFFICIENT_BUFFER but still reports the size needed in
    // length.
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation) - 1, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));

    EXPECT_TRUE(CloseHandle(token));
    // Once closed, the same handle value is refused as invalid.
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(TokenTest, OnlyTheCurrentProcessHasAToken)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
    ASSERT_NE(process, nullptr);
    // Starts non-null so the test sees that the failed call resets the output to null.
    HANDLE token = reinterpret_cast<HANDLE>(1);
    // Any handle other than the current process's pseudo handle is refused, even one opened for
    // this very process.
    EXPECT_FALSE(OpenProcessToken(process, TOKEN_QUERY, &token));
    EXPECT_EQ(token, nullptr);
    EXPECT_TRUE(CloseHandle(process));
    // A process handle is no token.
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    EXPECT_FALSE(GetTokenInformation(self, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_TRUE(CloseHandle(self));
}

TEST_F(TokenTest, TestFactsReachEveryQuery)
{
    // Each case is one TokenFacts value, and each successful step depends on the one before it.
    // When the token cannot be opened the case ends there. The linked token's elevation is read
    // only when a linked token is reported, so every combination of success and failure along that
    // chain is reached.
    struct Case {
        kor::TokenFacts facts;
    } cases[] = {
        {{false, true, true, true, true, true}},
        {{true, false, true, true, true, true}},
        {{true, true, false, false, true, false}},
        {{true, true, true, false, true, false}},
        {{true, true, false, true, true, true}},
        {{true, true, true, true, true, false}},
        {{true, true, false, true, false, true}},
    };
    for (const Case& c : cases) {
        const kor::TokenFacts& f = c.facts;
        SCOPED_TRACE(testing::Message() << "open " << f.canOpen << " readable " << f.elevationReadable << " elevated "
                                        << f.elevated << " linked " << f.hasLinkedToken << " linked readable "
                                        << f.linkedElevationReadable << " linked elevated " << f.linkedElevated);
        // The lambda keeps its own copy of f, so it stays valid after this case's loop variable
        // changes.
        kor::SetTokenFactsForTesting([f] { return f; });
        HANDLE token = nullptr;
        // The open succeeds exactly when the injected facts say it can.
        ASSERT_EQ(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0, f.canOpen);
        if (!f.canOpen)
            continue;
        TOKEN_ELEVATION elevation{};
        DWORD length = 0;
        ASSERT_EQ(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length) != 0,
                  f.elevationReadable);
        if (f.elevationReadable) {
            EXPECT_EQ(elevation.TokenIsElevated != 0, f.elevated);
        }

        TOKEN_LINKED_TOKEN linked{};
        ASSERT_EQ(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &length) != 0,
                  f.hasLinkedToken);
        if (f.hasLinkedToken) {
            // A reported linked token must be a real handle that can be queried and closed on its
            // own.
            ASSERT_NE(linked.LinkedToken, nullptr);
            ASSERT_EQ(GetTokenInformation(linked.LinkedToken, TokenElevation, &elevation, sizeof(elevation),
                                          &length) != 0,
                      f.linkedElevationReadable);
            if (f.linkedElevationReadable) {
                EXPECT_EQ(elevation.TokenIsElevated != 0, f.linkedElevated);
            }
            EXPECT_TRUE(CloseHandle(linked.LinkedToken));
        }
        // The token is closed separately from its linked token; both closes must succeed.
        EXPECT_TRUE(CloseHandle(token));
    }
}

// Folders and links below a temporary folder of the superuser's, each given an owner, a
// group and a mode, for walks that must tell what other users could change.
class FolderWalkTest : public testing::Test {
protected:
    // Two users other than the superuser from the support code; owner and group 0 are the
    // superuser's throughout.
    static constexpr uid_t kUser = kortest::kEnvironmentUser;
    static constexpr uid_t kOther = kortest::kOtherUser;

    // The defaults give a folder owned by the superuser with mode 0755, which only its owner can
    // write.
    void MakeFolder(const std::string& relative, mode_t mode = 0755, uid_t owner = 0, gid_t group = 0)
    {
        kortest::MakeOwnedFolder(m_root.Path(relative), mode, owner, group);
    }
    // The link itself gets owner, which the walk judges apart from whatever the link leads to.
    void MakeLink(const std::string& relative, const std::string& target, uid_t owner = 0)
    {
        kortest::MakeOwnedLink(m_root.Path(relative), target, owner);
    }
    // An empty kind means no hazard is expected. named is the entry the walk should blame,
    // converted the same way as path. owner and error are compared only for the kinds that carry
    // them.
    void Expect(const std::string& path, std::optional<kor::FolderHazard::Kind> kind, const std::string& named = {},
                uid_t owner = 0, DWORD error = ERROR_SUCCESS)
    {
        const std::optional<kor::FolderHazard> hazard = kor::FindFolderHazard(kor::FromNativePath(path));
        if (!kind) {
            EXPECT_FALSE(hazard.has_value()) << "named " << (hazard ? kor::ToUtf8(hazard->path) : std::string());
            return;
        }
        ASSERT_TRUE(hazard.has_value());
        EXPECT_EQ(hazard->kind, *kind);
        EXPECT_EQ(hazard->path, kor::FromNativePath(named));
        if (*kind == kor::FolderHazard::Kind::OtherOwner) {
            EXPECT_EQ(hazard->ownerName, kortest::OwnerName(owner));
        }
        if (*kind == kor::FolderHazard::Kind::NotInspectable) {
            EXPECT_EQ(hazard->error, error);
        }
    }

    // Everything made by the walk tests lies below this root, which belongs to the superuser.
    kortest::TempFolder m_root{"kor-walk"};
};

// Started as the superuser with a user's environment, the program may work only in folders
// whose way from "/" no other user can change: every entry on it, links and what they lead to
// included, is the superuser's, and no folder on it may be written by others, but for a sticky
// folder above (like /tmp); the folder itself, or the nearest one that exists, never.
TEST_F(FolderWalkTest, FindsWhatOtherUsersCouldChangeOnTheWayToAFolder)
{
    // Giving folders to other users needs chown, so without the superuser nothing meaningful can
    // be built.
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser can give folders to other users: test skipped";
    using Kind = kor::FolderHazard::Kind;
    const std::string root = m_root.Path();
    MakeFolder("own");
    m_root.WriteFile("own/file");
    MakeFolder("user", 0755, kUser, kUser);
    MakeFolder("user/config");                // left the superuser's inside the user's folder
    MakeFolder("user/linked");
    MakeFolder("rootcfg");
    MakeLink("userlink", root + "/rootcfg", kUser);     // the user's link to the superuser's folder
    MakeLink("rootlink", root + "/user/config");         // the superuser's link into the user's folder
    // Climbs out of the root and back in by the root's own name, ending at own.
    MakeLink("relative", "../" + std::filesystem::path(root).filename().string() + "/own");
    // Dots inside the target: own/.. leads back to the root, then on into the user's folder.
    MakeLink("relative-into-user", "own/../user/linked");
    // A link to the relative link, so the walk must follow two links in turn.
    MakeLink("chain", "relative");
    // Owned by another user below the superuser's own, and reached through the link made next.
    MakeFolder("own/other", 0755, kOther, kOther);
    MakeLink("own/to-other", root + "/own/other");
    // 01777 is writable by everyone with the sticky bit set, like /tmp.
    MakeFolder("tmp", 01777);
    MakeFolder("tmp/rootcfg");
    MakeLink("tmp/rootlink", root + "/own");
    // Writable by everyone, without the sticky bit.
    MakeFolder("open", 0777);
    MakeFolder("open/cfg");
    // Writable by its group, which is the user's group.
    MakeFolder("group", 0775, 0, kUser);
    MakeFolder("group/cfg");
    // Writable only by group 0, which counts as the superuser's.
    MakeFolder("rootgroup", 0775, 0, 0);
    MakeFolder("rootgroup/cfg");
    // The user's group may read but not write, so the group alone is no hazard.
    MakeFolder("own/base", 0755, 0, kUser);   // the user's group, without writing
    // Points at itself, so following it never reaches a folder.
    MakeLink("loop", root + "/loop");
    m_root.WriteFile("tmp/file");

    struct Case {
        const char* name;
        std::string path;
        std::optional<Kind> kind; // nothing: only the superuser can change it
        std::string named;
        uid_t owner = 0;
        DWORD error = ERROR_SUCCESS;
    } cases[] = {
        {"the superuser's own folder", root + "/own", std::nullopt, ""},
        {"written with a trailing separator and dots", root + "/./own/", std::nullopt, ""},
        {"not there yet below the superuser's folder", root + "/own/new/deeper", std::nullopt, ""},
        {"below a file: the walk ends at the folder that holds it", root + "/own/file/x", std::nullopt, ""},
        {"group that may not write", root + "/own/base", std::nullopt, ""},
        {"another user's folder", root + "/user", Kind::OtherOwner, root + "/user", kUser},
        {"the superuser's folder inside the user's", root + "/user/config", Kind::OtherOwner, root + "/user", kUser},
        {"not there yet inside the user's folder", root + "/user/new/config", Kind::OtherOwner, root + "/user", kUser},
        {"the user's link to the superuser's folder", root + "/userlink", Kind::OtherOwner, root + "/userlink", kUser},
        {"below the user's link", root + "/userlink/Tavrin", Kind::OtherOwner, root + "/userlink", kUser},
        {"the superuser's link into the user's folder", root + "/rootlink", Kind::OtherOwner, root + "/user", kUser},
        {"a relative link up and back down", root + "/relative", std::nullopt, ""},
        {"a relative link with dots into the user's folder", root + "/relative-into-user", Kind::OtherOwner,
         root + "/user", kUser},
        {"a link to a link", root + "/chain/new", std::nullopt, ""},
        {"another user's folder further down", root + "/own/to-other/x", Kind::OtherOwner, root + "/own/other", kOther},
        {"a sticky folder every user may write, as the folder", root + "/tmp", Kind::WritableByOthers, root + "/tmp"},
        {"the superuser's folder in a sticky folder", root + "/tmp/rootcfg", std::nullopt, ""},
        {"the superuser's link in a sticky folder", root + "/tmp/rootlink", std::nullopt, ""},
        {"not there yet in a sticky folder", root + "/tmp/new", Kind::WritableByOthers, root + "/tmp"},
        {"below a file in a sticky folder", root + "/tmp/file/x", Kind::WritableByOthers, root + "/tmp"},
        {"a folder every user may write, above", root + "/open/cfg", Kind::WritableByOthers, root + "/open"},
        {"a folder another group may write, above", root + "/group/cfg", Kind::WritableByOthers, root + "/group"},
        {"a folder another group may write, as the folder", root + "/group", Kind::WritableByOthers, root + "/group"},
        {"a folder the superuser's group may write", root + "/rootgroup/cfg", std::nullopt, ""},
        {"links in a circle lead nowhere", root + "/loop/x", std::nullopt, ""},
        // A part not there yet is made as a folder, so ".." after it leads back, and on.
        {"dots after a part not there yet, on to the user's folder", root + "/own/missing/../../user",
         Kind::OtherOwner, root + "/user", kUser},
        {"a dot, then dots after a part not there yet", root + "/own/missing/./../../userlink/x", Kind::OtherOwner,
         root + "/userlink", kUser},
        {"down and up again after a part not there yet", root + "/own/missing/../base/../../user/config",
         Kind::OtherOwner, root + "/user", kUser},
        {"dots after a part not there yet behind a link", root + "/chain/missing/../../user", Kind::OtherOwner,
         root + "/user", kUser},
        {"dots after parts not there yet, on to the superuser's folder", root + "/own/a/b/../../../rootcfg/new",
         std::nullopt, ""},
        {"dots after a part not there yet, on into a sticky folder", root + "/own/missing/../../tmp/new",
         Kind::WritableByOthers, root + "/tmp"},
        {"a part not there yet in a sticky folder, and dots after it", root + "/tmp/new/../rootcfg",
         Kind::WritableByOthers, root + "/tmp"},
        {"a name longer than a file system allows", root + "/" + std::string(300, 'n'), Kind::NotInspectable,
         root + "/" + std::string(300, 'n'), 0, ERROR_FILENAME_EXCED_RANGE},
        {"a path that is not absolute", "relative/folder", Kind::NotInspectable, "relative/folder", 0,
         ERROR_BAD_PATHNAME},
    };
    // A path not there yet is judged at its nearest existing folder, and that folder counts as the
    // folder itself. So root/tmp/new blames the sticky root/tmp, while the existing
    // root/tmp/rootcfg below it passes. Below a file, the walk ends at the folder that holds the
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expect(c.path, c.kind, c.named, c.owner, c.error);
    }
}

// Owners and modes say nothing in a process file system: any user makes /proc/<pid> by
// starting a process, and the text of its links need not be where they lead. The walk refuses
// the first folder of one that it enters, however it gets there: written out, through a link,
// after dots, or where such a file system is mounted elsewhere.
TEST_F(FolderWalkTest, AProcessFileSystemOnTheWayCannotBeJudged)
{
    using Kind = kor::FolderHazard::Kind;
    // An id that no process holds, so paths built from it do not exist.
    const std::string unused = std::to_string(kortest::UnusedProcessId());
    ASSERT_NE(unused, "0");
    struct Case {
        const char* name;
        std::string path;
        std::string named;
    };
    // These need no links or mounts and run for any user; each blames /proc, the first folder of
    // that file system on the way.
    const Case anyUser[] = {
        {"the process file system itself", "/proc", "/proc"},
        {"the working folder of this process", "/proc/self/cwd", "/proc"},
        {"a process that is not there yet", "/proc/" + unused + "/cwd/Tavrin Technology", "/proc"},
        {"the first process's root", "/proc/1/root/tmp", "/proc"},
        {"in and out again", "/proc/../tmp", "/proc"},
    };
    for (const Case& c : anyUser) {
        SCOPED_TRACE(c.name);
        Expect(c.path, Kind::NotInspectable, c.named, 0, ERROR_NOT_SUPPORTED);
    }

    // The link and mount cases below need the superuser, but the cases above have already run.
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser makes the links and mounts of the further cases: they are skipped";
    const std::string root = m_root.Path();
    // One "../" for each '/' in root climbs from the root back to "/". For a root of /a/b, that is
    // "../../".
    std::string up;
    for (char ch : root)
        if (ch == '/')
            up += "../";
    MakeLink("cwd", "/proc/self/cwd");
    // A relative link to the working folder of a process that does not exist.
    MakeLink("relative", up + "proc/" + unused + "/cwd");
    MakeFolder("own");
    MakeFolder("elsewhere");
    // Leads into the process file system once it is mounted at root/elsewhere.
    MakeLink("to-elsewhere", root + "/elsewhere/self");
    kortest::ScopedMount mount;
    // Mounting may be refused; the mount's own message then explains the skip.
    if (!mount.Proc(root + "/elsewhere"))
        GTEST_SKIP() << mount.Failure() << ": the cases of links are done, those of another mount are skipped";
    // Where the process file system is mounted at root/elsewhere, the walk blames that mount point
    // instead of /proc.
    const Case superuser[] = {
        {"the superuser's link to this process's working folder", root + "/cwd/x", "/proc"},
        {"the superuser's relative link to a process not there yet", root + "/relative", "/proc"},
        {"dots after a part not there yet, on into it", root + "/own/missing/../../" + up + "proc/self", "/proc"},
        {"mounted elsewhere", root + "/elsewhere/" + unused + "/cwd", root + "/elsewhere"},
        {"a link to where it is mounted elsewhere", root + "/to-elsewhere/cwd", root + "/elsewhere"},
    };
    for (const Case& c : superuser) {
        SCOPED_TRACE(c.name);
        Expect(c.path, Kind::NotInspectable, c.named, 0, ERROR_NOT_SUPPORTED);
    }
}

// Access-control entries give writing to users and groups beyond the mode's: any of another
// user or group counts, within the mask, and the owning group's only for a group other than 0.
TEST_F(FolderWalkTest, AccessEntriesThatLetOthersWriteCount)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser can give folders to other users: test skipped";
    using Kind = kor::FolderHazard::Kind;
    // The mask caps named entries, so u:4012:rwx under m::r-x grants no writing. Named entries for
    // user or group 0 never count. g::rwx counts only when the folder's group is not 0.
    struct Case {
        const char* name;
        const char* acl;
        gid_t group;
        bool writable;
    } cases[] = {
        {"another user may write", "u::rwx,u:4012:rwx,g::r-x,m::rwx,o::r-x", 0, true},
        {"another group may write", "u::rwx,g::r-x,g:4012:rwx,m::rwx,o::r-x", 0, true},
        {"another user may write, but the mask does not let him", "u::rwx,u:4012:rwx,g::r-x,m::r-x,o::r-x", 0, false},
        {"the superuser named, writing", "u::rwx,u:0:rwx,g::r-x,g:0:rwx,m::rwx,o::r-x", 0, false},
        {"the owning group is the superuser's", "u::rwx,g::rwx,u:4012:r-x,m::rwx,o::r-x", 0, false},
        {"the owning group is another, its entry without writing", "u::rwx,g::r-x,u:4012:r-x,m::rwx,o::r-x", 4011,
         false},
        {"the owning group is another, writing", "u::rwx,g::rwx,u:4012:r-x,m::rwx,o::r-x", 4011, true},
    };
    // Each case gets its own folder acl0, acl1 and so on, so entries set for one case never affect
    // another.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string above = "acl" + std::to_string(index++);
        // Owned by the superuser with group c.group; the access-control list set below then
        // decides who may write.
        MakeFolder(above, 0755, 0, c.group);
        MakeFolder(above + "/cfg");
        const std::string path = m_root.Path(above);
        // Parsed from the short text form of user, group, mask and other entries.
        acl_t acl = ::acl_from_text(c.acl);
        ASSERT_NE(acl, nullptr);
        const int set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
        ::acl_free(acl);
        // A file system without access-control lists skips the rest of the test rather than
        // failing it.
        if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            GTEST_SKIP() << "the temporary folder's file system keeps no access-control lists: test skipped";
        ASSERT_EQ(set, 0) << std::strerror(errno);
        // Only the folder above is given entries, so any hazard found must name that folder, not
        // cfg.
        if (c.writable)
            Expect(path + "/cfg", Kind::WritableByOthers, path);
        else
            Expect(path + "/cfg", std::nullopt);
    }
}

} // namespace
