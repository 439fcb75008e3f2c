#include "foundation/xml/KorXMLParser.h"

#include "support/GrowthTiming.h"
#include "XmlTestFolder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <random>
#include <string>

using namespace std::string_literals;

namespace {

// A compact picture of a tree: name ('#' when empty), [attributes], =text, (children).
std::wstring Dump(const CKorXMLElm& elm)
{
    std::wstring out = elm.m_strName.empty() ? L"#" : elm.m_strName;
    if (!elm.m_strAttributes.empty())
        out += L"[" + elm.m_strAttributes + L"]";
    if (!elm.m_strText.empty())
        out += L"=" + elm.m_strText;
    const CRefListNode<CKorXMLElm*>* node = elm.m_listChildren.m_pAnchor->m_pNext;
    if (node->m_value != nullptr) {
        out += L"(";
        for (bool first = true; node->m_value != nullptr; node = node->m_pNext, first = false) {
            if (!first)
                out += L",";
            out += Dump(*node->m_value);
        }
        out += L")";
    }
    return out;
}

bool HasChildren(const CKorXMLElm& elm) { return elm.m_listChildren.m_pAnchor->m_pNext->m_value != nullptr; }

// Comment removal done the plain way: remove the first comment, then search again from the start.
int ReferenceStripComments(std::wstring& content)
{
    if (content.empty())
        return 1;
    for (;;) {
        std::size_t start = content.find(L"<!--");
        if (start == std::wstring::npos)
            return 1;
        std::size_t end = content.find(L"-->", start + 4);
        if (end == std::wstring::npos)
            return 0;
        std::size_t inner = content.find(L"<!--", start + 4);
        if (inner != std::wstring::npos && inner < end)
            return 0;
        content.erase(start, end + 3 - start);
    }
}

int StripWithParser(std::wstring& content)
{
    CKorXMLParser parser;
    parser.m_strContent = content;
    int result = parser.StripComments();
    content = parser.m_strContent;
    return result;
}

std::string Narrow(const std::wstring& text) { return kor::ToUtf8(text); }

} // namespace

TEST(KorXMLParser, BuildsTheTreeAsTheTagRulesSay)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* tree;
    } cases[] = {
        // Laid-out file: the declaration is ignored, line breaks and indentation vanish.
        {L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n  <Common>\r\n    <K>1</K>\r\n  </Common>\r\n</config>\r\n",
         L"config(Common(K=1))"},
        {L"<r>\t<a>x</a>\n<b/>\n</r>", L"r(a=x,b)"},
        // A declaration between elements: the next tag's name text starts with a space.
        {L"<r><a/><!DOCTYPE x>\n<b>t</b></r>", L"r(a,#[b]=t)"},
        // A space right after '<': trimmed for the root only.
        {L"< r><x/>< a/></r>", L"r(x,#[a])"},
        {L"<r><k a=\"1\" b='x y' >v</k></r>", L"r(k[a=\"1\" b='x y']=v)"},
        {L"<r x=\"1\"/>", L"r[x=\"1\"]"},
        {L"<r><k\r\na=1>v</k></r>", L"r(k[a=1]=v)"},
        // Text around a self-closing child: only the later stretch stays.
        {L"<r><e>before<c/>after</e></r>", L"r(e=after(c))"},
        {L"<r><e>before<c/>  </e></r>", L"r(e(c))"},
        {L"<r><k>a\r\nb  c</k></r>", L"r(k=a  b  c)"},
        {L"<r><k>  \t padded \t </k></r>", L"r(k=padded)"},
        // End tags are not compared; surplus ones at the root are harmless; missing ones leave elements open.
        {L"<r><a>x</b><c/></r>", L"r(a=x,c)"},
        {L"<r></x></y><a/></r>", L"r(a)"},
        {L"<r><a><b>", L"r(a(b))"},
        {L"<r></r><s/>", L"r(s)"},
        {L"<r/><a/><b/>", L"r(a,b)"},
        {L"text before<r>inside</r>after", L"r=inside"},
        // A name, '/', a space and '>': a start tag named "a/".
        {L"<r><a/ >x</r>", L"r(a/=x)"},
        // A '>' inside a quoted value ends the tag; its closing '>' adds an empty-named element.
        {L"<r><k v=\"a>b\">t</k></r>", L"r(k[v=\"a](#=b\"t))"},
        // A '>' in text opens an empty-named child that the next end tag closes.
        {L"<r><a>x>y</a><b/></r>", L"r(a(#=xy,b))"},
        // A '<' inside a tag joins both parts and empties the current text.
        {L"<r><a<b>t</r>", L"r(ab=t)"},
        {L"<r>hello<a<b>", L"r(ab)"},
        {L"<r><a</b>x", L"r"},
        {L"<r><a<!b>c>d</r>", L"r(c=d)"},
        // Empty tags.
        {L"<r></>x</r>", L"r=x(#)"},
        {L"<r><>x</r>", L"r(#=x)"},
        {L"<></><r/>", L"r"},
        // A CDATA section is a declaration that ends at its first '>'.
        {L"<r><k><![CDATA[a<b]]>tail</k></r>", L"r(k)"},
        // Comments.
        {L"<r><k>a<!-- c -->b</k></r>", L"r(k=ab)"},
        {L"<r><!---->x</r>", L"r=x"},
        {L"<r><!-->x-->y</r>", L"r=y"},
        {L"<r><!--a--><!--b-->x</r>", L"r=x"},
        {L"<r <!-- in a tag -->a=\"1\"><k/></r>", L"r[a=\"1\"](k)"},
        {L"<r>a-->b</r>", L"r(#=a--b)"},
        // Entities stay as written.
        {L"<r><k>&lt;&amp;&#49;</k></r>", L"r(k=&lt;&amp;&#49;)"},
        {L"", L"#"},
        {L"just text", L"#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CKorXMLParser parser;
        EXPECT_EQ(parser.ParseText(c.text), 1);
        EXPECT_EQ(Dump(parser.m_root), c.tree);
    }
}

