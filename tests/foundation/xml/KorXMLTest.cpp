/*
 * Tests the settings document CKorXML: loading a file into sections of keys, finding names with
 * case folding limited to A to Z, coding the five entities, saving in a fixed layout, and
 * behaviour on broken, hostile, huge or memory-starved input. TestDoc opens up the protected
 * state, builds contents directly, and renders them with Dump so that each case compares one
 * string. Results are checked against tables of cases, against a plain reference walk over the
 * parsed tree (LoadPlainly), against ReplaceAll passes over random text, and for timing by
 * comparing a small and a large input through MeasureGrowth. The XmlTestFolder fixture supplies
 * WriteFile, DataPath, ReadBytes and FilesInTmp; many cases end by checking that FilesInTmp is
 * zero, so that no working copy was left behind.
 */
#include "foundation/xml/KorXML.h"

#include "foundation/text/WStringUtil.h"
#include "foundation/xml/KorXMLParser.h"

#include "support/GrowthTiming.h"
#include "support/ChildProcess.h"
#include "support/MemoryLimit.h"
#include "XmlTestFolder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// The document with its protected state opened up for checking and for building
// contents that a file could never give (keys with empty values).
class TestDoc : public CKorXML {
public:
    // The root name defaults to config, which is the root every test file here uses, so a plain
    // TestDoc loads them.
    explicit TestDoc(const wchar_t* rootName = L"config") : CKorXML(rootName) {}

    using CKorXML::m_bDuplicateSection;
    using CKorXML::m_bModified;
    using CKorXML::m_listSections;
    using CKorXML::m_strFilePath;

    // Builds a section without going through Load, so the names and values are taken exactly as
    // given, including empty ones and repeats that Load would drop. Keys are appended in the order
    // given and the section goes at the tail, so Dump reports them in that order.
    void AddSection(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& keys)
    {
        CKorXMLSection* section = new CKorXMLSection;
        section->m_strName = name;
        for (const auto& [key, value] : keys)
            section->m_listKeys.AddTail(new CKorXMLKey(key, value));
        m_listSections.AddTail(section);
    }

    // "Section{key=value,...};..." in list order.
    std::wstring Dump() const
    {
        std::wstring out;
        // The walk stops at a node whose value is null and never tests the node itself for null.
        // The list must therefore end in such a node, even when it is empty and its head is that
        // node.
        for (CKorXMLSectionNode* s = m_listSections.GetHeadNode(); s->m_value != nullptr; s = s->m_pNext) {
            if (!out.empty())
                out += L";";
            out += s->m_value->m_strName + L"{";
            for (CKorXMLKeyNode* k = s->m_value->m_listKeys.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext) {
                // Only keys after the first get a leading comma. Keys a=1 and b=2 in section S
                // give "S{a=1,b=2}".
                if (k != s->m_value->m_listKeys.GetHeadNode())
                    out += L",";
                out += k->m_value->m_strName + L"=" + k->m_value->m_strValue;
            }
            out += L"}";
        }
        return out;
    }

