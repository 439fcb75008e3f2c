// Rewrites of a hive that are cut short by a kill, and rewrites by two processes at once.
#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kor::HiveEncoding;
using kortest::EncodeHive;
using kortest::ForkReporting;
using kortest::KillAndReap;
using kortest::ReadByte;
using kortest::ReadBytes;
using kortest::WriteBytes;

namespace {

std::wstring KeyName(const wchar_t* group, int i)
{
    wchar_t buf[64];
    std::swprintf(buf, 64, L"Software\\Big\\%ls%04d", group, i);
    return buf;
}

// Sections for the keys, each with a string, a number and a binary value spread over lines.
std::wstring Sections(const wchar_t* group, int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        text += L"[HKEY_CURRENT_USER\\" + KeyName(group, i) + L"]\n";
        text += L"\"Name\"=\"" + std::wstring(group) + std::to_wstring(i) + L" \\\\ \u00e9\"\n";
        text += L"\"Count\"=dword:" + std::to_wstring(10000000 + i) + L"\n\"Blob\"=hex:";
        for (int b = 0; b < 120; ++b) {
            wchar_t hex[4];
            std::swprintf(hex, 4, L"%02x", (i + b) & 0xFF);
            text += hex;
            if (b != 119)
                text += (b % 25 == 24) ? L",\\\n  " : L",";
        }
        text += L"\n[HKEY_CURRENT_USER\\" + KeyName(group, i) + L"\\Sub]\n@=\"below\"\n\n";
    }
    return text;
}

const std::wstring kHeader = L"Windows Registry Editor Version 5.00\n\n";

int g_reportFd = -1;

void ReportAndStop()
{
    char c = 'W';
    (void)::write(g_reportFd, &c, 1);
    while (true)
        ::pause();
}

class HiveCrashTest : public testing::Test {
protected:
    kortest::HiveFolders folders;
};

} // namespace

TEST_F(HiveCrashTest, KillBetweenWriteAndRenameLeavesTheOldHive)
{
    const std::string original = EncodeHive(kHeader + Sections(L"K", 50), HiveEncoding::Utf16LeBom);
    WriteBytes(folders.UserHive(), original);
    int report = -1;
    pid_t pid = ForkReporting(report, [](int fd) {
        g_reportFd = fd;
        kor::g_hiveBeforeReplace = ReportAndStop; // stops the child before the rename
        CSettingsStore store(FALSE, FALSE);
        store.DeleteKey(KeyName(L"K", 7).c_str());
    });
    ASSERT_GE(pid, 0);
    char c = 0;
    ASSERT_TRUE(ReadByte(report, c));
    ::close(report);
    // The new text is on disk beside the hive, not yet in its place.
    EXPECT_EQ(kortest::HiveFolders::FilesBeside(folders.UserHive()).size(), 2u);
    KillAndReap(pid);

    EXPECT_EQ(ReadBytes(folders.UserHive()), original);
    // The next deletion goes through and clears what the killed one left.
    CSettingsStore store(FALSE, FALSE);
    EXPECT_TRUE(store.DeleteKey(KeyName(L"K", 7).c_str()));
    EXPECT_EQ(kortest::HiveFolders::FilesBeside(folders.UserHive()),
              std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
    std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(hive->FindKey(KeyName(L"K", 7)), nullptr);
    EXPECT_NE(hive->FindKey(KeyName(L"K", 8)), nullptr);
}

// A child deletes the keys one after another and reports each deletion; it is killed at a
// different point of a later deletion each round. The hive must then be byte for byte the
// hive before or after that deletion.
TEST_F(HiveCrashTest, KillAtVariedMomentsLeavesTheOldOrTheNewHive)
{
    static constexpr int kKeys = 200;
    const std::string original = EncodeHive(kHeader + Sections(L"K", kKeys), HiveEncoding::Utf16LeBom);
    const double fractions[] = {0.05, 0.3, 0.5, 0.7, 0.85, 0.95, 1.0, 0.15};
    using Clock = std::chrono::steady_clock;

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        WriteBytes(folders.UserHive(), original);
        int report = -1;
        pid_t pid = ForkReporting(report, [](int fd) {
            char c = 'S';
            (void)::write(fd, &c, 1);
            for (int i = 0; i < kKeys; ++i) {
                CSettingsStore store(FALSE, FALSE);
                c = store.DeleteKey(KeyName(L"K", i).c_str()) ? 'D' : 'F';
                (void)::write(fd, &c, 1);
            }
        });
        ASSERT_GE(pid, 0);
        char c = 0;
        ASSERT_TRUE(ReadByte(report, c));
        const auto start = Clock::now();
        // Let it finish `round` deletions, then kill it part way through the next one.
        const int done = round + 1;
        for (int i = 0; i < done; ++i) {
            ASSERT_TRUE(ReadByte(report, c));
            ASSERT_EQ(c, 'D');
        }
        const auto perDeletion = (Clock::now() - start) / done;
        std::this_thread::sleep_for(perDeletion * fractions[round]);
        KillAndReap(pid);
        int reported = done;
        while (ReadByte(report, c)) {
            EXPECT_EQ(c, 'D');
            ++reported;
        }
        ::close(report);

        const std::string bytes = ReadBytes(folders.UserHive());
        std::optional<kor::RegHive> hive = kor::RegHive::Parse(bytes, L"HKEY_CURRENT_USER");
        ASSERT_TRUE(hive.has_value()) << "the hive no longer parses";
        int gone = 0;
        while (gone < kKeys && hive->FindKey(KeyName(L"K", gone)) == nullptr)
            ++gone;
        // Reported deletions are on disk; at most the one in flight went further.
        EXPECT_GE(gone, reported);
        EXPECT_LE(gone, reported + 1);
        EXPECT_LT(gone, kKeys) << "the child finished before it was killed";

        std::optional<kor::RegHive> expected = kor::RegHive::Parse(original, L"HKEY_CURRENT_USER");
        ASSERT_TRUE(expected.has_value());
        for (int i = 0; i < gone; ++i)
            ASSERT_TRUE(expected->DeleteTree(KeyName(L"K", i)));
        EXPECT_TRUE(bytes == expected->Serialize()) << "the hive is neither the old nor the new one";
    }
}

