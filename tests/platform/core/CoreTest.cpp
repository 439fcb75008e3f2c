#include "platform/core/CString.h"
#include "platform/core/Collections.h"
#include "platform/core/Crt.h"
#include "platform/core/Utf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

// The cases show the rule: leading blanks are skipped, one sign is taken only directly before
// digits ("- 5" gives 0), reading stops at the first non-digit, and no digits gives 0.
TEST(Crt, WtoiParsesLikeTheRunTime)
{
    struct Case {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"1", 1}, {L"  \t-42x", -42}, {L"+7", 7}, {L"", 0}, {L"abc", 0}, {L"0010", 10}, {L"- 5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << kor::ToUtf8(c.text));
        EXPECT_EQ(_wtoi(c.text), c.expected);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
}

// The result saturates and never wraps: past INT_MAX it is INT_MAX, below INT_MIN it is INT_MIN,
// and errno is ERANGE; leading zeros never count towards the limit.
TEST(Crt, WtoiStopsAtTheLimitsOfInt)
{
    struct Case {
        const wchar_t* text;
        int expected;
        bool outOfRange; // errno says ERANGE
    } cases[] = {
        {L"2147483647", INT_MAX, false},
        {L"-2147483648", INT_MIN, false},
        {L"-2147483647", -INT_MAX, false},
        {L"2147483648", INT_MAX, true},
        {L"-2147483649", INT_MIN, true},
        {L"4294967297", INT_MAX, true},   // would wrap to 1
        {L"4294967296", INT_MAX, true},   // would wrap to 0
        {L"-4294967295", INT_MIN, true},  // would wrap to 1
        {L"-99999999999", INT_MIN, true},
        {L"  +99999999999999999999999999999999x", INT_MAX, true},
        {L"\t-000000000000002147483648", INT_MIN, false},
        {L"00000000000000000000000000000001", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << kor::ToUtf8(c.text));
        // Cleared first, because a case in range must leave errno other than ERANGE, and a
        // leftover from the previous case would fail it.
        errno = 0;
        EXPECT_EQ(_wtoi(c.text), c.expected);
        EXPECT_EQ(errno == ERANGE, c.outOfRange);
    }
}

TEST(Crt, WcsncpySTruncatesToTheBuffer)
{
    // Five places hold four characters and the terminator.
    wchar_t buf[5];
    // With _TRUNCATE, a source that is too long copies what fits (4 of 8), terminates and returns
    // STRUNCATE instead of failing.
    EXPECT_EQ(wcsncpy_s(buf, _countof(buf), L"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(wcsncpy_s(buf, _countof(buf), L"ab", _TRUNCATE), 0);
    EXPECT_STREQ(buf, L"ab");
    // A count of 6 does not fit in 5 places, so without _TRUNCATE the call fails and leaves an
    // empty string.
    EXPECT_NE(wcsncpy_s(buf, _countof(buf), L"abcdefgh", 6), 0);
    EXPECT_STREQ(buf, L"");
    // "abcde" needs six places with its terminator, one more than buf has; "abcd" below fills it
    // exactly.
    EXPECT_NE(wcscpy_s(buf, _countof(buf), L"abcde"), 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(wcscpy_s(buf, _countof(buf), L"abcd"), 0);
    EXPECT_STREQ(buf, L"abcd");
}

TEST(CStringTest, FormatTakesWideStringsAndCharacters)
{
    CString s;
    // %s and %c take wide arguments and %S a narrow string; %5.2f pads 1.5 to five places, "
    // 1.50".
    s.Format(L"%s|%c|%ld|%S|%5.2f", L"w\u00e9", L'x', 2025L, "narrow", 1.5);
    EXPECT_EQ(s, L"w\u00e9|x|2025|narrow| 1.50");
    s.Format(L"\\%ld.0", 14L);
    EXPECT_EQ(s, L"\\14.0");
    CString big;
    big.Format(L"%s", std::wstring(5000, L'a').c_str());
    EXPECT_EQ(big.GetLength(), 5000);
}

TEST(CStringTest, BufferAndPieces)
{
    CString s;
    // Room for ten characters plus the terminator, hence 11 for wcscpy_s; ReleaseBuffer then takes
    // the length from the terminator, 5.
    wchar_t* p = s.GetBuffer(10);
    wcscpy_s(p, 11, L"hello");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.Left(2), L"he");
    EXPECT_EQ(s.Mid(3), L"lo");
    EXPECT_EQ(s.Right(10), L"hello");
    EXPECT_EQ(s.Find(L"ll"), 2);
    EXPECT_EQ(s.CompareNoCase(L"HELLO"), 0);
    EXPECT_EQ(CString(L"a") + L"b" + CString(L"c"), L"abc");
}

TEST(CArrayTest, GrowsWithZeros)
{
    // SetSize keeps existing elements and fills new ones with zero: ids[1] stays 7 while ids[7]
    // reads 0.
    CArray<DWORD, DWORD> ids;
    ids.SetSize(4);
    ids[1] = 7;
    ids.SetSize(8);
    EXPECT_EQ(ids.GetSize(), 8);
    EXPECT_EQ(ids[1], 7u);
    EXPECT_EQ(ids[7], 0u);
    CStringArray names;
    names.Add(L"x");
    names.Add(CString(L"y"));
    EXPECT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], L"y");
    EXPECT_THROW(names.GetAt(2), std::out_of_range);
}

TEST(Utf, RoundTripsAndReplacesInvalidInput)
{
    // Characters of one, two, three and four UTF-8 bytes, the last outside the 16-bit range.
    std::wstring text = L"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(kor::FromUtf8(kor::ToUtf8(text)), text);
    // One U+FFFD for each bad part: the lone 0xFF, and the lead byte cut short at the end.
    EXPECT_EQ(kor::FromUtf8("\xff" "a\xc3"), L"\uFFFD" L"a\uFFFD");
    EXPECT_EQ(kor::ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
}

TEST(Utf, FileNamesKeepEveryByte)
{
    // Path conversion maps an undecodable byte b to the code point 0xDC00 + b (0xE9 becomes
    // 0xDCE9), and back.
    const auto escaped = [](unsigned byte) { return static_cast<wchar_t>(0xDC00 + byte); };
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"valid UTF-8", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80.mof", L"a\u00e9\u20ac\U0001F600.mof"},
        {"Latin-1 byte", "caf\xe9.mof", std::wstring(L"caf") + escaped(0xE9) + L".mof"},
        {"lone continuation bytes", "\x80\xbf", {escaped(0x80), escaped(0xBF)}},
        {"cut-short sequence, then ASCII", "\xe2\x82" "A", {escaped(0xE2), escaped(0x82), L'A'}},
        {"cut-short sequence, then a valid one", "\xe2\xc3\xa9", {escaped(0xE2), L'\u00e9'}},
        {"overlong slash", "\xc0\xaf", {escaped(0xC0), escaped(0xAF)}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {escaped(0xF4), escaped(0x90), escaped(0x80), escaped(0x80)}},
        // The UTF-8 form of an escape code point must not turn into the byte it stands for.
        {"encoded surrogate U+DCE9", "\xed\xb3\xa9", {escaped(0xED), escaped(0xB3), escaped(0xA9)}},
        {"bytes that are never UTF-8", "\xfe\xff", {escaped(0xFE), escaped(0xFF)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kor::FromNativePath(c.bytes), c.wide);
        EXPECT_EQ(kor::ToNativePath(c.wide), std::optional<std::string>(c.bytes));
        // Text keeps its own rule: no escapes, one replacement character per bad part.
        EXPECT_EQ(kor::FromUtf8(c.bytes).find(static_cast<wchar_t>(0xDC80)), std::wstring::npos);
    }
    // Every single byte and every pair of bytes comes back as it went.
    for (unsigned first = 0; first < 256; ++first) {
        // The second byte starts at 1 and a first byte of 0 becomes 'x', so no pair holds a null;
        // every other pair must round trip.
        for (unsigned second = 1; second < 256; ++second) {
            const std::string bytes{static_cast<char>(first == 0 ? 'x' : first), static_cast<char>(second)};
            ASSERT_EQ(kor::ToNativePath(kor::FromNativePath(bytes)), std::optional<std::string>(bytes)) << first << " " << second;
        }
    }
}

TEST(Utf, WideNamesNoFileNameCanCarryAreRefused)
{
    // Refused are surrogates outside the escapes 0xDC80 to 0xDCFF, values past 0x10FFFF, and an
    // embedded null, which no native name can carry.
    const std::wstring refused[] = {
        std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L".mof",  // high surrogate
        std::wstring(L"a") + static_cast<wchar_t>(0xDC7F),             // low surrogate below the escapes
        std::wstring(L"a") + static_cast<wchar_t>(0xDD00),             // and above them
        std::wstring(L"a") + static_cast<wchar_t>(0x110000),
        std::wstring(L"a\0b", 3),
    };
    for (const std::wstring& name : refused) {
        SCOPED_TRACE(testing::Message() << "last code point " << static_cast<long>(name.back()));
        EXPECT_FALSE(kor::ToNativePath(name).has_value());
    }
    // An empty name is accepted and gives no bytes.
    EXPECT_EQ(kor::ToNativePath(L""), std::optional<std::string>(""));
}
