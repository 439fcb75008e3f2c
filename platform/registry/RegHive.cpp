#include "platform/registry/RegHive.h"

#include "platform/core/Memory.h"
#include "platform/core/Utf.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace kor {
namespace {

constexpr std::wstring_view kHeader5 = L"Windows Registry Editor Version 5.00";
constexpr std::wstring_view kHeader4 = L"REGEDIT4";
constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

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

// The value of each ASCII hex digit; -1 for any other character.
constexpr auto kHexDigits = [] {
    std::array<signed char, 128> digits{};
    digits.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        digits[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        digits[c] = static_cast<signed char>(c - 'a' + 10);
        digits[c - 'a' + 'A'] = static_cast<signed char>(c - 'a' + 10);
    }
    return digits;
}();

int HexDigit(wchar_t c) { return static_cast<std::uint32_t>(c) < kHexDigits.size() ? kHexDigits[static_cast<std::size_t>(c)] : -1; }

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

// Which folder-independent locale gives the registry's case folding beyond ASCII.
locale_t FoldingLocale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wchar_t FoldChar(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    locale_t loc = FoldingLocale();
    return loc != static_cast<locale_t>(nullptr) ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

bool SameFolded(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    if (a == b)
        return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix)
{
    return s.size() >= prefix.size() && SameFolded(s.substr(0, prefix.size()), prefix);
}

// ---- hashing: names and contents are compared through 64-bit hashes, names verified

std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

std::uint64_t Combine(std::uint64_t h, std::uint64_t v) { return Mix(h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2))); }

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t FoldedHash(std::wstring_view s)
{
    std::uint64_t h = kFnvBasis;
    for (wchar_t c : s)
        h = (h ^ static_cast<std::uint32_t>(FoldChar(c))) * kFnvPrime;
    return Mix(h);
}

// One step of the content hashes, taking 64 bits at a time; the shift brings the high bits
// that the product alone would leave there down to where the next word lands.
std::uint64_t Step(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ word) * kFnvPrime;
    return h ^ (h >> 29);
}

std::uint64_t TextHash(std::wstring_view s)
{
    std::uint64_t h = kFnvBasis;
    std::size_t i = 0;
    for (; i + 2 <= s.size(); i += 2)
        h = Step(h, static_cast<std::uint32_t>(s[i]) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s[i + 1])) << 32));
    if (i < s.size())
        h = Step(h, static_cast<std::uint32_t>(s[i]));
    return Mix(h ^ s.size());
}

std::uint64_t BytesHash(const std::vector<BYTE>& data)
{
    std::uint64_t h = kFnvBasis;
    const std::size_t n = data.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data.data() + i, 8);
        h = Step(h, word);
    }
    if (i < n) {
        std::uint64_t word = 0;
        std::memcpy(&word, data.data() + i, n - i);
        h = Step(h, word);
    }
    return Mix(h ^ n);
}

// How many UTF-16 units a text takes: what the registry's length limits count.
std::size_t Utf16Units(std::wstring_view s)
{
    std::size_t n = s.size();
    for (wchar_t c : s)
        n += static_cast<std::uint32_t>(c) >= 0x10000 ? 1 : 0;
    return n;
}

// ---- text: strict decoding of the hive's bytes

template <class Bytes>
void AppendUtf16Le(Bytes& out, std::wstring_view text)
{
    using Byte = typename Bytes::value_type;
    // One unit a character; the second unit of a pair makes room for itself.
    std::size_t at = out.size();
    out.resize(at + 2 * text.size());
    auto unit = [&out, &at](char32_t u) {
        out[at++] = static_cast<Byte>(u & 0xFF);
        out[at++] = static_cast<Byte>((u >> 8) & 0xFF);
    };
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.resize(out.size() + 2);
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

constexpr std::size_t kNoText = static_cast<std::size_t>(-1);

// UTF-16LE units, strictly: an unpaired surrogate is no text. n is even; out has room for n / 2
// characters. Gives how many it wrote, or kNoText.
std::size_t DecodeUtf16Le(const unsigned char* p, std::size_t n, wchar_t* out)
{
    wchar_t* w = out;
    std::size_t i = 0;
    // Four units at a time while none of them is a surrogate (0xD800 to 0xDFFF).
    constexpr std::uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
    for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8); // four units, as this processor is little-endian too
        const std::uint64_t t = (x & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull; // a zero unit: a surrogate
        if (((t - kLow) & ~t & kHigh) != 0)
            break;
        w[0] = static_cast<wchar_t>(x & 0xFFFF);
        w[1] = static_cast<wchar_t>((x >> 16) & 0xFFFF);
        w[2] = static_cast<wchar_t>((x >> 32) & 0xFFFF);
        w[3] = static_cast<wchar_t>(x >> 48);
        w += 4;
    }
    for (; i < n; i += 2) {
        char32_t u = static_cast<char32_t>(p[i] | (p[i + 1] << 8));
        if (u < 0xD800 || u > 0xDFFF) {
            *w++ = static_cast<wchar_t>(u);
            continue;
        }
        if (u > 0xDBFF || i + 3 >= n)
            return kNoText;
        char32_t low = static_cast<char32_t>(p[i + 2] | (p[i + 3] << 8));
        if (low < 0xDC00 || low > 0xDFFF)
            return kNoText;
        *w++ = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return static_cast<std::size_t>(w - out);
}

// UTF-8, strictly: only bytes that come back unchanged when written again. out has room for n
// characters. Gives how many it wrote, or kNoText.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t n, wchar_t* out)
{
    wchar_t* w = out;
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            *w++ = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        std::size_t len;
        char32_t c, least;
        if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07, least = 0x10000;
        } else {
            return kNoText;
        }
        if (n - i < len)
            return kNoText;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cb = p[i + k];
            if ((cb & 0xC0) != 0x80)
                return kNoText;
            c = (c << 6) | (cb & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return kNoText;
        *w++ = static_cast<wchar_t>(c);
        i += len;
    }
    return static_cast<std::size_t>(w - out);
}

