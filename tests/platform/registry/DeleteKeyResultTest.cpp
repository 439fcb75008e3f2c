// What CSettingsStore::DeleteKey tells its caller through the last error: a key that is not
// there apart from a deletion that failed, and why it failed.
#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include "support/OrdinaryUser.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kortest::HiveFolders;
using kortest::ReadBytes;
using kortest::WriteBytes;

const wchar_t* const kKey = L"SOFTWARE\\Maker\\App\\14.0";

std::string HiveWithKey(std::size_t padding = 0)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\14.0]\r\n\"Left\"=\"10\"\r\n\r\n"
           "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Other]\r\n\"Pad\"=\"" +
           std::string(padding, 'p') + "\"\r\n\r\n";
}

const char* const kOtherKeyOnly = "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\13.0]\r\n\r\n";

class DeleteKeyResultTest : public testing::Test {
protected:
    // Deletes kKey (or path) from HKEY_CURRENT_USER with a store that may write, after
    // setting a last error that the call must replace.
    static std::pair<BOOL, DWORD> Delete(LPCTSTR path = kKey, BOOL readOnly = FALSE)
    {
        CSettingsStore store(FALSE, readOnly);
        SetLastError(0xDEAD);
        const BOOL deleted = store.DeleteKey(path);
        return {deleted, GetLastError()};
    }

    kortest::HiveFolders folders;
};

TEST_F(DeleteKeyResultTest, NotThereIsToldApartFromRefusalsAndFailures)
{
    struct Case {
        const char* name;
        const char* hive;  // null: no hive file at all
        LPCTSTR path;
        BOOL readOnly;
        BOOL deleted;
        DWORD error;
    } cases[] = {
        {"deleted", "key", kKey, FALSE, TRUE, ERROR_SUCCESS},
        {"key not there", "other", kKey, FALSE, FALSE, ERROR_FILE_NOT_FOUND},
        {"no hive file", nullptr, kKey, FALSE, FALSE, ERROR_FILE_NOT_FOUND},
        {"read-only store", "key", kKey, TRUE, FALSE, ERROR_ACCESS_DENIED},
        {"empty path", "key", L"", FALSE, FALSE, ERROR_INVALID_PARAMETER},
        {"no path", "key", nullptr, FALSE, FALSE, ERROR_INVALID_PARAMETER},
        {"damaged hive", "garbage", kKey, FALSE, FALSE, ERROR_BADDB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folders.UserHive());
        if (c.hive != nullptr) {
            const std::string hive(c.hive);
            WriteBytes(folders.UserHive(), hive == "key"     ? HiveWithKey()
                                           : hive == "other" ? kOtherKeyOnly
                                                             : "this is no registry file\n[[[\n");
        }
        const std::string before = c.hive ? ReadBytes(folders.UserHive()) : std::string();
        const auto [deleted, error] = Delete(c.path, c.readOnly);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(error, c.error);
        if (!c.deleted && c.hive != nullptr) {
            EXPECT_EQ(ReadBytes(folders.UserHive()), before);
        }
    }
}

TEST_F(DeleteKeyResultTest, FullOrReadOnlyDiskIsAFailureWithItsReason)
{
    // The hive's folder is a small disk of its own.
    const std::string hiveFolder = folders.Root() + "/home/winreg";
    kortest::SmallDisk disk(hiveFolder, 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it needs root): the full and read-only disk cases are skipped";

    // Full: the hive's new copy cannot be written.
    WriteBytes(folders.UserHive(), HiveWithKey(16 * 1024));
    const std::string before = ReadBytes(folders.UserHive());
    ASSERT_TRUE(disk.Fill());
    auto [deleted, error] = Delete();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_HANDLE_DISK_FULL));
    EXPECT_EQ(ReadBytes(folders.UserHive()), before);

    // Read-only: nothing can be written beside the hive.
    std::filesystem::remove(hiveFolder + "/filler");
    ASSERT_TRUE(disk.MakeReadOnly());
    std::tie(deleted, error) = Delete();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_PROTECT));
    EXPECT_EQ(ReadBytes(folders.UserHive()), before);
}

