// Deletions through the hive file: what the caller is told, the hive's lock, the kinds of file
// that are refused without blocking, and what a rewrite keeps of the file besides its text.
#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"
#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using kor::HiveEncoding;
using kortest::EncodeHive;
using kortest::HiveFolders;
using kortest::ReadBytes;
using kortest::ScopedLockWait;
using kortest::WriteBytes;

namespace {

// Header that every hive text in these tests starts with.
const std::wstring kHead = L"Windows Registry Editor Version 5.00\n\n";
// Two keys under Software\Maker\App: the one the tests delete and a sibling that must survive each
// deletion.
const std::wstring kHive = kHead + L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\"Name\"=\"user\"\n\n"
                                   L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\Tamber]\n\"Kept\"=dword:00000001\n";
// The key that is present in kHive, used by most cases.
const wchar_t* const kKey = L"Software\\Maker\\App\\14.0";

// The BOOL a call returned, paired with the last error read right after it.
struct Outcome {
    BOOL ok;
    DWORD error;
};

// A deletion through the settings store, with what GetLastError tells afterwards.
Outcome DeleteThroughStore(const wchar_t* path, BOOL readOnly = FALSE)
{
    // Seeds the last error with a value no case expects, so a call that leaves it untouched is
    // caught instead of passing.
    SetLastError(12345);
    // The second argument makes the store read-only; such a store is expected to refuse deletions
    // with ERROR_ACCESS_DENIED.
    CSettingsStore store(FALSE, readOnly);
    BOOL ok = store.DeleteKey(path);
    return {ok, GetLastError()};
}

void WriteHive(const HiveFolders& f, const std::wstring& text = kHive)
{
    // Every hive written by these tests is UTF-16 LE with a byte order mark.
    WriteBytes(f.UserHive(), EncodeHive(text, HiveEncoding::Utf16LeBom));
}

// The lock file sits beside the hive, under the hive's name with .lock appended.
std::string LockOf(const HiveFolders& f) { return f.UserHive() + ".lock"; }

} // namespace

