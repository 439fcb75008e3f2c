// The hive's lock on the file systems that home folders live on: held through a descriptor open
// for writing wherever the user may write the lock file (NFS emulates the lock by a byte-range
// lock, which needs one), through one open for reading only where writing is refused, and made
// on file systems that keep modes of their own.
#include "platform/registry/HiveFixture.h"
#include "support/OrdinaryUser.h"
#include "support/ScopedMount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kortest::HiveFolders;

namespace {

const std::wstring kHive = L"Windows Registry Editor Version 5.00\n\n"
                           L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\"Name\"=\"user\"\n\n"
                           L"[HKEY_CURRENT_USER\\Software\\Maker\\Other]\n\"Kept\"=dword:00000001\n";
const wchar_t* const kKey = L"Software\\Maker\\App\\14.0";
const wchar_t* const kOtherKey = L"Software\\Maker\\Other";

std::string HiveText() { return kortest::EncodeHive(kHive, kor::HiveEncoding::Utf16LeBom); }

// What a deletion told, and what it held of the lock file just before the new hive replaced
// the old one.
struct LockSeen {
    DWORD error = ERROR_GEN_FAILURE;
    int descriptors = 0; // descriptors of the process open on the lock file
    int access = -1;     // the access mode of the last of them: O_RDONLY or O_RDWR
};

std::string g_lockPath;
LockSeen g_seen;

// Looks through the process's descriptors for those open on the lock file.
void LookAtTheLock()
{
    std::error_code error;
    const std::filesystem::path lock = std::filesystem::canonical(g_lockPath, error);
    if (error)
        return;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) != lock || unreadable)
            continue;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
        ++g_seen.descriptors;
        g_seen.access = flags < 0 ? -1 : (flags & O_ACCMODE);
    }
}

// Deletes key as the ordinary user, in a child process, and tells what the deletion held of
// the lock file at lockPath. Nothing when the child gave no answer.
std::optional<LockSeen> DeleteAsOrdinaryUser(const std::string& lockPath, const wchar_t* key = kKey)
{
    g_lockPath = lockPath;
    kor::g_hiveBeforeReplace = LookAtTheLock;
    std::optional<LockSeen> seen = kortest::AsOrdinaryUser([key] {
        g_seen = LockSeen();
        g_seen.error = kor::DeleteHiveKey(HKEY_CURRENT_USER, key);
        return g_seen;
    });
    kor::g_hiveBeforeReplace = nullptr;
    return seen;
}

const char* AccessName(int access)
{
    return access == O_RDWR ? "read-write" : access == O_RDONLY ? "read-only" : "none";
}

} // namespace

TEST(HiveLock, IsHeldForWritingWhereverTheUserMayWriteTheLockFile)
{
    enum class Lock { None, Writable, ReadableOnly, OnReadOnlyMount };
    struct Case {
        const char* what;
        Lock lock;
        int access;
    } cases[] = {
        {"no lock file yet", Lock::None, O_RDWR},
        {"the user's lock file, mode 0600", Lock::Writable, O_RDWR},
        {"a lock file the user may only read, mode 0444", Lock::ReadableOnly, O_RDONLY},
        {"a lock file on a read-only mount", Lock::OnReadOnlyMount, O_RDONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiveFolders folders;
        const std::string lock = folders.UserHive() + ".lock";
        kortest::WriteBytes(folders.UserHive(), HiveText());
        folders.LetEveryoneThrough();
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(folders.UserHiveFolder().c_str()));
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(folders.UserHive().c_str()));
        if (c.lock != Lock::None) {
            kortest::WriteBytes(lock, "");
            ASSERT_TRUE(kortest::GiveToOrdinaryUser(lock.c_str()));
            ASSERT_EQ(::chmod(lock.c_str(), c.lock == Lock::ReadableOnly ? 0444 : 0600), 0);
        }
        kortest::ScopedMount mount;
        if (c.lock == Lock::OnReadOnlyMount && !mount.BindReadOnly(lock)) {
            std::cout << "case skipped, " << c.what << ": " << mount.Failure() << "\n";
            continue;
        }

        const std::optional<LockSeen> seen = DeleteAsOrdinaryUser(lock);
        ASSERT_TRUE(seen.has_value()) << "the ordinary user's deletion gave no answer";
        EXPECT_EQ(seen->error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(seen->descriptors, 1);
        EXPECT_EQ(seen->access, c.access) << "the lock was held " << AccessName(seen->access);
        const std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
        ASSERT_TRUE(hive.has_value());
        EXPECT_FALSE(hive->HasKey(kKey));
        EXPECT_TRUE(hive->HasKey(kOtherKey));
    }
}

