#include "foundation/xml/KorXML.h"

#include "foundation/file/KorFile.h"
#include "foundation/text/WStringUtil.h"
#include "foundation/xml/KorXMLParser.h"
#include "platform/core/Crt.h"

#include <cwchar>
#include <ios>
#include <unordered_set>
#include <vector>

namespace {

wchar_t FoldAsciiCase(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Names match when equal after mapping A-Z to a-z; every other character must be equal.
bool NamesMatch(const std::wstring& a, const wchar_t* b)
{
    std::size_t length = std::wcslen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i]))
            return false;
    }
    return true;
}

// Whether a name written as "<name>" reads back as that name. The parser ends a name at the
// first blank, never keeps '<' or '>' in one, takes "</", "<!" and "<?" for an end tag or a
// declaration and "/>" for a self-closing tag; a name holding a NUL would be cut there.
// Names are written without coding, so Save leaves out what could not be read back.
bool NameReadsBack(const std::wstring& name)
{
    if (name.empty() || name.front() == L'/' || name.front() == L'!' || name.front() == L'?' || name.back() == L'/')
        return false;
    return name.find_first_of(std::wstring(L" \t\r\n<>\0", 7)) == std::wstring::npos;
}

// The form under which two names match exactly when NamesMatch says they do.
std::wstring FoldedName(const std::wstring& name)
{
    std::wstring folded = name;
    for (wchar_t& c : folded)
        c = FoldAsciiCase(c);
    return folded;
}