// Reads the hive's bytes line by line, decoding each line once; offsets are into the bytes.
class LineReader {
public:
    LineReader(std::string_view bytes, bool utf16, std::size_t at) : m_bytes(bytes), m_utf16(utf16), m_next(at) {}

    // The next line; false at the end and on bytes that are no text (then Bad()).
    bool Next()
    {
        if (m_next >= m_bytes.size() || m_bad)
            return false;
        m_at = m_next;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_at;
        const std::size_t left = m_bytes.size() - m_at;
        std::size_t len = left;
        std::size_t endBytes = 0;
        if (m_utf16) {
            // A line feed is the unit 0x000A: a 0x0A byte at an even offset with a 0 after it.
            for (std::size_t i = 0; i < left;) {
                const void* hit = std::memchr(p + i, '\n', left - i);
                if (hit == nullptr)
                    break;
                const auto k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
                if (k % 2 == 0 && k + 1 < left && p[k + 1] == 0) {
                    len = k;
                    endBytes = 2;
                    break;
                }
                i = k + 1;
            }
        } else if (const void* nl = std::memchr(p, '\n', left)) {
            len = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p);
            endBytes = 1;
        }
        // The buffer only grows, so that a line costs no filling of it.
        if (m_buffer.size() < len)
            m_buffer.resize(std::max(len, 2 * m_buffer.size()));
        m_length = m_utf16 ? (len % 2 != 0 ? kNoText : DecodeUtf16Le(p, len, m_buffer.data()))
                           : DecodeUtf8(p, len, m_buffer.data());
        m_bad = m_length == kNoText;
        if (m_bad)
            return false;
        // One character to a UTF-16 unit, or to a UTF-8 byte: widths need no counting.
        m_plain = m_length == (m_utf16 ? len / 2 : len);
        if (endBytes != 0 && m_length != 0 && m_buffer[m_length - 1] == L'\r')
            --m_length;
        m_next = m_at + len + endBytes;
        return true;
    }

    bool Bad() const noexcept { return m_bad; }
    std::wstring_view Text() const noexcept { return {m_buffer.data(), m_length}; }
    std::size_t At() const noexcept { return m_at; }

    // How many bytes some of the line's text takes in the hive's encoding.
    std::size_t Width(std::wstring_view s) const
    {
        if (m_plain)
            return m_utf16 ? 2 * s.size() : s.size();
        std::size_t n = 0;
        for (wchar_t wc : s) {
            auto c = static_cast<std::uint32_t>(wc);
            if (m_utf16)
                n += c >= 0x10000 ? 4 : 2;
            else
                n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
        return n;
    }

private:
    std::string_view m_bytes;
    bool m_utf16;
    std::size_t m_next;
    std::size_t m_at = 0;
    bool m_bad = false;
    bool m_plain = false; // the line holds no character that takes more than the least room
    std::wstring m_buffer;
    std::size_t m_length = 0;
};

bool DecodeRange(std::string_view bytes, bool utf16, std::size_t at, std::size_t n, std::wstring& out)
{
    out.resize(n);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const std::size_t length = utf16 ? DecodeUtf16Le(p, n, out.data()) : DecodeUtf8(p, n, out.data());
    if (length == kNoText)
        return false;
    out.resize(length);
    return true;
}

// A quoted string at the start of s, with \\ and \" unescaped (other backslashes stay as
// they stand). Gives how much of s it took, or 0 when s holds no whole quoted string.
std::size_t ParseQuoted(std::wstring_view s, std::wstring& out)
{
    out.clear();
    if (s.empty() || s.front() != L'"')
        return 0;
    std::size_t i = 1;
    while (true) {
        std::size_t stop = i;
        while (stop < s.size() && s[stop] != L'"' && s[stop] != L'\\')
            ++stop;
        if (stop == s.size())
            return 0;
        out.append(s.substr(i, stop - i));
        if (s[stop] == L'"')
            return stop + 1;
        if (stop + 1 < s.size() && (s[stop + 1] == L'\\' || s[stop + 1] == L'"')) {
            out += s[stop + 1];
            i = stop + 2;
        } else {
            out += L'\\';
            i = stop + 1;
        }
    }
}

