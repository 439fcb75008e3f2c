// Fuzz target: the code-page converter, both ways. The input's first byte chooses the code
// page (UTF-8 and a set of single- and multi-byte Windows code pages, ICU's default, and
// numbers ICU does not know); the rest is the bytes to read and, taken four at a time, a
// wide text to write.
// Invariants checked:
// - Reading stops at the first NUL byte and gives no NUL; writing stops at the first NUL
//   character and gives no NUL byte.
// - A converter without a code page ICU knows gives empty strings.
// - In UTF-8: valid bytes read as exactly the characters they encode and write back to the
//   same bytes; any text of valid characters writes and reads back to itself.
#include "FuzzSupport.h"

#include "foundation/charconv/KorCharConverter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr int kCodePages[] = {65001, 1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874,
                              932, 936, 949, 950, 437, 850, 0, 12345, -1, 65000, 1200};

// The characters that bytes encode in UTF-8, or nothing when they are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::wstring> DecodeUtf8(const std::string& bytes)
{
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > bytes.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

bool ValidCharacter(wchar_t c)
{
    const auto v = static_cast<std::uint32_t>(c);
    return v != 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int codePage = kCodePages[data[0] % std::size(kCodePages)];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::wstring text;
    for (std::size_t i = 1; i + 4 <= size; i += 4)
        text += static_cast<wchar_t>(static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
                                     static_cast<std::uint32_t>(data[i + 2]) << 16 |
                                     static_cast<std::uint32_t>(data[i + 3]) << 24);

    CKorCharConverter converter;
    converter.SetCodePage(codePage);
    const std::wstring read = converter.ToWide(bytes);
    KOR_FUZZ_CHECK(read.find(L'\0') == std::wstring::npos);
    KOR_FUZZ_CHECK(read == converter.ToWide(bytes.substr(0, bytes.find('\0'))));
    const std::string written = converter.ToMultiByte(text);
    KOR_FUZZ_CHECK(written.find('\0') == std::string::npos);
    KOR_FUZZ_CHECK(written == converter.ToMultiByte(text.substr(0, text.find(L'\0'))));

    // A converter ICU cannot open reads and writes nothing.
    CKorCharConverter unknown;
    unknown.SetCodePage(12345);
    KOR_FUZZ_CHECK(unknown.ToWide(bytes).empty());
    KOR_FUZZ_CHECK(unknown.ToMultiByte(text).empty());

    if (codePage == 65001) {
        const std::string upToNul = bytes.substr(0, bytes.find('\0'));
        if (std::optional<std::wstring> expected = DecodeUtf8(upToNul)) {
            KOR_FUZZ_CHECK(read == *expected);
            KOR_FUZZ_CHECK(converter.ToMultiByte(read) == upToNul);
        }
        std::wstring valid;
        for (wchar_t c : text) {
            if (ValidCharacter(c))
                valid += c;
        }
        KOR_FUZZ_CHECK(converter.ToWide(converter.ToMultiByte(valid)) == valid);
    }
    return 0;
}
