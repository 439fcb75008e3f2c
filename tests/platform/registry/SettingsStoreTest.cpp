/*
 * Tests for CSettingsStore, run against hive files in the `.reg` text format that the fixture
 * places in temporary folders. Each test writes a hive with WriteBytes and EncodeHive, drives
 * Open, Read, Close or DeleteKey, then checks return values and reads the file back with ReadBytes
 * or RegHive::Parse. The tests cover reading and opening, hives that are missing, broken or not
 * regular files, and deletions that succeed, are refused or run out of memory. A refused or failed
 * deletion must leave the hive byte for byte as it was, with no other file beside it.
 */
#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/MemoryLimit.h"
#include "support/UnusualFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using kor::HiveEncoding;
using kortest::EncodeHive;
using kortest::ReadBytes;
using kortest::WriteBytes;

namespace {

// Each test gets a fresh HiveFolders, so every test starts with hives it writes itself.
class SettingsStoreTest : public testing::Test {
protected:
    kortest::HiveFolders folders;
};

// A user hive with four sections: a parent key with one value, the 14.0 key, its Window subkey,
// and a sibling Tamber. Deletion tests remove 14.0 and expect the parent and Tamber to survive.
const std::wstring kUserHive = L"Windows Registry Editor Version 5.00\n\n"
                               L"[HKEY_CURRENT_USER\\Software\\Maker]\n"
                               L"\"Top\"=\"t\"\n\n"
                               L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n"
                               L"\"Name\"=\"user\"\n\n"
                               L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0\\Window]\n"
                               L"\"Pos\"=hex:01,02\n\n"
                               L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\Tamber]\n"
                               L"\"Kept\"=dword:00000001\n";

} // namespace

// Read fills the value only for string-kind values. Every other outcome returns FALSE and leaves
// the value empty rather than "previous".
TEST_F(SettingsStoreTest, ReadGivesStringValuesOnly)
{
    // The string values are spelled in several ways: escaped quotes and backslashes, characters
    // outside the BMP, and string kinds written as hex. The case table gives the text each one
    // must read as.
    WriteBytes(folders.MachineHive(),
               EncodeHive(L"Windows Registry Editor Version 5.00\n\n"
                          L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\\14.0]\n"
                          L"@=\"the default\"\n"
                          L"\"Dir\"=\"C:\\\\Program Files\\\\Maker \\\"14\\\"\"\n"
                          L"\"Wide\"=\"\U0001F600 \u00e9\"\n"
                          L"\"Expand\"=hex(2):25,00,50,00,25,00,5c,00,78,00,00,00\n"
                          L"\"AsHex\"=hex(1):61,00,62,00,00,00,63,00,00,00\n"
                          L"\"Number\"=dword:0000000e\n"
                          L"\"Binary\"=hex:41,00,00,00\n"
                          L"\"Multi\"=hex(7):61,00,00,00,00,00\n",
                          HiveEncoding::Utf16LeBom));
    // Every case starts from "previous", so a FALSE row that expects an empty text shows Read
    // clears the value.
    struct Case {
        const wchar_t* name;
        BOOL ok;
        const wchar_t* text;
    } cases[] = {
        {L"Dir", TRUE, L"C:\\Program Files\\Maker \"14\""},
        {L"dir", TRUE, L"C:\\Program Files\\Maker \"14\""},
        {L"Wide", TRUE, L"\U0001F600 \u00e9"},
        {L"Expand", TRUE, L"%P%\\x"},
        {L"AsHex", TRUE, L"ab"},
        {L"", TRUE, L"the default"},
        {nullptr, TRUE, L"the default"},
        {L"Number", FALSE, L""},
        {L"Binary", FALSE, L""},
        {L"Multi", FALSE, L""},
        {L"Missing", FALSE, L""},
    };
    // The first argument is TRUE, so the store reads the machine hive that the test wrote. The
    // path differs in case from the section header and still opens.
    CSettingsStore store(TRUE, TRUE);
    ASSERT_TRUE(store.Open(L"software\\MAKER\\Product\\14.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? kor::ToUtf8(c.name) : "(null)");
        CString value(L"previous");
        EXPECT_EQ(store.Read(c.name, value), c.ok);
        EXPECT_EQ(value, c.text);
    }
    // After Close, Read fails and still empties the value.
    store.Close();
    CString value(L"previous");
    EXPECT_FALSE(store.Read(L"Dir", value));
    EXPECT_EQ(value, L"");
}