    // What every loaded document keeps: names and values present, every section with a
    // key, and no name repeated among the sections or among one section's keys.
    ::testing::AssertionResult LayoutHolds() const
    {
        // Each check returns on the first breach, and the message names which rule failed.
        for (CKorXMLSectionNode* s = m_listSections.GetHeadNode(); s->m_value != nullptr; s = s->m_pNext) {
            const CKorXMLSection* section = s->m_value;
            if (section->m_strName.empty() || section->m_listKeys.IsEmpty())
                return ::testing::AssertionFailure() << "empty section";
            // FindSection returns the first section whose name matches. If that is not this node,
            // an earlier section carries the same name up to the case of A to Z.
            if (FindSection(section->m_strName.c_str()) != s)
                return ::testing::AssertionFailure() << "repeated section";
            for (CKorXMLKeyNode* k = section->m_listKeys.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext) {
                if (k->m_value->m_strName.empty() || k->m_value->m_strValue.empty())
                    return ::testing::AssertionFailure() << "empty key";
                // In the same way, an earlier key in this section matches this key's name when
                // FindKey stops short of this node.
                if (FindKey(s, k->m_value->m_strName.c_str()) != k)
                    return ::testing::AssertionFailure() << "repeated key";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// Save begins every file with this declaration, ended by CR LF like every other line it writes.
const char* const kDeclarationLine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// gtest traces take narrow text, so wide names are converted to UTF-8 before they go into
// SCOPED_TRACE.
std::string Narrow(const std::wstring& text) { return kor::ToUtf8(text); }

} // namespace

class KorXMLTest : public XmlTestFolder {
};

// A missing, empty or wrongly rooted file returns 0 but still sets loaded. A parse failure, such
// as an unclosed or nested comment or a NUL as the first byte, leaves loaded at 0. A section that
// repeats an earlier one in another case stops the load with result 0 and sets the duplicate flag,
// keeping only what came before it.
TEST_F(KorXMLTest, LoadFollowsTheFailureTable)
{
    // result is Load's return value, loaded and duplicate are the flags read back afterwards,
    // saveEachVantel is what GetSaveEachVantel gives, and content is the Dump.
    struct Case {
        const char* name;
        bool write;          // false: the file does not exist
        std::string bytes;
        int result;
        int loaded;
        int duplicate;
        int saveEachVantel;
        const wchar_t* content;
    } cases[] = {
        {"missing", false, "", 0, 1, 0, 1, L""},
        {"empty", true, "", 0, 1, 0, 1, L""},
        {"unterminated-comment", true,
         "<config><Common><SaveEachVantel>0</SaveEachVantel></Common><!-- x</config>", 0, 0, 0, 1, L""},
        {"nested-comment", true, "<config><!-- a <!-- b --><Common><k>v</k></Common></config>", 0, 0, 0, 1, L""},
        {"nul-first", true, "\0<config/>"s, 0, 0, 0, 1, L""},
        {"root-case", true, "<Config><Common><SaveEachVantel>0</SaveEachVantel></Common></Config>", 0, 1, 0, 1, L""},
        {"root-other", true, "<settings><Common><SaveEachVantel>0</SaveEachVantel></Common></settings>", 0, 1, 0, 1, L""},
        {"root-empty", true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n</config>\r\n", 1, 1, 0, 1, L""},
        {"any-case", true, "<config><COMMON><saveeachvantel>0</saveeachvantel></COMMON></config>", 1, 1, 0, 0,
         L"COMMON{saveeachvantel=0}"},
        {"empty-key", true, "<config><Common><SaveEachVantel></SaveEachVantel><Other/></Common></config>", 1, 1, 0, 1,
         L""},
        {"blank-key", true, "<config><Common><SaveEachVantel>  \t </SaveEachVantel></Common></config>", 1, 1, 0, 1, L""},
        {"char-reference", true, "<config><Common><SaveEachVantel>&#50;</SaveEachVantel></Common></config>", 1, 1, 0,
         0, L"Common{SaveEachVantel=&#50;}"},
        {"repeat", true,
         "<config><Common><SaveEachVantel>5</SaveEachVantel></Common>"
         "<common><SaveEachVantel>7</SaveEachVantel></common><Later><k>v</k></Later></config>",
         0, 1, 1, 5, L"Common{SaveEachVantel=5}"},
        {"repeat-without-keys", true,
         "<config><Common><k></k></Common><Common><SaveEachVantel>3</SaveEachVantel></Common></config>", 1, 1, 0, 3,
         L"Common{SaveEachVantel=3}"},
        {"key-twice", true,
         "<config><Common><SaveEachVantel>4</SaveEachVantel><SAVEEACHVANTEL>9</SAVEEACHVANTEL><x>y</x></Common></config>",
         1, 1, 0, 4, L"Common{SaveEachVantel=4,x=y}"},
        {"section-with-text", true,
         "<config><Common><SaveEachVantel>0</SaveEachVantel>stray</Common><Other><k>v</k></Other></config>", 1, 1, 0,
         1, L"Other{k=v}"},
        {"root-child-with-text", true,
         "<config><Flag>1</Flag><Common><SaveEachVantel>0</SaveEachVantel></Common></config>", 1, 1, 0, 0,
         L"Common{SaveEachVantel=0}"},
        {"unnamed-section", true, "<config>< x><k>v</k></ x></config>", 1, 1, 0, 1, L""},
        {"entities", true, "<config><S><k>&lt;a&gt; &quot;q&quot; &apos;s&apos; &amp;lt;</k></S></config>", 1, 1, 0, 1,
         L"S{k=<a> \"q\" 's' &lt;}"},
        {"attributes-and-deeper", true,
         "<config a=\"1\"><Common x='y'><SaveEachVantel z='1'><sub>8</sub>6</SaveEachVantel></Common></config>", 1, 1,
         0, 6, L"Common{SaveEachVantel=6}"},
        {"byte-order-mark", true,
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n  <Common>\r\n"
         "    <SaveEachVantel>2</SaveEachVantel>\r\n  </Common>\r\n</config>\r\n",
         1, 1, 0, 2, L"Common{SaveEachVantel=2}"},
        {"commented-out", true,
         "<config><!-- <Common><SaveEachVantel>0</SaveEachVantel></Common> --><A><b>c</b></A></config>", 1, 1, 0, 1,
         L"A{b=c}"},
    };
    // Cases the table expects to show: a value that is empty or blank is dropped, and a section
    // left with no key is not added. A numeric reference such as "&#50;" stays undecoded, so its
    // leading number reads as 0. A child holding stray text is skipped. Without a SaveEachVantel
    // key the result is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case writes nothing, so its path points into the data folder where no such
        // file exists.
        std::wstring path = c.write ? WriteFile(std::string(c.name) + ".xml", c.bytes)
                                    : Wide(DataPath(std::string(c.name) + ".xml"));
        TestDoc doc;
        EXPECT_EQ(doc.Load(path.c_str()), c.result);
        EXPECT_EQ(doc.m_bLoaded, c.loaded);
        EXPECT_EQ(doc.m_bDuplicateSection, c.duplicate);
        // Load never marks the document modified, whatever it finds, so the destructor has nothing
        // to save after a plain load.
        EXPECT_EQ(doc.m_bModified, 0);
        // The path is kept even when the load fails, so a later save writes back to the file that
        // was asked for.
        EXPECT_EQ(doc.m_strFilePath, path);
        EXPECT_EQ(doc.GetSaveEachVantel(), c.saveEachVantel);
        EXPECT_EQ(doc.Dump(), c.content);
        EXPECT_TRUE(doc.LayoutHolds());
        EXPECT_EQ(FilesInTmp(), 0u);
    }
}

// The value is read as a leading signed number. Surrounding blanks are skipped, "01" gives 1, "1x"
// and "1 2" give 1, and "abc" gives 0 because no digit comes first.
TEST_F(KorXMLTest, SaveEachVantelReadsTheLeadingNumber)
{
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"0", 0}, {"1", 1}, {"01", 1}, {"1x", 1}, {"2", 2}, {"abc", 0}, {" -3 ", -3}, {"+4", 4}, {"1 2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Every case rewrites the same file, and each loads into a new document.
        std::wstring path = WriteFile("value.xml", std::string("<config><Common><SaveEachVantel>") + c.value
                                                       + "</SaveEachVantel></Common></config>");
        CKorXML doc(L"config");
        ASSERT_EQ(doc.Load(path.c_str()), 1);
        EXPECT_EQ(doc.GetSaveEachVantel(), c.expected);
    }
    // A document that has loaded nothing reports 1, the same value as a loaded file without the
    // key.
    CKorXML fresh(L"config");
    EXPECT_EQ(fresh.m_bLoaded, 0);
    EXPECT_EQ(fresh.GetSaveEachVantel(), 1);
}

// A second Load replaces the sections instead of adding to them.
TEST_F(KorXMLTest, LoadAgainReplacesTheContentAndKeepsLoaded)
{
    std::wstring first = WriteFile("first.xml", "<config><A><k>1</k></A><B><k>2</k></B></config>");
    std::wstring second = WriteFile("second.xml", "<config><C><k>3</k></C></config>");
    std::wstring broken = WriteFile("broken.xml", "<config><!--");
    TestDoc doc;
    ASSERT_EQ(doc.Load(first.c_str()), 1);
    EXPECT_EQ(doc.Dump(), L"A{k=1};B{k=2}");
    ASSERT_EQ(doc.Load(second.c_str()), 1);
    EXPECT_EQ(doc.Dump(), L"C{k=3}");
    // The parse fails at the open comment, so the earlier sections are gone and no new ones are
    // taken.
    EXPECT_EQ(doc.Load(broken.c_str()), 0);
    EXPECT_EQ(doc.m_bLoaded, 1);   // once loaded, a failing parse does not take it back
    EXPECT_EQ(doc.Dump(), L"");
    EXPECT_EQ(doc.m_strFilePath, broken);
    // Clear leaves the list usable.
    ASSERT_EQ(doc.Load(first.c_str()), 1);
    // Clear empties the sections but leaves the loaded flag as it was.
    doc.Clear();
    EXPECT_EQ(doc.Dump(), L"");
    EXPECT_EQ(doc.m_bLoaded, 1);
    ASSERT_EQ(doc.Load(second.c_str()), 1);
    EXPECT_EQ(doc.Dump(), L"C{k=3}");
}

// Names compare with only A to Z folded to a to z. Other letters, including accented ones and
// look-alikes such as the Kelvin sign or the dotted capital I, must match exactly.
TEST_F(KorXMLTest, FindMatchesAsciiLettersInAnyCaseOnly)
{
    TestDoc doc;
    // The key written with a capital A umlaut is looked up both as written and in lower case. Only
    // the first must match, because folding stops at Z.
    doc.AddSection(L"Common", {{L"SaveEachVantel", L"1"}, {L"\u00c4rger", L"2"}});
    doc.AddSection(L"Stra\u00dfe", {{L"k", L"3"}, {L"s", L"4"}});
    // Characters 0x20 apart that are not the letters A to Z.
    doc.AddSection(L"@[\\]^_", {{L"\u00c0", L"5"}, {L"i", L"6"}});
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        bool sectionFound;
        const wchar_t* value;   // null: no key found
    } cases[] = {
        {L"Common", L"SaveEachVantel", true, L"1"},
        {L"cOMMON", L"saveeachVANTEL", true, L"1"},
        {L"Commo", L"SaveEachVantel", false, nullptr},
        {L"Commons", L"SaveEachVantel", false, nullptr},
        {L"Common", L"SaveEachVantel ", true, nullptr},
        {L"Common", L"\u00c4rger", true, L"2"},
        {L"Common", L"\u00e4rger", true, nullptr},   // non-ASCII letters compare exactly
        {L"STRA\u00dfE", L"K", true, L"3"},
        {L"Stra\u00dfe", L"\u212a", true, nullptr},   // Kelvin sign
        {L"Stra\u00dfe", L"\u017f", true, nullptr},   // long s
        {L"Stra\u00dfe", L"S", true, L"4"},
        {L"@[\\]^_", L"\u00e0", true, nullptr},
        {L"@[\\]^_", L"I", true, L"6"},
        {L"@[\\]^_", L"\u0130", true, nullptr},      // capital I with dot
        {L"`{|}~\x7f", L"i", false, nullptr},
        {L"`[\\]^_", L"i", false, nullptr},
        {L"@[\\]^\x7f", L"i", false, nullptr},
        {L"Common", L"", true, nullptr},
        {L"Common", nullptr, true, nullptr},
        {L"", L"k", false, nullptr},
        {nullptr, L"k", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.section ? c.section : L"(null)") + " / " + Narrow(c.key ? c.key : L"(null)"));
        CKorXMLSectionNode* section = doc.FindSection(c.section);
        EXPECT_EQ(section != nullptr, c.sectionFound);
        // FindKey is called even when no section was found, so it must give null for a null
        // section node. The cases that miss the section all expect no key.
        CKorXMLKeyNode* key = CKorXML::FindKey(section, c.key);
        // A null value in the table means no key should be found, whatever the section lookup
        // gave.
        if (c.value == nullptr) {
            EXPECT_EQ(key, nullptr);
        } else {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->m_value->m_strValue, c.value);
        }
    }
}

