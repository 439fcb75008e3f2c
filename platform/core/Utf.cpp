#include "platform/core/Utf.h"

namespace kor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapeBase = 0xDC00; // an escaped byte b (0x80..0xFF) is U+DC00 + b

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one well-formed sequence at bytes[i] (not ASCII) into c; returns its length, or
// 0 when the bytes there are not valid UTF-8 (overlong, surrogate, beyond U+10FFFF, cut
// short). On 0, subpart is how many bytes form the longest start of a valid sequence.
std::size_t DecodeSequence(std::string_view bytes, std::size_t i, char32_t& c, std::size_t& subpart)
{
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t len;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F; len = 2; min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F; len = 3; min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07; len = 4; min = 0x10000;
    } else {
        subpart = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < len && i + k < bytes.size(); ++k) {
        const unsigned char cb = static_cast<unsigned char>(bytes[i + k]);
        if ((cb & 0xC0) != 0x80)
            break;
        c = (c << 6) | (cb & 0x3F);
    }
    if (k < len || c < min || c > 0x10FFFF || IsSurrogate(c)) {
        subpart = k < len ? k : len;
        return 0;
    }
    return len;
}

// Decodes bytes; escape chooses what an invalid part becomes: one escaped code point per
// byte, or one U+FFFD per longest invalid start.
std::wstring Decode(std::string_view bytes, bool escape)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t subpart = 0;
        const std::size_t len = DecodeSequence(bytes, i, c, subpart);
        if (len != 0) {
            out += static_cast<wchar_t>(c);
            i += len;
        } else if (escape) {
            // Only this byte: what follows may start a valid sequence of its own.
            out += static_cast<wchar_t>(kEscapeBase + b);
            ++i;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            i += subpart;
        }
    }
    return out;
}

} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || IsSurrogate(c))
            c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring FromUtf8(std::string_view bytes) { return Decode(bytes, false); }

std::wstring FromNativePath(std::string_view bytes) { return Decode(bytes, true); }

std::optional<std::string> ToNativePath(std::wstring_view path)
{
    std::string out;
    out.reserve(path.size());
    for (wchar_t wc : path) {
        const char32_t c = static_cast<char32_t>(wc);
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF)
            out += static_cast<char>(c - kEscapeBase);
        else if (c == 0 || c > 0x10FFFF || IsSurrogate(c))
            return std::nullopt;
        else
            AppendUtf8(out, c);
    }
    return out;
}

} // namespace kor