// The first constructor argument picks the hive: FALSE opens only keys of the user hive, TRUE only
// keys of the machine hive. The read-only flag does not change whether Open succeeds.
TEST_F(SettingsStoreTest, OpenUsesTheRootOfTheStore)
{
    WriteBytes(folders.UserHive(), EncodeHive(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Only\\User]\n\"V\"=\"u\"\n",
                                              HiveEncoding::Utf8));
    // The machine hive uses the older REGEDIT4 header and a UTF-8 BOM, and must still load.
    WriteBytes(folders.MachineHive(), EncodeHive(L"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Only\\Machine]\n\"V\"=\"m\"\n",
                                                 HiveEncoding::Utf8Bom));
    struct Case {
        BOOL admin;
        const wchar_t* path;
        BOOL ok;
    } cases[] = {
        {FALSE, L"Only\\User", TRUE},  {FALSE, L"Only", TRUE},           {FALSE, L"Only\\Machine", FALSE},
        {TRUE, L"Only\\Machine", TRUE}, {TRUE, L"Only\\User", FALSE},    {TRUE, L"Only\\Machine\\Below", FALSE},
        {TRUE, L"Only\\\\Machine", FALSE}, {FALSE, nullptr, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "admin " << c.admin << " " << (c.path ? kor::ToUtf8(c.path) : "(null)"));
        for (BOOL readOnly : {TRUE, FALSE}) {
            CSettingsStore store(c.admin, readOnly);
            EXPECT_EQ(store.Open(c.path), c.ok);
        }
    }
    CSettingsStore store(TRUE, TRUE);
    ASSERT_TRUE(store.Open(L"Only\\Machine"));
    CString value;
    EXPECT_TRUE(store.Read(L"V", value));
    EXPECT_EQ(value, L"m");
    // Nothing was written while reading.
    EXPECT_EQ(kortest::HiveFolders::FilesBeside(folders.UserHive()).size(), 1u);
}

