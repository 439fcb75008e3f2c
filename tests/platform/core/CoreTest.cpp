#include "platform/core/CString.h"
#include "platform/core/Collections.h"
#include "platform/core/Crt.h"
#include "platform/core/Utf.h"

#include <gtest/gtest.h>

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

TEST(Crt, WcsncpySTruncatesToTheBuffer)
{
    wchar_t buf[5];
    EXPECT_EQ(wcsncpy_s(buf, _countof(buf), L"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(wcsncpy_s(buf, _countof(buf), L"ab", _TRUNCATE), 0);
    EXPECT_STREQ(buf, L"ab");
    EXPECT_NE(wcsncpy_s(buf, _countof(buf), L"abcdefgh", 6), 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_NE(wcscpy_s(buf, _countof(buf), L"abcde"), 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(wcscpy_s(buf, _countof(buf), L"abcd"), 0);
    EXPECT_STREQ(buf, L"abcd");
}

TEST(CStringTest, FormatTakesWideStringsAndCharacters)
{
    CString s;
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
    std::wstring text = L"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(kor::FromUtf8(kor::ToUtf8(text)), text);
    EXPECT_EQ(kor::FromUtf8("\xff" "a\xc3"), L"\uFFFD" L"a\uFFFD");
    EXPECT_EQ(kor::ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
}
