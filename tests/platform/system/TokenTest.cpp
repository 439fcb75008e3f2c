#include "platform/system/Process.h"
#include "platform/system/Token.h"

#include "support/OrdinaryUser.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

class TokenTest : public testing::Test {
protected:
    void TearDown() override { kor::SetTokenFactsForTesting(nullptr); }
};

TEST_F(TokenTest, ElevatedExactlyWhenTheEffectiveUserIsRoot)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token));
    TOKEN_ELEVATION elevation{99};
    DWORD length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));
    EXPECT_EQ(elevation.TokenIsElevated != 0, geteuid() == 0);

    TOKEN_LINKED_TOKEN linked{nullptr};
    EXPECT_FALSE(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_LOGON_SESSION));
    EXPECT_EQ(linked.LinkedToken, nullptr);

    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation) - 1, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, sizeof(TOKEN_ELEVATION));

    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(TokenTest, OnlyTheCurrentProcessHasAToken)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
    ASSERT_NE(process, nullptr);
    HANDLE token = reinterpret_cast<HANDLE>(1);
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
        kor::SetTokenFactsForTesting([f] { return f; });
        HANDLE token = nullptr;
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
            ASSERT_NE(linked.LinkedToken, nullptr);
            ASSERT_EQ(GetTokenInformation(linked.LinkedToken, TokenElevation, &elevation, sizeof(elevation),
                                          &length) != 0,
                      f.linkedElevationReadable);
            if (f.linkedElevationReadable) {
                EXPECT_EQ(elevation.TokenIsElevated != 0, f.linkedElevated);
            }
            EXPECT_TRUE(CloseHandle(linked.LinkedToken));
        }
        EXPECT_TRUE(CloseHandle(token));
    }
}

// The owner of a folder, or of the nearest folder above one that is not there yet: whether it
// is the user this process acts as, and the owner's name.
TEST_F(TokenTest, TellsWhoOwnsAFolderOrTheNearestOneAbove)
{
    auto nameOf = [](uid_t uid) {
        const passwd* entry = ::getpwuid(uid);
        return entry != nullptr ? kor::FromUtf8(entry->pw_name) : std::to_wstring(uid);
    };
    kortest::TempFolder folder("kor-owner");
    folder.WriteFile("file", "x");
    folder.MakeFolder("other");
    // Another user's folder: the superuser makes one; anyone else finds the superuser's.
    const bool superuser = kortest::IsSuperuser();
    const std::string other = superuser ? folder.Path("other") : std::string("/");
    const uid_t otherOwner = superuser ? 4242 : 0;
    if (superuser) {
        ASSERT_EQ(::chown(other.c_str(), otherOwner, otherOwner), 0);
    }
    struct Case {
        const char* name;
        std::string path;
        std::string looked; // the folder expected to be looked at
        bool own;
        uid_t owner;
    } cases[] = {
        {"own folder", folder.Path(), folder.Path(), true, ::geteuid()},
        {"own folder, written with a trailing separator", folder.Path() + "/", folder.Path() + "/", true, ::geteuid()},
        {"not there yet", folder.Path("a/b/c"), folder.Path(), true, ::geteuid()},
        {"below a file", folder.Path("file/x"), folder.Path("file"), true, ::geteuid()},
        {"another user's folder", other, other, false, otherOwner},
        {"not there yet, below another user's", other + "/new/", other, false, otherOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<kor::PathOwner> owner = kor::OwnerOfPathOrNearestParent(kor::FromUtf8(c.path));
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->path, kor::FromUtf8(c.looked));
        EXPECT_EQ(owner->isEffectiveUser, c.own);
        EXPECT_EQ(owner->name, nameOf(c.owner));
    }
    EXPECT_FALSE(kor::OwnerOfPathOrNearestParent(L"relative/folder").has_value());
    EXPECT_FALSE(kor::OwnerOfPathOrNearestParent(L"").has_value());
    EXPECT_EQ(kor::IsSuperuser(), ::geteuid() == 0);
}

} // namespace
