/*
 * Tests of RegHive, which reads registry editor text into key states, writes it back and deletes
 * key trees. Each test builds text with EncodeHive, through ParseText or RegHive::Parse, always
 * against the root HKEY_CURRENT_USER. It then checks keys through FindKey, KeyCount and KeyPaths,
 * and values through FindValue, which matches names with FoldName. Serialize is compared with the
 * encoded bytes to show that reading and rewriting keep the text exactly. The last test times
 * parsing and deletion on a small and a large hive through the GrowthTiming helpers to bound how
 * the cost grows.
 */
#include "platform/registry/HiveFixture.h"
#include "platform/registry/RegHive.h"
#include "platform/registry/Registry.h"
#include "support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <cstdio>

using kor::HiveEncoding;
using kor::RegHive;
using kortest::EncodeHive;
using kortest::Utf16z;

namespace {

// Most tests run each case once per encoding, so that a result that depends on the encoding fails
// in the encoding concerned.
constexpr HiveEncoding kEncodings[] = {HiveEncoding::Utf8, HiveEncoding::Utf8Bom, HiveEncoding::Utf16LeBom};

// Encodes text with EncodeHive's default CRLF line ends, in UTF-16LE with a BOM unless told
// otherwise, and gives nothing when Parse refuses the bytes.
std::optional<RegHive> ParseText(const std::wstring& text, HiveEncoding encoding = HiveEncoding::Utf16LeBom)
{
    return RegHive::Parse(EncodeHive(text, encoding), L"HKEY_CURRENT_USER");
}

// Gives a pointer into the hive's own state, or null when the key is missing or holds no such
// value; the pointer is only good while the hive is left unchanged.
const kor::RegValue* FindValue(const RegHive& hive, const std::wstring& key, const std::wstring& name)
{
    const kor::RegKeyState* state = hive.FindKey(key);
    if (!state)
        return nullptr;
    // Both names go through FoldName, so a lookup of "v8" also matches a value spelled "V8"; the
    // first match in the key's order wins.
    for (const kor::RegValue& v : state->values) {
        if (kor::FoldName(v.name) == kor::FoldName(name))
            return &v;
    }
    return nullptr;
}

} // namespace