namespace {

// Two names match when they have the same length and agree at every position once A to Z
// are read as a to z; any other character must be equal as it stands.
bool NamesMatchPlainly(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // K (0x4B) becomes k (0x6B), but @ (0x40) stays as it is. That is why @ and the backtick,
        // though 0x20 apart, do not match.
        wchar_t x = a[i] >= L'A' && a[i] <= L'Z' ? a[i] - L'A' + L'a' : a[i];
        wchar_t y = b[i] >= L'A' && b[i] <= L'Z' ? b[i] - L'A' + L'a' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The reference result starts as a success with no repeat found. Only a repeated section changes
// these fields.
struct PlainLoad {
    int result = 1;
    int duplicate = 0;
    std::wstring content;   // in the form of TestDoc::Dump
};

// The sections and keys of a parsed tree taken the plain way: every name looked up by a
// walk over those already taken.
PlainLoad LoadPlainly(const CKorXMLElm& root)
{
    std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> sections;
    PlainLoad out;
    // Only the root's direct children are candidates for sections, and their direct children for
    // keys; anything deeper is not looked at.
    for (auto* node = root.m_listChildren.GetHeadNode(); node->m_value != nullptr; node = node->m_pNext) {
        const CKorXMLElm* child = node->m_value;
        // A child with text of its own, or with no name, is not a section. Skipping it does not
        // count as a repeat and does not stop the walk.
        if (!child->m_strText.empty() || child->m_strName.empty())
            continue;
        bool repeated = false;
        // The check runs only against sections already taken. A section earlier dropped for lack
        // of kept keys does not make a later one with the same name a repeat, as in the
        // repeat-without-keys case.
        for (const auto& section : sections)
            repeated = repeated || NamesMatchPlainly(section.first, child->m_strName);
        // The first repeat ends the walk with result 0. Sections taken before it stay in the
        // content, and anything after it is never looked at.
        if (repeated) {
            out.duplicate = 1;
            out.result = 0;
            break;
        }
        // The section entry is made only when its first kept key appears. A section whose keys are
        // all dropped leaves no trace, and its name can be used again later.
        bool made = false;
        for (auto* k = child->m_listChildren.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext) {
            // The value is decoded before the emptiness test, so "&amp;" is kept as "&", while a
            // value that decodes to nothing is dropped.
            std::wstring value = CKorXML::DecodeEntities(k->m_value->m_strText.c_str());
            if (k->m_value->m_strName.empty() || value.empty())
                continue;
            if (!made)
                sections.push_back({child->m_strName, {}});
            made = true;
            bool taken = false;
            // A later key whose name matches an earlier kept one is dropped, so the first value
            // wins, as in the key-twice case.
            for (const auto& key : sections.back().second)
                taken = taken || NamesMatchPlainly(key.first, k->m_value->m_strName);
            if (!taken)
                sections.back().second.push_back({k->m_value->m_strName, value});
        }
    }
    // The content is built in the same form as Dump, so the two can be compared as strings.
    for (const auto& [name, keys] : sections) {
        if (!out.content.empty())
            out.content += L";";
        out.content += name + L"{";
        for (std::size_t i = 0; i < keys.size(); ++i)
            out.content += (i == 0 ? L"" : L",") + keys[i].first + L"=" + keys[i].second;
        out.content += L"}";
    }
    return out;
}

} // namespace

// Random documents are loaded both by CKorXML and by LoadPlainly over the parser's own tree. The
// sections, keys, result and duplicate flag must agree in every round.
TEST_F(KorXMLTest, LoadTakesTheSameNamesAsAPlainWalk)
{
    // Short names over characters that fold, that do not, and that only look as if they
    // should: ASCII letters, their neighbours 0x20 apart, accented and other-script letters.
    const std::string characters[] = {"a", "A", "k", "K", "s", "S", "@", "`", "[", "{", "^", "~",
                                      "\xc3\xa4", "\xc3\x84", "\xe2\x84\xaa", "\xc5\xbf", "\xc4\xb0", "i"};
    // The values include an empty one, a blank one and encoded ones, which exercises dropping
    // empty values and the order of decoding against the emptiness test.
    const std::string values[] = {"1", "", " ", "x y", "&amp;", "&lt;b&gt;"};
    // The fixed seed makes every round reproducible from its trace.
    std::mt19937 random(7u);
    auto name = [&] {
        std::string text;
        // Names of one or two characters from eighteen choices collide often, so repeated sections
        // and keys come up in most rounds.
        for (std::size_t i = 0, n = 1 + random() % 2; i < n; ++i)
            text += characters[random() % std::size(characters)];
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        std::string bytes = "<config>";
        // Each round holds up to five sections of up to four keys. About one section in eight gets
        // stray text, which makes it a skipped child.
        for (std::size_t s = 0, sections = random() % 6; s < sections; ++s) {
            std::string section = name();
            bytes += "<" + section + ">";
            for (std::size_t k = 0, keys = random() % 5; k < keys; ++k) {
                std::string key = name();
                bytes += "<" + key + ">" + values[random() % std::size(values)] + "</" + key + ">";
            }
            if (random() % 8 == 0)
                bytes += "text";
            bytes += "</" + section + ">";
        }
        bytes += "</config>";
        SCOPED_TRACE(bytes);
        std::wstring path = WriteFile("names.xml", bytes);

        CKorXMLParser parser;
        // The parser is run on its own to get the tree that the reference walk reads; every
        // generated file must parse.
        ASSERT_EQ(parser.ParseFile(path.c_str()), 1);
        PlainLoad expected = LoadPlainly(parser.m_root);
        TestDoc doc;
        EXPECT_EQ(doc.Load(path.c_str()), expected.result);
        EXPECT_EQ(doc.m_bDuplicateSection, expected.duplicate);
        EXPECT_EQ(doc.Dump(), expected.content);
        // The loop stops at the first failing round, so the trace shows one document instead of
        // hundreds.
        if (HasFailure())
            break;
    }
}

// Each direction handles exactly one level of coding. Decoding "&amp;lt;" gives "&lt;" and not
// "<", and every plain text survives an encode followed by a decode.
TEST(KorXMLEntities, DecodeAndEncodeOneLevel)
{
    struct Case {
        const wchar_t* plain;
        const wchar_t* encoded;
    } cases[] = {
        {L"<", L"&lt;"}, {L">", L"&gt;"}, {L"\"", L"&quot;"}, {L"'", L"&apos;"}, {L"&", L"&amp;"},
        {L"&lt;", L"&amp;lt;"}, {L"a<b>&\"'", L"a&lt;b&gt;&amp;&quot;&apos;"}, {L"&amp;", L"&amp;amp;"},
        {L"plain text", L"plain text"}, {L"", L""}, {L"\u00e9\U0001F600", L"\u00e9\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.plain));
        EXPECT_EQ(CKorXML::EncodeEntities(c.plain), c.encoded);
        EXPECT_EQ(CKorXML::DecodeEntities(c.encoded), c.plain);
        EXPECT_EQ(CKorXML::DecodeEntities(CKorXML::EncodeEntities(c.plain).c_str()), c.plain);
    }
    struct DecodeOnly {
        const wchar_t* text;
        const wchar_t* decoded;
    } decodeOnly[] = {
        {L"&#50;&#x32;&nbsp;", L"&#50;&#x32;&nbsp;"},   // no other reference is decoded
        {L"&amp;lt;", L"&lt;"},
        {L"&lt;&lt", L"<&lt"},
        {L"&&amp;gt;;", L"&&gt;;"},
    };
    for (const DecodeOnly& c : decodeOnly) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(CKorXML::DecodeEntities(c.text), c.decoded);
    }
    // A null text gives an empty string in both directions instead of failing.
    EXPECT_EQ(CKorXML::DecodeEntities(nullptr), L"");
    EXPECT_EQ(CKorXML::EncodeEntities(nullptr), L"");
}

// Random text must come out of DecodeEntities and EncodeEntities exactly as five ReplaceAll passes
// would leave it.
TEST(KorXMLEntities, PassesAgreeWithReplaceAllOnRandomText)
{
    // The five passes done one by one with ReplaceAll, in the order each direction takes.
    auto passes = [](std::wstring text, const std::vector<std::pair<std::wstring, std::wstring>>& order) {
        for (const auto& [what, with] : order)
            ReplaceAll(text, what, with);
        return text;
    };
    // Decoding turns &amp; back last, so an ampersand it produces cannot start another entity.
    // "&amp;lt;" stops at "&lt;".
    const std::vector<std::pair<std::wstring, std::wstring>> decoding = {
        {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}, {L"&amp;", L"&"}};
    // Encoding does the ampersand first, so the ampersands added by the later passes are not coded
    // again. "<" becomes "&lt;" and not "&amp;lt;".
    const std::vector<std::pair<std::wstring, std::wstring>> encoding = {
        {L"&", L"&amp;"}, {L"'", L"&apos;"}, {L"\"", L"&quot;"}, {L">", L"&gt;"}, {L"<", L"&lt;"}};
    // The pieces are fragments of entities, so joins such as "&" then "lt;" form entities across
    // piece boundaries. Stray semicolons and ampersands test where matching starts.
    const std::wstring pieces[] = {L"&", L"amp;", L"lt;", L"gt;", L"quot;", L"apos;", L"<", L">", L"\"", L"'",
                                   L";", L"a", L"&amp;", L"&lt;"};
    std::mt19937 random(99u);
    for (int round = 0; round < 20000; ++round) {
        std::wstring text;
        for (std::size_t i = 0, n = random() % 12; i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(Narrow(text));
        // ASSERT stops at the first mismatch, leaving a single text in the trace.
        ASSERT_EQ(CKorXML::DecodeEntities(text.c_str()), passes(text, decoding));
        ASSERT_EQ(CKorXML::EncodeEntities(text.c_str()), passes(text, encoding));
    }
}

TEST(KorXMLEntities, ManyEntitiesTakeLinearTime)
{
    // Eight times the entities take about eight times as long in one pass per entity;
    // replacing each in place, moving the rest of the text every time, sixty-four times.
    struct Case {
        const wchar_t* unit;
        bool decode;
    } cases[] = {{L"&amp;", true}, {L"&lt;x&gt;", true}, {L"<", false}, {L"a&\"'", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.unit));
        auto run = [&](const std::wstring& text) {
            return c.decode ? CKorXML::DecodeEntities(text.c_str()) : CKorXML::EncodeEntities(text.c_str());
        };
        // The working set is the text and its coded form.
        const std::wstring one = run(c.unit);
        // The small count is sized from the bytes that one unit and its coded form take together,
        // so that the working set reaches the size GrowthSmallCount is given.
        const std::size_t smallCount = GrowthSmallCount((std::wcslen(c.unit) + one.size()) * sizeof(wchar_t));
        const std::wstring small = Repeated(c.unit, smallCount);
        // The large input is kGrowthStep times the small one, and the ratio of their times is
        // compared against kGrowthLimit.
        const std::wstring large = Repeated(c.unit, kGrowthStep * smallCount);
        // The large text is coded as many copies of one unit.
        EXPECT_TRUE(run(large) == Repeated(one, kGrowthStep * smallCount));

        // The coded text is kept until the clock has stopped, so freeing it is not timed.
        auto input = [](const std::wstring& text) {
            // The factory hands out a pointer to the text plus an empty slot for the result. The
            // lambda holds the text by reference, so small and large must outlive MeasureGrowth,
            // which they do as locals of this loop pass.
            return [&text] { return std::pair<const std::wstring*, std::wstring>(&text, {}); };
        };
        Growth measured = MeasureGrowth(input(small), input(large), [&](std::pair<const std::wstring*, std::wstring>& io) {
            io.second = run(*io.first);
        });
        EXPECT_LT(measured.Ratio(), kGrowthLimit) << "small " << measured.small << " s, large " << measured.large << " s";
    }
}

// Save writes a declaration line, the root, then each section and each key indented by two more
// spaces, every line ended by CR LF. Keys with an empty name or an empty value are not written,
// and a section none of whose keys is written is left out entirely, as Blank is.
TEST_F(KorXMLTest, SaveWritesTheFixedLayoutByteForByte)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> sections;
        std::string bytes;
    } cases[] = {
        {"one-key",
         {{L"Common", {{L"SaveEachVantel", L"1"}}}},
         std::string(kDeclarationLine) + "<config>\r\n  <Common>\r\n    <SaveEachVantel>1</SaveEachVantel>\r\n"
                                         "  </Common>\r\n</config>\r\n"},
        {"empty", {}, std::string(kDeclarationLine) + "<config>\r\n</config>\r\n"},
        {"no-written-keys",
         {{L"Blank", {{L"a", L""}, {L"", L"b"}}}, {L"Kept", {{L"", L"x"}, {L"k", L"v"}, {L"e", L""}}}},
         std::string(kDeclarationLine) + "<config>\r\n  <Kept>\r\n    <k>v</k>\r\n  </Kept>\r\n</config>\r\n"},
        {"encoded-and-utf8",
         {{L"S\u00e9ction", {{L"k", L"a<b>&\"'"}, {L"\u20ac", L"\U0001F600 x"}}}},
         std::string(kDeclarationLine) + "<config>\r\n  <S\xc3\xa9" "ction>\r\n"
                                         "    <k>a&lt;b&gt;&amp;&quot;&apos;</k>\r\n"
                                         "    <\xe2\x82\xac>\xf0\x9f\x98\x80 x</\xe2\x82\xac>\r\n"
                                         "  </S\xc3\xa9" "ction>\r\n</config>\r\n"},
        // A line that cannot be converted to UTF-8 is left out; a value is written up to a NUL.
        {"unconvertible",
         {{L"S", {{L"lone", L"a"s + L'\xD800' + L"b"s}, {L"beyond", L"x"s + static_cast<wchar_t>(0x110000)},
                  {L"nul", L"n"s + L'\0' + L"m"s}, {L"k", L"ok"}}}},
         std::string(kDeclarationLine) + "<config>\r\n  <S>\r\n    <nul>n</nul>\r\n    <k>ok</k>\r\n  </S>\r\n"
                                         "</config>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoc doc;
        for (const auto& [name, keys] : c.sections)
            doc.AddSection(name, keys);
        // The flag is set by hand so that Save clearing it can be seen.
        doc.m_bModified = 1;
        std::filesystem::path out = DataPath(std::string(c.name) + ".xml");
        doc.Save(Wide(out).c_str());
        EXPECT_EQ(doc.m_bModified, 0);
        EXPECT_EQ(ReadBytes(out), c.bytes);
        EXPECT_EQ(FilesInTmp(), 0u);
    }
}