// vfat, exFAT and CIFS without Unix extensions show every file with the mount's owner and
// mode, whatever chmod asks: a new lock file there has the hive's mode, not 0600. bindfs
// stands in for them (chmod ignored, or refused as vfat refuses it), and exFAT itself where a
// loop device and exfat-fuse are at hand. The user of the mount makes the lock file with a
// first deletion and uses it with a second.
TEST(HiveLock, IsMadeOnFileSystemsThatKeepModesOfTheirOwn)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser mounts the file systems for another user: test skipped";
    enum class Mount { BindfsChmodIgnored, BindfsChmodRefused, Exfat };
    struct Case {
        const char* what;
        Mount mount;
        mode_t mode; // what every file there shows
    } cases[] = {
        {"bindfs, chmod ignored", Mount::BindfsChmodIgnored, 0644},
        {"bindfs, chmod refused", Mount::BindfsChmodRefused, 0644},
        {"exFAT", Mount::Exfat, 0700},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiveFolders folders;
        folders.LetEveryoneThrough();
        const std::string hiveFolder = folders.UserHiveFolder();
        kortest::ScopedMount mount;
        if (c.mount == Mount::Exfat) {
            const std::string ids = "uid=" + std::to_string(kortest::kNobody) + ",gid=" + std::to_string(kortest::kNogroup);
            if (mount.Exfat(folders.Root() + "/exfat.img", 8 << 20, hiveFolder, ids + ",umask=077,allow_other"))
                kortest::WriteBytes(folders.UserHive(), HiveText());
        } else {
            const std::string source = folders.Root() + "/source";
            std::filesystem::create_directory(source);
            kortest::WriteBytes(source + "/HKEY_CURRENT_USER.reg", HiveText());
            for (const std::string& path : {source, source + "/HKEY_CURRENT_USER.reg"})
                ASSERT_TRUE(kortest::GiveToOrdinaryUser(path.c_str()));
            ASSERT_EQ(::chmod((source + "/HKEY_CURRENT_USER.reg").c_str(), 0600), 0);
            const char* chmod = c.mount == Mount::BindfsChmodIgnored ? "--chmod-ignore" : "--chmod-deny";
            mount.Bindfs(source, hiveFolder, {chmod, "--perms=u=rwD,go=rD"});
        }
        if (!mount.Mounted()) {
            std::cout << "case skipped, " << c.what << ": " << mount.Failure() << "\n";
            continue;
        }
        ++ran;
        struct stat hive {};
        ASSERT_EQ(::stat(folders.UserHive().c_str(), &hive), 0);
        ASSERT_EQ(hive.st_mode & 07777, c.mode) << "the mount does not show the mode it was made for";
        ASSERT_EQ(hive.st_uid, kortest::kNobody);

        const std::string lock = folders.UserHive() + ".lock";
        std::optional<LockSeen> seen = DeleteAsOrdinaryUser(lock);
        ASSERT_TRUE(seen.has_value()) << "the ordinary user's deletion gave no answer";
        EXPECT_EQ(seen->error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(seen->descriptors, 1);
        EXPECT_EQ(seen->access, O_RDWR) << "the lock was held " << AccessName(seen->access);
        struct stat st {};
        if (::lstat(lock.c_str(), &st) != 0) {
            ADD_FAILURE() << "no lock file was made";
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, hive.st_uid);
        EXPECT_EQ(st.st_gid, hive.st_gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        for (const std::string& name : HiveFolders::FilesBeside(folders.UserHive()))
            EXPECT_EQ(name, "HKEY_CURRENT_USER.reg");

        seen = DeleteAsOrdinaryUser(lock, kOtherKey);
        ASSERT_TRUE(seen.has_value()) << "the ordinary user's second deletion gave no answer";
        EXPECT_EQ(seen->error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(seen->access, O_RDWR) << "the lock was held " << AccessName(seen->access);
        const std::optional<kor::RegHive> left = kor::LoadHive(HKEY_CURRENT_USER);
        ASSERT_TRUE(left.has_value());
        EXPECT_FALSE(left->HasKey(kKey));
        EXPECT_FALSE(left->HasKey(kOtherKey));
    }
    if (ran == 0)
        GTEST_SKIP() << "no file system of fixed modes could be mounted here: test skipped";
}

// A file system that ignores chmod keeps the mode a file was made with (bindfs --chmod-ignore):
// the hive's new text is made with the hive's mode, so that it keeps it there, and the rewrite
// that checks the mode goes through. Two deletions in a row, by the hive's owner.
TEST(HiveLock, RewritesHivesOfAnyModeWhereChmodIsIgnored)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser mounts the file system for another user: test skipped";
    for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0600}}) {
        SCOPED_TRACE(testing::Message() << "hive of mode 0" << std::oct << mode);
        HiveFolders folders;
        folders.LetEveryoneThrough();
        const std::string source = folders.Root() + "/source";
        const std::string sourceHive = source + "/HKEY_CURRENT_USER.reg";
        std::filesystem::create_directory(source);
        kortest::WriteBytes(sourceHive, HiveText());
        for (const std::string& path : {source, sourceHive})
            ASSERT_TRUE(kortest::GiveToOrdinaryUser(path.c_str()));
        ASSERT_EQ(::chmod(sourceHive.c_str(), mode), 0);
        kortest::ScopedMount mount;
        if (!mount.Bindfs(source, folders.UserHiveFolder(), {"--chmod-ignore"}))
            GTEST_SKIP() << mount.Failure() << ": test skipped";
        // The mount ignores chmod: a file keeps the mode it was made with.
        const std::string probe = folders.UserHiveFolder() + "/probe";
        kortest::WriteBytes(probe, "x");
        ASSERT_EQ(::chmod(probe.c_str(), 0600), 0);
        struct stat st {};
        ASSERT_EQ(::stat(probe.c_str(), &st), 0);
        ASSERT_NE(st.st_mode & 07777, 0600u) << "the mount does not ignore chmod";
        std::filesystem::remove(probe);

        for (const wchar_t* key : {kKey, kOtherKey}) {
            const std::optional<LockSeen> seen = DeleteAsOrdinaryUser(folders.UserHive() + ".lock", key);
            ASSERT_TRUE(seen.has_value()) << "the ordinary user's deletion gave no answer";
            EXPECT_EQ(seen->error, static_cast<DWORD>(ERROR_SUCCESS)) << kor::ToUtf8(key);
            ASSERT_EQ(::stat(folders.UserHive().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(st.st_uid, kortest::kNobody);
            EXPECT_EQ(st.st_gid, kortest::kNogroup);
            EXPECT_EQ(HiveFolders::FilesBeside(folders.UserHive()), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
        }
        const std::optional<kor::RegHive> left = kor::LoadHive(HKEY_CURRENT_USER);
        ASSERT_TRUE(left.has_value());
        EXPECT_FALSE(left->HasKey(kKey));
        EXPECT_FALSE(left->HasKey(kOtherKey));
    }
}