TEST(KorXMLParser, ParentLinksFollowTheNesting)
{
    CKorXMLParser parser;
    ASSERT_EQ(parser.ParseText(L"<r><a><b/></a><c/></r>"), 1);
    const CKorXMLElm& root = parser.m_root;
    EXPECT_EQ(root.m_pParent, nullptr);
    CKorXMLElm* a = root.m_listChildren.GetHeadNode()->m_value;
    CKorXMLElm* b = a->m_listChildren.GetHeadNode()->m_value;
    CKorXMLElm* c = root.m_listChildren.GetHeadNode()->m_pNext->m_value;
    EXPECT_EQ(a->m_pParent, &root);
    EXPECT_EQ(b->m_pParent, a);
    EXPECT_EQ(c->m_pParent, &root);
    EXPECT_EQ(c->m_strName, L"c");
}

TEST(KorXMLParser, NullTextAndFaultyCommentsLeaveAnEmptyTree)
{
    struct Case {
        const wchar_t* text;
        int result;
        const wchar_t* content;   // what is left in m_strContent
    } cases[] = {
        {nullptr, 1, L""},
        {L"<r><!-- open", 0, L"<r><!-- open"},
        {L"<r><!-- a <!-- b --></r>", 0, L"<r><!-- a <!-- b --></r>"},
        // Comments before the faulty one stay removed.
        {L"<r><!--x-->a<!--", 0, L"<r>a<!--"},
        {L"<r>\n<!--\n-->\n</r>", 1, L"<r>  </r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? std::string("null") : Narrow(c.text));
        CKorXMLParser parser;
        ASSERT_EQ(parser.ParseText(L"<old><a/><b/></old>"), 1);
        EXPECT_EQ(parser.ParseText(c.text), c.result);
        EXPECT_EQ(parser.m_strContent, c.content);
        if (c.result == 0) {
            EXPECT_EQ(Dump(parser.m_root), L"#");
        }
    }
}

TEST(KorXMLParser, ParseTextReplacesThePreviousTree)
{
    CKorXMLParser parser;
    ASSERT_EQ(parser.ParseText(L"<a x=\"1\">t<b/><c>u</c>v</a>"), 1);
    ASSERT_EQ(Dump(parser.m_root), L"a[x=\"1\"]=v(b,c=u)");
    ASSERT_EQ(parser.ParseText(L"<z><y/></z>"), 1);
    EXPECT_EQ(Dump(parser.m_root), L"z(y)");
    EXPECT_EQ(parser.m_root.m_pCurChild, nullptr);
}

TEST(KorXMLParser, LongTextsAreTrimmedAndReplacedLikeShortOnes)
{
    // Texts of a few thousand characters, around the length from which they are moved
    // out of the parser's buffer, with blanks at either end and next to shorter texts.
    const std::wstring a(5000, L'a');
    const std::wstring b(1023, L'b');
    const std::wstring c(1024, L'c');
    const std::wstring mixed = L"x" + std::wstring(3000, L' ') + L"y";
    struct Case {
        const char* what;
        std::wstring text;
        std::wstring tree;
    } cases[] = {
        {"blanks around", L"<r><k>  " + a + L" \t\n</k></r>", L"r(k=" + a + L")"},
        {"inner blanks stay", L"<r><k>\t" + mixed + L"  </k></r>", L"r(k=" + mixed + L")"},
        {"around the threshold", L"<r><k>" + b + L"</k><k> " + c + L"</k><k>" + c + L"</k></r>",
         L"r(k=" + b + L",k=" + c + L",k=" + c + L")"},
        {"long, short, long", L"<r><k>" + a + L"</k><k>s</k><k>" + a + L"</k><k></k></r>",
         L"r(k=" + a + L",k=s,k=" + a + L",k)"},
        {"later text replaces a long one", L"<r>" + a + L"<k/>v</r>", L"r=v(k)"},
        {"long text replaces a later one", L"<r>v<k/>" + c + L"</r>", L"r=" + c + L"(k)"},
        {"blank after a long one", L"<r>" + a + L"<k/>   </r>", L"r(k)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKorXMLParser parser;
        ASSERT_EQ(parser.ParseText(c.text.c_str()), 1);
        EXPECT_TRUE(Dump(parser.m_root) == c.tree);
        const CKorXMLElm* first = HasChildren(parser.m_root) ? parser.m_root.m_listChildren.GetHeadNode()->m_value : nullptr;
        // No text keeps much more room than it fills.
        if (first != nullptr) {
            EXPECT_LE(first->m_strText.capacity(), first->m_strText.size() + first->m_strText.size() / 16 + 3);
        }
    }
}

TEST(KorXMLParserStripComments, MatchesThePlainRemovalOnATable)
{
    const wchar_t* cases[] = {
        L"", L"abc", L"<!---->", L"<!--->", L"<!-->", L"<!-- x -->", L"a<!--b-->c<!--d-->e",
        L"<!--a--><!--b-->", L"<!--a<!--b-->", L"<!--a-->b-->", L"-->x", L"<!--", L"x<!--y",
        // A removal joins text into a new opening marker.
        L"<!<!--c-->--x-->y", L"<<!--c-->!--x-->y", L"<!-<!--c-->-x-->y", L"<!<!--c-->--",
        L"<!-<!--a-->-<!--b-->->", L"<!--<!-->", L"<!--a--<!---->",
    };
    for (const wchar_t* text : cases) {
        SCOPED_TRACE(Narrow(text));
        std::wstring expected = text;
        int expectedResult = ReferenceStripComments(expected);
        std::wstring actual = text;
        EXPECT_EQ(StripWithParser(actual), expectedResult);
        EXPECT_EQ(actual, expected);
    }
}

TEST(KorXMLParserStripComments, MatchesThePlainRemovalOnRandomText)
{
    // Short texts over the marker characters hit every way two comments can meet.
    std::mt19937 random(20250101u);
    const wchar_t alphabet[] = L"<!->a";
    for (int round = 0; round < 50000; ++round) {
        std::wstring text;
        std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % 5]);
        std::wstring expected = text;
        int expectedResult = ReferenceStripComments(expected);
        std::wstring actual = text;
        int actualResult = StripWithParser(actual);
        if (actualResult != expectedResult || actual != expected) {
            ADD_FAILURE() << "text " << Narrow(text) << ": got " << actualResult << " " << Narrow(actual)
                          << ", expected " << expectedResult << " " << Narrow(expected);
            break;
        }
    }
}