// Loading, saving and loading again gives the same sections and values. Entities are coded on the
// way out and decoded on the way in, and a non-ASCII name survives as UTF-8.
TEST_F(KorXMLTest, SavedFileLoadsBackToTheSameDocument)
{
    std::wstring source = WriteFile(
        "source.xml",
        "<config><Common><SaveEachVantel>0</SaveEachVantel><Path>C:\\a &amp; b</Path></Common>"
        "<Quotes><q>&quot;x&quot; &apos;y&apos; &lt;z&gt;</q><twice>&amp;lt;</twice></Quotes>"
        "<Skipped>text</Skipped><Uni\xc3\xa7><v>\xe2\x82\xac</v></Uni\xc3\xa7></config>");
    TestDoc doc;
    ASSERT_EQ(doc.Load(source.c_str()), 1);
    std::wstring loaded = doc.Dump();
    std::filesystem::path saved = DataPath("saved.xml");
    doc.Save(Wide(saved).c_str());

    TestDoc again;
    ASSERT_EQ(again.Load(Wide(saved).c_str()), 1);
    EXPECT_EQ(again.Dump(), loaded);
    EXPECT_EQ(again.GetSaveEachVantel(), 0);

    // Writing what was read back gives the same bytes.
    std::filesystem::path resaved = DataPath("resaved.xml");
    again.Save(Wide(resaved).c_str());
    // A second save of what was read back gives the same bytes, so the layout is stable through a
    // load.
    EXPECT_EQ(ReadBytes(resaved), ReadBytes(saved));
    EXPECT_EQ(FilesInTmp(), 0u);
}

