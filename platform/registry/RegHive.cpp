#include "platform/registry/RegHive.h"

#include "platform/core/Utf.h"
#include "platform/registry/Registry.h"

#include <clocale>
#include <cwctype>
#include <iterator>
#include <locale.h>

namespace kor {
namespace {

constexpr std::wstring_view kHeader5 = L"Windows Registry Editor Version 5.00";
constexpr std::wstring_view kHeader4 = L"REGEDIT4";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimLeft(std::wstring_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::wstring_view TrimRight(std::wstring_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::wstring_view Trim(std::wstring_view s) { return TrimRight(TrimLeft(s)); }

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
std::optional<DWORD> ParseHex32(std::wstring_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    DWORD v = 0;
    for (wchar_t c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    return v;
}

bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix)
{
    return s.size() >= prefix.size() && FoldName(s.substr(0, prefix.size())) == FoldName(prefix);
}

void AppendUtf16Le(std::vector<BYTE>& out, std::wstring_view text)
{
    auto unit = [&out](char32_t u) {
        out.push_back(static_cast<BYTE>(u & 0xFF));
        out.push_back(static_cast<BYTE>((u >> 8) & 0xFF));
    };
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

std::vector<BYTE> StringData(std::wstring_view text)
{
    std::vector<BYTE> data;
    AppendUtf16Le(data, text);
    data.push_back(0);
    data.push_back(0);
    return data;
}

// UTF-16LE text, strictly: an odd length or an unpaired surrogate is no text.
std::optional<std::wstring> DecodeUtf16Le(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return std::nullopt;
            char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

// UTF-8 text, strictly: only bytes that come back unchanged when written again.
std::optional<std::wstring> DecodeUtf8(std::string_view bytes)
{
    std::wstring text = FromUtf8(bytes);
    if (ToUtf8(text) != bytes)
        return std::nullopt;
    return text;
}

std::wstring JoinPath(const std::vector<std::wstring>& parts, std::size_t count)
{
    std::wstring path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            path += L'\\';
        path += parts[i];
    }
    return path;
}

std::wstring FoldPath(const std::vector<std::wstring>& parts, std::size_t count)
{
    return FoldName(JoinPath(parts, count));
}

// Removes a key and the keys below it from a map of folded paths. "A\B.1" sorts between
// "A\B" and "A\B\C", so the keys below are looked up under their own prefix.
void EraseTree(std::map<std::wstring, RegKeyState>& keys, const std::wstring& top)
{
    keys.erase(top);
    const std::wstring below = top + L'\\';
    for (auto it = keys.lower_bound(below); it != keys.end() && it->first.compare(0, below.size(), below) == 0;)
        it = keys.erase(it);
}

bool InTree(std::wstring_view folded, std::wstring_view top)
{
    if (folded.size() < top.size() || folded.substr(0, top.size()) != top)
        return false;
    return folded.size() == top.size() || folded[top.size()] == L'\\';
}

// A quoted string at the start of s, with \\ and \" unescaped (other backslashes stay as
// they stand). Returns the text and how much of s it took.
std::optional<std::pair<std::wstring, std::size_t>> ParseQuoted(std::wstring_view s)
{
    if (s.empty() || s.front() != L'"')
        return std::nullopt;
    std::wstring out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c == L'"')
            return std::make_pair(out, i + 1);
        if (c == L'\\' && i + 1 < s.size() && (s[i + 1] == L'\\' || s[i + 1] == L'"')) {
            out += s[i + 1];
            ++i;
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::vector<BYTE>> ParseHexList(std::wstring_view s)
{
    std::vector<BYTE> out;
    s = Trim(s);
    if (s.empty())
        return out;
    while (true) {
        std::size_t comma = s.find(L',');
        std::wstring_view item = Trim(s.substr(0, comma));
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        std::optional<DWORD> v = ParseHex32(item);
        if (!v)
            return std::nullopt;
        out.push_back(static_cast<BYTE>(*v));
        if (comma == std::wstring_view::npos)
            return out;
        s.remove_prefix(comma + 1);
    }
}

// Which folder-independent locale gives the registry's case folding beyond ASCII.
locale_t FoldingLocale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

} // namespace

std::wstring FoldName(std::wstring_view name)
{
    std::wstring out(name);
    locale_t loc = FoldingLocale();
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= 0x80 && loc != static_cast<locale_t>(nullptr))
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
    }
    return out;
}

std::optional<std::vector<std::wstring>> SplitKeyPath(std::wstring_view path)
{
    std::vector<std::wstring> parts;
    if (path.empty())
        return parts;
    while (true) {
        std::size_t sep = path.find(L'\\');
        std::wstring_view part = path.substr(0, sep);
        if (part.empty())
            return std::nullopt;
        parts.emplace_back(part);
        if (sep == std::wstring_view::npos)
            return parts;
        path.remove_prefix(sep + 1);
    }
}

std::wstring StringFromRegData(const std::vector<BYTE>& data)
{
    std::wstring out;
    std::size_t n = data.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t low = static_cast<char32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        out += static_cast<wchar_t>(u);
    }
    return out;
}

std::optional<RegHive> RegHive::Parse(std::string_view bytes, std::wstring_view rootName)
{
    RegHive hive;
    hive.m_root = rootName;
    std::optional<std::wstring> text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        hive.m_encoding = HiveEncoding::Utf16LeBom;
        text = DecodeUtf16Le(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        hive.m_encoding = HiveEncoding::Utf8Bom;
        text = DecodeUtf8(bytes.substr(3));
    } else {
        hive.m_encoding = HiveEncoding::Utf8;
        text = DecodeUtf8(bytes);
    }
    if (!text)
        return std::nullopt;

    std::wstring_view rest(*text);
    while (!rest.empty()) {
        std::size_t nl = rest.find(L'\n');
        Line line;
        if (nl == std::wstring_view::npos) {
            line.text = rest;
            rest = {};
        } else {
            bool crlf = nl > 0 && rest[nl - 1] == L'\r';
            line.text = rest.substr(0, crlf ? nl - 1 : nl);
            line.end = crlf ? L"\r\n" : L"\n";
            rest.remove_prefix(nl + 1);
        }
        hive.m_lines.push_back(std::move(line));
    }
    if (!hive.Build())
        return std::nullopt;
    return hive;
}

// Reads the lines into sections and applies them in order to find every key and value, the
// way an import of the text would.
bool RegHive::Build()
{
    m_sections.clear();
    m_keys.clear();

    std::size_t i = 0;
    const std::size_t n = m_lines.size();
    auto skipBlank = [this, n](std::size_t& k) {
        while (k < n) {
            std::wstring_view t = TrimLeft(m_lines[k].text);
            if (!t.empty() && t.front() != L';')
                break;
            ++k;
        }
    };
    skipBlank(i);
    if (i == n)
        return true; // nothing but blank lines and comments: an empty hive
    {
        std::wstring_view header = Trim(m_lines[i].text);
        if (header == kHeader5)
            m_regedit4 = false;
        else if (header == kHeader4)
            m_regedit4 = true;
        else
            return false;
        ++i;
    }

    Section* current = nullptr;
    RegKeyState* key = nullptr;
    const std::wstring foldedRoot = FoldName(m_root);

    while (i < n) {
        std::wstring_view t = TrimLeft(m_lines[i].text);
        if (t.empty() || t.front() == L';') {
            ++i;
            continue;
        }

        if (t.front() == L'[') {
            if (current)
                current->endLine = i;
            std::size_t close = t.rfind(L']');
            if (close == std::wstring_view::npos || !TrimRight(t.substr(close + 1)).empty())
                return false;
            std::wstring_view inner = t.substr(1, close - 1);
            Section section;
            section.firstLine = i;
            if (!inner.empty() && inner.front() == L'-') {
                section.deletion = true;
                inner.remove_prefix(1);
            }
            std::optional<std::vector<std::wstring>> parts = SplitKeyPath(inner);
            if (!parts || parts->empty() || FoldName(parts->front()) != foldedRoot)
                return false;
            parts->erase(parts->begin());
            section.foldedPath = FoldPath(*parts, parts->size());
            m_sections.push_back(section);
            current = &m_sections.back();
            key = nullptr;

            if (section.deletion) {
                if (section.foldedPath.empty()) {
                    m_keys.clear();
                } else {
                    EraseTree(m_keys, section.foldedPath);
                }
            } else {
                // Naming a key creates every key above it as well.
                for (std::size_t k = 0; k <= parts->size(); ++k) {
                    if (k == 0 && !parts->empty())
                        continue; // the root itself is a key only when a section names it alone
                    std::wstring folded = FoldPath(*parts, k);
                    auto [it, added] = m_keys.try_emplace(folded);
                    if (added)
                        it->second.path = JoinPath(*parts, k);
                    if (k == parts->size())
                        key = &it->second;
                }
            }
            ++i;
            continue;
        }

        // A value line: only inside a section that names a key.
        if (!current || current->deletion || !key)
            return false;
        std::wstring name;
        std::wstring_view s = t;
        if (s.front() == L'@') {
            s.remove_prefix(1);
        } else {
            auto quoted = ParseQuoted(s);
            if (!quoted)
                return false;
            name = quoted->first;
            s.remove_prefix(quoted->second);
        }
        s = TrimLeft(s);
        if (s.empty() || s.front() != L'=')
            return false;
        s = TrimLeft(s.substr(1));

        std::optional<RegValue> value;
        bool remove = false;
        if (StartsWithNoCase(s, L"hex")) {
            // hex: and hex(N): lists may go on over lines ending in a backslash.
            std::wstring joined(TrimRight(s));
            while (!joined.empty() && joined.back() == L'\\') {
                joined.pop_back();
                ++i;
                if (i == n)
                    return false;
                joined += TrimRight(TrimLeft(m_lines[i].text));
            }
            std::wstring_view h = std::wstring_view(joined).substr(3);
            DWORD type = REG_BINARY;
            if (!h.empty() && h.front() == L'(') {
                std::size_t closeParen = h.find(L')');
                if (closeParen == std::wstring_view::npos)
                    return false;
                std::optional<DWORD> t32 = ParseHex32(h.substr(1, closeParen - 1));
                if (!t32)
                    return false;
                type = *t32;
                h.remove_prefix(closeParen + 1);
            }
            if (h.empty() || h.front() != L':')
                return false;
            std::optional<std::vector<BYTE>> data = ParseHexList(h.substr(1));
            if (!data)
                return false;
            if (m_regedit4 && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
                // REGEDIT4 spells string data in single bytes; the registry holds UTF-16.
                std::string narrow(data->begin(), data->end());
                std::vector<BYTE> wide;
                AppendUtf16Le(wide, FromUtf8(narrow));
                *data = std::move(wide);
            }
            value = RegValue{name, type, std::move(*data)};
        } else if (StartsWithNoCase(s, L"dword:")) {
            std::optional<DWORD> v = ParseHex32(TrimRight(s.substr(6)));
            if (!v)
                return false;
            value = RegValue{name, REG_DWORD,
                             {static_cast<BYTE>(*v & 0xFF), static_cast<BYTE>((*v >> 8) & 0xFF),
                              static_cast<BYTE>((*v >> 16) & 0xFF), static_cast<BYTE>((*v >> 24) & 0xFF)}};
        } else if (!s.empty() && s.front() == L'"') {
            auto quoted = ParseQuoted(s);
            if (!quoted || !Trim(s.substr(quoted->second)).empty())
                return false;
            value = RegValue{name, REG_SZ, StringData(quoted->first)};
        } else if (Trim(s) == L"-") {
            remove = true;
        } else {
            return false;
        }
        ++i;

        std::wstring foldedName = FoldName(name);
        auto found = key->values.begin();
        for (; found != key->values.end(); ++found) {
            if (FoldName(found->name) == foldedName)
                break;
        }
        if (remove) {
            if (found != key->values.end())
                key->values.erase(found);
        } else if (found != key->values.end()) {
            // Setting a value again keeps its place and the spelling it was created with.
            found->type = value->type;
            found->data = std::move(value->data);
        } else {
            key->values.push_back(std::move(*value));
        }
    }
    if (current)
        current->endLine = n;
    return true;
}

std::wstring RegHive::LineEnd() const
{
    for (const Line& line : m_lines) {
        if (!line.end.empty())
            return line.end;
    }
    return L"\r\n";
}

const RegKeyState* RegHive::FindKey(std::wstring_view subKey) const
{
    std::optional<std::vector<std::wstring>> parts = SplitKeyPath(subKey);
    if (!parts)
        return nullptr;
    auto it = m_keys.find(FoldPath(*parts, parts->size()));
    return it == m_keys.end() ? nullptr : &it->second;
}

bool RegHive::DeleteTree(std::wstring_view subKey)
{
    std::optional<std::vector<std::wstring>> parts = SplitKeyPath(subKey);
    if (!parts || parts->empty())
        return false;
    const std::wstring top = FoldPath(*parts, parts->size());
    if (m_keys.find(top) == m_keys.end())
        return false;

    RegHive result;
    result.m_root = m_root;
    result.m_encoding = m_encoding;
    result.m_regedit4 = m_regedit4;
    const std::size_t preamble = m_sections.empty() ? m_lines.size() : m_sections.front().firstLine;
    result.m_lines.assign(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(preamble));
    std::optional<std::size_t> lastRemovedAt;
    for (const Section& section : m_sections) {
        if (InTree(section.foldedPath, top)) {
            lastRemovedAt = result.m_lines.size();
            continue;
        }
        result.m_lines.insert(result.m_lines.end(), m_lines.begin() + static_cast<std::ptrdiff_t>(section.firstLine),
                              m_lines.begin() + static_cast<std::ptrdiff_t>(section.endLine));
    }
    if (!lastRemovedAt || !result.Build())
        return false;

    // The parent stays a key even when only the removed sections named it: name it where the
    // last removed section stood, so that no later [-...] section reaches it that did not
    // reach the removed key as well.
    if (parts->size() > 1) {
        const std::wstring parent = FoldPath(*parts, parts->size() - 1);
        if (result.m_keys.find(parent) == result.m_keys.end()) {
            const std::wstring end = LineEnd();
            const std::wstring header = L"[" + m_root + L"\\" + m_keys.at(parent).path + L"]";
            auto at = result.m_lines.begin() + static_cast<std::ptrdiff_t>(*lastRemovedAt);
            if (at != result.m_lines.begin() && std::prev(at)->end.empty())
                std::prev(at)->end = end;
            result.m_lines.insert(at, {Line{header, end}, Line{L"", end}});
            if (!result.Build())
                return false;
        }
    }

    // Whatever the text held, the outcome must be exactly the old keys without the removed
    // tree; anything else is refused rather than written.
    std::map<std::wstring, RegKeyState> expected = m_keys;
    EraseTree(expected, top);
    if (expected.size() != result.m_keys.size())
        return false;
    for (auto a = expected.begin(), b = result.m_keys.begin(); a != expected.end(); ++a, ++b) {
        if (a->first != b->first || !a->second.SameContent(b->second))
            return false;
    }

    *this = std::move(result);
    return true;
}

std::string RegHive::Serialize() const
{
    std::wstring text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += line.end;
    }
    switch (m_encoding) {
    case HiveEncoding::Utf16LeBom: {
        std::vector<BYTE> bytes{0xFF, 0xFE};
        AppendUtf16Le(bytes, text);
        return std::string(bytes.begin(), bytes.end());
    }
    case HiveEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + ToUtf8(text);
    case HiveEncoding::Utf8:
        break;
    }
    return ToUtf8(text);
}

} // namespace kor
