#include "platform/system/Process.h"
#include "platform/system/Token.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace
