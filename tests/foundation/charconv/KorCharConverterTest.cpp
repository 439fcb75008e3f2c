/*
 * Tests CKorCharConverter, which converts between wide strings and the bytes of a chosen Windows
 * code page through an ICU converter named by MakeIcuConverterName. SetCodePage must come first,
 * because a fresh converter or an unknown code page gives empty results. The UTF-8 tests cover
 * round trips, stopping at the first NUL, lengths around the converter's local arrays,
 * substitution of broken input, and piecewise conversion of long text, which is compared with one
 * whole conversion done directly through ICU.
 */
#include "foundation/charconv/KorCharConverter.h"


#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Windows code page number for UTF-8.
const int kUtf8 = 65001;

// Two uppercase hex digits and a space per byte, so trace messages show the raw bytes.
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
        out += ' ';
    }
    return out;
}

std::string Repeat(const std::string& piece, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

std::wstring Repeat(const std::wstring& piece, std::size_t n)
{
    std::wstring out;
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Code page 0 gives the empty name; any other value is printed unsigned after the windows- prefix,
// up to 4294967295.
TEST(KorCharConverterName, WindowsPrefixAndPlainDecimal)
{
    struct Case {
        unsigned int codePage;
        const char* name;
    } cases[] = {
        {0, ""},
        {65001, "windows-65001"},
        {1252, "windows-1252"},
        {7, "windows-7"},
        {4294967295u, "windows-4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(MakeIcuConverterName(c.codePage), c.name);
    }
}

TEST(KorCharConverterUtf8, ConvertsBothWays)
{
    CKorCharConverter converter;
    converter.SetCodePage(kUtf8);
    EXPECT_EQ(converter.GetCodePage(), kUtf8);
    EXPECT_EQ(converter.GetConverterName(), "windows-65001");
    struct Case {
        std::wstring wide;
        std::string bytes;
    } cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u20ac", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"a\U0001F600b\U00010348", "a\xF0\x9F\x98\x80" "b\xF0\x90\x8D\x88"},
        {L"\uFEFF<config/>", "\xEF\xBB\xBF<config/>"}, // the byte-order mark is kept
        {L"line\r\nnext\n", "line\r\nnext\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(converter.ToMultiByte(c.wide), c.bytes);
        EXPECT_EQ(converter.ToWide(c.bytes), c.wide);
        // Bytes to wide and back must give the same bytes, a byte-order mark included.
        EXPECT_EQ(converter.ToMultiByte(converter.ToWide(c.bytes)), c.bytes);
    }
}

TEST(KorCharConverterUtf8, StopsAtTheFirstNul)
{
    CKorCharConverter converter;
    converter.SetCodePage(kUtf8);
    // Everything after an embedded NUL is dropped in both directions, and a leading NUL gives an
    // empty result.
    EXPECT_EQ(converter.ToMultiByte(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(converter.ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(converter.ToMultiByte(std::wstring(L"\0cd", 3)), "");
    EXPECT_EQ(converter.ToWide(std::string("\0cd", 3)), L"");
}

// Lengths on both sides of the stack work arrays, for characters of one, two, three and four
// UTF-8 bytes (the last taking two UTF-16 units each).
TEST(KorCharConverterUtf8, LengthsAroundTheLocalArraysConvertWhole)
{
    struct Piece {
        std::wstring wide;
        std::string bytes;
    } pieces[] = {
        {L"a", "a"},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u20ac", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    CKorCharConverter converter;
    converter.SetCodePage(kUtf8);
    for (const Piece& p : pieces) {
        // The counts cluster around 160, 256 and 512, so with one- to four-byte characters both
        // the wide and the byte lengths fall on either side of each border.
        for (std::size_t n : {1u, 159u, 160u, 170u, 255u, 256u, 257u, 511u, 512u, 513u, 5000u}) {
            SCOPED_TRACE(testing::Message() << Hex(p.bytes) << "x " << n);
            const std::wstring wide = Repeat(p.wide, n);
            const std::string bytes = Repeat(p.bytes, n);
            EXPECT_EQ(converter.ToMultiByte(wide), bytes);
            EXPECT_EQ(converter.ToWide(bytes), wide);
        }
    }
}

TEST(KorCharConverterUtf8, IllegalInputIsSubstitutedNotCrashed)
{
    CKorCharConverter converter;
    converter.SetCodePage(kUtf8);
    // Broken UTF-8 decodes with the replacement character.
    const std::wstring decoded = converter.ToWide("a\xFF" "b\xC3");
    EXPECT_EQ(decoded.front(), L'a');
    EXPECT_NE(decoded.find(L'\uFFFD'), std::wstring::npos);
    EXPECT_NE(decoded.find(L'b'), std::wstring::npos);
    // Values that are no Unicode character cannot be converted: the empty string.
    for (wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        SCOPED_TRACE(static_cast<long>(bad));
        std::wstring text = L"ab";
        text += bad;
        // One bad value empties the whole result, also in a 1200-character text.
        EXPECT_EQ(converter.ToMultiByte(text), "");
        EXPECT_EQ(converter.ToMultiByte(Repeat(text, 400)), "");
    }
}

TEST(KorCharConverterCodePages, SwitchingCodePagesChangesTheBytes)
{
    CKorCharConverter converter;
    converter.SetCodePage(1252);
    EXPECT_EQ(converter.GetConverterName(), "windows-1252");
    // In windows-1252 é is the single byte E9 and the euro sign is 80.
    EXPECT_EQ(converter.ToMultiByte(L"\u00e9\u20ac"), "\xE9\x80");
    EXPECT_EQ(converter.ToWide("\xE9\x80"), L"\u00e9\u20ac");
    const std::wstring longText = Repeat(L"\u00e9", 600);
    EXPECT_EQ(converter.ToMultiByte(longText), std::string(600, '\xE9'));
    EXPECT_EQ(converter.ToWide(std::string(600, '\xE9')), longText);

    // Switching back replaces the converter, so é becomes two bytes again.
    converter.SetCodePage(kUtf8);
    EXPECT_EQ(converter.ToMultiByte(L"\u00e9"), "\xC3\xA9");
}

TEST(KorCharConverterCodePages, NoConverterGivesEmptyResults)
{
    // Never given a code page: code page 0 and no converter at all, unlike SetCodePage(0) below.
    CKorCharConverter fresh;
    EXPECT_EQ(fresh.GetCodePage(), 0);
    EXPECT_EQ(fresh.GetConverterName(), "");
    EXPECT_EQ(fresh.ToMultiByte(L"abc"), "");
    EXPECT_EQ(fresh.ToWide("abc"), L"");

    CKorCharConverter unknown;
    unknown.SetCodePage(kUtf8);
    // The code page and name are kept though ICU has no such converter, and the UTF-8 converter
    // opened before is no longer used.
    unknown.SetCodePage(987654);
    EXPECT_EQ(unknown.GetCodePage(), 987654);
    EXPECT_EQ(unknown.GetConverterName(), "windows-987654");
    EXPECT_EQ(unknown.ToMultiByte(L"abc"), "");
    EXPECT_EQ(unknown.ToWide("abc"), L"");
}

TEST(KorCharConverterCodePages, CodePageZeroUsesTheDefaultConverter)
{
    CKorCharConverter converter;
    converter.SetCodePage(0);
    EXPECT_EQ(converter.GetConverterName(), "");
    EXPECT_EQ(converter.ToMultiByte(L"plain ASCII 123"), "plain ASCII 123");
    EXPECT_EQ(converter.ToWide("plain ASCII 123"), L"plain ASCII 123");
}

// What one conversion of the whole text through ICU gives: the bytes to UTF-16 in one
// array, then to wide characters in another.
std::wstring WholeTextToWide(const char* converterName, const std::string& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    EXPECT_FALSE(U_FAILURE(status));
    // One unit per byte plus a terminator is enough, since UTF-8 and windows-1252 never give more
    // UTF-16 units than bytes.
    std::vector<UChar> units(bytes.size() + 1);
    const std::int32_t unitLength = ucnv_toUChars(converter, units.data(), static_cast<std::int32_t>(units.size()),
                                                  bytes.c_str(), -1, &status);
    ucnv_close(converter);
    EXPECT_FALSE(U_FAILURE(status));
    std::vector<wchar_t> wide(static_cast<std::size_t>(unitLength) + 1);
    std::int32_t wideLength = 0;
    status = U_ZERO_ERROR;
    u_strToWCS(wide.data(), static_cast<std::int32_t>(wide.size()), &wideLength, units.data(), unitLength, &status);
    EXPECT_FALSE(U_FAILURE(status));
    return std::wstring(wide.data());
}

// Long texts convert a piece at a time; characters of two UTF-16 units, multi-byte
// sequences and broken sequences that straddle the pieces' borders must come out as one
// conversion of the whole text gives them.
TEST(KorCharConverterUtf8, LongTextsConvertAsOneWholeConversionDoes)
{
    // Whole characters mixed with cut-short sequences, stray trail bytes, a byte that never starts
    // a sequence, and CR LF.
    const std::string pieces[] = {"a", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xF0\x9F", "\xC3", "\x80", "\xFF", "<Key1>"};
    // Fixed seed, so every run builds the same texts.
    std::mt19937 random(11);
    struct Case {
        const char* converterName;
        int codePage;
        std::size_t size;
    } cases[] = {
        {"UTF-8", kUtf8, 511}, {"UTF-8", kUtf8, 513}, {"UTF-8", kUtf8, 1030},
        {"UTF-8", kUtf8, 70000}, {"windows-1252", 1252, 5000},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::to_string(c.size) + " " + c.converterName + " round " + std::to_string(round));
            std::string bytes;
            while (bytes.size() < c.size)
                bytes += pieces[random() % std::size(pieces)];
            // Four-byte characters placed to end exactly at the local array's border.
            if (round == 0 && c.size > 600)
                bytes = std::string(509, 'x') + "\xF0\x9F\x98\x80" + bytes;
            CKorCharConverter converter;
            converter.SetCodePage(c.codePage);
            const std::wstring expected = WholeTextToWide(c.converterName, bytes);
            // Guards against comparing two empty results; the pieces hold no NUL, so every text
            // converts to something.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(converter.ToWide(bytes), expected);
        }
    }
    // A character whose UTF-16 pair would be split by every piece border.
    CKorCharConverter converter;
    converter.SetCodePage(kUtf8);
    const std::string pairs = Repeat("\xF0\x9F\x98\x80", 3000);
    // The leading z shifts every four-byte character by one byte against the piece borders.
    EXPECT_EQ(converter.ToWide("z" + pairs), L"z" + Repeat(std::wstring(L"\U0001F600"), 3000));
    // The NUL ends the conversion after the first 3000 characters.
    EXPECT_EQ(converter.ToWide(pairs + std::string(1, '\0') + pairs), Repeat(std::wstring(L"\U0001F600"), 3000));
}

} // namespace
