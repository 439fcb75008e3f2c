#include "foundation/xml/KorXMLParser.h"

#include "foundation/file/KorFile.h"
#include "foundation/text/WStringUtil.h"
#include "platform/core/Memory.h"
#include "platform/core/Utf.h"

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

const std::wstring kCommentOpen = L"<!--";
const std::wstring kCommentClose = L"-->";
// From this many characters on, an element's text is moved rather than copied out of the
// parser's text buffer.
constexpr std::size_t kMoveTextFrom = 1024;
// From this size on, the text's buffer gives back the memory it no longer needs while the
// tree is built, in whole huge pages: such a buffer is backed by them (AdviseLargeBuffer),
// so should the allocator keep it for the next load, bringing them in again costs a few
// page faults. A smaller buffer keeps its pages: the allocator may well reuse it, and
// bringing its small pages back one by one would cost more time than they weigh.
constexpr std::size_t kHandBackFromBytes = std::size_t{8} << 20;

enum class TagKind { Start, End, SelfClosing, Declaration };

// Works out what a collected tag (from its '<' through its '>') is, and the text that
// names it: the tag without its markers.
TagKind ClassifyTag(const std::wstring& tag, std::wstring& name)
{
    name.clear();
    TagKind kind = TagKind::Start;
    wchar_t prev = L'\0';
    const wchar_t* const begin = tag.data();
    const wchar_t* const end = begin + tag.size();
    for (const wchar_t* p = begin; p != end;) {
        // A run of characters that are no markers goes to the name as it is.
        const wchar_t* run = p;
        while (p != end && *p != L'<' && *p != L'>' && *p != L'/' && *p != L'!' && *p != L'?')
            ++p;
        if (p != run) {
            if (prev == L'<' || prev == L'/') {
                // The character after a marker is judged on its own below.
                p = run;
            } else {
                name.append(run, static_cast<std::size_t>(p - run));
                prev = p[-1];
                continue;
            }
        }
        const wchar_t ch = *p++;
        if (prev == L'<' && (ch == L'!' || ch == L'?'))
            return TagKind::Declaration;
        if (prev == L'<' && ch == L'/') {
            kind = TagKind::End;
        } else if (prev == L'/' && ch == L'>') {
            kind = TagKind::SelfClosing;
            if (!name.empty())
                name.pop_back();
        } else if (ch != L'<' && ch != L'>') {
            name.push_back(ch);
        }
        prev = ch;
    }
    return kind;
}

// Splits a tag's name text at its first space into the name and the attribute text.
// Without a space the whole text is the name and the attributes stay as they were.
void SplitNameAndAttributes(const std::wstring& text, CKorXMLElm& elm)
{
    std::size_t space = text.find(L' ');
    if (space == std::wstring::npos) {
        // A new string of its own size: assigning a short text would round its room up.
        elm.m_strName = std::wstring(text);
        return;
    }
    elm.m_strName = Left(text, space);
    elm.m_strAttributes = Mid(text, static_cast<int>(space + 1));
    TrimLeft(elm.m_strAttributes);
    TrimRight(elm.m_strAttributes);
}

// Finds a marker at or after a position, remembering the last answer: the positions
// asked for only grow, so the whole content is scanned about once.
class ForwardFinder {
public:
    ForwardFinder(const std::wstring& text, const std::wstring& marker)
        : m_text(text), m_marker(marker)
    {
    }

    std::size_t FindFrom(std::size_t from)
    {
        if (!m_valid || from < m_from || (m_found != std::wstring::npos && from > m_found)) {
            m_found = m_text.find(m_marker, from);
            m_from = from;
            m_valid = true;
        }
        return m_found;
    }

private:
    const std::wstring& m_text;
    const std::wstring& m_marker;
    bool m_valid = false;
    std::size_t m_from = 0;
    std::size_t m_found = std::wstring::npos;
};

} // namespace

CKorXMLParser::CKorXMLParser()
    : m_pCurrent(nullptr)
{
}

CKorXMLParser::~CKorXMLParser() = default;