// A value's name as spelled: '@' for the default value or a quoted name.
void NameFromSpelling(std::wstring_view spelled, std::wstring& name)
{
    if (spelled == L"@")
        name.clear();
    else
        ParseQuoted(spelled, name);
}

// Comma-separated bytes of one or two hex digits, blanks allowed around each.
bool ParseHexList(std::wstring_view s, std::vector<BYTE>& out)
{
    s = Trim(s);
    if (s.empty())
        return true;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (true) {
        while (i < n && IsBlank(s[i]))
            ++i;
        int hi = i < n ? HexDigit(s[i]) : -1;
        if (hi < 0)
            return false;
        ++i;
        int lo = i < n ? HexDigit(s[i]) : -1;
        if (lo >= 0) {
            hi = (hi << 4) | lo;
            ++i;
        }
        out.push_back(static_cast<BYTE>(hi));
        while (i < n && IsBlank(s[i]))
            ++i;
        if (i == n)
            return true;
        if (s[i] != L',')
            return false;
        ++i;
    }
}

// One value line (with the lines a hex list goes on over), as the registry would take it.
struct ValueLine {
    std::size_t lineAt = 0;    // where the line starts in the bytes
    std::size_t nameAt = 0;    // where the spelled name starts
    std::size_t nameBytes = 0;
    std::wstring name;
    bool remove = false;       // "name"=-
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::wstring joined;       // scratch for hex lists over several lines
};

// Reads the value line the reader stands on; the reader ends on the line's last part.
bool ReadValueLine(LineReader& reader, bool regedit4, ValueLine& v)
{
    const std::wstring_view line = reader.Text();
    std::wstring_view s = TrimLeft(line);
    const std::size_t blanks = line.size() - s.size();
    v.lineAt = reader.At();
    v.remove = false;
    v.data.clear();
    std::size_t spelled = 1;
    if (!s.empty() && s.front() == L'@') {
        v.name.clear();
    } else {
        spelled = ParseQuoted(s, v.name);
        if (spelled == 0 || Utf16Units(v.name) > kMaxValueNameChars)
            return false;
    }
    v.nameAt = reader.At() + reader.Width(line.substr(0, blanks));
    v.nameBytes = reader.Width(s.substr(0, spelled));
    s = TrimLeft(s.substr(spelled));
    if (s.empty() || s.front() != L'=')
        return false;
    s = TrimLeft(s.substr(1));

    // String data first: the most common kind.
    if (!s.empty() && s.front() == L'"') {
        std::size_t took = ParseQuoted(s, v.joined);
        if (took == 0 || !Trim(s.substr(took)).empty())
            return false;
        v.type = REG_SZ;
        AppendUtf16Le(v.data, v.joined);
        v.data.push_back(0);
        v.data.push_back(0);
        return true;
    }
    if (StartsWithNoCase(s, L"hex")) {
        // hex: and hex(N): lists may go on over lines ending in a backslash.
        v.joined.assign(TrimRight(s));
        while (!v.joined.empty() && v.joined.back() == L'\\') {
            v.joined.pop_back();
            if (!reader.Next())
                return false;
            v.joined += TrimRight(TrimLeft(reader.Text()));
        }
        std::wstring_view h = std::wstring_view(v.joined).substr(3);
        v.type = REG_BINARY;
        if (!h.empty() && h.front() == L'(') {
            std::size_t closeParen = h.find(L')');
            if (closeParen == std::wstring_view::npos)
                return false;
            std::optional<DWORD> t32 = ParseHex32(h.substr(1, closeParen - 1));
            if (!t32)
                return false;
            v.type = *t32;
            h.remove_prefix(closeParen + 1);
        }
        if (h.empty() || h.front() != L':' || !ParseHexList(h.substr(1), v.data))
            return false;
        if (regedit4 && (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ)) {
            // REGEDIT4 spells string data in single bytes; the registry holds UTF-16.
            std::string narrow(v.data.begin(), v.data.end());
            v.data.clear();
            AppendUtf16Le(v.data, FromUtf8(narrow));
        }
        return true;
    }
    if (StartsWithNoCase(s, L"dword:")) {
        std::optional<DWORD> d = ParseHex32(TrimRight(s.substr(6)));
        if (!d)
            return false;
        v.type = REG_DWORD;
        v.data = {static_cast<BYTE>(*d & 0xFF), static_cast<BYTE>((*d >> 8) & 0xFF), static_cast<BYTE>((*d >> 16) & 0xFF),
                  static_cast<BYTE>((*d >> 24) & 0xFF)};
        return true;
    }
    if (Trim(s) == L"-") {
        v.remove = true;
        return true;
    }
    return false;
}

