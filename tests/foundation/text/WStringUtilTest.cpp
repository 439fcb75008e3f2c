/*
 * Tests wide-string helpers: trimming, cutting with Left and Mid, counting replacements, and
 * printf-style formatting. The formatting comes in three forms: GetFormattedLength returns the
 * would-be length, FormatToBuffer writes into a buffer of a given capacity, and FormatWString
 * fills a format with two strings. Before formatting, the exact text `%s` and `%c` is rewritten to
 * `%ls` and `%lc`. As a result, plain conversions take wide arguments, while conversions with a
 * width, flags or a precision stay narrow. SentinelBuffer pre-fills memory so that the capacity
 * tests can see whether anything was written past the limit.
 */
#include "foundation/text/WStringUtil.h"

#include "platform/core/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

// gtest traces take narrow text, so wide inputs are converted to UTF-8 before they are shown.
std::string Show(const std::wstring& s)
{
    return kor::ToUtf8(s);
}

// Only spaces and tabs are removed. Carriage returns, line feeds and no-break spaces count as
// content, and each function trims only its own end.
TEST(WStringUtilTrim, RemovesSpacesAndTabsAtTheirOwnEndOnly)
{
    struct Case {
        const wchar_t* input;
        const wchar_t* left;
        const wchar_t* right;
    } cases[] = {
        {L"", L"", L""},
        {L"abc", L"abc", L"abc"},
        {L" \t a b \t ", L"a b \t ", L" \t a b"},
        {L" \t\t  ", L"", L""},
        {L"\ta\t", L"a\t", L"\ta"},
        {L"x \r\n", L"x \r\n", L"x \r\n"},
        {L"\r\n x", L"\r\n x", L"\r\n x"},
        {L"\u00a0a\u00a0", L"\u00a0a\u00a0", L"\u00a0a\u00a0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.input));
        std::wstring left = c.input;
        TrimLeft(left);
        EXPECT_EQ(left, c.left);
        std::wstring right = c.input;
        TrimRight(right);
        EXPECT_EQ(right, c.right);
    }
}

// Only the trailing run made of characters from the set is removed. An empty set removes nothing,
// and a string made entirely of set characters ends up empty.
TEST(WStringUtilTrim, TrimRightCharsCutsAfterTheLastCharacterOutsideTheSet)
{
    struct Case {
        const wchar_t* input;
        const wchar_t* chars;
        const wchar_t* expected;
    } cases[] = {
        {L"abc;;,", L";,", L"abc"},
        {L";,;", L";,", L""},
        {L"a;b;", L";", L"a;b"},
        {L"abc  ", L"", L"abc  "},
        {L"", L";", L""},
        {L"a\U0001F600\U0001F600", L"\U0001F600", L"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.input) + " / " + Show(c.chars));
        std::wstring s = c.input;
        TrimRightChars(s, c.chars);
        EXPECT_EQ(s, c.expected);
    }
}

// Left clamps any count beyond the length, npos included, to the whole string. Mid returns
// everything from pos to the end, and pos equal to the length gives an empty string.
TEST(WStringUtilCut, LeftAndMidTakeTheirParts)
{
    const std::wstring s = L"hello";
    struct LeftCase {
        std::size_t n;
        const wchar_t* expected;
    } lefts[] = {{0, L""}, {2, L"he"}, {5, L"hello"}, {6, L"hello"}, {std::wstring::npos, L"hello"}};
    for (const LeftCase& c : lefts) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(Left(s, c.n), c.expected);
    }
    struct MidCase {
        int pos;
        const wchar_t* expected;
    } mids[] = {{0, L"hello"}, {3, L"lo"}, {4, L"o"}, {5, L""}};
    for (const MidCase& c : mids) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(Mid(s, c.pos), c.expected);
    }
}

TEST(WStringUtilCut, MidOutsideTheStringRaisesOutOfRange)
{
    // Both negative and past-the-end positions throw, including the int extremes. The check
    // therefore does not let a negative value wrap round to a valid index.
    for (int pos : {-1, 6, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(pos);
        try {
            (void)Mid(L"hello", pos);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid string position");
        }
    }
    // For an empty string, position 0 is the end and so allowed, while 1 is past it.
    EXPECT_EQ(Mid(L"", 0), L"");
    EXPECT_THROW((void)Mid(L"", 1), std::out_of_range);
}

// The return value counts replacements. An empty pattern or a pattern longer than the text yields
// 0 and leaves the string as it was.
TEST(WStringUtilReplace, ReplaceAllScansLeftToRightWithoutOverlap)
{
    struct Case {
        const wchar_t* input;
        const wchar_t* what;
        const wchar_t* with;
        const wchar_t* expected;
        int count;
    } cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", 3},     // inserted text is not searched again
        {L"aaa", L"aa", L"b", L"ba", 1},         // matches do not overlap
        {L"abc", L"x", L"y", L"abc", 0},
        {L"ab", L"abc", L"y", L"ab", 0},         // longer than the string
        {L"abc", L"", L"y", L"abc", 0},          // empty pattern
        {L"a.b.c", L".", L"", L"abc", 2},
        {L"C:\\Users\\x", L"C:", L"%LOCALAPPDATA%\\VirtualStore", L"%LOCALAPPDATA%\\VirtualStore\\Users\\x", 1},
        {L"\U0001F600x\U0001F600", L"\U0001F600", L"-", L"-x-", 2},
        {L"", L"a", L"b", L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.input) + " / " + Show(c.what) + " / " + Show(c.with));
        std::wstring s = c.input;
        EXPECT_EQ(ReplaceAll(s, c.what, c.with), c.count);
        EXPECT_EQ(s, c.expected);
    }
}