TEST(HiveFile, DeletionTellsAKeyThatIsNotThereFromAFailure)
{
    // A 256-character key name, which the case below expects to make the whole hive read as
    // damaged.
    const std::string tooLongName(256, 'n');
    struct Case {
        const char* what;
        // Prepares a case's fresh folders by writing the hive, or putting something else or
        // nothing in its place.
        std::function<void(const HiveFolders&)> setup;
        const wchar_t* path;
        BOOL readOnly;
        Outcome expected;
    } cases[] = {
        {"deleted", [](const HiveFolders& f) { WriteHive(f); }, kKey, FALSE, {TRUE, ERROR_SUCCESS}},
        {"key not there", [](const HiveFolders& f) { WriteHive(f); }, L"Software\\Maker\\App\\15.0", FALSE,
         {FALSE, ERROR_FILE_NOT_FOUND}},
        {"hive not there", [](const HiveFolders&) {}, kKey, FALSE, {FALSE, ERROR_FILE_NOT_FOUND}},
        {"hive a dangling link",
         [](const HiveFolders& f) { ASSERT_EQ(::symlink((f.Root() + "/none.reg").c_str(), f.UserHive().c_str()), 0); }, kKey,
         FALSE, {FALSE, ERROR_FILE_NOT_FOUND}},
        {"write-protected hive, key not there",
         [](const HiveFolders& f) {
             // With a hive of mode 0444, a key that is not there is still reported as
             // ERROR_FILE_NOT_FOUND. Finding that out needs no write, unlike the case where the
             // key is present.
             WriteHive(f);
             ASSERT_EQ(::chmod(f.UserHive().c_str(), 0444), 0);
         },
         L"Software\\Other", FALSE, {FALSE, ERROR_FILE_NOT_FOUND}},
        {"unreadable text",
         [](const HiveFolders& f) { WriteHive(f, kHead + L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\"a\"=\"b\n"); },
         kKey, FALSE, {FALSE, ERROR_BADDB}},
        {"a key name beyond the registry's limit",
         [&tooLongName](const HiveFolders& f) {
             // The valid kHive with one extra section whose name is too long, so the text itself
             // parses but a key name is out of range.
             WriteHive(f, kHive + L"\n[HKEY_CURRENT_USER\\Software\\" + kor::FromUtf8(tooLongName) + L"]\n");
         },
         kKey, FALSE, {FALSE, ERROR_BADDB}},
        {"write-protected hive",
         [](const HiveFolders& f) {
             // The same protected hive with the key present: now a write is needed, so the result
             // is ERROR_ACCESS_DENIED.
             WriteHive(f);
             ASSERT_EQ(::chmod(f.UserHive().c_str(), 0444), 0);
         },
         kKey, FALSE, {FALSE, ERROR_ACCESS_DENIED}},
        {"hive is a folder", [](const HiveFolders& f) { std::filesystem::create_directory(f.UserHive()); }, kKey, FALSE,
         {FALSE, ERROR_ACCESS_DENIED}},
        {"hive is a FIFO", [](const HiveFolders& f) { ASSERT_EQ(::mkfifo(f.UserHive().c_str(), 0600), 0); }, kKey, FALSE,
         {FALSE, ERROR_ACCESS_DENIED}},
        {"hive links to a device", [](const HiveFolders& f) { ASSERT_EQ(::symlink("/dev/null", f.UserHive().c_str()), 0); },
         kKey, FALSE, {FALSE, ERROR_ACCESS_DENIED}},
        {"lock is a FIFO",
         [](const HiveFolders& f) {
             WriteHive(f);
             // Opening a FIFO for reading or writing waits for the other end. The case expects a
             // prompt refusal instead, so the test must not hang.
             ASSERT_EQ(::mkfifo(LockOf(f).c_str(), 0600), 0);
         },
         kKey, FALSE, {FALSE, ERROR_ACCESS_DENIED}},
        {"lock is a folder",
         [](const HiveFolders& f) {
             WriteHive(f);
             // A folder cannot serve as the lock either, and must be refused rather than removed
             // or replaced.
             std::filesystem::create_directory(LockOf(f));
         },
         kKey, FALSE, {FALSE, ERROR_ACCESS_DENIED}},
        {"read-only store", [](const HiveFolders& f) { WriteHive(f); }, kKey, TRUE, {FALSE, ERROR_ACCESS_DENIED}},
        {"malformed path", [](const HiveFolders& f) { WriteHive(f); }, L"Software\\\\Maker", FALSE,
         {FALSE, ERROR_INVALID_PARAMETER}},
        {"empty path", [](const HiveFolders& f) { WriteHive(f); }, L"", FALSE, {FALSE, ERROR_INVALID_PARAMETER}},
        {"no path", [](const HiveFolders& f) { WriteHive(f); }, nullptr, FALSE, {FALSE, ERROR_INVALID_PARAMETER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New folders for each case, so no case sees another's hive, lock or permission changes.
        HiveFolders folders;
        c.setup(folders);
        // symlink_status keeps a link to /dev/null or a dangling link from counting as a regular
        // hive. Only a real file is read, since reading a FIFO here would block.
        const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(folders.UserHive()));
        const std::string before = regular ? ReadBytes(folders.UserHive()) : std::string();
        Outcome got = DeleteThroughStore(c.path, c.readOnly);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.error, c.expected.error);
        // On success the key must be gone from a freshly loaded hive. On failure a regular hive
        // must be unchanged byte for byte.
        if (c.expected.ok) {
            std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
            ASSERT_TRUE(hive.has_value());
            EXPECT_FALSE(hive->HasKey(c.path));
        } else if (regular) {
            EXPECT_EQ(ReadBytes(folders.UserHive()), before);
        }
        // Nothing is left beside the hive but the hive and its lock.
        for (const std::string& name : HiveFolders::FilesBeside(folders.UserHive()))
            EXPECT_EQ(name, "HKEY_CURRENT_USER.reg");
    }
}

TEST(HiveFile, ReadingAHiveThatIsNoRegularFileGivesNothingAtOnce)
{
    HiveFolders folders;
    ASSERT_EQ(::mkfifo(folders.UserHive().c_str(), 0600), 0);
    // With a FIFO in the hive's place, loading must fail without waiting for a writer, and a
    // read-only store then cannot open even Software.
    EXPECT_FALSE(kor::LoadHive(HKEY_CURRENT_USER).has_value());
    CSettingsStore store(FALSE, TRUE);
    EXPECT_FALSE(store.Open(L"Software"));
}