// Open addressing over indexes: the slot holding an index that matches, or the free slot
// where it would go. The table is a power of two in size and never more than half full.
template <class Matches>
std::size_t Probe(const std::vector<std::uint32_t>& slots, std::uint64_t hash, Matches matches)
{
    const std::size_t mask = slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots[i] != kNoIndex && !matches(slots[i]))
        i = (i + 1) & mask;
    return i;
}

template <class HashOf>
void Grow(std::vector<std::uint32_t>& slots, HashOf hashOf)
{
    std::vector<std::uint32_t> bigger(slots.size() * 2, kNoIndex);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t index : slots) {
        if (index == kNoIndex)
            continue;
        std::size_t i = static_cast<std::size_t>(hashOf(index)) & mask;
        while (bigger[i] != kNoIndex)
            i = (i + 1) & mask;
        bigger[i] = index;
    }
    slots.swap(bigger);
}

} // namespace

std::wstring FoldName(std::wstring_view name)
{
    std::wstring out(name);
    for (wchar_t& c : out)
        c = FoldChar(c);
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

// Reads the text into sections and applies them in order to find every key and value, the
// way an import of the text would. Keys are interned path nodes; a [-...] section does not
// visit the keys below it but leaves its section number on its node, and a key is live when
// it was last named after every deletion on its path.
class RegHive::Builder {
public:
    explicit Builder(RegHive& hive) : h(hive), m_utf16(hive.m_encoding == HiveEncoding::Utf16LeBom) {}

    bool Run(std::size_t start)
    {
        // Room for what a typical text holds, so that the tables seldom move while they fill.
        const std::size_t size = h.m_bytes.size();
        h.m_values.reserve(size / 64);
        h.m_nodes.reserve(size / 256);
        h.m_sections.reserve(size / 256);
        AdviseLargeBuffer(h.m_values.data(), h.m_values.capacity() * sizeof(Value));
        AdviseLargeBuffer(h.m_nodes.data(), h.m_nodes.capacity() * sizeof(Node));
        h.m_nodes.push_back(Node{});
        h.m_children.assign(std::max(std::bit_ceil(size / 256 + 64), h.m_children.size()), kNone);
        h.m_valueSlots.assign(1024, kNone);
        LineReader reader(h.m_bytes, m_utf16, start);

        bool any = false;
        while (reader.Next()) {
            std::wstring_view t = TrimLeft(reader.Text());
            if (!t.empty() && t.front() != L';') {
                any = true;
                break;
            }
        }
        if (reader.Bad())
            return false;
        if (!any) {
            Finish();
            return true; // nothing but blank lines and comments: an empty hive
        }
        std::wstring_view header = Trim(reader.Text());
        if (header == kHeader5)
            h.m_regedit4 = false;
        else if (header == kHeader4)
            h.m_regedit4 = true;
        else
            return false;

        while (reader.Next()) {
            std::wstring_view t = TrimLeft(reader.Text());
            if (t.empty() || t.front() == L';')
                continue;
            if (t.front() == L'[') {
                if (!h.m_sections.empty())
                    h.m_sections.back().end = static_cast<std::uint32_t>(reader.At());
                if (!ReadSection(reader))
                    return false;
                continue;
            }
            // A value line: only inside a section that names a key.
            if (m_key == kNone || !ReadValueLine(reader, h.m_regedit4, m_value))
                return false;
            Apply();
        }
        if (reader.Bad())
            return false;
        if (!h.m_sections.empty())
            h.m_sections.back().end = static_cast<std::uint32_t>(h.m_bytes.size());
        Finish();
        return true;
    }

private:
    bool ReadSection(const LineReader& reader)
    {
        const std::wstring_view line = reader.Text();
        const std::wstring_view t = TrimLeft(line);
        std::size_t close = t.rfind(L']');
        if (close == std::wstring_view::npos || !TrimRight(t.substr(close + 1)).empty())
            return false;
        std::wstring_view inner = t.substr(1, close - 1);
        RegHive::Section section;
        section.begin = static_cast<std::uint32_t>(reader.At());
        if (!inner.empty() && inner.front() == L'-') {
            section.deletion = true;
            inner.remove_prefix(1);
        }
        h.m_sections.push_back(section);
        const auto number = static_cast<std::uint32_t>(h.m_sections.size());
        m_key = kNone;

        std::size_t at = reader.At() + reader.Width(line.substr(0, static_cast<std::size_t>(inner.data() - line.data())));
        std::uint32_t node = 0;
        std::uint32_t lastDeletion = h.m_nodes[0].deleted;
        std::size_t depth = 0;
        while (true) {
            std::size_t sep = inner.find(L'\\');
            std::wstring_view part = inner.substr(0, sep);
            if (part.empty())
                return false;
            const std::size_t partBytes = reader.Width(part);
            if (depth == 0) {
                if (!SameFolded(part, h.m_root))
                    return false;
            } else {
                if (depth > kMaxKeyDepth || Utf16Units(part) > kMaxKeyNameChars)
                    return false;
                // Sections mostly follow a sibling: the parts spelled as in the section before
                // name the same keys.
                const std::size_t level = depth - 1;
                if (level < m_previous && m_previousParts[level] == part) {
                    node = m_previousNodes[level];
                } else {
                    m_previous = std::min(m_previous, level);
                    node = Intern(node, part, at, partBytes);
                    if (m_previousParts.size() <= level) {
                        m_previousParts.resize(level + 1);
                        m_previousNodes.resize(level + 1);
                    }
                    m_previousParts[level].assign(part);
                    m_previousNodes[level] = node;
                }
                Node& n = h.m_nodes[node];
                lastDeletion = std::max(lastDeletion, n.deleted);
                if (!section.deletion) {
                    // Named again after a deletion: the key is new, with this spelling.
                    if (n.created == 0 || n.created < lastDeletion) {
                        n.nameAt = static_cast<std::uint32_t>(at);
                        n.nameBytes = static_cast<std::uint32_t>(partBytes);
                    }
                    // Naming a key creates every key above it as well.
                    n.created = number;
                }
            }
            ++depth;
            if (sep == std::wstring_view::npos)
                break;
            inner.remove_prefix(sep + 1);
            at += partBytes + reader.Width(L"\\");
        }

        m_previous = depth - 1;
        Node& key = h.m_nodes[node];
        h.m_sections.back().node = node;
        if (section.deletion) {
            key.deleted = number;
            return true;
        }
        if (node == 0)
            key.created = number; // the root itself is a key only when a section names it alone
        if (key.valuesFrom < lastDeletion) {
            // Deleted since its values were set: it starts again without any.
            key.valuesFrom = number;
            key.firstValue = key.lastValue = kNone;
            key.valueCount = 0;
        }
        m_key = node;
        return true;
    }

    std::uint32_t Intern(std::uint32_t parent, std::wstring_view name, std::size_t at, std::size_t bytes)
    {
        const std::uint64_t folded = FoldedHash(name);
        const std::size_t slot = Probe(h.m_children, Combine(folded, parent), [&](std::uint32_t n) {
            const Node& node = h.m_nodes[n];
            return node.parent == parent && node.foldedHash == folded &&
                   DecodeRange(h.m_bytes, m_utf16, node.nameAt, node.nameBytes, m_scratch) && SameFolded(m_scratch, name);
        });
        if (h.m_children[slot] != kNone)
            return h.m_children[slot];
        Node node;
        node.foldedHash = folded;
        node.parent = parent;
        node.nameAt = static_cast<std::uint32_t>(at);
        node.nameBytes = static_cast<std::uint32_t>(bytes);
        const auto index = static_cast<std::uint32_t>(h.m_nodes.size());
        h.m_nodes.push_back(node);
        h.m_children[slot] = index;
        if (index * 2 >= h.m_children.size()) {
            Grow(h.m_children, [this](std::uint32_t n) { return Combine(h.m_nodes[n].foldedHash, h.m_nodes[n].parent); });
        }
        return index;
    }

    // Whether a value record holds the name; names are compared by hash, then verified.
    bool Names(std::uint32_t v, std::uint64_t folded, std::wstring_view name)
    {
        const Value& value = h.m_values[v];
        if (value.node != m_key || value.foldedHash != folded ||
            !DecodeRange(h.m_bytes, m_utf16, value.nameAt, value.nameBytes, m_scratch))
            return false;
        NameFromSpelling(m_scratch, m_name);
        return SameFolded(m_name, name);
    }

    // Where the table holds the value of the current key with the name, or would.
    std::size_t SlotFor(std::uint64_t folded, std::wstring_view name)
    {
        return Probe(h.m_valueSlots, Combine(folded, m_key), [&](std::uint32_t v) { return Names(v, folded, name); });
    }

    void Remember(std::size_t slot, std::uint32_t v)
    {
        const bool fresh = h.m_valueSlots[slot] == kNone;
        h.m_valueSlots[slot] = v;
        if (fresh && ++m_valueCount * 2 >= h.m_valueSlots.size()) {
            Grow(h.m_valueSlots, [this](std::uint32_t x) { return Combine(h.m_values[x].foldedHash, h.m_values[x].node); });
        }
    }

    // A key's values are looked for along its list while it holds a few, and through a table
    // by key and folded name once it holds more.
    static constexpr std::uint32_t kListedValues = 8;

    void Apply()
    {
        Node& key = h.m_nodes[m_key];
        const std::uint64_t folded = FoldedHash(m_value.name);
        std::uint32_t found = kNone;
        std::size_t slot = 0;
        if (key.valueCount <= kListedValues) {
            for (std::uint32_t v = key.firstValue; v != kNone && found == kNone; v = h.m_values[v].next) {
                if (!h.m_values[v].removed && Names(v, folded, m_value.name))
                    found = v;
            }
        } else {
            slot = SlotFor(folded, m_value.name);
            found = h.m_valueSlots[slot];
            if (found != kNone && (h.m_values[found].section < key.valuesFrom || h.m_values[found].removed))
                found = kNone; // deleted with its key, or removed: no longer there
        }
        if (m_value.remove) {
            if (found != kNone)
                h.m_values[found].removed = 1;
            return;
        }
        if (found != kNone) {
            // Setting a value again keeps its place and the spelling it was created with.
            Value& value = h.m_values[found];
            DecodeRange(h.m_bytes, m_utf16, value.nameAt, value.nameBytes, m_scratch);
            NameFromSpelling(m_scratch, m_name);
            value.content = Content(m_name);
            value.lineAt = static_cast<std::uint32_t>(m_value.lineAt);
            return;
        }
        Value value;
        value.foldedHash = folded;
        value.content = Content(m_value.name);
        value.node = m_key;
        value.section = static_cast<std::uint32_t>(h.m_sections.size());
        value.nameAt = static_cast<std::uint32_t>(m_value.nameAt);
        value.nameBytes = static_cast<std::uint32_t>(m_value.nameBytes);
        value.lineAt = static_cast<std::uint32_t>(m_value.lineAt);
        const auto index = static_cast<std::uint32_t>(h.m_values.size());
        h.m_values.push_back(value);
        if (key.lastValue != kNone)
            h.m_values[key.lastValue].next = index;
        else
            key.firstValue = index;
        key.lastValue = index;
        if (++key.valueCount == kListedValues + 1) {
            // Too many to look along the list: every value of the key goes into the table, in
            // order, so that a name set again after its removal finds its newest record.
            std::wstring name;
            for (std::uint32_t v = key.firstValue; v != kNone; v = h.m_values[v].next) {
                const Value& listed = h.m_values[v];
                DecodeRange(h.m_bytes, m_utf16, listed.nameAt, listed.nameBytes, m_scratch);
                NameFromSpelling(m_scratch, name);
                Remember(SlotFor(listed.foldedHash, name), v);
            }
        } else if (key.valueCount > kListedValues + 1) {
            Remember(slot, index);
        }
    }

    std::uint64_t Content(std::wstring_view spelledName) const
    {
        return Combine(Combine(TextHash(spelledName), m_value.type), BytesHash(m_value.data));
    }

    // Which keys are live once every section is applied, and which value lists still count.
    void Finish()
    {
        std::vector<std::uint32_t> lastDeletion(h.m_nodes.size());
        h.m_keyCount = 0;
        for (std::size_t i = 0; i < h.m_nodes.size(); ++i) {
            Node& n = h.m_nodes[i];
            lastDeletion[i] = std::max(i == 0 ? 0u : lastDeletion[n.parent], n.deleted);
            n.live = n.created > lastDeletion[i];
            if (n.valuesFrom < lastDeletion[i])
                n.firstValue = n.lastValue = kNone;
            h.m_keyCount += n.live ? 1 : 0;
        }
        // Only the parse looks values up by name.
        std::vector<std::uint32_t>().swap(h.m_valueSlots);
    }

    RegHive& h;
    const bool m_utf16;
    std::uint32_t m_key = kNone; // the key the current section names
    std::size_t m_valueCount = 0;
    ValueLine m_value;
    std::vector<std::wstring> m_previousParts; // the parts of the section before, as spelled
    std::vector<std::uint32_t> m_previousNodes;
    std::size_t m_previous = 0;                // how many of them still name keys
    std::wstring m_scratch;
    std::wstring m_name;
};

std::optional<RegHive> RegHive::Parse(std::string bytes, std::wstring_view rootName)
{
    return Parse(bytes, rootName, Tables());
}

std::optional<RegHive> RegHive::Parse(std::string& bytes, std::wstring_view rootName, Tables room)
{
    if (bytes.size() >= kNone)
        return std::nullopt; // offsets are 32 bits; the registry's own hives stay far below
    RegHive hive;
    hive.m_nodes = std::move(room.nodes);
    hive.m_values = std::move(room.values);
    hive.m_sections = std::move(room.sections);
    hive.m_children = std::move(room.children);
    hive.m_nodes.clear();
    hive.m_values.clear();
    hive.m_sections.clear();
    hive.m_root = rootName;
    hive.m_bytes = std::move(bytes);
    const std::string_view b = hive.m_bytes;
    std::size_t start = 0;
    if (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE') {
        hive.m_encoding = HiveEncoding::Utf16LeBom;
        start = 2;
    } else if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
        hive.m_encoding = HiveEncoding::Utf8Bom;
        start = 3;
    }
    if ((hive.m_encoding == HiveEncoding::Utf16LeBom && (b.size() - start) % 2 != 0) || !Builder(hive).Run(start)) {
        bytes = std::move(hive.m_bytes);
        return std::nullopt;
    }
    return hive;
}

