#include "app/env/CoreCheck.h"

#include "platform/system/Process.h"

#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

// Ids that no process has, to fill a process list around a real one.
std::vector<DWORD> FakeIds(std::size_t count)
{
    std::vector<DWORD> ids(count);
    for (std::size_t i = 0; i < count; ++i)
        ids[i] = 0x7FFF0000u + static_cast<DWORD>(i);
    return ids;
}

class CoreCheckTest : public testing::Test {
protected:
    void TearDown() override { kor::SetProcessEnumeratorForTesting(nullptr); }

    // The check sees exactly these ids; every listing is counted.
    void ListOnly(std::vector<DWORD> ids)
    {
        kor::SetProcessEnumeratorForTesting([this, ids](std::vector<DWORD>& out) {
            ++m_listings;
            out = ids;
            return true;
        });
    }

    kortest::TempFolder m_folder;
    int m_listings = 0;
};

TEST_F(CoreCheckTest, RunningCoreProgramIsFoundInTheRealProcessList)
{
    for (const char* name : {"dizovez.exe", "xdizovez.exe.bak"}) {
        SCOPED_TRACE(name);
        kortest::SleepingChild child(m_folder, name);
        ASSERT_TRUE(child.Started());
        EXPECT_FALSE(IsCoreNotRunning());
    }
}

TEST_F(CoreCheckTest, NameMustContainTheCoreProgramInTheSameCase)
{
    struct Case {
        const char* name;
        bool isCore;
    } cases[] = {
        {"dizovez.exe", true},      {"xdizovez.exe.bak", true}, {"old-dizovez.exe", true},
        {"Dizovez.exe", false},     {"dizovez.EXE", false},     {"DIZOVEZ.EXE", false},
        {"dizovez.ex", false},      {"dizovez_exe", false},     {"sleep", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kortest::SleepingChild child(m_folder, c.name);
        ASSERT_TRUE(child.Started());
        ListOnly({static_cast<DWORD>(getpid()), 0x7FFF0000u, static_cast<DWORD>(child.Pid())});
        EXPECT_EQ(IsCoreNotRunning(), c.isCore ? FALSE : TRUE);
    }
}

TEST_F(CoreCheckTest, EveryListedProcessIsExaminedHoweverManyRun)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    struct Case {
        std::size_t processes;
        std::size_t coreAt;
        int listings; // the array doubles from 1024 until one listing comes back short
    } cases[] = {
        {1023, 1022, 1}, {1024, 1023, 2}, {2048, 2047, 3}, {2049, 2048, 3}, {4096, 4095, 4}, {5000, 4500, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processes << " processes, core at " << c.coreAt);
        std::vector<DWORD> ids = FakeIds(c.processes);
        ids[c.coreAt] = static_cast<DWORD>(child.Pid());
        m_listings = 0;
        ListOnly(ids);
        EXPECT_FALSE(IsCoreNotRunning());
        EXPECT_EQ(m_listings, c.listings);

        ids[c.coreAt] = static_cast<DWORD>(getpid());
        ListOnly(ids);
        EXPECT_TRUE(IsCoreNotRunning());
    }
}

TEST_F(CoreCheckTest, FailingListingsEndTheCheckAfterTwoAttempts)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    const DWORD core = static_cast<DWORD>(child.Pid());
    std::vector<DWORD> full = FakeIds(1500);
    full[10] = core;
    std::vector<DWORD> longer = FakeIds(3000);
    longer[2000] = core;
    std::vector<DWORD> shortList = {core};
    struct Case {
        const char* what;
        std::vector<std::vector<DWORD>> listings; // an empty one fails
        BOOL expected;
        int calls;
    } cases[] = {
        {"always failing", {{}, {}, {}, {}}, TRUE, 2},
        {"failing once", {{}, shortList}, FALSE, 2},
        {"full, then failing: the full listing is examined", {full, {}, {}}, FALSE, 3},
        {"failing, full at 2048, failing", {{}, longer, {}}, FALSE, 3},
        {"full, then failing, with the core beyond the listed part", {longer, {}, {}}, TRUE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        kor::SetProcessEnumeratorForTesting([&](std::vector<DWORD>& out) {
            const std::vector<DWORD>& next = c.listings[std::min<std::size_t>(calls++, c.listings.size() - 1)];
            out = next;
            return !next.empty();
        });
        EXPECT_EQ(IsCoreNotRunning(), c.expected);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(CoreCheckTest, EndedCoreProgramIsNoLongerSeen)
{
    kortest::SleepingChild child(m_folder, "dizovez.exe");
    ASSERT_TRUE(child.Started());
    const DWORD pid = static_cast<DWORD>(child.Pid());
    ListOnly({pid});
    EXPECT_FALSE(IsCoreNotRunning());
    child.Stop();
    EXPECT_TRUE(IsCoreNotRunning());
}

} // namespace