// A file can give names that the layout cannot carry: written as a tag, they would read back
// as a self-closing tag, an end tag or a declaration. Save leaves them out, as it does keys
// without a value, and writes everything else as it stands.
TEST_F(KorXMLTest, SaveLeavesOutNamesThatWouldNotReadBack)
{
    struct Case {
        const char* name;
        const char* file;
        const wchar_t* loaded;   // as Dump shows it
        const wchar_t* reloaded; // the saved file loaded again
    } cases[] = {
        {"section ending in a slash", "<config><S/ a><k>v</k></S><T><k>w</k></T></config>", L"S/{k=v};T{k=w}", L"T{k=w}"},
        {"key after a declaration", "<config><A><!x>/k>w</k><k2>v</k2></A></config>", L"A{/k=w,k2=v}", L"A{k2=v}"},
        {"keys of odd names among good ones",
         "<config><A><!x>/k>v</x><k>1</k><!y>!b>2</k><p/ q>3</p><?z>?c>4</k></A></config>", L"A{/k=v,k=1,!b=2,p/=3,?c=4}",
         L"A{k=1}"},
        {"section starting with a bang", "<config><!x>!S><k>v</k></S><B><k>w</k></B></config>", L"!S{k=v};B{k=w}", L"B{k=w}"},
        {"slashes, marks and entities inside names",
         "<config><a/b><c!d>1</c!d><e?f>2</e?f><&amp;>3</&amp;></a/b></config>", L"a/b{c!d=1,e?f=2,&amp;=3}",
         L"a/b{c!d=1,e?f=2,&amp;=3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoc doc;
        // Load's result is not checked here. Only the content matters, and the table states it
        // through loaded.
        doc.Load(WriteFile("odd.xml", c.file).c_str());
        ASSERT_EQ(doc.Dump(), c.loaded);
        std::filesystem::path saved = DataPath("odd-saved.xml");
        doc.Save(Wide(saved).c_str());

        TestDoc again;
        EXPECT_EQ(again.Load(Wide(saved).c_str()), 1);
        EXPECT_EQ(again.Dump(), c.reloaded);
        std::filesystem::path resaved = DataPath("odd-resaved.xml");
        again.Save(Wide(resaved).c_str());
        // The file saved from the reloaded document matches the first save byte for byte, so
        // nothing further is dropped on a second round.
        EXPECT_EQ(ReadBytes(resaved), ReadBytes(saved));
        EXPECT_EQ(FilesInTmp(), 0u);
    }
}

TEST_F(KorXMLTest, SaveThatCannotOpenChangesNothing)
{
    TestDoc doc;
    doc.AddSection(L"Common", {{L"SaveEachVantel", L"1"}});
    doc.m_bModified = 1;
    // An empty or null path writes nothing and leaves the modified flag set.
    doc.Save(L"");
    doc.Save(nullptr);
    EXPECT_EQ(doc.m_bModified, 1);

    // No temporary folder and no folder for the target: the file cannot be opened at all.
    setenv("TMPDIR", (m_root / "no-such-tmp").c_str(), 1);
    std::filesystem::path target = m_root / "no-such-folder" / "config.xml";
    doc.Save(Wide(target).c_str());
    EXPECT_EQ(doc.m_bModified, 1);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
    // The flag is cleared before the document leaves scope, because the destructor saves a
    // modified document, as the next test shows.
    doc.m_bModified = 0;
}

// The destructor rewrites the file only when m_bModified is set. An unmodified document leaves its
// file as it was, even in a layout Save would not write.
TEST_F(KorXMLTest, DestructorSavesOnlyAModifiedDocument)
{
    const std::string compact = "<config><Common><SaveEachVantel>1</SaveEachVantel></Common></config>";
    std::wstring untouched = WriteFile("untouched.xml", compact);
    std::wstring modified = WriteFile("modified.xml", compact);
    {
        TestDoc doc;
        ASSERT_EQ(doc.Load(untouched.c_str()), 1);
    }
    EXPECT_EQ(ReadBytes(DataPath("untouched.xml")), compact);

    {
        TestDoc doc;
        ASSERT_EQ(doc.Load(modified.c_str()), 1);
        doc.m_bModified = 1;
    }
    // Rewritten in the layout Save writes, the same as an explicit Save of that content.
    TestDoc reference;
    reference.AddSection(L"Common", {{L"SaveEachVantel", L"1"}});
    reference.Save(Wide(DataPath("reference.xml")).c_str());
    EXPECT_EQ(ReadBytes(DataPath("modified.xml")), ReadBytes(DataPath("reference.xml")));
    // The compact input differs from Save's layout, so equal bytes here could only come from a
    // rewrite.
    EXPECT_NE(ReadBytes(DataPath("modified.xml")), compact);
    EXPECT_EQ(FilesInTmp(), 0u);
}

// Invalid UTF-8 turns into U+FFFD, so "\xff2" reads as a number of 0. A name with a bad byte no
// longer matches Common, so the default 1 is returned. A NUL or a 0x1A byte ends the text,
// dropping every section after it. Markup of nothing but markers loads as a file without the root.
TEST_F(KorXMLTest, HostileFilesGiveTheTableResults)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int loaded;
        int saveEachVantel;
        const wchar_t* content;
    } cases[] = {
        {"invalid-utf8-value", "<config><Common><SaveEachVantel>\xff" "2</SaveEachVantel></Common></config>", 1, 1, 0,
         L"Common{SaveEachVantel=\ufffd2}"},
        {"invalid-utf8-name", "<config><Co\xc0mmon><SaveEachVantel>0</SaveEachVantel></Co\xc0mmon></config>", 1, 1, 1,
         nullptr},
        {"encoded-surrogate", "<config><Common><SaveEachVantel>\xed\xa0\x80" "3</SaveEachVantel></Common></config>", 1,
         1, 0, nullptr},
        {"nul-inside",
         "<config><Common><SaveEachVantel>2</SaveEachVantel></Common>\0<Other><k>v</k></Other></config>"s,
         1, 1, 2, L"Common{SaveEachVantel=2}"},
        {"stray-markers", "<config>>><<Common><SaveEachVantel>0</SaveEachVantel></Common>><</config>", 1, 1, 1, L""},
        {"only-markers", "<<<>>>/<!--x-->?<>", 0, 1, 1, L""},
        // The text is taken at the '<' of the unfinished end tag.
        {"truncated", "<config><Common><SaveEachVantel>0</SaveEach", 1, 1, 0, L"Common{SaveEachVantel=0}"},
        {"ctrl-z", "<config><Common><SaveEachVantel>5</SaveEachVantel></Common>\x1a<B><k>v</k></B></config>", 1, 1, 5,
         L"Common{SaveEachVantel=5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = WriteFile(std::string(c.name) + ".xml", c.bytes);
        TestDoc doc;
        EXPECT_EQ(doc.Load(path.c_str()), c.result);
        EXPECT_EQ(doc.m_bLoaded, c.loaded);
        EXPECT_EQ(doc.GetSaveEachVantel(), c.saveEachVantel);
        if (c.content != nullptr) {
            EXPECT_EQ(doc.Dump(), c.content);
        }
        EXPECT_TRUE(doc.LayoutHolds());
        EXPECT_EQ(FilesInTmp(), 0u);
    }
}

