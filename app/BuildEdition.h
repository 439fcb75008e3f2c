// The edition this build serves. Each build of the utility is made for one edition of
// the product family; these values are copied onto the application object at start-up.
#pragma once

namespace kor::build {

inline constexpr int kEditionFlags = 0x10;     // Pell
inline constexpr int kProductType = 4;         // Pell
inline constexpr int kVersionMajor = 14;
inline constexpr int kVersionMinor = 0;
inline constexpr const wchar_t* kEditionName = L"Pell";
inline constexpr long kYear = 2025;            // window title, about text, settings file name
inline constexpr const wchar_t* kPlatformWord = L"x64";
inline constexpr const wchar_t* kResourceLibrary = L"zadezir.dll";

} // namespace kor::build