// Each value line is read in every encoding, and its name, type and data must come out exactly as
// expected.
TEST(RegHive, ReadsEveryValueForm)
{
    // Strings are expected as UTF-16LE with a terminator (Utf16z), as the registry holds them;
    // dword:0000002a is expected as the little-endian bytes 2a 00 00 00; hex(7) data is kept byte
    // for byte; the lines ending in a backslash join, so 01,02 / 03,04 / 05 give five bytes.
    struct Case {
        const wchar_t* line;
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {L"\"s\"=\"C:\\\\Pro \\\"x\\\"\"", L"s", REG_SZ, Utf16z(L"C:\\Pro \"x\"")},
        {L"@=\"default\"", L"", REG_SZ, Utf16z(L"default")},
        {L"\"u\"=\"\U0001F600\u00e9\"", L"u", REG_SZ, Utf16z(L"\U0001F600\u00e9")},
        {L"\"n\"=dword:0000002a", L"n", REG_DWORD, {0x2a, 0, 0, 0}},
        {L"\"n\"=dword:FFFFFFFF", L"n", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {L"\"b\"=hex:01,ff,0A", L"b", REG_BINARY, {0x01, 0xff, 0x0a}},
        {L"\"b\"=hex:", L"b", REG_BINARY, {}},
        {L"\"e\"=hex(2):25,00,41,00,25,00,00,00", L"e", REG_EXPAND_SZ, Utf16z(L"%A%")},
        {L"\"m\"=hex(7):61,00,00,00,00,00", L"m", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0}},
        {L"\"q\"=hex(b):01,00,00,00,00,00,00,00", L"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
        {L"\"c\"=hex:01,02,\\\n  03,04,\\\n  05", L"c", REG_BINARY, {1, 2, 3, 4, 5}},
        {L"\"with \\\\ and = in it\"=\"v\"", L"with \\ and = in it", REG_SZ, Utf16z(L"v")},
    };
    // Twelve cases in three encodings make thirty-six parses.
    for (HiveEncoding encoding : kEncodings) {
        for (const Case& c : cases) {
            // The trace names the encoding and the line, so a failure shows which pair broke.
            SCOPED_TRACE(testing::Message() << kortest::EncodingName(encoding) << ": " << kor::ToUtf8(c.line));
            // Each line is wrapped in the 5.00 header and a single section for key K, followed by
            // a blank line.
            std::optional<RegHive> hive = ParseText(
                std::wstring(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n") + c.line + L"\n\n",
                encoding);
            ASSERT_TRUE(hive.has_value());
            const kor::RegValue* v = FindValue(*hive, L"K", c.name);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->name, c.name);
            EXPECT_EQ(v->type, c.type);
            EXPECT_EQ(v->data, c.data);
        }
    }
}

// Under the REGEDIT4 header, hex(2) data holds one byte per character: 25,41,25,00 must come out
// as the UTF-16 bytes of "%A%" with a two-byte terminator, which is what Utf16z gives.
TEST(RegHive, Regedit4KeepsStringDataInSingleBytes)
{
    std::optional<RegHive> hive = ParseText(L"REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"e\"=hex(2):25,41,25,00\n\"s\"=\"t\"\n",
                                            HiveEncoding::Utf8);
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(FindValue(*hive, L"K", L"e")->data, Utf16z(L"%A%"));
    EXPECT_EQ(FindValue(*hive, L"K", L"s")->data, Utf16z(L"t"));
}

// Every malformed text must give no hive at all, never one read in part.
TEST(RegHive, RefusesTextItCannotReadWhole)
{
    // The cases that keep this header each fail in the body instead.
    const std::wstring head = L"Windows Registry Editor Version 5.00\n\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no header", EncodeHive(L"[HKEY_CURRENT_USER\\K]\n\"a\"=\"b\"\n", HiveEncoding::Utf8)},
        {"wrong header", EncodeHive(L"Windows Registry Editor Version 6.00\n\n[HKEY_CURRENT_USER\\K]\n", HiveEncoding::Utf8)},
        {"unterminated string", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=\"b\n", HiveEncoding::Utf8)},
        {"text after string", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=\"b\"x\n", HiveEncoding::Utf8)},
        {"unterminated name", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a=\"b\n", HiveEncoding::Utf8)},
        {"bad hex byte", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,0g\n", HiveEncoding::Utf8)},
        {"hex byte too long", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,100\n", HiveEncoding::Utf8)},
        {"continuation at end", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\", HiveEncoding::Utf8)},
        {"continuation into a section", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=hex:01,\\\n[HKEY_CURRENT_USER\\L]\n", HiveEncoding::Utf8)},
        {"dword too long", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=dword:000000001\n", HiveEncoding::Utf8)},
        {"dword not hex", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=dword:12z\n", HiveEncoding::Utf8)},
        {"unknown data", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\"=qword:1\n", HiveEncoding::Utf8)},
        {"missing =", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n\"a\" \"b\"\n", HiveEncoding::Utf8)},
        {"section not closed", EncodeHive(head + L"[HKEY_CURRENT_USER\\K\n\"a\"=\"b\"\n", HiveEncoding::Utf8)},
        {"text after section", EncodeHive(head + L"[HKEY_CURRENT_USER\\K] x\n", HiveEncoding::Utf8)},
        {"empty key name", EncodeHive(head + L"[HKEY_CURRENT_USER\\K\\\\L]\n", HiveEncoding::Utf8)},
        {"other root", EncodeHive(head + L"[HKEY_LOCAL_MACHINE\\K]\n", HiveEncoding::Utf8)},
        {"value before any section", EncodeHive(head + L"\"a\"=\"b\"\n[HKEY_CURRENT_USER\\K]\n", HiveEncoding::Utf8)},
        {"value in a deletion", EncodeHive(head + L"[-HKEY_CURRENT_USER\\K]\n\"a\"=\"b\"\n", HiveEncoding::Utf8)},
        {"invalid UTF-8", EncodeHive(head, HiveEncoding::Utf8) + "[HKEY_CURRENT_USER\\K\xC3]\n"},
        {"odd UTF-16 length", EncodeHive(head + L"[HKEY_CURRENT_USER\\K]\n", HiveEncoding::Utf16LeBom) + "x"},
        {"lone UTF-16 surrogate", EncodeHive(head, HiveEncoding::Utf16LeBom) + std::string("\x00\xD8[\x00", 4)},
        {"UTF-16 big-endian", "\xFE\xFF" + std::string("\x00W", 2)},
    };
    // Each case gives raw bytes, so the broken encodings (odd UTF-16 length, lone surrogate,
    // big-endian BOM) reach Parse exactly as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(RegHive::Parse(c.bytes, L"HKEY_CURRENT_USER").has_value());
    }
}

// Sections apply one after another as an import would. App first gets First=1 and Gone=x. Old is
// made and then removed by the [-...OLD] deletion, whatever its case. A later section sets "first"
// to 2, which keeps the spelling "First" and its place, removes Gone and adds Second, so App ends
// with two values. The comment line adds nothing.
TEST(RegHive, AppliesSectionsInOrderLikeAnImport)
{
    std::optional<RegHive> hive = ParseText(L"Windows Registry Editor Version 5.00\n"
                                            L"\n"
                                            L"; settings\n"
                                            L"[HKEY_CURRENT_USER\\Software\\Maker\\App]\n"
                                            L"\"First\"=\"1\"\n"
                                            L"\"Gone\"=\"x\"\n"
                                            L"\n"
                                            L"[hkey_current_user\\SOFTWARE\\maker\\app\\Old]\n"
                                            L"\n"
                                            L"[-HKEY_CURRENT_USER\\Software\\Maker\\App\\OLD]\n"
                                            L"\n"
                                            L"[HKEY_CURRENT_USER\\software\\MAKER\\APP]\n"
                                            L"\"first\"=\"2\"\n"
                                            L"\"Gone\"=-\n"
                                            L"\"Second\"=dword:00000002\n");
    ASSERT_TRUE(hive.has_value());
    // Parents of a named key exist; names compare without regard to case and keep the
    // spelling of their first mention.
    ASSERT_NE(hive->FindKey(L"SOFTWARE\\MAKER"), nullptr);
    EXPECT_EQ(hive->FindKey(L"software\\maker")->path, L"Software\\Maker");
    EXPECT_EQ(hive->FindKey(L"Software\\Maker\\App\\Old"), nullptr);
    const kor::RegKeyState* app = hive->FindKey(L"Software\\Maker\\App");
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->values.size(), 2u);
    EXPECT_EQ(app->values[0].name, L"First");
    EXPECT_EQ(app->values[0].data, Utf16z(L"2"));
    EXPECT_EQ(app->values[1].name, L"Second");
    // Software, Software\Maker and Software\Maker\App remain, and Old is not counted.
    EXPECT_EQ(hive->KeyCount(), 3u);
    // The list of keys holds the live ones only, parents first, spelled as FindKey spells them.
    const std::vector<std::wstring> expected = {L"Software", L"Software\\Maker", L"Software\\Maker\\App"};
    EXPECT_EQ(hive->KeyPaths(), expected);
}