std::uint32_t RegHive::FindNode(std::wstring_view subKey) const
{
    std::optional<std::vector<std::wstring>> parts = SplitKeyPath(subKey);
    if (!parts || m_nodes.empty())
        return kNone;
    const bool utf16 = m_encoding == HiveEncoding::Utf16LeBom;
    std::wstring spelled;
    std::uint32_t node = 0;
    for (const std::wstring& part : *parts) {
        const std::uint64_t folded = FoldedHash(part);
        const std::size_t slot = Probe(m_children, Combine(folded, node), [&](std::uint32_t n) {
            const Node& candidate = m_nodes[n];
            return candidate.parent == node && candidate.foldedHash == folded &&
                   DecodeRange(m_bytes, utf16, candidate.nameAt, candidate.nameBytes, spelled) && SameFolded(spelled, part);
        });
        node = m_children[slot];
        if (node == kNone)
            return kNone;
    }
    return m_nodes[node].live ? node : kNone;
}

std::wstring RegHive::NodeName(std::uint32_t node) const
{
    std::wstring name;
    DecodeRange(m_bytes, m_encoding == HiveEncoding::Utf16LeBom, m_nodes[node].nameAt, m_nodes[node].nameBytes, name);
    return name;
}

std::wstring RegHive::NodePath(std::uint32_t node) const
{
    std::vector<std::uint32_t> chain;
    for (std::uint32_t n = node; n != 0; n = m_nodes[n].parent)
        chain.push_back(n);
    std::wstring path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += L'\\';
        path += NodeName(*it);
    }
    return path;
}