TEST(KorXMLParserStripComments, ManyCommentsTakeLinearTime)
{
    struct Case {
        const wchar_t* unit;
        const wchar_t* tail;   // appended after the repeated units
    } cases[] = {
        {L"a<!--c-->", L""},
        {L"<!<!--c-->--d-->e", L""},     // each inner removal forms an outer comment by joining
        {L"a<!--c-->", L"<!--"},         // ends in an unterminated comment
        {L"<!--c-->", L"x<!--y<!--z-->"}, // ends in a nested comment
    };
    // Eight times the comments take about eight times as long in one pass. Removing each
    // comment and searching again from the start takes sixty-four times as long or more.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.unit) + " ... " + Narrow(c.tail));
        // Expected result from the plain removal of a small case, scaled up: each unit
        // reduces on its own, so n units give n copies of one unit's remains.
        std::wstring oneUnit = c.unit;
        ASSERT_EQ(ReferenceStripComments(oneUnit), 1);
        std::wstring few;
        for (int i = 0; i < 50; ++i)
            few += c.unit;
        few += c.tail;
        std::wstring fewExpected = few;
        int expectedResult = ReferenceStripComments(fewExpected);
        std::wstring fewRemains;
        for (int i = 0; i < 50; ++i)
            fewRemains += oneUnit;
        ASSERT_EQ(fewExpected.substr(0, fewRemains.size()), fewRemains);
        std::wstring tailRemains = fewExpected.substr(fewRemains.size());

        auto repeat = [](std::size_t count, const std::wstring& unit, const std::wstring& tail) {
            return Repeated(unit, count) + tail;
        };
        const std::size_t smallCount = GrowthSmallCount(std::wcslen(c.unit) * sizeof(wchar_t));
        const std::wstring small = repeat(smallCount, c.unit, c.tail);
        const std::wstring large = repeat(kGrowthStep * smallCount, c.unit, c.tail);

        std::wstring stripped = large;
        EXPECT_EQ(StripWithParser(stripped), expectedResult);
        EXPECT_TRUE(stripped == repeat(kGrowthStep * smallCount, oneUnit, tailRemains));

        // Each run gets a parser already holding its text; only the removal is timed.
        auto holding = [](const std::wstring& text) {
            return [&text] {
                auto parser = std::make_unique<CKorXMLParser>();
                parser->m_strContent = text;
                return parser;
            };
        };
        Growth measured = MeasureGrowth(holding(small), holding(large),
                                        [](std::unique_ptr<CKorXMLParser>& parser) { parser->StripComments(); });
        EXPECT_LT(measured.Ratio(), kGrowthLimit) << "small " << measured.small << " s, large " << measured.large << " s";
    }
}