// A hundred thousand nested elements that are never closed still load. The root's only child holds
// no key with a value, so nothing is taken.
TEST_F(KorXMLTest, DeeplyNestedAndHugeFilesLoad)
{
    const std::size_t depth = 100000;
    std::string deep = "<config>";
    for (std::size_t i = 0; i < depth; ++i)
        deep += "<a>";
    deep += "x";
    std::wstring deepPath = WriteFile("deep.xml", deep);
    {
        TestDoc doc;
        EXPECT_EQ(doc.Load(deepPath.c_str()), 1);
        EXPECT_EQ(doc.m_bLoaded, 1);
        EXPECT_EQ(doc.Dump(), L"");   // no element below the root holds a key with a value
    }

    // A long name and a long value pass through whole.
    std::string longName(200000, 'n');
    std::string longValue(200000, 'v');
    std::wstring hugePath = WriteFile("huge.xml", "<config><" + longName + "><k>" + longValue + "</k></" + longName
                                                      + "><Common><SaveEachVantel>7</SaveEachVantel></Common></config>");
    TestDoc doc;
    EXPECT_EQ(doc.Load(hugePath.c_str()), 1);
    // FindSection returns null when the long name is not found, and FindKey then gives null, which
    // the assertion reports.
    CKorXMLKeyNode* key = CKorXML::FindKey(doc.FindSection(kor::FromUtf8(longName).c_str()), L"k");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_value->m_strValue.size(), longValue.size());
    EXPECT_EQ(doc.GetSaveEachVantel(), 7);
    EXPECT_EQ(FilesInTmp(), 0u);
}

