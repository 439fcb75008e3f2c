// Fuzz target: the formatting functions of the wide-string utilities, with formats of text,
// "%s" and "%%" (any other '%' is doubled by the harness, so that the conversions read
// exactly the arguments passed) and any two wide strings as arguments. The input is split
// at its first two 0xFF bytes into the format, the first and the second argument, each
// read as UTF-8; the last byte chooses the size of a short buffer.
// Invariants checked:
// - FormatWString gives the format with each "%s" replaced by its argument (the first, then
//   the second; an argument ends at its first NUL) and each "%%" by '%' (by "%l" where an
//   's' or 'c' follows, since the format is rewritten by its text), or the empty string when
//   that output is empty.
// - GetFormattedLength gives that output's length, and FormatToBuffer writes it with its
//   terminator into a buffer of just that size and returns its length.
// - Into a buffer one character short it writes the output's first characters but the last,
//   with a terminator; into a shorter one an empty string; both return -1. It never writes
//   past the buffer (the buffers are exactly as long as given).
#include "FuzzSupport.h"

#include "foundation/text/WStringUtil.h"
#include "platform/core/Utf.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The format with every '%' that does not start "%s" or "%%" doubled, and at most two "%s";
// later ones are doubled as well.
std::wstring SafeFormat(const std::wstring& raw)
{
    std::wstring format;
    int strings = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != L'%') {
            format += raw[i];
        } else if (i + 1 < raw.size() && raw[i + 1] == L'%') {
            format += L"%%";
            ++i;
        } else if (i + 1 < raw.size() && raw[i + 1] == L's' && strings < 2) {
            format += L"%s";
            ++strings;
            ++i;
        } else {
            format += L"%%";
        }
    }
    return format;
}

// The output of a safe format for the arguments a and b. The functions rewrite the format
// by its text: every "%s" and "%c", read left to right, gains an 'l', also where its '%'
// is the second of a "%%", which then prints as "%ls" or "%lc".
std::wstring Expected(const std::wstring& format, const std::wstring& a, const std::wstring& b)
{
    std::wstring rewritten;
    for (std::size_t i = 0; i < format.size(); ++i) {
        rewritten += format[i];
        if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'c'))
            rewritten += L'l';
    }
    std::wstring out;
    int strings = 0;
    for (std::size_t i = 0; i < rewritten.size(); ++i) {
        if (rewritten.compare(i, 2, L"%%") == 0) {
            out += L'%';
            ++i;
        } else if (rewritten.compare(i, 3, L"%ls") == 0) {
            out += strings++ == 0 ? a : b;
            i += 2;
        } else {
            out += rewritten[i];
        }
    }
    return out;
}

std::wstring UpToNul(const std::wstring& s) { return s.substr(0, s.find(L'\0')); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t shortCount = data[size - 1] % 8;
    std::string_view rest(reinterpret_cast<const char*>(data), size - 1);
    std::string_view parts[3];
    for (int i = 0; i < 2; ++i) {
        const std::size_t cut = rest.find('\xFF');
        parts[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    parts[2] = rest;
    // The format ends at its first NUL as a C string does; arguments may hold NULs.
    const std::wstring raw = UpToNul(kor::FromUtf8(parts[0]));
    const std::wstring a = kor::FromUtf8(parts[1]);
    const std::wstring b = kor::FromUtf8(parts[2]);
    const std::wstring format = SafeFormat(raw);
    const std::wstring expected = Expected(format, UpToNul(a), UpToNul(b));

    KOR_FUZZ_CHECK(FormatWString(format.c_str(), a, b) == expected);
    const int length = GetFormattedLength(format.c_str(), a.c_str(), b.c_str());
    KOR_FUZZ_CHECK(length == static_cast<int>(expected.size()));

    const std::size_t fits = expected.size() + 1;
    auto exact = std::make_unique<wchar_t[]>(fits);
    KOR_FUZZ_CHECK(FormatToBuffer(exact.get(), fits, format.c_str(), a.c_str(), b.c_str()) == length);
    KOR_FUZZ_CHECK(std::wstring(exact.get()) == expected);

    if (!expected.empty()) {
        auto oneShort = std::make_unique<wchar_t[]>(expected.size());
        KOR_FUZZ_CHECK(FormatToBuffer(oneShort.get(), expected.size(), format.c_str(), a.c_str(), b.c_str()) == -1);
        KOR_FUZZ_CHECK(std::wstring(oneShort.get()) == expected.substr(0, expected.size() - 1));
    }
    if (shortCount + 1 < expected.size()) {
        auto tooShort = std::make_unique<wchar_t[]>(shortCount == 0 ? 1 : shortCount);
        tooShort[0] = L'x';
        KOR_FUZZ_CHECK(FormatToBuffer(tooShort.get(), shortCount, format.c_str(), a.c_str(), b.c_str()) == -1);
        if (shortCount > 0)
            KOR_FUZZ_CHECK(tooShort[0] == L'\0');
    }
    return 0;
}