// One printf-style line; empty when the formatting fails.
template <typename... Args>
std::wstring FormatLine(const wchar_t* fmt, Args... args)
{
    int length = GetFormattedLength(fmt, args...);
    if (length <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    if (FormatToBuffer(buffer.data(), buffer.size(), fmt, args...) <= 0)
        return std::wstring();
    return std::wstring(buffer.data(), static_cast<std::size_t>(length));
}

const wchar_t* const kLineEnd = L"\n";

struct Replacement {
    const wchar_t* what;
    const wchar_t* with;
};

// Replaces every occurrence of what by with, left to right, searching on just after the
// text it inserted, as ReplaceAll does. The result is built in one pass, so a value full of
// entities costs time in proportion to its length rather than to its square.
void ReplaceEach(std::wstring& s, const wchar_t* what, const wchar_t* with)
{
    const std::size_t whatLength = std::wcslen(what);
    std::size_t pos = whatLength == 0 ? std::wstring::npos : s.find(what, 0, whatLength);
    if (pos == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(s.size());
    std::size_t from = 0;
    while (pos != std::wstring::npos) {
        out.append(s, from, pos - from);
        out.append(with);
        from = pos + whatLength;
        pos = s.find(what, from, whatLength);
    }
    out.append(s, from, std::wstring::npos);
    s.swap(out);
}

// Copies text (null gives empty) and applies each replacement to the whole of it in turn.
template <std::size_t N>
std::wstring ReplaceInTurn(const wchar_t* text, const Replacement (&replacements)[N])
{
    std::wstring result = text != nullptr ? text : L"";
    if (result.empty())
        return result;
    for (const Replacement& r : replacements)
        ReplaceEach(result, r.what, r.with);
    return result;
}

} // namespace

CKorXML::CKorXML(const wchar_t* rootName)
    : m_bDuplicateSection(0)
    , m_strRootName(rootName != nullptr ? rootName : L"")
    , m_bLoaded(0)
    , m_bModified(0)
{
}

CKorXML::~CKorXML()
{
    if (m_bModified)
        Save(m_strFilePath.c_str());
    m_bLoaded = 0;
    Clear();
    m_listSections.Release();
}

int CKorXML::Load(const wchar_t* path)
{
    m_strFilePath.clear();
    Clear();
    m_bDuplicateSection = 0;
    m_strFilePath = path != nullptr ? path : L"";

    CKorXMLParser parser;
    if (parser.ParseFile(m_strFilePath.c_str()) == 0) {
        m_bModified = 0;
        return 0;
    }

    CKorXMLElm& root = parser.m_root;
    if (root.m_strName != m_strRootName) {
        m_bLoaded = 1;
        m_bModified = 0;
        return 0;
    }

    // The names taken so far, folded, answer the same questions as FindSection and FindKey
    // without walking the lists again for every element: a file with many keys loads in
    // linear time.
    std::unordered_set<std::wstring> takenSections;
    std::unordered_set<std::wstring> takenKeys;

    for (root.m_pCurChild = root.m_listChildren.GetHeadNode();
         root.m_pCurChild != nullptr && root.m_pCurChild->m_value != nullptr;
         root.m_pCurChild = root.m_pCurChild->m_pNext) {
        CKorXMLElm* child = root.m_pCurChild->m_value;
        if (!child->m_strText.empty())
            continue;
        std::wstring sectionName = child->m_strName;
        if (sectionName.empty())
            continue;
        std::wstring foldedSection = FoldedName(sectionName);
        if (takenSections.count(foldedSection) != 0) {
            m_bDuplicateSection = 1;
            break;
        }

        CKorXMLSectionNode* sectionNode = nullptr;
        takenKeys.clear();
        for (child->m_pCurChild = child->m_listChildren.GetHeadNode();
             child->m_pCurChild != nullptr && child->m_pCurChild->m_value != nullptr;
             child->m_pCurChild = child->m_pCurChild->m_pNext) {
            CKorXMLElm* keyElm = child->m_pCurChild->m_value;
            std::wstring keyName = keyElm->m_strName;
            std::wstring value = DecodeEntities(keyElm->m_strText.c_str());
            if (keyName.empty() || value.empty())
                continue;
            if (sectionNode == nullptr) {
                CKorXMLSection* section = new CKorXMLSection;
                section->m_strName = sectionName;
                sectionNode = m_listSections.AddTail(section);
                takenSections.insert(foldedSection);
            }
            if (!takenKeys.insert(FoldedName(keyName)).second)
                continue;   // the first key of a name wins
            sectionNode->m_value->m_listKeys.AddTail(new CKorXMLKey(keyName, value));
        }
    }

    m_bLoaded = 1;
    m_bModified = 0;
    return m_bDuplicateSection == 0 ? 1 : 0;
}

void CKorXML::Save(const wchar_t* path)
{
    if (path == nullptr || *path == L'\0')
        return;
    CKorFile file;
    if (!file.Open(path, std::ios_base::out | std::ios_base::trunc))
        return;

    const std::wstring lineEnd = kLineEnd;
    file.WriteString((std::wstring(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + lineEnd).c_str());
    file.WriteString(FormatWString(L"<%s>%s", m_strRootName, lineEnd).c_str());

    for (CKorXMLSectionNode* sectionNode = m_listSections.GetHeadNode();
         sectionNode != nullptr && sectionNode->m_value != nullptr; sectionNode = sectionNode->m_pNext) {
        const CKorXMLSection* section = sectionNode->m_value;
        if (!NameReadsBack(section->m_strName))
            continue;
        bool opened = false;
        for (CKorXMLKeyNode* keyNode = section->m_listKeys.GetHeadNode();
             keyNode != nullptr && keyNode->m_value != nullptr; keyNode = keyNode->m_pNext) {
            const CKorXMLKey* key = keyNode->m_value;
            if (!NameReadsBack(key->m_strName) || key->m_strValue.empty())
                continue;
            if (!opened) {
                file.WriteString(FormatLine(L"  <%s>%s", section->m_strName.c_str(), kLineEnd).c_str());
                opened = true;
            }
            std::wstring value = EncodeEntities(key->m_strValue.c_str());
            file.WriteString(FormatLine(L"    <%s>%s</%s>%s", key->m_strName.c_str(), value.c_str(),
                                        key->m_strName.c_str(), kLineEnd).c_str());
        }
        if (opened)
            file.WriteString(FormatLine(L"  </%s>%s", section->m_strName.c_str(), kLineEnd).c_str());
    }

    file.WriteString(FormatWString(L"</%s>%s", m_strRootName, lineEnd).c_str());
    file.Close();
    m_bModified = 0;
}

void CKorXML::Clear()
{
    if (m_listSections.m_pAnchor == nullptr)
        return;
    CKorXMLSectionNode* anchor = m_listSections.m_pAnchor;
    CKorXMLSectionNode* node = anchor->m_pNext;
    while (node != nullptr && node != anchor) {
        CKorXMLSectionNode* next = node->m_pNext;
        CKorXMLSection* section = node->m_value;
        if (section != nullptr) {
            CKorXMLKeyNode* keyNode = section->m_listKeys.GetHeadNode();
            while (keyNode != nullptr && keyNode->m_value != nullptr)
                keyNode = CRefList<CKorXMLKey*>::RemoveAndDelete(keyNode);
            section->m_listKeys.Release();
            delete section;
        }
        node->m_pPrev->m_pNext = next;
        next->m_pPrev = node->m_pPrev;
        delete node;
        node = next;
    }
}

CKorXMLSectionNode* CKorXML::FindSection(const wchar_t* name) const
{
    if (name == nullptr || *name == L'\0')
        return nullptr;
    for (CKorXMLSectionNode* node = m_listSections.GetHeadNode(); node != nullptr && node->m_value != nullptr;
         node = node->m_pNext) {
        if (NamesMatch(node->m_value->m_strName, name))
            return node;
    }
    return nullptr;
}

CKorXMLKeyNode* CKorXML::FindKey(CKorXMLSectionNode* sectionNode, const wchar_t* keyName)
{
    if (sectionNode == nullptr || sectionNode->m_value == nullptr || keyName == nullptr || *keyName == L'\0')
        return nullptr;
    for (CKorXMLKeyNode* node = sectionNode->m_value->m_listKeys.GetHeadNode();
         node != nullptr && node->m_value != nullptr; node = node->m_pNext) {
        if (NamesMatch(node->m_value->m_strName, keyName))
            return node;
    }
    return nullptr;
}

int CKorXML::GetSaveEachVantel() const
{
    std::wstring text = FormatLine(L"%ld", 1L);
    if (m_bLoaded) {
        CKorXMLKeyNode* key = FindKey(FindSection(L"Common"), L"SaveEachVantel");
        if (key != nullptr)
            text = key->m_value->m_strValue;
    }
    if (text.empty())
        return 1;
    return _wtoi(text.c_str());
}

std::wstring CKorXML::DecodeEntities(const wchar_t* text)
{
    // "&amp;" last, so that one level of coding is undone.
    static const Replacement decoding[] = {
        {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}, {L"&amp;", L"&"},
    };
    return ReplaceInTurn(text, decoding);
}

std::wstring CKorXML::EncodeEntities(const wchar_t* text)
{
    // "&" first; the passes never search the text they inserted, so no entity is coded twice.
    static const Replacement encoding[] = {
        {L"&", L"&amp;"}, {L"'", L"&apos;"}, {L"\"", L"&quot;"}, {L">", L"&gt;"}, {L"<", L"&lt;"},
    };
    return ReplaceInTurn(text, encoding);
}
