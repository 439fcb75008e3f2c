// Conversions between the wide strings of the system's code and the UTF-8 of Linux
// file names, Qt and the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kor {

// Text: invalid input becomes U+FFFD; nothing throws.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

// File names. A Linux name is any bytes; each byte that is not part of valid UTF-8 becomes
// one code point U+DC80..U+DCFF (a lone low surrogate, which valid UTF-8 never yields) and
// turns back into that same byte, so every name survives the way to a wide string and back.
// Use these, not the text conversions, for every path handed to or taken from the system.
std::wstring FromNativePath(std::string_view bytes);
// Nothing when the wide name holds a character that no name here can carry: NUL, another
// surrogate, or a value beyond U+10FFFF.
std::optional<std::string> ToNativePath(std::wstring_view path);

} // namespace kor