bool RegHive::HasKey(std::wstring_view subKey) const { return FindNode(subKey) != kNone; }

std::vector<std::wstring> RegHive::KeyPaths() const
{
    std::vector<std::wstring> paths;
    for (std::uint32_t node = 1; node < m_nodes.size(); ++node) {
        if (m_nodes[node].live)
            paths.push_back(NodePath(node));
    }
    return paths;
}

const RegKeyState* RegHive::FindKey(std::wstring_view subKey) const
{
    const std::uint32_t node = FindNode(subKey);
    if (node == kNone)
        return nullptr;
    auto [it, added] = m_states.try_emplace(node);
    if (!added)
        return &it->second;
    RegKeyState& state = it->second;
    state.path = NodePath(node);
    const bool utf16 = m_encoding == HiveEncoding::Utf16LeBom;
    std::wstring spelled;
    ValueLine line;
    for (std::uint32_t v = m_nodes[node].firstValue; v != kNone; v = m_values[v].next) {
        const Value& value = m_values[v];
        if (value.removed)
            continue;
        RegValue out;
        DecodeRange(m_bytes, utf16, value.nameAt, value.nameBytes, spelled);
        NameFromSpelling(spelled, out.name);
        // The line was read whole by the parse, so it reads again.
        LineReader reader(m_bytes, utf16, value.lineAt);
        if (reader.Next() && ReadValueLine(reader, m_regedit4, line)) {
            out.type = line.type;
            out.data = std::move(line.data);
        }
        state.values.push_back(std::move(out));
    }
    return &state;
}