TEST(HiveFile, ALockHeldElsewhereFailsTheDeletionAfterTheWait)
{
    HiveFolders folders;
    WriteHive(folders);
    const std::string before = ReadBytes(folders.UserHive());
    // Holds the hive's lock from elsewhere until End, so every deletion before that must wait and
    // then give up.
    kortest::LockHolder holder(LockOf(folders));
    ASSERT_TRUE(holder.Holding());

    {
        const auto wait = std::chrono::milliseconds(300);
        // Shortens the lock wait to 300 ms within this scope; the elapsed time checked below shows
        // the deletion waited the full time before failing.
        ScopedLockWait shorter(wait);
        const auto start = std::chrono::steady_clock::now();
        Outcome got = DeleteThroughStore(kKey);
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, ERROR_LOCK_VIOLATION);
        // DeleteHiveKey returns as its result the same code that the store reports through the
        // last error.
        EXPECT_EQ(kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey), ERROR_LOCK_VIOLATION);
        EXPECT_EQ(ReadBytes(folders.UserHive()), before);
    }
    holder.End();
    // Once the holder is gone, the deletion goes through.
    EXPECT_EQ(kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey), static_cast<DWORD>(ERROR_SUCCESS));
    // Once the lock is released the deletion rewrites the hive, so its bytes now differ.
    EXPECT_NE(ReadBytes(folders.UserHive()), before);
}