// Random files must never break the document's rules. Load returns only 0 or 1, a success never
// comes with a repeated section, a document that never loaded holds nothing, and LayoutHolds
// passes.
TEST_F(KorXMLTest, RandomBytesNeverBreakTheDocument)
{
    // Bytes biased towards markup, with stray bytes of every value among them.
    std::mt19937 random(4242u);
    const std::string fragments[] = {"<", ">", "/", "</", "<!--", "-->", "<?", "<!", "config", "Common",
                                  "SaveEachVantel", "k", "1", " ", "\n", "&amp;", "&lt;", "\xff", "\xed\xa0\x80",
                                  std::string(1, '\0'), "\x1a", "\xc3\xa9"};
    const std::size_t fragmentCount = sizeof(fragments) / sizeof(fragments[0]);
    for (int round = 0; round < 300; ++round) {
        // Half the rounds begin with the root tag, so parsing gets past the root and into sections
        // more often.
        std::string bytes = round % 2 == 0 ? "<config>" : "";
        std::size_t length = random() % 200;
        for (std::size_t i = 0; i < length; ++i) {
            // About one piece in four is a single random byte of any value. The rest are markup
            // fragments, broken encodings, NUL and 0x1A.
            if (random() % 4 == 0)
                bytes.push_back(static_cast<char>(random() % 256));
            else
                bytes += fragments[random() % fragmentCount];
        }
        std::wstring path = WriteFile("random.xml", bytes);
        TestDoc doc;
        int result = doc.Load(path.c_str());
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(result == 0 || result == 1);
        if (result == 1) {
            EXPECT_EQ(doc.m_bLoaded, 1);
            EXPECT_EQ(doc.m_bDuplicateSection, 0);
        }
        if (doc.m_bLoaded == 0) {
            EXPECT_EQ(doc.Dump(), L"");
        }
        EXPECT_TRUE(doc.LayoutHolds());
        // The result is not checked. The call only has to run on whatever the load left.
        doc.GetSaveEachVantel();
        ASSERT_EQ(FilesInTmp(), 0u);
    }
}

