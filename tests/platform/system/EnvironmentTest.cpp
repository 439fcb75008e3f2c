/*
 * Checks ExpandEnvironmentStringsW against variables set through kortest::ScopedEnv. Defined names
 * are replaced, undefined references stay as written, and a lone or doubled percent sign is kept.
 * Each case is also expanded into a buffer one character short and with no buffer at all; both
 * must report the size the full result needs.
 */
#include "platform/system/Environment.h"

#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EnvironmentTest, ExpandsDefinedVariablesOnly)
{
    kortest::ScopedEnv alpha("KOR_TEST_ALPHA", std::string("alpha"));
    kortest::ScopedEnv empty("KOR_TEST_EMPTY", std::string(""));
    kortest::ScopedEnv wide("KOR_TEST_WIDE", std::string("\xc3\xa9\xf0\x9d\x84\x9e"));
    // Passing std::nullopt gives the variable whose reference must stay as written.
    kortest::ScopedEnv undefined("KOR_TEST_UNDEFINED", std::nullopt);
    // A folder named by bytes that are not UTF-8 keeps them, as every file name does.
    kortest::ScopedEnv bytes("KOR_TEST_BYTES", std::string("/data\xff\xe9"));
    struct Case {
        const wchar_t* source;
        std::wstring expected;
    } cases[] = {
        {L"%KOR_TEST_ALPHA%\\VirtualStore", L"alpha\\VirtualStore"},
        {L"a%KOR_TEST_ALPHA%b%KOR_TEST_ALPHA%c", L"aalphabalphac"},
        {L"%KOR_TEST_ALPHA%%KOR_TEST_ALPHA%", L"alphaalpha"},
        {L"x%KOR_TEST_UNDEFINED%y", L"x%KOR_TEST_UNDEFINED%y"},
        {L"%KOR_TEST_EMPTY%z", L"z"},
        {L"%KOR_TEST_WIDE%", L"\u00e9\U0001D11E"},
        {L"%KOR_TEST_BYTES%/a", std::wstring(L"/data") + wchar_t(0xDCFF) + wchar_t(0xDCE9) + L"/a"},
        {L"100%", L"100%"},
        {L"%%", L"%%"},
        {L"no references", L"no references"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.source));
        // The count includes the terminator. For example, "alpha\\VirtualStore" is 18 characters,
        // so needed is 19, and the buffer has 20 slots with a '#' guard at index 19.
        const DWORD needed = static_cast<DWORD>(c.expected.size() + 1);
        std::vector<wchar_t> buffer(needed + 1, L'#');
        EXPECT_EQ(ExpandEnvironmentStringsW(c.source, buffer.data(), needed), needed);
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
        EXPECT_EQ(buffer[needed], L'#') << "wrote past the buffer";

        // One character short: the size needed comes back and nothing half-expanded is left.
        std::vector<wchar_t> small(needed, L'#');
        // For the empty source, needed is 1 and the size passed is 0, so there is no slot to
        // inspect. That is why the check on small[0] is skipped then.
        EXPECT_EQ(ExpandEnvironmentStringsW(c.source, small.data(), needed - 1), needed);
        if (needed > 1) {
            EXPECT_EQ(small[0], L'\0');
        }
        // A null buffer of size zero only asks for the size.
        EXPECT_EQ(ExpandEnvironmentStringsW(c.source, nullptr, 0), needed);
    }
    wchar_t buffer[4];
    // A null source yields 0 rather than a size.
    EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, buffer, 4), 0u);
}

} // namespace