// An order-free summary of the live keys: each key's folded path with its values in order.
RegHive::Digest RegHive::KeysDigest(const std::vector<bool>* skip) const
{
    Digest digest;
    std::vector<std::uint64_t> pathHash(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Node& n = m_nodes[i];
        pathHash[i] = i == 0 ? Mix(0x526f6f74) : Combine(pathHash[n.parent], n.foldedHash);
        if (!n.live || (skip && (*skip)[i]))
            continue;
        std::uint64_t h = pathHash[i];
        for (std::uint32_t v = n.firstValue; v != kNone; v = m_values[v].next) {
            if (!m_values[v].removed)
                h = Combine(h, m_values[v].content);
        }
        ++digest.count;
        digest.sum += h;
        digest.mixed ^= Mix(h + 0x6b657973);
    }
    return digest;
}

std::wstring RegHive::LineEnd() const
{
    if (m_encoding == HiveEncoding::Utf16LeBom) {
        for (std::size_t i = 2; i + 1 < m_bytes.size(); i += 2) {
            if (m_bytes[i] == '\n' && m_bytes[i + 1] == 0)
                return (i >= 4 && m_bytes[i - 2] == '\r' && m_bytes[i - 1] == 0) ? L"\r\n" : L"\n";
        }
        return L"\r\n";
    }
    std::size_t nl = m_bytes.find('\n');
    if (nl == std::string::npos)
        return L"\r\n";
    return (nl > 0 && m_bytes[nl - 1] == '\r') ? L"\r\n" : L"\n";
}