// The text holds a comment with a tab, spaces around the equals sign, trailing spaces, a continued
// hex line, non-ASCII names and no final line end, and all of it must come back unchanged. The
// test runs in three encodings with two kinds of line end, six runs in all.
TEST(RegHive, WritesBackWhatItReadByteForByte)
{
    const std::wstring text = L"Windows Registry Editor Version 5.00\n\n"
                              L";\tcomment \u00e9\U0001F600\n"
                              L"[HKEY_CURRENT_USER\\K \u00c4]\n"
                              L"\"a\" = \"b\"  \n"
                              L"\"h\"=hex:01,\\\n    02\n"
                              L"\n[HKEY_CURRENT_USER\\K \u00c4\\Sub]\n@=\"x\"";
    for (HiveEncoding encoding : kEncodings) {
        for (const wchar_t* eol : {L"\r\n", L"\n"}) {
            SCOPED_TRACE(testing::Message() << kortest::EncodingName(encoding) << (eol[0] == L'\r' ? " CRLF" : " LF"));
            const std::string bytes = EncodeHive(text, encoding, eol);
            std::optional<RegHive> hive = RegHive::Parse(bytes, L"HKEY_CURRENT_USER");
            ASSERT_TRUE(hive.has_value());
            // The encoding is found from the bytes themselves.
            EXPECT_EQ(hive->Encoding(), encoding);
            EXPECT_EQ(hive->Serialize(), bytes);
            // Keys compare without regard to case beyond ASCII too.
            EXPECT_NE(hive->FindKey(L"k \u00e4\\SUB"), nullptr);
        }
    }
    // Empty input still makes a hive, with no keys and UTF-8 as its encoding.
    std::optional<RegHive> empty = RegHive::Parse("", L"HKEY_CURRENT_USER");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->KeyCount() == 0);
    EXPECT_EQ(empty->Encoding(), HiveEncoding::Utf8);
}