TEST(KorXMLParserHostile, DeepNestingParsesAndFreesWithoutRecursion)
{
    const std::size_t depth = 100000;
    std::wstring text = L"<root>";
    for (std::size_t i = 0; i < depth; ++i)
        text += L"<a>";
    text += L"deep";
    for (std::size_t i = 0; i < depth / 2; ++i)
        text += L"</a>";   // half of them never closed
    {
        CKorXMLParser parser;
        ASSERT_EQ(parser.ParseText(text.c_str()), 1);
        std::size_t levels = 0;
        const CKorXMLElm* elm = &parser.m_root;
        while (HasChildren(*elm)) {
            elm = elm->m_listChildren.GetHeadNode()->m_value;
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(elm->m_strText, L"deep");
        // Parsing again drops the deep tree first.
        ASSERT_EQ(parser.ParseText(text.c_str()), 1);
    }
    // A deep tree built by hand goes with its top element as well.
    CKorXMLElm* top = new CKorXMLElm;
    CKorXMLElm* cur = top;
    for (std::size_t i = 0; i < depth; ++i) {
        CKorXMLElm* child = new CKorXMLElm;
        child->m_pParent = cur;
        cur->m_listChildren.AddTail(child);
        cur = child;
    }
    delete top;
}

TEST(KorXMLParserHostile, StrayMarkersHugeNamesAndOddCharactersNeverFail)
{
    std::wstring hugeName(1 << 20, L'n');
    std::wstring oddCharacters = L"<r><k";
    oddCharacters.push_back(static_cast<wchar_t>(0xD800));     // a lone surrogate
    oddCharacters.push_back(static_cast<wchar_t>(0xDFFF));
    oddCharacters.push_back(static_cast<wchar_t>(0x10FFFF));
    oddCharacters += L">v\uFFFE</k></r>";
    struct Case {
        std::wstring text;
        std::wstring tree;
    } cases[] = {
        {L"<<<<>>>>", L"#"},
        {L">>>><<<<", L"#"},
        {L"<r>>>>", L"r(#(#(#)))"},
        {L"<r><<<<</r>", L"r"},
        {L"<" + hugeName + L" a=\"" + hugeName + L"\">x</" + hugeName + L">", hugeName + L"[a=\"" + hugeName + L"\"]=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text.substr(0, 40)));
        CKorXMLParser parser;
        EXPECT_EQ(parser.ParseText(c.text.c_str()), 1);
        EXPECT_TRUE(Dump(parser.m_root) == c.tree);
    }

    // Each stray '>' in text opens one more level.
    CKorXMLParser parser;
    ASSERT_EQ(parser.ParseText((L"<r>" + std::wstring(1000, L'>')).c_str()), 1);
    std::size_t levels = 0;
    for (const CKorXMLElm* elm = &parser.m_root; HasChildren(*elm); elm = elm->m_listChildren.GetHeadNode()->m_value)
        ++levels;
    EXPECT_EQ(levels, 1000u);

    // Surrogates and non-characters are ordinary characters here.
    ASSERT_EQ(parser.ParseText(oddCharacters.c_str()), 1);
    const CKorXMLElm* key = parser.m_root.m_listChildren.GetHeadNode()->m_value;
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_strName, oddCharacters.substr(4, 4));
    EXPECT_EQ(key->m_strText, L"v\uFFFE");
}

class KorXMLParserFile : public XmlTestFolder {
};

TEST_F(KorXMLParserFile, MissingAndEmptyFilesSucceedWithoutReading)
{
    std::wstring empty = WriteFile("empty.xml", "");
    std::wstring missing = Wide(DataPath("missing.xml"));
    for (const std::wstring& path : {missing, empty}) {
        SCOPED_TRACE(Narrow(path));
        CKorXMLParser parser;
        EXPECT_EQ(parser.ParseFile(path.c_str()), 1);
        EXPECT_EQ(Dump(parser.m_root), L"#");
        EXPECT_EQ(parser.m_strContent, L"");   // nothing was read
    }
    // A failed or skipped read leaves an earlier tree alone.
    CKorXMLParser parser;
    ASSERT_EQ(parser.ParseText(L"<r><a/></r>"), 1);
    EXPECT_EQ(parser.ParseFile(missing.c_str()), 1);
    EXPECT_EQ(Dump(parser.m_root), L"r(a)");
    EXPECT_EQ(FilesInTmp(), 0u);
}

TEST_F(KorXMLParserFile, ReadsUtf8AndRemovesItsWorkingCopy)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        const wchar_t* tree;
        const wchar_t* content;   // a parsed file's text is not kept; a faulty one's stays
    } cases[] = {
        {"crlf", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n  <Common>\r\n    <K>1</K>\r\n  </Common>\r\n</config>\r\n",
         1, L"config(Common(K=1))", L""},
        {"utf8", "<r><k>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</k></r>", 1, L"r(k=\u00e9\u20ac\U0001F600)", L""},
        {"bom", "\xef\xbb\xbf<r><k>v</k></r>", 1, L"r(k=v)", L""},
        {"nul-first", "\0<r/>"s, 0, L"#", L""},
        {"nul-inside", "<r><a/>\0<b/></r>"s, 1, L"r(a)", L""},
        {"comment-open", "<r><!-- never closed\n</r>\n", 0, L"#", L"<r><!-- never closed </r> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = WriteFile(std::string(c.name) + ".xml", c.bytes);
        CKorXMLParser parser;
        EXPECT_EQ(parser.ParseFile(path.c_str()), c.result);
        EXPECT_EQ(Dump(parser.m_root), c.tree);
        EXPECT_EQ(parser.m_strContent, c.content);
        EXPECT_EQ(FilesInTmp(), 0u);
        EXPECT_EQ(ReadBytes(DataPath(std::string(c.name) + ".xml")), c.bytes);
    }
}