bool RegHive::DeleteTree(std::wstring_view subKey)
{
    std::optional<std::vector<std::wstring>> parts = SplitKeyPath(subKey);
    if (!parts || parts->empty())
        return false;
    const std::uint32_t top = FindNode(subKey);
    if (top == kNone)
        return false;

    // The tree is every path below the key, live or not: its sections all go.
    std::vector<bool> inTree(m_nodes.size(), false);
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        inTree[i] = i == top || inTree[m_nodes[i].parent];

    // The parent stays a key even when only the removed sections named it: then it is named
    // where the last removed section stood, so that no later [-...] section reaches it that
    // did not reach the removed key as well.
    std::size_t lastRemoved = m_sections.size();
    for (std::size_t k = 0; k < m_sections.size(); ++k) {
        if (inTree[m_sections[k].node])
            lastRemoved = k;
    }
    if (lastRemoved == m_sections.size())
        return false;
    std::string parentHeader;
    const std::uint32_t parent = m_nodes[top].parent;
    if (parent != 0) {
        std::uint32_t lastDeletion = 0;
        for (std::uint32_t n = parent; n != kNone; n = m_nodes[n].parent)
            lastDeletion = std::max(lastDeletion, m_nodes[n].deleted);
        std::vector<bool> below(m_nodes.size(), false);
        for (std::size_t i = 1; i < m_nodes.size(); ++i)
            below[i] = i == parent || below[m_nodes[i].parent];
        bool named = false;
        for (std::size_t k = 0; k < m_sections.size() && !named; ++k) {
            const RegHive::Section& s = m_sections[k];
            named = !s.deletion && below[s.node] && !inTree[s.node] && k + 1 > lastDeletion;
        }
        if (!named) {
            const std::wstring end = LineEnd();
            const std::wstring header = L"[" + m_root + L"\\" + NodePath(parent) + L"]" + end + end;
            if (m_encoding == HiveEncoding::Utf16LeBom)
                AppendUtf16Le(parentHeader, header);
            else
                parentHeader = ToUtf8(header);
        }
    }

    const Digest expected = KeysDigest(&inTree);

    // The new text is the old one with the tree's sections taken out, made in the same buffer:
    // fresh memory for a copy of a large text costs more than the parse. What is taken out is
    // kept aside, so that the old text can be put together again should the new one be refused.
    // Only when the parent's header needs more room than the tree took is the text copied.
    struct Piece {
        std::uint32_t begin, end; // in the old text
        bool kept;
    };
    std::vector<Piece> pieces;
    pieces.reserve(m_sections.size() + 1);
    pieces.push_back({0, m_sections.front().begin, true});
    std::size_t removedBytes = 0;
    for (const RegHive::Section& s : m_sections) {
        pieces.push_back({s.begin, s.end, !inTree[s.node]});
        removedBytes += inTree[s.node] ? s.end - s.begin : 0;
    }
    const std::size_t headerPiece = lastRemoved + 1; // the header goes where this piece stood
    const bool inPlace = parentHeader.size() <= removedBytes;
    std::string removed;
    std::string text;
    if (inPlace) {
        removed.reserve(removedBytes);
        std::size_t w = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Piece& piece = pieces[k];
            if (k == headerPiece) {
                removed.append(m_bytes, piece.begin, piece.end - piece.begin);
                // The tree took at least the header's room by now: w stays at or before piece.end.
                std::memcpy(m_bytes.data() + w, parentHeader.data(), parentHeader.size());
                w += parentHeader.size();
            } else if (!piece.kept) {
                removed.append(m_bytes, piece.begin, piece.end - piece.begin);
            } else {
                std::memmove(m_bytes.data() + w, m_bytes.data() + piece.begin, piece.end - piece.begin);
                w += piece.end - piece.begin;
            }
        }
        m_bytes.resize(w);
        text = std::move(m_bytes);
    } else {
        text.reserve(m_bytes.size() + parentHeader.size());
        AdviseLargeBuffer(text.data(), text.capacity());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k == headerPiece)
                text += parentHeader;
            if (pieces[k].kept)
                text.append(m_bytes, pieces[k].begin, pieces[k].end - pieces[k].begin);
        }
        removed = std::move(m_bytes); // the old text whole
    }
    const std::size_t oldSize = pieces.back().end;

    // The old tables make room for the new text's; should it be refused, the old text is read
    // again as it was before.
    const std::wstring root = m_root;
    Tables room{std::move(m_nodes), std::move(m_values), std::move(m_sections), std::move(m_children)};
    *this = RegHive();

    // Whatever the text held, the outcome must be exactly the old keys without the removed
    // tree; anything else is refused rather than written.
    std::optional<RegHive> result = Parse(text, root, std::move(room));
    const bool same = result && result->KeysDigest(nullptr) == expected;
    if (!same) {
        std::string old;
        if (!inPlace) {
            old = std::move(removed);
        } else {
            // The new text and what was taken out of it, put back in their old order.
            const std::string& now = result ? result->m_bytes : text;
            old.reserve(oldSize);
            std::size_t r = 0, taken = 0;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                const std::size_t n = pieces[k].end - pieces[k].begin;
                if (k == headerPiece)
                    r += parentHeader.size();
                if (pieces[k].kept) {
                    old.append(now, r, n);
                    r += n;
                } else {
                    old.append(removed, taken, n);
                    taken += n;
                }
            }
        }
        result = Parse(std::move(old), root); // read before, so it reads again
    }
    if (result)
        *this = std::move(*result);
    return same;
}

} // namespace kor