TEST_F(DeleteKeyResultTest, WriteProtectedHiveFolderIsAFailure)
{
    WriteBytes(folders.UserHive(), HiveWithKey());
    const std::string hiveFolder = folders.UserHiveFolder();
    // The lock file is there already, as after any earlier deletion.
    WriteBytes(folders.UserHive() + ".lock", "");
    folders.LetEveryoneThrough();
    for (const std::string& path : {hiveFolder, folders.UserHive(), folders.UserHive() + ".lock"})
        ASSERT_TRUE(kortest::GiveToOrdinaryUser(path.c_str())) << path;
    std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string before = HiveFolders::FolderState(hiveFolder);
    const std::optional<DWORD> error = kortest::AsOrdinaryUser([] { return kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey); });
    ASSERT_TRUE(error.has_value()) << "the ordinary user's deletion gave no answer";
    EXPECT_EQ(*error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(HiveFolders::FolderState(hiveFolder), before);
    std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_all);
}

// Where nothing may be written (a hive folder of mode 0555, a folder of the superuser's, a
// read-only disk), a key that is not in the hive is done all the same: nothing is locked,
// made or changed to find that out. A key that is there cannot be deleted, which is a failure.
TEST_F(DeleteKeyResultTest, AKeyThatIsNotThereIsDoneWhereNothingMayBeWritten)
{
    enum class Place { ReadOnlyFolder, SuperusersFolder, ReadOnlyDisk };
    struct Case {
        const char* name;
        Place place;
        bool keyThere;
        DWORD error;
    } cases[] = {
        {"folder of mode 0555, key not there", Place::ReadOnlyFolder, false, ERROR_FILE_NOT_FOUND},
        {"folder of mode 0555, key there", Place::ReadOnlyFolder, true, ERROR_ACCESS_DENIED},
        {"the superuser's folder, key not there", Place::SuperusersFolder, false, ERROR_FILE_NOT_FOUND},
        {"the superuser's folder, key there", Place::SuperusersFolder, true, ERROR_ACCESS_DENIED},
        {"read-only disk, key not there", Place::ReadOnlyDisk, false, ERROR_FILE_NOT_FOUND},
        {"read-only disk, key there", Place::ReadOnlyDisk, true, ERROR_WRITE_PROTECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kortest::HiveFolders here;
        const std::string hiveFolder = here.UserHiveFolder();
        std::unique_ptr<kortest::SmallDisk> disk;
        if (c.place == Place::ReadOnlyDisk) {
            disk = std::make_unique<kortest::SmallDisk>(hiveFolder, 64 * 1024);
            if (!disk->Mounted()) {
                std::cout << "case skipped, " << c.name << ": a small tmpfs cannot be mounted here (it needs root)\n";
                continue;
            }
        }
        if (c.place == Place::SuperusersFolder && !kortest::IsSuperuser()) {
            std::cout << "case skipped, " << c.name << ": only the superuser can make a folder of its own here\n";
            continue;
        }
        WriteBytes(here.UserHive(), c.keyThere ? HiveWithKey() : kOtherKeyOnly);
        here.LetEveryoneThrough();
        if (c.place != Place::ReadOnlyDisk) {
            ASSERT_TRUE(kortest::GiveToOrdinaryUser(here.UserHive().c_str()));
        }
        if (c.place == Place::ReadOnlyFolder) {
            ASSERT_TRUE(kortest::GiveToOrdinaryUser(hiveFolder.c_str()));
            ASSERT_EQ(::chmod(hiveFolder.c_str(), 0555), 0);
        }
        if (c.place == Place::ReadOnlyDisk) {
            ASSERT_TRUE(disk->MakeReadOnly());
        }
        const std::string before = HiveFolders::FolderState(hiveFolder);

        auto deletion = [] { return kor::DeleteHiveKey(HKEY_CURRENT_USER, kKey); };
        // Folder permissions stop only an ordinary user; a read-only disk stops everyone.
        const std::optional<DWORD> error =
            c.place == Place::ReadOnlyDisk ? std::optional<DWORD>(deletion()) : kortest::AsOrdinaryUser(deletion);
        ASSERT_TRUE(error.has_value()) << "the ordinary user's deletion gave no answer";
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(HiveFolders::FolderState(hiveFolder), before);
        EXPECT_FALSE(std::filesystem::exists(here.UserHive() + ".lock"));
    }
}

} // namespace