int CKorXMLParser::ParseFile(const wchar_t* path)
{
    if (path == nullptr)
        return 1;
    const std::optional<std::string> native = kor::ToNativePath(path);
    if (!native)
        return 1;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(*native), ec);
    if (ec || size == 0)
        return 1;

    std::wstring text;
    {
        CKorFile file;
        if (!file.OpenForRead(path))
            return 0;
        file.ReadAll(text);
    }
    if (text.empty())
        return 0;
    // The text read holds no NUL character, so taking it over whole parses what a copy
    // up to its terminator would, without a second copy of the file in memory.
    ResetTree();
    m_strContent = std::move(text);
    const int result = ParseContent(true);
    // The file's text was handed back while the tree grew: nothing of it is kept. A faulty
    // comment stops before that, and the content then stays as it was left.
    if (result != 0)
        std::wstring().swap(m_strContent);
    return result;
}

int CKorXMLParser::ParseText(const wchar_t* text)
{
    ResetTree();
    m_strContent = text != nullptr ? text : L"";
    return ParseContent(false);
}

void CKorXMLParser::ResetTree()
{
    m_root.DeleteChildren();
    m_pCurrent = &m_root;
    m_root.m_pParent = nullptr;
    m_root.m_pCurChild = nullptr;
    m_root.m_strName.clear();
    m_root.m_strAttributes.clear();
    m_root.m_strText.clear();
}

int CKorXMLParser::ParseContent(bool releaseParsed)
{
    // LF, CR and TAB become spaces, in one pass.
    for (wchar_t& c : m_strContent) {
        if (c == L'\n' || c == L'\r' || c == L'\t')
            c = L' ';
    }

    if (StripComments() == 0)
        return 0;
    // Room left after the text by removed comments (or by a text of fewer characters than
    // bytes) is not used again while the tree is built beside the text. A large buffer
    // gives those pages back (the terminator stays); a smaller one, which the allocator
    // keeps for reuse, moves to a buffer of the text's size when much room is left.
    const bool large = (m_strContent.capacity() + 1) * sizeof(wchar_t) >= kHandBackFromBytes;
    const std::size_t kept = m_strContent.size() + 1;
    if (large) {
        kor::DiscardBufferPages(m_strContent.data() + kept, (m_strContent.capacity() + 1 - kept) * sizeof(wchar_t));
    } else if (m_strContent.capacity() - m_strContent.size() > m_strContent.capacity() / 8) {
        std::wstring fitted;
        fitted.reserve(m_strContent.size());
        kor::AdviseLargeBuffer(fitted.data(), fitted.capacity() * sizeof(wchar_t));
        fitted.assign(m_strContent);
        m_strContent.swap(fitted);
    }

    std::wstring tagBuffer;
    std::wstring textBuffer;
    std::wstring nameBuffer;
    bool inTag = false;

    // Characters other than '<' and '>' only go to one of the buffers, so each run of
    // them is appended at once.
    const wchar_t* const begin = m_strContent.data();
    const wchar_t* const end = begin + m_strContent.size();
    const wchar_t* p = begin;
    // With releaseParsed, the text of a large buffer is given back behind the scan a few
    // megabytes at a time, so the text and the finished tree are never held whole at once.
    const bool release = releaseParsed && large;
    constexpr std::size_t kReleaseStep = std::size_t{1} << 20;   // characters
    const wchar_t* released = begin;
    while (p != end) {
        if (release && static_cast<std::size_t>(p - released) >= kReleaseStep) {
            // Goes on from the end of the pages given back; when none could go, from here.
            const std::size_t given = kor::DiscardBufferPages(const_cast<wchar_t*>(released),
                                                              static_cast<std::size_t>(p - released) * sizeof(wchar_t));
            released = given != 0 ? released + given / sizeof(wchar_t) : p;
        }
        const wchar_t* run = p;
        while (p != end && *p != L'<' && *p != L'>')
            ++p;
        if (p != run)
            (inTag ? tagBuffer : textBuffer).append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        const wchar_t c = *p++;
        if (c == L'<') {
            tagBuffer.push_back(c);
            // The text collected since the last '<', without its leading and trailing blanks.
            const std::size_t first = textBuffer.find_first_not_of(L" \t");
            if (first == std::wstring::npos) {
                m_pCurrent->m_strText.clear();
            } else {
                const std::size_t last = textBuffer.find_last_not_of(L" \t");
                const std::size_t length = last - first + 1;
                if (length >= kMoveTextFrom && textBuffer.capacity() - length <= length / 16) {
                    // A long text that about fills its buffer moves into the element,
                    // instead of being held twice; the buffer grows anew for the next one.
                    textBuffer.erase(last + 1);
                    textBuffer.erase(0, first);
                    m_pCurrent->m_strText.swap(textBuffer);
                } else {
                    m_pCurrent->m_strText.assign(textBuffer, first, length);
                }
            }
            textBuffer.clear();
            inTag = true;
        } else {
            tagBuffer.push_back(c);
            TagKind kind = ClassifyTag(tagBuffer, nameBuffer);
            tagBuffer.clear();
            if (kind == TagKind::Declaration)
                continue;   // the characters after it still count as tag text
            if (kind == TagKind::Start || kind == TagKind::SelfClosing) {
                if (m_root.m_strName.empty()) {
                    TrimLeft(nameBuffer);
                    TrimRight(nameBuffer);
                    SplitNameAndAttributes(nameBuffer, m_root);
                } else {
                    // The tree owns the element once it is linked in; until then, should
                    // memory run out, it goes by itself.
                    auto elm = std::make_unique<CKorXMLElm>();
                    elm->m_pParent = m_pCurrent;
                    SplitNameAndAttributes(nameBuffer, *elm);
                    m_pCurrent->m_listChildren.AddTail(elm.get());
                    m_pCurrent = elm.release();
                }
            }
            if ((kind == TagKind::End || kind == TagKind::SelfClosing) && m_pCurrent->m_pParent != nullptr)
                m_pCurrent = m_pCurrent->m_pParent;
            inTag = false;
        }
    }
    return 1;
}

