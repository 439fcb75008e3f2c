#include "platform/system/Shell.h"

#include "platform/core/Utf.h"
#include "platform/system/XdgDirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kor {
namespace {

ShellFolderLookup& LookupOverride()
{
    static ShellFolderLookup lookup;
    return lookup;
}

std::optional<std::wstring> PlatformFolder(int folder)
{
    if (folder == CSIDL_APPDATA) {
        if (std::optional<std::string> home = UserConfigHome())
            return FromNativePath(*home);
    }
    // The local application-data, program-files, common application-data and Windows
    // folders have no counterpart here.
    return std::nullopt;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void SetShellFolderLookupForTesting(ShellFolderLookup lookup) { LookupOverride() = std::move(lookup); }

std::optional<std::wstring> ShellFolderPath(int folder)
{
    std::optional<std::wstring> found = LookupOverride() ? LookupOverride()(folder) : PlatformFolder(folder);
    if (found && found->empty())
        return std::nullopt;
    return found;
}

} // namespace kor

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path)
{
    (void)owner;
    (void)token; // only the current user's folders exist here
    (void)flags; // the current and the default path are the same here
    if (path == nullptr)
        return E_INVALIDARG;
    path[0] = L'\0';
    const std::optional<std::wstring> found = kor::ShellFolderPath(folder);
    if (!found || found->size() >= MAX_PATH)
        return E_FAIL;
    found->copy(path, found->size());
    path[found->size()] = L'\0';
    return S_OK;
}

int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* attributes)
{
    (void)owner;
    (void)attributes; // new folders get the process's default permissions
    if (path == nullptr || path[0] != kor::kPathSeparator) {
        SetLastError(ERROR_BAD_PATHNAME);
        return ERROR_BAD_PATHNAME;
    }
    std::optional<std::string> native = kor::ToNativePath(path);
    if (!native) {
        SetLastError(ERROR_BAD_PATHNAME);
        return ERROR_BAD_PATHNAME;
    }
    std::string target = std::move(*native);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    struct stat info {};
    if (stat(target.c_str(), &info) == 0) {
        int result = S_ISDIR(info.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
        SetLastError(static_cast<DWORD>(result));
        return result;
    }
    // Every prefix ending before a separator is a parent; each is made when missing.
    for (std::size_t end = target.find('/', 1);; end = target.find('/', end + 1)) {
        std::string part = target.substr(0, end);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0) {
            int error = errno;
            if (error != EEXIST || !kor::IsFolder(part)) {
                // A file standing where a parent should be leaves no path to the folder.
                DWORD code = (error == EEXIST || error == ENOTDIR) ? ERROR_PATH_NOT_FOUND : kor::ErrorFromErrno(error);
                if (end == std::string::npos && error == EEXIST)
                    code = ERROR_FILE_EXISTS;
                SetLastError(code);
                return static_cast<int>(code);
            }
        }
        if (end == std::string::npos)
            break;
    }
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

BOOL PathFileExistsW(LPCWSTR path)
{
    if (path == nullptr || path[0] == L'\0')
        return FALSE;
    const std::optional<std::string> native = kor::ToNativePath(path);
    struct stat info {};
    return native && stat(native->c_str(), &info) == 0 ? TRUE : FALSE;
}