// A hive made of blocks of lines; deleting a key must give exactly the blocks that do not
// belong to its tree, whatever the encoding and line ends.
TEST(RegHive, DeleteTreeRemovesOnlyTheTreesSections)
{
    // inTree marks a block that belongs to the deleted tree; the expected text after the deletion
    // is all the other blocks, joined in order.
    struct Block {
        std::wstring text;
        bool inTree;
    };
    // Names close to the tree must survive: "14.00", "Tamber\14.0" and "13.0". The upper-case
    // spelling of 14.0\Other must go with the tree.
    const std::vector<Block> blocks = {
        {L"Windows Registry Editor Version 5.00\n\n; kept comment\n\n", false},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell]\n\"Keep\"=\"yes\"\n\n", false},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell\\14.0]\n\"S\"=\"v\"\n\"D\"=dword:00000001\n\n", true},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell\\14.0\\Deep\\Deeper]\n\"B\"=hex:00,01,\\\n  02\n\n", true},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell\\14.00]\n\"Similar\"=\"name\"\n\n", false},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell\\Tamber\\14.0]\n; sibling's comment\n@=\"t\"\n\n", false},
        {L"[HKEY_CURRENT_USER\\SOFTWARE\\t\\DIZOVEZ\\pell\\14.0\\Other]\n\"E\"=hex(2):41,00,00,00\n\n", true},
        {L"[HKEY_CURRENT_USER\\Software\\T\\dizovez\\Pell\\13.0]\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n", false},
    };
    std::wstring all, kept;
    for (const Block& b : blocks) {
        all += b.text;
        if (!b.inTree)
            kept += b.text;
    }
    for (HiveEncoding encoding : kEncodings) {
        for (const wchar_t* eol : {L"\r\n", L"\n"}) {
            SCOPED_TRACE(testing::Message() << kortest::EncodingName(encoding) << (eol[0] == L'\r' ? " CRLF" : " LF"));
            std::optional<RegHive> hive = RegHive::Parse(EncodeHive(all, encoding, eol), L"HKEY_CURRENT_USER");
            ASSERT_TRUE(hive.has_value());
            // A copy taken before the deletion gives the key count to compare with.
            std::optional<RegHive> before = hive;
            ASSERT_TRUE(hive->DeleteTree(L"software\\t\\Dizovez\\PELL\\14.0"));
            EXPECT_EQ(hive->Serialize(), EncodeHive(kept, encoding, eol));
            EXPECT_EQ(hive->FindKey(L"Software\\T\\dizovez\\Pell\\14.0"), nullptr);
            EXPECT_EQ(hive->FindKey(L"Software\\T\\dizovez\\Pell\\14.0\\Deep"), nullptr);
            // Four keys go: 14.0, 14.0\Deep (which exists only as the parent of Deeper),
            // 14.0\Deep\Deeper and 14.0\Other.
            EXPECT_EQ(hive->KeyCount(), before->KeyCount() - 4);
            // Deleting it again finds nothing and changes nothing.
            const std::string after = hive->Serialize();
            EXPECT_FALSE(hive->DeleteTree(L"Software\\T\\dizovez\\Pell\\14.0"));
            EXPECT_EQ(hive->Serialize(), after);
        }
    }
}