int CKorXMLParser::StripComments()
{
    if (m_strContent.empty())
        return 1;

    // Removing one comment and searching again from the start would cost time with the
    // square of the number of comments. Instead the kept text is built once, in place:
    // the first "kept" characters hold the text before "pos" with the comments removed so
    // far (never more characters than that, so nothing ahead of pos is overwritten), and
    // "<!--" is never found wholly inside them. A removal can join a "<!--" across its two
    // sides, so the first marker is looked for in the last three kept characters followed
    // by the rest.
    std::wstring& source = m_strContent;
    ForwardFinder opens(source, kCommentOpen);
    ForwardFinder closes(source, kCommentClose);
    std::size_t kept = 0;
    std::size_t pos = 0;

    auto keep = [&](std::size_t to) {
        if (kept != pos)
            std::wmemmove(source.data() + kept, source.data() + pos, to - pos);
        kept += to - pos;
        pos = to;
    };
    auto finish = [&](int result) {
        keep(source.size());
        source.resize(kept);
        return result;
    };

    for (;;) {
        // A marker whose first k characters end the kept text and whose others begin the rest.
        std::size_t joined = 0;
        for (std::size_t k = 3; k >= 1 && joined == 0; --k) {
            if (kept >= k && source.size() - pos >= 4 - k
                && source.compare(kept - k, k, kCommentOpen, 0, k) == 0
                && source.compare(pos, 4 - k, kCommentOpen, k, 4 - k) == 0)
                joined = k;
        }

        std::size_t bodyStart;   // first position in source at or after the start + 4
        if (joined != 0) {
            bodyStart = pos + (4 - joined);
        } else {
            std::size_t open = opens.FindFrom(pos);
            if (open == std::wstring::npos)
                return finish(1);
            keep(open);
            bodyStart = open + 4;
        }

        std::size_t close = closes.FindFrom(bodyStart);
        if (close == std::wstring::npos)
            return finish(0);
        std::size_t inner = opens.FindFrom(bodyStart);
        if (inner != std::wstring::npos && inner < close)
            return finish(0);

        kept -= joined;
        pos = close + kCommentClose.size();
    }
}
