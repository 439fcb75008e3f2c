#include "foundation/xml/KorXML.h"

#include "foundation/file/KorFile.h"
#include "foundation/text/WStringUtil.h"
#include "foundation/xml/KorXMLParser.h"
#include "platform/core/Crt.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <ios>
#include <memory>
#include <new>
#include <stdexcept>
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

// The names taken so far, under the match of NamesMatch: an open-addressing table of
// pointers to names that the document keeps, so a lookup allocates nothing and a file with
// many keys loads in linear time. Clear empties it at once by moving to a new generation.
class TakenNames {
public:
    static std::uint64_t Hash(const std::wstring& name)
    {
        std::uint64_t h = 14695981039346656037ull;
        for (wchar_t c : name) {
            h ^= static_cast<std::uint32_t>(FoldAsciiCase(c));
            h *= 1099511628211ull;
        }
        return h;
    }

    bool Contains(const std::wstring& name, std::uint64_t hash) const
    {
        if (m_count == 0)
            return false;
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.generation != m_generation)
                return false;
            if (slot.hash == hash && NamesMatch(*slot.name, name.c_str()))
                return true;
        }
    }

    // Adds a name that Contains does not find; the name must outlive the set's use.
    void Add(const std::wstring* name, std::uint64_t hash)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        Place({name, hash, m_generation});
        ++m_count;
    }

    void Clear()
    {
        m_count = 0;
        if (++m_generation == 0) {   // after 2^32 clears: start the slots afresh
            m_slots.assign(m_slots.size(), Slot{});
            m_generation = 1;
        }
    }

private:
    struct Slot {
        const std::wstring* name = nullptr;
        std::uint64_t hash = 0;
        std::uint32_t generation = 0;
    };

    void Place(const Slot& slot)
    {
        std::size_t i = slot.hash & m_mask;
        while (m_slots[i].generation == m_generation)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }

    void Grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(m_slots.size() * 2, 64));
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.generation == m_generation)
                Place(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
    std::uint32_t m_generation = 1;
};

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

// Copies text (null gives empty), replacing every character found in from by the text at
// the same place in to, in one pass. This equals replacing each character in turn over
// the whole text as long as no replacement holds a character of a later one, which is so
// for the entity coding.
std::wstring ReplaceCharacters(const wchar_t* text, const wchar_t* from, const wchar_t* const* to)
{
    std::wstring result;
    if (text == nullptr)
        return result;
    const std::size_t length = std::wcslen(text);
    result.reserve(length);
    const wchar_t* p = text;
    const wchar_t* const end = text + length;
    while (p != end) {
        const wchar_t* run = p;
        while (p != end && std::wcschr(from, *p) == nullptr)
            ++p;
        result.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        result.append(to[std::wcschr(from, *p) - from]);
        ++p;
    }
    return result;
}

// The text an entity stands for, for the entity that begins at p (at its '&'), and the
// entity's length; 0 when none begins there. The five entities of the coding: each begins
// with '&' and holds no other '&'.
std::size_t MatchEntity(const wchar_t* p, const wchar_t* end, wchar_t& decoded)
{
    struct Entity {
        const wchar_t* text;
        std::size_t length;
        wchar_t decoded;
    };
    static const Entity entities[] = {
        {L"&lt;", 4, L'<'}, {L"&gt;", 4, L'>'}, {L"&quot;", 6, L'"'}, {L"&apos;", 6, L'\''}, {L"&amp;", 5, L'&'},
    };
    const std::size_t rest = static_cast<std::size_t>(end - p);
    for (const Entity& e : entities) {
        if (e.length > rest || p[1] != e.text[1])
            continue;
        std::size_t i = 2;
        while (i < e.length && p[i] == e.text[i])
            ++i;
        if (i == e.length) {
            decoded = e.decoded;
            return e.length;
        }
    }
    return 0;
}