// In the first case no section names A\B on its own: it exists only as the parent of A\B\C, and it
// must outlive the deletion of C. In the second case A\B is deleted and then made again by D's
// section. Either way A\B must stay spelled "A\B", and it must still be there after a rewrite and
// a second read.
TEST(RegHive, DeleteTreeKeepsAParentOnlyTheTreeNamed)
{
    struct Case {
        const char* what;
        std::wstring text;
        const wchar_t* key;
    } cases[] = {
        {"parent named only by the tree",
         L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\\B\\C]\n\"x\"=\"1\"\n\n[HKEY_CURRENT_USER\\A\\Z]\n",
         L"A\\B\\C"},
        {"tree recreated after a deletion of its parent",
         L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\\B\\C]\n\n[-HKEY_CURRENT_USER\\A\\B]\n\n"
         L"[HKEY_CURRENT_USER\\A\\B\\C\\D]\n\"y\"=\"2\"",
         L"a\\b\\c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<RegHive> hive = ParseText(c.text, HiveEncoding::Utf8);
        ASSERT_TRUE(hive.has_value());
        ASSERT_TRUE(hive->DeleteTree(c.key));
        EXPECT_EQ(hive->FindKey(c.key), nullptr);
        EXPECT_NE(hive->FindKey(L"A\\B"), nullptr);
        EXPECT_EQ(hive->FindKey(L"A\\B")->path, L"A\\B");
        // What is written reads back the same.
        std::optional<RegHive> again = RegHive::Parse(hive->Serialize(), L"HKEY_CURRENT_USER");
        ASSERT_TRUE(again.has_value());
        EXPECT_NE(again->FindKey(L"A\\B"), nullptr);
        // An equal count shows that the rewritten text keeps the parent that no longer has a
        // section of its own.
        EXPECT_EQ(again->KeyCount(), hive->KeyCount());
    }
}

// Each path must be refused and leave the bytes unchanged: the empty path, a value's name, a
// deleted key, a trailing, leading or doubled backslash, a missing key, and a key B that exists
// nowhere.
TEST(RegHive, DeleteTreeRefusesWhatIsNotAKey)
{
    std::optional<RegHive> hive = ParseText(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\\B]\n"
                                            L"\"v\"=\"1\"\n\n[HKEY_CURRENT_USER\\A\\Gone]\n\n[-HKEY_CURRENT_USER\\A\\Gone]\n");
    ASSERT_TRUE(hive.has_value());
    const std::string bytes = hive->Serialize();
    for (const wchar_t* key : {L"", L"A\\B\\v", L"A\\Gone", L"A\\", L"\\A", L"A\\\\B", L"A\\C", L"B"}) {
        SCOPED_TRACE(kor::ToUtf8(key));
        EXPECT_FALSE(hive->DeleteTree(key));
        EXPECT_EQ(hive->Serialize(), bytes);
    }
}

// The limits are 255 UTF-16 units in a key name, 16,383 in a value name and 512 levels. One unit
// over any of them, even inside a deletion, gives no hive.
TEST(RegHive, NamesAndPathsBeyondTheRegistrysLimitsMakeNoHive)
{
    const std::wstring head = L"Windows Registry Editor Version 5.00\n\n";
    // Joins count copies of part with separator between them: repeat(L"k", 3, L"\\") gives k\k\k.
    auto repeat = [](const std::wstring& part, std::size_t count, const wchar_t* separator = L"") {
        std::wstring out;
        for (std::size_t i = 0; i < count; ++i)
            out += (i ? separator : L"") + part;
        return out;
    };
    // 127 of these and one "k" make 255 units, and 128 make 256. In the same way, 8,192 of them in
    // a value name make 16,384 units.
    const std::wstring smile = L"\U0001F600"; // two UTF-16 units
    struct Case {
        const char* what;
        std::wstring body;
        bool readable;
    } cases[] = {
        {"key name of 255 characters", L"[HKEY_CURRENT_USER\\" + std::wstring(255, L'k') + L"]\n", true},
        {"key name of 256 characters", L"[HKEY_CURRENT_USER\\" + std::wstring(256, L'k') + L"]\n", false},
        {"key name of 255 UTF-16 units", L"[HKEY_CURRENT_USER\\" + repeat(smile, 127) + L"k]\n", true},
        {"key name of 256 UTF-16 units", L"[HKEY_CURRENT_USER\\" + repeat(smile, 128) + L"]\n", false},
        {"long name in a deletion", L"[-HKEY_CURRENT_USER\\A\\" + std::wstring(256, L'k') + L"]\n", false},
        {"value name of 16,383 characters", L"[HKEY_CURRENT_USER\\K]\n\"" + std::wstring(16383, L'v') + L"\"=\"x\"\n", true},
        {"value name of 16,384 characters", L"[HKEY_CURRENT_USER\\K]\n\"" + std::wstring(16384, L'v') + L"\"=\"x\"\n", false},
        {"value name of 16,384 UTF-16 units", L"[HKEY_CURRENT_USER\\K]\n\"" + repeat(smile, 8192) + L"\"=-\n", false},
        {"512 levels", L"[HKEY_CURRENT_USER\\" + repeat(L"k", 512, L"\\") + L"]\n", true},
        {"513 levels", L"[HKEY_CURRENT_USER\\" + repeat(L"k", 513, L"\\") + L"]\n", false},
        {"513 levels in a deletion", L"[-HKEY_CURRENT_USER\\" + repeat(L"k", 513, L"\\") + L"]\n", false},
        {"20,000 levels", L"[HKEY_CURRENT_USER\\" + repeat(L"k", 20000, L"\\") + L"]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (HiveEncoding encoding : kEncodings) {
            SCOPED_TRACE(kortest::EncodingName(encoding));
            // Each limit case must come out the same in every encoding.
            EXPECT_EQ(ParseText(head + c.body, encoding).has_value(), c.readable);
        }
    }
    std::optional<RegHive> deepest = ParseText(head + L"[HKEY_CURRENT_USER\\" + repeat(L"k", 512, L"\\") + L"]\n");
    ASSERT_TRUE(deepest.has_value());
    // One key for each of the 512 levels, since every parent exists.
    EXPECT_EQ(deepest->KeyCount(), 512u);
    // The look-up in upper case finds the deepest key, because key names compare without regard to
    // case.
    EXPECT_NE(deepest->FindKey(repeat(L"K", 512, L"\\")), nullptr);
}

