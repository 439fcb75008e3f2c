// Conversions between the wide strings of the system's code and the UTF-8 of Linux
// file names, Qt and the environment. Invalid input becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace kor {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

} // namespace kor