// DecodeEntities of a text of known length, into result. Decoding never lengthens a text,
// so the result is written in place into room of the text's length, then cut.
void DecodeEntityText(const wchar_t* text, std::size_t length, std::wstring& result)
{
    result.resize(length);
    wchar_t* out = result.data();
    const wchar_t* const end = text + length;
    for (const wchar_t* p = text; p != end; ++p) {
        wchar_t decoded = 0;
        const std::size_t n = *p == L'&' ? MatchEntity(p, end, decoded) : 0;
        if (n == 0) {
            *out++ = *p;
        } else {
            *out++ = decoded;
            p += n - 1;
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
}

// DecodeEntities of a text, made in its own string. A text that got shorter moves to a
// string of its new size: the document keeps its values for its whole life.
void DecodeEntitiesInPlace(std::wstring& text)
{
    wchar_t* const data = text.data();
    const std::size_t length = text.size();
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        wchar_t decoded = data[in];
        const std::size_t n = decoded == L'&' ? MatchEntity(data + in, data + length, decoded) : 0;
        data[out++] = decoded;
        if (n != 0)
            in += n - 1;
    }
    if (out != length) {
        text.resize(out);
        text.shrink_to_fit();
    }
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
    // A file that memory runs out for fails like one that cannot be read: the sections taken
    // so far go again, and its working copy goes as the stack unwinds.
    try {
        return LoadFile(path);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    Clear();
    m_bDuplicateSection = 0;
    m_bModified = 0;
    return 0;
}

int CKorXML::LoadFile(const wchar_t* path)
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

    // Nothing reads the parsed text again, and each child's subtree is freed once it has
    // been walked: the document's records grow as the tree shrinks.
    std::wstring().swap(parser.m_strContent);

    TakenNames takenSections;
    TakenNames takenKeys;

    for (root.m_pCurChild = root.m_listChildren.GetHeadNode();
         root.m_pCurChild != nullptr && root.m_pCurChild->m_value != nullptr;
         root.m_pCurChild = root.m_pCurChild->m_pNext) {
        CKorXMLElm* child = root.m_pCurChild->m_value;
        bool repeated = false;
        if (child->m_strText.empty() && !child->m_strName.empty()) {
            const std::wstring& sectionName = child->m_strName;
            const std::uint64_t sectionHash = TakenNames::Hash(sectionName);
            repeated = takenSections.Contains(sectionName, sectionHash);
            if (repeated) {
                m_bDuplicateSection = 1;
            } else {
                // A section record is made with its first key taken.
                CKorXMLSection* section = nullptr;
                takenKeys.Clear();
                for (child->m_pCurChild = child->m_listChildren.GetHeadNode();
                     child->m_pCurChild != nullptr && child->m_pCurChild->m_value != nullptr;
                     child->m_pCurChild = child->m_pCurChild->m_pNext) {
                    CKorXMLElm* keyElm = child->m_pCurChild->m_value;
                    std::wstring& keyName = keyElm->m_strName;
                    // The element goes with its section below, so its text is decoded where
                    // it stands and moves into the key, like its name.
                    std::wstring& value = keyElm->m_strText;
                    DecodeEntitiesInPlace(value);
                    if (keyName.empty() || value.empty())
                        continue;
                    // A record is linked in whole; should memory run out before, it goes by itself.
                    if (section == nullptr) {
                        auto made = std::make_unique<CKorXMLSection>();
                        made->m_strName = sectionName;
                        m_listSections.AddTail(made.get());
                        section = made.release();
                        takenSections.Add(&section->m_strName, sectionHash);
                    }
                    const std::uint64_t keyHash = TakenNames::Hash(keyName);
                    if (takenKeys.Contains(keyName, keyHash))
                        continue;   // the first key of a name wins
                    auto made = std::make_unique<CKorXMLKey>(std::move(keyName), std::move(value));
                    section->m_listKeys.AddTail(made.get());
                    CKorXMLKey* key = made.release();
                    takenKeys.Add(&key->m_strName, keyHash);
                }
            }
        }
        child->DeleteChildren();
        if (repeated)
            break;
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
    // One pass: no entity holds a second '&' and no decoded character starts an entity,
    // so this undoes the five entities as replacing each in turn, "&amp;" last, would:
    // one level of coding.
    std::wstring result;
    if (text != nullptr)
        DecodeEntityText(text, std::wcslen(text), result);
    return result;
}

std::wstring CKorXML::EncodeEntities(const wchar_t* text)
{
    // No entity is coded twice: the '&' of an inserted entity is never looked at again.
    static const wchar_t* const entities[] = {L"&amp;", L"&apos;", L"&quot;", L"&gt;", L"&lt;"};
    return ReplaceCharacters(text, L"&'\"><", entities);
}
