// A key deletion at whose every allocation memory runs out, one at a time and from there on:
// it never ends the program, and either deletes the key or fails with the system's reason,
// leaving the hive as it was, no new file beside it and no descriptor open.
#define KORTEST_DEFINE_FAILING_NEW
#include "support/FailingAllocations.h"

#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DeleteKeyAllocation, DeletionThatAnyAllocationFailsForEndsCleanly)
{
    kortest::HiveFolders folders;
    const std::string bytes = kortest::EncodeHive(
        L"Windows Registry Editor Version 5.00\n\n"
        L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0]\n\"Name\"=\"a value long enough for memory of its own\"\n\n"
        L"[HKEY_CURRENT_USER\\Software\\Maker\\App\\14.0\\Window]\n\"Pos\"=hex:01,02\n\n"
        L"[HKEY_CURRENT_USER\\Software\\Maker\\Other]\n\"Kept\"=dword:00000001\n",
        kor::HiveEncoding::Utf16LeBom);
    struct Outcome {
        BOOL deleted;
        DWORD error;
        bool hiveAsItWas;
        bool nothingBeside;
    };
    kortest::SweepAllocationFailures(
        [&](kortest::AllocationFailurePlan& plan) {
            Outcome out{};
            kortest::WriteBytes(folders.UserHive(), bytes);
            CSettingsStore store(FALSE, FALSE);
            plan.Arm();
            out.deleted = store.DeleteKey(L"Software\\Maker\\App\\14.0");
            out.error = GetLastError();
            plan.Disarm();
            out.hiveAsItWas = kortest::ReadBytes(folders.UserHive()) == bytes;
            out.nothingBeside =
                kortest::HiveFolders::FilesBeside(folders.UserHive()) == std::vector<std::string>{"HKEY_CURRENT_USER.reg"};
            return out;
        },
        [](const Outcome& out, bool failed) {
            if (!failed || out.deleted) {
                EXPECT_TRUE(out.deleted);
                EXPECT_FALSE(out.hiveAsItWas);
            } else {
                EXPECT_EQ(out.error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
                EXPECT_TRUE(out.hiveAsItWas);
            }
            EXPECT_TRUE(out.nothingBeside);
        });
}

} // namespace