TEST_F(KorXMLParserFile, BigFileGivesTheTreeOfItsText)
{
    // Several megabytes of characters, so the text is handed back in many steps while
    // the tree grows: every element must still get its own name, attributes and text.
    // Line ends are LF alone, so reading the file gives exactly the text written.
    std::mt19937 random(99u);
    const std::string values[] = {"1", "a &amp; b", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80x", "v\tw", ""};
    std::string bytes = "<?xml version=\"1.0\"?>\n<config>\n";
    for (int s = 0; bytes.size() < 3500000; ++s) {
        bytes += "  <Section" + std::to_string(s) + (s % 7 == 0 ? " id=\"" + std::to_string(s) + "\"" : "") + ">\n";
        for (int k = 0; k < 30; ++k) {
            if (random() % 9 == 0)
                bytes += "    <!-- about key " + std::to_string(k) + " -->\n";
            const std::string key = "Key" + std::to_string(random() % 1000);
            if (random() % 13 == 0)
                bytes += "    <" + key + "/>\n";
            else
                bytes += "    <" + key + ">" + values[random() % std::size(values)] + "</" + key + ">\n";
        }
        bytes += "  </Section" + std::to_string(s) + ">\n";
    }
    bytes += "</config>\n";
    std::wstring path = WriteFile("big.xml", bytes);

    CKorXMLParser fromText;
    ASSERT_EQ(fromText.ParseText(kor::FromUtf8(bytes).c_str()), 1);
    CKorXMLParser fromFile;
    ASSERT_EQ(fromFile.ParseFile(path.c_str()), 1);
    EXPECT_TRUE(Dump(fromFile.m_root) == Dump(fromText.m_root));
    EXPECT_EQ(fromFile.m_strContent, L"");
    EXPECT_EQ(FilesInTmp(), 0u);
}