TEST_F(HiveCrashTest, TwoProcessesDeletingAtOnceLoseNothing)
{
    const int kEach = 30;
    std::wstring text = kHeader;
    // The two groups' sections alternate, so every rewrite touches lines near the other's.
    for (int i = 0; i < kEach; ++i) {
        text += Sections(L"A", i + 1).substr(Sections(L"A", i).size());
        text += Sections(L"B", i + 1).substr(Sections(L"B", i).size());
    }
    text += Sections(L"Keep", 5);
    const std::string original = EncodeHive(text, HiveEncoding::Utf8);
    WriteBytes(folders.UserHive(), original);
    std::optional<kor::RegHive> before = kor::RegHive::Parse(original, L"HKEY_CURRENT_USER");
    ASSERT_TRUE(before.has_value());

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    const wchar_t* groups[2] = {L"A", L"B"};
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            ::close(gate[1]);
            char c;
            (void)ReadByte(gate[0], c); // both start when the gate closes
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                CSettingsStore store(FALSE, FALSE);
                if (!store.DeleteKey(KeyName(groups[k], i).c_str()))
                    ++failures;
            }
            ::_exit(failures);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "deletions that failed";
    }

    std::optional<kor::RegHive> after = kor::LoadHive(HKEY_CURRENT_USER);
    ASSERT_TRUE(after.has_value());
    for (const wchar_t* group : groups) {
        for (int i = 0; i < kEach; ++i) {
            SCOPED_TRACE(kor::ToUtf8(KeyName(group, i)));
            EXPECT_EQ(after->FindKey(KeyName(group, i)), nullptr);
        }
    }
    for (int i = 0; i < 5; ++i) {
        const kor::RegKeyState* kept = after->FindKey(KeyName(L"Keep", i));
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->SameContent(*before->FindKey(KeyName(L"Keep", i))));
    }
    // Software, Software\Big and the five kept keys with their subkeys.
    EXPECT_EQ(after->KeyCount(), 12u);
}