// Each occurrence becomes a single space, so the size never changes. The embedded NUL is part of
// the string because its length of 3 is given explicitly. Replacing a space with a space still
// counts every space.
TEST(WStringUtilReplace, ReplaceCharWithSpaceKeepsTheLength)
{
    struct Case {
        std::wstring input;
        wchar_t ch;
        std::wstring expected;
        int count;
    } cases[] = {
        {L"a\nb\n", L'\n', L"a b ", 2},
        {L"\r\r", L'\r', L"  ", 2},
        {L"a\tb", L'\n', L"a\tb", 0},
        {L"a b  c", L' ', L"a b  c", 3},
        {L"", L'\n', L"", 0},
        {std::wstring(L"a\0b", 3), L'\0', L"a b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.input));
        std::wstring s = c.input;
        EXPECT_EQ(ReplaceCharWithSpace(s, c.ch), c.count);
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(s.size(), c.input.size());
    }
}

// A buffer larger than any capacity handed to the formatting, filled with a sentinel so that
// writes beyond the capacity show.
struct SentinelBuffer {
    // 16 entries is more than the largest capacity in these cases, which is 5, so bytes past the
    // capacity are always there to check.
    static constexpr wchar_t kSentinel = L'#';
    wchar_t data[16];
    SentinelBuffer() { std::fill(std::begin(data), std::end(data), kSentinel); }
    std::wstring Text() const { return std::wstring(data); }
    // True when every entry from first to the end of the array still holds the sentinel.
    bool UntouchedFrom(std::size_t first) const
    {
        for (std::size_t i = first; i < std::size(data); ++i)
            if (data[i] != kSentinel)
                return false;
        return true;
    }
};

// A result that fits returns its length without the terminator. When the text is exactly as long
// as the capacity, the first capacity - 1 characters are kept: 100 in 3 gives "10". When it is
// longer than that, the buffer is emptied: 100 in 2 gives "". In both cases -1 is returned.
TEST(WStringUtilFormat, FormatToBufferRespectsTheCapacity)
{
    struct Case {
        long value;
        std::size_t capacity;
        int result;
        const wchar_t* text; // nullptr: nothing written at all
    } cases[] = {
        {1, 2, 1, L"1"},
        {1, 5, 1, L"1"},
        {1, 1, -1, L""},          // exactly the capacity: no room for the terminator
        {1, 0, -1, nullptr},      // no capacity: nothing written
        {100, 2, -1, L""},        // too long: emptied
        {100, 3, -1, L"10"},      // exactly the capacity: the first count - 1 characters
        {100, 4, 3, L"100"},
        {-42, 4, 3, L"-42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.capacity);
        // The would-be length does not depend on the capacity: 3 for 100 and for -42.
        EXPECT_EQ(GetFormattedLength(L"%ld", c.value), static_cast<int>(std::to_wstring(c.value).size()));
        SentinelBuffer buf;
        EXPECT_EQ(FormatToBuffer(buf.data, c.capacity, L"%ld", c.value), c.result);
        if (c.text == nullptr) {
            EXPECT_TRUE(buf.UntouchedFrom(0));
        } else {
            EXPECT_EQ(buf.Text(), c.text);
            EXPECT_TRUE(buf.UntouchedFrom(c.capacity));
        }
    }
}

TEST(WStringUtilFormat, NullArgumentsAndFormattingErrorsFail)
{
    SentinelBuffer buf;
    // A null buffer or a null format fails without writing anything.
    EXPECT_EQ(FormatToBuffer(nullptr, 4, L"x"), -1);
    EXPECT_EQ(FormatToBuffer(buf.data, 4, nullptr), -1);
    EXPECT_TRUE(buf.UntouchedFrom(0));
    EXPECT_EQ(GetFormattedLength(nullptr), -1);

    // glibc refuses a lone trailing percent sign.
    EXPECT_EQ(GetFormattedLength(L"abc%"), -1);
    EXPECT_EQ(FormatToBuffer(buf.data, 8, L"abc%"), -1);
    // A formatting error empties the buffer, and FormatWString turns it into an empty result.
    EXPECT_EQ(buf.Text(), L"");
    EXPECT_EQ(FormatWString(L"abc%", L"x", L"y"), L"");
    EXPECT_EQ(FormatWString(nullptr, L"x", L"y"), L"");
}

// Both the length and the written text match across the plain and the `l` forms. This shows the
// rewriting reaches GetFormattedLength as well as FormatToBuffer.
TEST(WStringUtilFormat, PlainPercentSAndCTakeWideArguments)
{
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    } cases[] = {
        {L"%s|%c", L"w\u00e9\U0001F600|\u20ac"},
        {L"[%s]", L"[w\u00e9\U0001F600]"},
        {L"%%s", L"%ls"},          // textual rewriting: the doubled percent prints %ls
        {L"%ls|%lc", L"w\u00e9\U0001F600|\u20ac"},
        {L"100%%", L"100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.format));
        const std::wstring expected = c.expected;
        EXPECT_EQ(GetFormattedLength(c.format, L"w\u00e9\U0001F600", L'\u20ac'), static_cast<int>(expected.size()));
        wchar_t buf[32];
        EXPECT_EQ(FormatToBuffer(buf, std::size(buf), c.format, L"w\u00e9\U0001F600", L'\u20ac'), static_cast<int>(expected.size()));
        EXPECT_EQ(std::wstring(buf), expected);
    }
}

// The rewriting is textual: only the exact two-character "%s" and "%c" change, so a
// conversion with a width, flags or a precision keeps the C run time's own (narrow) meaning.
TEST(WStringUtilFormat, RewritingLeavesOtherConversionsAsWritten)
{
    // The argument is the narrow "ab", because these conversions are left untouched and keep their
    // narrow meaning.
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    } cases[] = {
        {L"%5s|", L"   ab|"},
        {L"%-4s|", L"ab  |"},
        {L"%.1s|", L"a|"},
        {L"%%c%.2s", L"%lcab"},    // a doubled percent sign before c is rewritten too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.format));
        const std::wstring expected = c.expected;
        EXPECT_EQ(GetFormattedLength(c.format, "ab"), static_cast<int>(expected.size()));
        wchar_t buf[16];
        EXPECT_EQ(FormatToBuffer(buf, std::size(buf), c.format, "ab"), static_cast<int>(expected.size()));
        EXPECT_EQ(std::wstring(buf), expected);
    }
}

TEST(WStringUtilFormat, CountMatchesTheWriteBeyondAnyScratchSize)
{
    // The sizes straddle 512 and reach 70000. Each must give a length equal to what is actually
    // written, so the count is not capped by a fixed internal size.
    for (std::size_t n : {0u, 1u, 511u, 512u, 513u, 4096u, 70000u}) {
        SCOPED_TRACE(n);
        const std::wstring text(n, L'\u00e9');
        const std::wstring expected = L"<" + text + L">";
        const int length = GetFormattedLength(L"<%s>", text.c_str());
        EXPECT_EQ(length, static_cast<int>(expected.size()));
        // The buffer holds exactly the text plus its terminator, the largest output that still
        // fits.
        std::wstring buf(expected.size() + 1, L'#');
        EXPECT_EQ(FormatToBuffer(buf.data(), buf.size(), L"<%s>", text.c_str()), length);
        EXPECT_EQ(std::wstring(buf.c_str()), expected);
        EXPECT_EQ(FormatWString(L"<%s>%s", text, L"\r\n"), expected + L"\r\n");
    }
}

TEST(WStringUtilFormat, FormatWStringFillsTwoStrings)
{
    struct Case {
        const wchar_t* format;
        std::wstring a;
        std::wstring b;
        std::wstring expected;
    } cases[] = {
        {L"<%s>%s", L"config", L"\r\n", L"<config>\r\n"},
        {L"</%s>%s", L"Common", L"\n", L"</Common>\n"},
        {L"%s", L"\U0001F600", L"", L"\U0001F600"},
        {L"%s%s", L"", L"", L""},          // empty output
        {L"", L"a", L"b", L""},
        {L"%s", std::wstring(L"ab\0cd", 5), L"", L"ab"}, // read up to the first NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.format) + " / " + Show(c.a));
        // The two strings are passed as plain `%s` arguments, so each is read only up to its first
        // NUL. The result holds no trailing NULs, since its size equals its wcslen.
        const std::wstring result = FormatWString(c.format, c.a, c.b);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(result.size(), std::wcslen(result.c_str()));
    }
}

TEST(WStringUtilFormat, CallerFormatIsNotChanged)
{
    // A const array makes sure the rewriting to `%ls` and `%lc` works on a copy and leaves the
    // caller's format as written.
    const wchar_t format[] = L"%s-%c";
    wchar_t buf[16];
    EXPECT_EQ(FormatToBuffer(buf, std::size(buf), format, L"a", L'b'), 3);
    EXPECT_STREQ(format, L"%s-%c");
    EXPECT_STREQ(buf, L"a-b");
}

} // namespace