TEST_F(KorXMLTest, ManyKeysAndSectionsLoadInLinearTime)
{
    // Looking every new name up among those taken, comparing long names that differ only
    // at their end, costs time with the square of their number: sixteen times the keys and
    // sections then take about 256 times as long, where taking them in one pass takes about
    // sixteen times as long.
    const std::string keyPrefix = "k" + std::string(100, 'x');
    const std::string sectionPrefix = "s" + std::string(100, 'y');
    // The key matches the first key up to the case of its letters, since K, X and k, x fold
    // together. It is dropped as a repeat, and the first value v0 stays.
    const std::string repeatedKey = "K" + std::string(100, 'X') + "0";
    // A small file of about a megabyte, four times as many keys as sections.
    const int smallKeys = static_cast<int>((std::size_t{1} << 20) / (2 * keyPrefix.size() + 16));
    const int smallSections = smallKeys / 4;
    auto writeFile = [&](const std::string& fileName, int keyCount, int sectionCount) {
        std::string bytes = "<config><Big>";
        for (int i = 0; i < keyCount; ++i) {
            std::string name = keyPrefix + std::to_string(i);
            bytes += "<" + name + ">v" + std::to_string(i) + "</" + name + ">";
        }
        bytes += "<" + repeatedKey + ">repeat</" + repeatedKey + "></Big>";
        for (int i = 0; i < sectionCount; ++i) {
            std::string name = sectionPrefix + std::to_string(i);
            bytes += "<" + name + "><k>" + std::to_string(i) + "</k></" + name + ">";
        }
        // BIG repeats Big in another case, so each load stops there with result 0 and the
        // duplicate flag set, and "after" is never reached.
        bytes += "<BIG><k>late</k></BIG><after><k>x</k></after></config>";
        return WriteFile(fileName, bytes);
    };
    const int step = static_cast<int>(kWideGrowthStep);
    std::wstring smallPath = writeFile("few.xml", smallKeys, smallSections);
    std::wstring path = writeFile("many.xml", step * smallKeys, step * smallSections);

    // Only the load is timed: the document is made before and destroyed after the clock runs.
    using Loading = std::pair<std::unique_ptr<TestDoc>, const std::wstring*>;
    auto loading = [](const std::wstring& file) {
        return [&file] { return Loading(std::make_unique<TestDoc>(), &file); };
    };
    Growth measured = MeasureGrowth(
        loading(smallPath), loading(path),
        [](Loading& run) { EXPECT_EQ(run.first->Load(run.second->c_str()), 0); }, kWideGrowthLimit);
    EXPECT_LT(measured.Ratio(), kWideGrowthLimit) << "small " << measured.small << " s, large " << measured.large << " s";

    // What the small file loads as; the large one has the same form.
    TestDoc doc;
    EXPECT_EQ(doc.Load(smallPath.c_str()), 0);
    EXPECT_EQ(doc.m_bDuplicateSection, 1);
    std::size_t sections = 0;
    for (CKorXMLSectionNode* s = doc.m_listSections.GetHeadNode(); s->m_value != nullptr; s = s->m_pNext)
        ++sections;
    // The count is Big plus each numbered section. BIG is the repeat that stopped the load, and
    // "after" comes after it.
    EXPECT_EQ(sections, static_cast<std::size_t>(1 + smallSections));   // "after" is not looked at
    CKorXMLSectionNode* big = doc.FindSection(L"big");
    ASSERT_NE(big, nullptr);
    std::size_t keys = 0;
    for (CKorXMLKeyNode* k = big->m_value->m_listKeys.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext)
        ++keys;
    EXPECT_EQ(keys, static_cast<std::size_t>(smallKeys));   // the repeat in capitals is dropped
    CKorXMLKeyNode* first = CKorXML::FindKey(big, kor::FromUtf8(repeatedKey).c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_value->m_strValue, L"v0");
    EXPECT_EQ(doc.FindSection(L"after"), nullptr);
    EXPECT_EQ(FilesInTmp(), 0u);
}

// A session with a memory limit: a settings file too large for the memory there is fails to
// load as an unreadable one does, at whatever step memory runs out (reading, converting,
// parsing, building the document), leaves no working copy and an empty document, and loads
// whole once memory is there. The room is raised step by step from none until it loads.
TEST_F(KorXMLTest, LoadThatRunsOutOfMemoryFailsLikeAnUnreadableFile)
{
    // The test needs an address-space limit, which not every platform allows.
    if (!kortest::kAddressSpaceCanBeLimited)
        GTEST_SKIP() << kortest::kNoAddressSpaceLimit;
    // Two hundred sections of fifty keys, each with an entity to decode, plus a value of half a
    // MiB, so memory can run out at many different points.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n";
    for (int s = 0; s < 200; ++s) {
        text += "  <Section" + std::to_string(s) + ">\r\n";
        for (int k = 0; k < 50; ++k)
            text += "    <Key" + std::to_string(k) + ">value &amp; " + std::to_string(k) + "</Key" + std::to_string(k) + ">\r\n";
        text += "  </Section" + std::to_string(s) + ">\r\n";
    }
    text += "  <Long><Text>" + std::string(kortest::kMiB / 2, 'v') + "</Text></Long>\r\n";
    text += "  <Common><SaveEachVantel>3</SaveEachVantel></Common>\r\n</config>\r\n";
    const std::wstring path = WriteFile("dizovez2025.xml", text);
    struct Outcome {
        bool limited;           // the limit was set
        int result;
        int loaded;
        bool empty;             // no section is left of what was read
        std::size_t workingCopies;
        int resultLater;        // once the limit is lifted
        int saveEachVantelLater;
    };
    int failures = 0;
    bool loaded = false;
    // The room grows in steps of half the file size, from none up to 64 times the file, and stops
    // at the first room in which the file loads.
    for (std::size_t room = 0; room <= 64 * text.size() && !loaded; room += text.size() / 2) {
        SCOPED_TRACE(testing::Message() << "room " << room / 1024 << " KiB");
        // Each attempt runs in a child process, so running out of memory there cannot end the test
        // itself. An empty optional means the child ended without reporting.
        const std::optional<Outcome> outcome = kortest::ValueFromChild([&] {
            Outcome out{};
            TestDoc doc;
            {
                // The limit covers only the first Load. It is lifted when the scope ends, so the
                // checks and the second load in the child run with full memory.
                kortest::ScopedMemoryRoom limit(room);
                out.limited = limit.Set();
                out.result = doc.Load(path.c_str());
                out.loaded = doc.m_bLoaded;
            }
            // Whatever the limited load read must be gone, so a failed load leaves an empty
            // document.
            out.empty = doc.m_listSections.IsEmpty();
            out.workingCopies = FilesInTmp();
            // Once memory is back, the same document must load the whole file and read
            // SaveEachVantel as 3.
            out.resultLater = doc.Load(path.c_str());
            out.saveEachVantelLater = doc.GetSaveEachVantel();
            return out;
        });
        ASSERT_TRUE(outcome.has_value()) << "the child ended without an answer: memory running out ended it";
        ASSERT_TRUE(outcome->limited);
        if (outcome->result == 1) {
            loaded = true;
            EXPECT_EQ(outcome->loaded, 1);
            EXPECT_FALSE(outcome->empty);
        } else {
            ++failures;
            EXPECT_EQ(outcome->result, 0);
            EXPECT_EQ(outcome->loaded, 0);
            EXPECT_TRUE(outcome->empty);
        }
        EXPECT_EQ(outcome->workingCopies, 0u);
        EXPECT_EQ(outcome->resultLater, 1);
        EXPECT_EQ(outcome->saveEachVantelLater, 3);
    }
    // Both ends must occur: at least one room too small to load the file, and one large enough to
    // load it.
    EXPECT_GT(failures, 0) << "no room was too small for the file";
    EXPECT_TRUE(loaded) << "no room was large enough for the file";
}