TEST(RegHive, AKeyWithManyValuesKeepsThemInOrder)
{
    // The values V0 to V99999 are read as dword:0 to dword:9, one digit each.
    constexpr int kValues = 100000;
    std::wstring text = L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Wide]\n";
    for (int i = 0; i < kValues; ++i)
        text += L"\"V" + std::to_wstring(i) + L"\"=dword:" + std::to_wstring(i % 10) + L"\n";
    // Set again in any case: keeps its place and first spelling. Removed, then set: goes last.
    text += L"[HKEY_CURRENT_USER\\wide]\n\"v5\"=\"again\"\n\"V7\"=-\n\"v7\"=\"back\"\n\"V8\"=-\n";
    text += L"[HKEY_CURRENT_USER\\Wide\\Sub]\n@=\"below\"\n";
    std::optional<RegHive> hive = ParseText(text);
    ASSERT_TRUE(hive.has_value());
    const kor::RegKeyState* wide = hive->FindKey(L"WIDE");
    ASSERT_NE(wide, nullptr);
    // V8 is gone; V7 was removed and set again, so the count is 99,999.
    ASSERT_EQ(wide->values.size(), static_cast<std::size_t>(kValues - 1));
    EXPECT_EQ(wide->values[0].name, L"V0");
    EXPECT_EQ(wide->values[5].name, L"V5");
    EXPECT_EQ(wide->values[5].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(wide->values[5].data, Utf16z(L"again"));
    // V7 and V8 left their places, so V9 moves up to index 7.
    EXPECT_EQ(wide->values[7].name, L"V9");
    EXPECT_EQ(wide->values.back().name, L"v7");
    // The list is V0 to V6 (7 values), then V9 to V99999 (99,991 values), then v7. That puts
    // V99999 at index 7 + 99,991 - 1 = 99,997.
    EXPECT_EQ(wide->values[kValues - 3].name, L"V" + std::to_wstring(kValues - 1));
    EXPECT_EQ(FindValue(*hive, L"Wide", L"v8"), nullptr);

    // Deleting the subkey must leave its parent's values as they were.
    ASSERT_TRUE(hive->DeleteTree(L"Wide\\Sub"));
    EXPECT_EQ(hive->FindKey(L"Wide")->values.size(), static_cast<std::size_t>(kValues - 1));
    // Wide is a top-level key with no parent to keep, so nothing remains.
    ASSERT_TRUE(hive->DeleteTree(L"Wide"));
    EXPECT_EQ(hive->KeyCount(), 0u);
}

