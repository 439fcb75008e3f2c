// Shell folders, folder creation and the native path separator.
#pragma once

#include "platform/core/Types.h"
#include "platform/system/SystemError.h"

#include <functional>
#include <optional>
#include <string>

namespace kor {

// The separator of folders in this platform's paths.
inline constexpr wchar_t kPathSeparator = L'/';
inline constexpr const wchar_t* kPathSeparatorString = L"/";

} // namespace kor

#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif

struct SECURITY_ATTRIBUTES;

// Writes the path of a shell folder, without a trailing separator, into path (MAX_PATH
// characters). CSIDL_APPDATA is the user's configuration home (XDG_CONFIG_HOME, else
// ~/.config); E_FAIL when it cannot be determined or does not fit. The program-files,
// common application-data and Windows folders do not exist on this platform: E_FAIL.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

namespace kor {

// The path of a shell folder as SHGetFolderPathW finds it, without a trailing separator and
// without its length limit; nothing when the folder cannot be determined.
std::optional<std::wstring> ShellFolderPath(int folder);

} // namespace kor

// Creates the folder (an absolute path) with every missing parent. Returns ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS when it is already a folder, ERROR_FILE_EXISTS when a file of that
// name is in the way, ERROR_BAD_PATHNAME for a relative path, or another error code.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* attributes);

// Whether a file or folder of exactly that path exists (no wildcards, case as given).
BOOL PathFileExistsW(LPCWSTR path);

namespace kor {

// Makes SHGetFolderPathW answer from lookup (a path, or nothing for a folder that cannot
// be determined) instead of this platform's folders. An empty function restores them.
// For tests of code that maps Windows folders.
using ShellFolderLookup = std::function<std::optional<std::wstring>(int folder)>;
void SetShellFolderLookupForTesting(ShellFolderLookup lookup);

} // namespace kor