// Open fails with no hive file, then with one that has an unterminated string. It fails again
// after both environment variables are unset, and DeleteKey fails then too.
TEST_F(SettingsStoreTest, HivesThatAreMissingOrBrokenOpenNothing)
{
    CSettingsStore store(FALSE, TRUE);
    EXPECT_FALSE(store.Open(L"Software"));
    WriteBytes(folders.UserHive(), EncodeHive(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\n",
                                              HiveEncoding::Utf8));
    EXPECT_FALSE(store.Open(L"Software"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(store.Open(L"Software"));
    EXPECT_FALSE(store.DeleteKey(L"Software"));
}

// The limit of 1 << 20 bytes (1 MiB) bounds the test while a device stands in the hive's place.
TEST_F(SettingsStoreTest, HivesThatAreNoRegularFileAreRefusedAtOnce)
{
    // A FIFO or a device in the hive's place is neither waited on nor read without end.
    kortest::ScopedFileSizeLimit limit(1 << 20);
    struct Case {
        const char* what;
        const char* kind; // "fifo", or what a link points to
    } cases[] = {
        {"FIFO", "fifo"},
        {"link to /dev/zero", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first clears the path so PlaceSpecialFile can put a FIFO or a symlink there.
        std::filesystem::remove(folders.UserHive());
        const std::unique_ptr<kortest::FifoWatchdog> watchdog = kortest::PlaceSpecialFile(folders.UserHive(), c.kind);
        CSettingsStore store(FALSE, FALSE);
        EXPECT_FALSE(store.Open(L"Software"));
        // Only the FIFO case returns a watchdog, so the device link skips the deletion check
        // below.
        if (watchdog) {
            // A deletion neither waits nor makes a lock file beside what stands there. (Not
            // tried with the device: a lock beside it would land in /dev.)
            EXPECT_FALSE(store.DeleteKey(L"Software\\Maker"));
            EXPECT_FALSE(watchdog->Unblocked()) << "the registry waited on the FIFO";
            // The hive folder still holds only the FIFO's name, so no lock file was made beside
            // it.
            EXPECT_EQ(kortest::FolderEntries(folders.Root() + "/home/winreg"),
                      std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
        }
        std::error_code ec;
        // After the attempts, nothing has replaced the special file with a regular one.
        EXPECT_FALSE(std::filesystem::is_regular_file(folders.UserHive(), ec));
    }
}

TEST_F(SettingsStoreTest, DeleteKeyRemovesTheTreeAndNothingElse)
{
    // The edit is tried in both encodings, because the rewritten file must keep the encoding it
    // was read in.
    for (HiveEncoding encoding : {HiveEncoding::Utf8, HiveEncoding::Utf16LeBom}) {
        SCOPED_TRACE(kortest::EncodingName(encoding));
        WriteBytes(folders.UserHive(), EncodeHive(kUserHive, encoding));
        // A mode other than the usual default, so the check below shows the rewrite kept the
        // file's permission bits.
        ASSERT_EQ(::chmod(folders.UserHive().c_str(), 0640), 0);

        CSettingsStore store(FALSE, FALSE);
        // The path's case differs from the hive at every level, so DeleteKey matches keys
        // regardless of case.
        EXPECT_TRUE(store.DeleteKey(L"SOFTWARE\\maker\\app\\14.0"));

        const std::string after = ReadBytes(folders.UserHive());
        std::optional<kor::RegHive> hive = kor::RegHive::Parse(after, L"HKEY_CURRENT_USER");
        ASSERT_TRUE(hive.has_value());
        EXPECT_EQ(hive->Encoding(), encoding);
        // Deleting 14.0 removes its whole subtree, Window included, while the sibling Tamber keeps
        // its one value. The parents App and Maker stay as well, and Maker keeps its "Top".
        EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\14.0"), nullptr);
        EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\14.0\\Window"), nullptr);
        ASSERT_NE(hive->FindKey(L"Software\\Maker\\App\\Tamber"), nullptr);
        EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\Tamber")->values.size(), 1u);
        EXPECT_NE(hive->FindKey(L"Software\\Maker\\App"), nullptr);
        EXPECT_EQ(hive->FindKey(L"Software\\Maker")->values.size(), 1u);

        struct stat st {};
        ASSERT_EQ(::stat(folders.UserHive().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The new file replaced the old one; no temporary file stays behind.
        EXPECT_EQ(kortest::HiveFolders::FilesBeside(folders.UserHive()),
                  std::vector<std::string>{"HKEY_CURRENT_USER.reg"});

        // Gone now: a second deletion reports it and leaves the file alone.
        EXPECT_FALSE(store.DeleteKey(L"Software\\Maker\\App\\14.0"));
        EXPECT_EQ(ReadBytes(folders.UserHive()), after);
    }
}

// Each refusal must return FALSE and leave the file's bytes unchanged, with no temporary or lock
// file beside it.
TEST_F(SettingsStoreTest, DeleteKeyRefusalsLeaveTheHiveByteForByte)
{
    const std::wstring head = L"Windows Registry Editor Version 5.00\n\n";
    struct Case {
        const char* what;
        std::string bytes;
        BOOL readOnly;
        const wchar_t* path;
    } cases[] = {
        {"read-only store", EncodeHive(kUserHive, HiveEncoding::Utf16LeBom), TRUE, L"Software\\Maker\\App\\14.0"},
        {"absent key", EncodeHive(kUserHive, HiveEncoding::Utf16LeBom), FALSE, L"Software\\Maker\\App\\15.0"},
        {"empty path", EncodeHive(kUserHive, HiveEncoding::Utf8), FALSE, L""},
        {"null path", EncodeHive(kUserHive, HiveEncoding::Utf8), FALSE, nullptr},
        {"malformed path", EncodeHive(kUserHive, HiveEncoding::Utf8), FALSE, L"Software\\Maker\\"},
        {"corrupt: unterminated string",
         EncodeHive(head + L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\"a\"=\"b\n\n[HKEY_CURRENT_USER\\X]\n",
                    HiveEncoding::Utf16LeBom),
         FALSE, L"Software\\Maker\\App\\14.0"},
        {"corrupt: bad hex in another key",
         EncodeHive(head + L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\n[HKEY_CURRENT_USER\\X]\n\"h\"=hex:0x\n",
                    HiveEncoding::Utf8),
         FALSE, L"Software\\Maker\\App\\14.0"},
        {"corrupt: truncated UTF-16", EncodeHive(kUserHive, HiveEncoding::Utf16LeBom).substr(0, 301), FALSE,
         L"Software\\Maker\\App\\14.0"},
        {"corrupt: no header", EncodeHive(L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n", HiveEncoding::Utf8), FALSE,
         L"Software\\Maker\\App\\14.0"},
        {"corrupt: binary garbage", std::string("\x00\x01\x02\xff\xfe\x80", 6), FALSE, L"Software"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folders.UserHive(), c.bytes);
        CSettingsStore store(FALSE, c.readOnly);
        EXPECT_FALSE(store.DeleteKey(c.path));
        EXPECT_EQ(ReadBytes(folders.UserHive()), c.bytes);
        EXPECT_EQ(kortest::HiveFolders::FilesBeside(folders.UserHive()),
                  std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
    }
}

// DeleteKey's second argument, TRUE here, sends the deletion to the machine hive, though the store
// was built with FALSE.
TEST_F(SettingsStoreTest, DeleteKeyRootFollowsItsOwnArgument)
{
    const std::string user = EncodeHive(kUserHive, HiveEncoding::Utf8);
    const std::string machine = EncodeHive(L"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Maker\\App\\14.0]\n"
                                           L"\"InstallDir64\"=\"/opt\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n",
                                           HiveEncoding::Utf8);
    WriteBytes(folders.UserHive(), user);
    WriteBytes(folders.MachineHive(), machine);
    CSettingsStore store(FALSE, FALSE);
    EXPECT_TRUE(store.DeleteKey(L"Software\\Maker\\App\\14.0", TRUE));
    // The user hive, where the same key also exists, is left byte for byte.
    EXPECT_EQ(ReadBytes(folders.UserHive()), user);
    std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\14.0"), nullptr);
    EXPECT_NE(hive->FindKey(L"Software\\Other"), nullptr);
    // App had no section of its own in the machine hive, yet it still exists after its only child
    // is removed.
    EXPECT_NE(hive->FindKey(L"Software\\Maker\\App"), nullptr);
}

// Deleting from a hive that does not exist fails without creating the file or anything else in its
// folder.
TEST_F(SettingsStoreTest, DeletingFromAMissingHiveCreatesNothing)
{
    CSettingsStore store(FALSE, FALSE);
    EXPECT_FALSE(store.DeleteKey(L"Software\\Maker"));
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folders.UserHive()).parent_path()));
}

// A hive reached through a symlink is edited in the link's target, and the link itself stays a
// link.
TEST_F(SettingsStoreTest, DeleteKeyKeepsALinkedHiveALink)
{
    const std::string target = folders.Root() + "/elsewhere.reg";
    WriteBytes(target, EncodeHive(kUserHive, HiveEncoding::Utf8));
    ASSERT_EQ(::symlink(target.c_str(), folders.UserHive().c_str()), 0);
    CSettingsStore store(FALSE, FALSE);
    EXPECT_TRUE(store.DeleteKey(L"Software\\Maker\\App\\Tamber"));
    EXPECT_TRUE(std::filesystem::is_symlink(folders.UserHive()));
    std::optional<kor::RegHive> hive = kor::RegHive::Parse(ReadBytes(target), L"HKEY_CURRENT_USER");
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\Tamber"), nullptr);
    // Only Tamber is gone from the target, and the rest of the tree is still there.
    EXPECT_NE(hive->FindKey(L"Software\\Maker\\App\\14.0\\Window"), nullptr);
}

// A session with a memory limit: a hive too large for the memory there is fails the deletion
// with the system's reason, at whatever step memory runs out, and leaves the hive as it was
// and no new file beside it; the lock is let go, so the same deletion succeeds once memory is
// there. The room is raised step by step from none at all until the deletion succeeds.
TEST_F(SettingsStoreTest, DeletionThatRunsOutOfMemoryFailsAndLeavesTheHiveAsItWas)
{
    // The test is skipped where the address space cannot be limited.
    if (!kortest::kAddressSpaceCanBeLimited)
        GTEST_SKIP() << kortest::kNoAddressSpaceLimit;
    // A value of kMiB characters makes the hive about 1 MiB in UTF-8, large enough for a small
    // room to run out.
    const std::wstring big(kortest::kMiB, L'x');
    const std::string bytes = EncodeHive(kUserHive + L"\n[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0\\Big]\n\"Long\"=\"" + big +
                                             L"\"\n\n[HKEY_CURRENT_USER\\Software\\Maker\\Other]\n\"Kept\"=\"k\"\n",
                                         HiveEncoding::Utf8);
    const wchar_t* const key = L"Software\\Maker\\App\\14.0";
    struct Outcome {
        bool limited;           // the limit was set
        BOOL opened;            // Open of the big key, under the limit
        BOOL deleted;           // the deletion, under the limit
        DWORD error;            // its last error
        bool hiveAsItWas;       // after it
        bool nothingBeside;     // no new file beside the hive after it
        BOOL deletedLater;      // the same deletion once the limit is lifted
        BOOL readLater;         // Open and Read of a value that stays, then
    };
    int failures = 0;
    bool succeeded = false;
    // The room grows by half the hive's size each round: with a hive of about 1 MiB it goes 0,
    // about 0.5 MiB, about 1 MiB, and so on, up to 64 times the hive. The loop stops at the first
    // round in which the deletion succeeds.
    for (std::size_t room = 0; room <= 64 * bytes.size() && !succeeded; room += bytes.size() / 2) {
        SCOPED_TRACE(testing::Message() << "room " << room / kortest::kMiB << " MiB");
        // The hive is rewritten each round, because a successful deletion changes it.
        WriteBytes(folders.UserHive(), bytes);
        // Each round runs in a child. A child that runs out of memory outright yields no value,
        // and the assertion below reports it instead of the whole run ending.
        const std::optional<Outcome> outcome = kortest::ValueFromChild([&] {
            Outcome out{};
            CSettingsStore store(FALSE, FALSE);
            {
                // Both the Open and the deletion run under the limit. Leaving the block lifts it
                // before the checks that follow.
                kortest::ScopedMemoryRoom limit(room);
                out.limited = limit.Set();
                out.opened = store.Open(L"Software\\Maker\\App\\14.0\\Big");
                // Close comes before DeleteKey, so the deletion is tested on its own and not
                // through the open key.
                store.Close();
                out.deleted = store.DeleteKey(key);
                // The error is read straight after DeleteKey, before any other call in this block.
                out.error = GetLastError();
            }
            out.hiveAsItWas = ReadBytes(folders.UserHive()) == bytes;
            out.nothingBeside = kortest::HiveFolders::FilesBeside(folders.UserHive()) == std::vector<std::string>{"HKEY_CURRENT_USER.reg"};
            // With the limit lifted, the same deletion must succeed after a failure, so a failed
            // attempt left no lock held. After a success it must report the key as gone.
            out.deletedLater = store.DeleteKey(key);
            CString value;
            // Other stays readable in both outcomes, which shows the hive is still whole.
            out.readLater = store.Open(L"Software\\Maker\\Other") && store.Read(L"Kept", value) && value == L"k";
            return out;
        });
        ASSERT_TRUE(outcome.has_value()) << "the child ended without an answer: memory running out ended it";
        ASSERT_TRUE(outcome->limited);
        // Once one room is enough, the Open of the big key must also have succeeded and the hive
        // must have changed.
        if (outcome->deleted) {
            succeeded = true;
            EXPECT_TRUE(outcome->opened);
            EXPECT_FALSE(outcome->hiveAsItWas);
            EXPECT_FALSE(outcome->deletedLater); // gone already
        } else {
            // A failure must give ERROR_NOT_ENOUGH_MEMORY and leave the hive untouched with
            // nothing beside it.
            ++failures;
            EXPECT_EQ(outcome->error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            EXPECT_TRUE(outcome->hiveAsItWas);
            EXPECT_TRUE(outcome->nothingBeside);
            EXPECT_TRUE(outcome->deletedLater);
        }
        EXPECT_TRUE(outcome->readLater);
    }
    // Both outcomes must occur, or the range of rooms tried never reached the step where memory
    // runs out.
    EXPECT_GT(failures, 0) << "no room was too small for the deletion";
    EXPECT_TRUE(succeeded) << "no room was large enough for the deletion";
}