TEST(RegHive, DeletingDeepInAChainKeepsTheKeysAbove)
{
    std::wstring path, header;
    // Builds L1\L2\...\L512, one key per level.
    for (int level = 1; level <= 512; ++level)
        path += (level > 1 ? L"\\L" : L"L") + std::to_wstring(level);
    std::optional<RegHive> hive =
        ParseText(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + path + L"]\n\"v\"=\"deepest\"\n");
    ASSERT_TRUE(hive.has_value());
    // Cuts before "\L301", leaving L1 to L300 as the key to delete.
    const std::wstring middle = path.substr(0, path.find(L"\\L301"));
    ASSERT_TRUE(hive->DeleteTree(middle));
    // L300 to L512, 213 keys, go, so L1 to L299 remain: 299 keys.
    EXPECT_EQ(hive->KeyCount(), 299u);
    EXPECT_EQ(hive->FindKey(middle), nullptr);
    const kor::RegKeyState* parent = hive->FindKey(middle.substr(0, middle.rfind(L'\\')));
    ASSERT_NE(parent, nullptr);
    // L299 never had values of its own, but it must stay as a key.
    EXPECT_TRUE(parent->values.empty());
    // Reading the rewritten text again must give the same 299 keys, so the parents that no section
    // names on its own survive the rewrite.
    std::optional<RegHive> again = RegHive::Parse(hive->Serialize(), L"HKEY_CURRENT_USER");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->KeyCount(), 299u);
}

// Parsing and deleting cost time in proportion to the text. Eight times the values in one key
// must not cost more than about eight times the time: a cost that grows with the square of
// the size would take sixty-four. Only the parse and the deletion are timed, on hives far
// larger than the processor's caches (see GrowthTiming.h).
TEST(RegHive, CostGrowsInProportionToTheText)
{
    // Written straight as UTF-16LE bytes, so that making the large hive stays quick in every build.
    auto hiveOf = [](std::size_t values) {
        // A small Keep key comes before the large Wide key, so that the deletion has something to
        // leave behind.
        std::string bytes = EncodeHive(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n\"k\"=\"v\"\n\n"
                                       L"[HKEY_CURRENT_USER\\Wide]\n",
                                       HiveEncoding::Utf16LeBom);
        // The line format makes each value about 80 bytes, so one reserve avoids growing the
        // string while the hive is built.
        bytes.reserve(bytes.size() + values * 80);
        char line[64];
        // Zero-filled once; only the even bytes are written below, so the odd bytes stay zero and
        // each ASCII character becomes its UTF-16LE unit.
        char wide[128] = {};
        for (std::size_t i = 0; i < values; ++i) {
            // Each line is ASCII with a CRLF end, written into the 64-byte buffer.
            const int length = std::snprintf(line, sizeof line, "\"Value%zu\"=\"text of value %zu\"\r\n", i, i);
            for (int at = 0; at < length; ++at)
                wide[2 * at] = line[at];
            bytes.append(wide, 2 * static_cast<std::size_t>(length));
        }
        return bytes;
    };
    // A value's line takes 60 to 80 bytes in UTF-16.
    const std::size_t smallValues = GrowthSmallCount(64);
    const std::string small = hiveOf(smallValues);
    // The large hive has kGrowthStep times the small hive's values.
    const std::string large = hiveOf(smallValues * kGrowthStep);
    // The small hive must reach the size the growth helpers call for.
    ASSERT_GE(small.size(), kGrowthSmallBytes);

    struct Run {
        std::string bytes;
        std::optional<RegHive> hive; // dropped after the clock stops
    };
    // Each call makes a fresh Run holding its own copy of the bytes, so that every timed run
    // parses text no other run has used.
    auto copyOf = [](const std::string& bytes) { return [&bytes] { return Run{bytes, std::nullopt}; }; };
    const Growth growth = MeasureGrowth(copyOf(small), copyOf(large), [](Run& run) {
        // The bytes are moved into Parse, so that the run does not copy them again.
        run.hive = RegHive::Parse(std::move(run.bytes), L"HKEY_CURRENT_USER");
        // Deleting Wide removes nearly all the text, so the deletion is timed at full size too.
        EXPECT_TRUE(run.hive.has_value() && run.hive->DeleteTree(L"Wide"));
    });
    // The message shows both times and sizes, so a slow run can be judged.
    EXPECT_LT(growth.Ratio(), kGrowthLimit) << "small " << growth.small << " s (" << small.size() << " bytes), large "
                                            << growth.large << " s (" << large.size() << " bytes)";
}