TEST(HiveFile, TheLockIsPrivateNeverTruncatedAndNeverFollowed)
{
    {
        SCOPED_TRACE("made when missing");
        HiveFolders folders;
        WriteHive(folders);
        // umask 0 keeps the process mask from narrowing the mode, so the 0600 checked below comes
        // from the code that makes the lock.
        const mode_t old = ::umask(0);
        Outcome got = DeleteThroughStore(kKey);
        ::umask(old);
        EXPECT_TRUE(got.ok);
        struct stat st {};
        ASSERT_EQ(::lstat(LockOf(folders).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    {
        SCOPED_TRACE("an existing lock keeps what it holds");
        HiveFolders folders;
        WriteHive(folders);
        // A lock that already exists must keep its content, so it may not be opened with
        // truncation.
        WriteBytes(LockOf(folders), "held by 4242\n");
        EXPECT_TRUE(DeleteThroughStore(kKey).ok);
        EXPECT_EQ(ReadBytes(LockOf(folders)), "held by 4242\n");
    }
    {
        SCOPED_TRACE("a lock that is a link");
        HiveFolders folders;
        WriteHive(folders);
        const std::string before = ReadBytes(folders.UserHive());
        const std::string target = folders.Root() + "/elsewhere.lock";
        // The lock path is a symlink to a file that does not exist; following it would create that
        // file.
        ASSERT_EQ(::symlink(target.c_str(), LockOf(folders).c_str()), 0);
        Outcome got = DeleteThroughStore(kKey);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, ERROR_ACCESS_DENIED);
        // The deletion is refused, the link's target was never created, and the link itself is
        // still in place.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
        EXPECT_TRUE(std::filesystem::is_symlink(LockOf(folders)));
        EXPECT_EQ(ReadBytes(folders.UserHive()), before);
    }
}

TEST(HiveFile, ARewriteKeepsModeAclAndAttributes)
{
    HiveFolders folders;
    WriteHive(folders);
    const std::string hive = folders.UserHive();
    // Gives the hive a mode, a user attribute and an ACL, so the test can show that each carries
    // over to the rewritten file.
    ASSERT_EQ(::chmod(hive.c_str(), 0640), 0);
    int fd = ::open(hive.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const char kValue[] = "settings of the product";
    // A filesystem that rejects user attributes skips the test rather than failing it; the ACL
    // below is handled the same way.
    if (::fsetxattr(fd, "user.kor", kValue, sizeof kValue, 0) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the temporary folder's filesystem keeps no user attributes (" << std::strerror(errno) << ")";
    }
    // A named-user entry for uid 4242 with a mask, which the plain mode bits cannot express.
    acl_t acl = acl_from_text("u::rw-,u:4242:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const int set = acl_set_fd(fd, acl);
    acl_free(acl);
    ::close(fd);
    if (set != 0)
        GTEST_SKIP() << "the temporary folder's filesystem keeps no POSIX ACLs (" << std::strerror(errno) << ")";

    // Reads the access ACL as comma-separated text, or "(none)" if there is none, and frees both
    // the text and the ACL.
    auto aclText = [&hive] {
        acl_t now = acl_get_file(hive.c_str(), ACL_TYPE_ACCESS);
        if (now == nullptr)
            return std::string("(none)");
        char* text = acl_to_any_text(now, nullptr, ',', 0);
        std::string out = text ? text : "(none)";
        acl_free(text);
        acl_free(now);
        return out;
    };
    struct stat before {};
    ASSERT_EQ(::stat(hive.c_str(), &before), 0);
    const std::string aclBefore = aclText();
    ASSERT_NE(aclBefore.find("user:4242:rw-"), std::string::npos);

    ASSERT_TRUE(DeleteThroughStore(kKey).ok);
    struct stat after {};
    ASSERT_EQ(::stat(hive.c_str(), &after), 0);
    // The rewrite puts a new file in place of the old one, so the mode, ACL and attribute must
    // have been copied onto it.
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(aclText(), aclBefore);
    char value[64] = {};
    // The length read back must equal the stored length, which includes the terminating zero
    // because sizeof kValue was stored.
    EXPECT_EQ(::getxattr(hive.c_str(), "user.kor", value, sizeof value), static_cast<ssize_t>(sizeof kValue));
    EXPECT_STREQ(value, kValue);
}

TEST(HiveFile, ARewriteByTheSuperuserKeepsTheOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser may give a file to another user";
    HiveFolders folders;
    WriteHive(folders);
    // Uid 4242 and gid 4343 differ from root's. A rewrite by root that did not copy them would
    // leave uid and gid 0.
    ASSERT_EQ(::chown(folders.UserHive().c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(folders.UserHive().c_str(), 0660), 0);
    ASSERT_TRUE(DeleteThroughStore(kKey).ok);
    struct stat st {};
    ASSERT_EQ(::stat(folders.UserHive().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST(HiveFile, DeletionsSharingAWaitWaitOnceInAll)
{
    HiveFolders folders;
    WriteHive(folders);
    const std::string before = ReadBytes(folders.UserHive());
    kortest::LockHolder holder(LockOf(folders));
    ASSERT_TRUE(holder.Holding());

    const auto wait = std::chrono::milliseconds(500);
    ScopedLockWait shorter(wait);
    {
        // Three deletions in one go, as the settings page makes them: one wait in all.
        kor::SharedHiveLockWait oneWait;
        const auto start = std::chrono::steady_clock::now();
        // The third key repeats kKey, which is still present because every deletion fails while
        // the lock is held.
        for (const wchar_t* key : {kKey, L"Software\\Maker\\App\\Tamber", L"Software\\Maker\\App\\14.0"})
            EXPECT_EQ(kor::DeleteHiveKey(HKEY_CURRENT_USER, key), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, wait);
        EXPECT_LT(took, 2 * wait) << std::chrono::duration<double>(took).count() << " s for three deletions";
    }
    {
        // Once the shared wait is over, a deletion waits the whole wait of its own again.
        const auto start = std::chrono::steady_clock::now();
        // Outside the shared scope, a deletion waits the full 500 ms on its own again.
        EXPECT_EQ(kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
    }
    // None of the failed deletions changed the hive.
    EXPECT_EQ(ReadBytes(folders.UserHive()), before);
    holder.End();
}

// A user who may not give the new file the hive's group (one he is not in) leaves the hive as
// it is: a new hive of his own group would change who may read the settings.
TEST(HiveFile, ARewriteThatCannotKeepTheHivesGroupLeavesTheHiveAlone)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser can give a hive a group that its user is not in: test skipped";
    // The hive's group, which per the comment above the ordinary user is not in.
    constexpr gid_t kOtherGroup = 4005;
    // Runs once with a lock file already present and once without, so the refusal does not depend
    // on whether the lock has to be made.
    for (bool lockThere : {true, false}) {
        SCOPED_TRACE(lockThere ? "lock file there" : "no lock file yet");
        HiveFolders folders;
        WriteHive(folders);
        folders.LetEveryoneThrough();
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(folders.UserHiveFolder().c_str()));
        // The folder and the hive belong to the ordinary user, but the hive's group is
        // kOtherGroup, so a new file that the user makes could not carry that group.
        ASSERT_EQ(::chown(folders.UserHive().c_str(), kortest::kNobody, kOtherGroup), 0);
        ASSERT_EQ(::chmod(folders.UserHive().c_str(), 0640), 0);
        if (lockThere) {
            // As an earlier deletion by the hive's owner left it.
            WriteBytes(LockOf(folders), "");
            ASSERT_EQ(::chown(LockOf(folders).c_str(), kortest::kNobody, kOtherGroup), 0);
            ASSERT_EQ(::chmod(LockOf(folders).c_str(), 0600), 0);
        }
        // Snapshot of the folder taken before the deletion and compared after it, to show that no
        // new or temporary file appeared.
        const std::string before = HiveFolders::FolderState(folders.UserHiveFolder(), false);
        // Runs the deletion as the ordinary user. An empty optional means no answer came back from
        // that user's run.
        const std::optional<DWORD> error = kortest::AsOrdinaryUser([] { return kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey); });
        ASSERT_TRUE(error.has_value()) << "the ordinary user's deletion gave no answer";
        EXPECT_EQ(*error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The hive, its owner, group and mode as they were; no new or temporary file.
        EXPECT_EQ(HiveFolders::FolderState(folders.UserHiveFolder(), false), before);
    }
}

// A lock file that the superuser makes belongs to the hive's owner, who can use it afterwards;
// one that the owner may only read serves as well.
TEST(HiveFile, TheHivesOwnerCanUseTheLockFileWhoeverMadeIt)
{
    if (!kortest::IsSuperuser())
        GTEST_SKIP() << "only the superuser can make files for another user: test skipped";
    const std::wstring twoKeys = kHive + L"\n[HKEY_CURRENT_USER\\Software\\Maker\\Other]\n\"More\"=\"x\"\n";
    // Makes the ordinary user the owner of the folder and of a 0600 hive with both keys.
    auto ownersHive = [&twoKeys](const HiveFolders& folders) {
        WriteHive(folders, twoKeys);
        folders.LetEveryoneThrough();
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(folders.UserHiveFolder().c_str()));
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(folders.UserHive().c_str()));
        ASSERT_EQ(::chmod(folders.UserHive().c_str(), 0600), 0);
    };
    auto ownerDeletes = [] {
        return kortest::AsOrdinaryUser([] { return kor::DeleteHiveKey(HKEY_CURRENT_USER, L"Software\\Maker\\Other"); });
    };
    {
        SCOPED_TRACE("made by the superuser's deletion");
        HiveFolders folders;
        ownersHive(folders);
        // The superuser's deletion makes the lock file, which must be handed to the hive's owner
        // and group with mode 0600.
        ASSERT_EQ(kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey), static_cast<DWORD>(ERROR_SUCCESS));
        struct stat st {};
        ASSERT_EQ(::lstat(LockOf(folders).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, kortest::kNobody);
        EXPECT_EQ(st.st_gid, kortest::kNogroup);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        for (const std::string& name : HiveFolders::FilesBeside(folders.UserHive()))
            EXPECT_EQ(name, "HKEY_CURRENT_USER.reg");
        // The owner can then use that lock to delete the other key, and the rewritten hive still
        // belongs to the owner.
        EXPECT_EQ(ownerDeletes(), std::optional<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(::stat(folders.UserHive().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kortest::kNobody);
    }
    {
        SCOPED_TRACE("the superuser's, readable by all");
        HiveFolders folders;
        ownersHive(folders);
        WriteBytes(LockOf(folders), "");
        // A lock owned by the superuser that everyone may read but nobody may write. The owner's
        // deletion must still succeed and leave the lock empty.
        ASSERT_EQ(::chmod(LockOf(folders).c_str(), 0444), 0);
        EXPECT_EQ(ownerDeletes(), std::optional<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(ReadBytes(LockOf(folders)), "");
    }
}
