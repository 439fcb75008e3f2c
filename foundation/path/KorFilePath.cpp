/*
 * Maps a path into the per-user VirtualStore folder. CKorFilePath keeps one path, finds its root
 * name and puts the VirtualStore root in its place, leaving "%LOCALAPPDATA%" unexpanded.
 * CKorFilePathChecker reads the process token's elevation, and that of its linked token, once in
 * its constructor and keeps the result as bit flags. GetVirtualStorePath then uses those flags to
 * decide whether any mapping applies, tests the path against three shell folders and expands the
 * variable.
 */
#include "foundation/path/KorFilePath.h"

#include "foundation/text/WStringUtil.h"
#include "platform/system/Environment.h"
#include "platform/system/Process.h"
#include "platform/system/Shell.h"
#include "platform/system/Token.h"

#include <cwchar>

namespace {

bool IsSlash(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool IsAsciiLetter(wchar_t ch) { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'); }

const std::wstring& VirtualStoreRoot()
{
    // Built once on first use; expansion is left to the caller.
    static const std::wstring root = std::wstring(L"%LOCALAPPDATA%") + kor::kPathSeparator + L"VirtualStore";
    return root;
}

} // namespace

bool CKorFilePath::SetPath(const wchar_t* path)
{
    m_strPath.clear();
    if (path == nullptr || path[0] == L'\0')
        return false;
    std::wstring copy(path);
    // "\"C:\a\"" becomes C:\a; only the outermost pair goes.
    if (copy.front() == L'"' && copy.back() == L'"') {
        // A lone quote is both first and last: nothing is left of it.
        copy.erase(0, 1);
        if (!copy.empty())
            copy.pop_back();
    }
    if (copy.empty())
        return false;
    m_strPath = copy;
    return true;
}

std::wstring CKorFilePath::GetRootName() const
{
    const std::wstring& p = m_strPath;
    const std::size_t n = p.size();
    if (n < 2)
        return std::wstring();
    // Any ASCII letter and a colon, so "C:\x" gives "C:" whatever follows.
    if (IsAsciiLetter(p[0]) && p[1] == L':')
        return p.substr(0, 2);
    if (!IsSlash(p[0]))
        return std::wstring();
    // Device forms: "\\?\", "\\.\" and "\??\".
    if (n >= 4 && IsSlash(p[3]) && (n == 4 || !IsSlash(p[4])) &&
        ((IsSlash(p[1]) && (p[2] == L'?' || p[2] == L'.')) || (p[1] == L'?' && p[2] == L'?')))
        return p.substr(0, 3);
    // A network path: the two slashes and the server name.
    if (n >= 3 && IsSlash(p[1]) && !IsSlash(p[2])) {
        // "\\srv\share\f" stops at index 5 and gives "\\srv"; with no later slash the whole path
        // is the server.
        std::size_t end = p.find_first_of(L"\\/", 2);
        return end == std::wstring::npos ? p : p.substr(0, end);
    }
    return std::wstring();
}

void CKorFilePath::GetVirtualStorePath(std::wstring& out) const
{
    std::wstring copy = m_strPath;
    std::wstring root = GetRootName();
    if (!root.empty())
        ReplaceAll(copy, root, VirtualStoreRoot());
    out = copy;
}

CKorFilePathChecker::CKorFilePathChecker()
{
    m_nTokenFlags = 0;
    HANDLE token = nullptr;
    // Any early return leaves the flags at 0, so every path is then left unmapped.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token))
        return;
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length)) {
        CloseHandle(token);
        return;
    }
    // Marks that the elevation was read; without it the other bits mean nothing.
    m_nTokenFlags |= kElevationRead;
    if (elevation.TokenIsElevated != 0)
        m_nTokenFlags |= kElevated;
    else
        m_nTokenFlags &= ~kElevated;

    TOKEN_LINKED_TOKEN linked{};
    // With no linked token, kLinkedElevated stays clear.
    if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &length)) {
        CloseHandle(token);
        return;
    }
    TOKEN_ELEVATION linkedElevation{};
    if (GetTokenInformation(linked.LinkedToken, TokenElevation, &linkedElevation, sizeof(linkedElevation), &length)) {
        if (linkedElevation.TokenIsElevated != 0)
            m_nTokenFlags |= kLinkedElevated;
        else
            m_nTokenFlags &= ~kLinkedElevated;
    }
    CloseHandle(linked.LinkedToken);
    CloseHandle(token);
}

BOOL CKorFilePathChecker::GetVirtualStorePath(CString& path) const
{
    // An elevated process whose linked token is not elevated (or that has none) writes
    // to the real folders: nothing of it is virtualised.
    if (path.IsEmpty() || (m_nTokenFlags & kElevationRead) == 0 ||
        (m_nTokenFlags & (kElevated | kLinkedElevated)) == kElevated)
        return FALSE;

    static const int kVirtualisedFolders[] = {CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_WINDOWS};
    for (int folder : kVirtualisedFolders) {
        wchar_t folderPath[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, folderPath)))
            continue;
        // Characters only: a sibling folder whose name begins with this one matches too.
        if (std::wcsncmp(path.GetString(), folderPath, std::wcslen(folderPath)) != 0)
            continue;

        CKorFilePath filePath;
        filePath.SetPath(path.GetString());
        std::wstring store;
        filePath.GetVirtualStorePath(store);
        wchar_t expanded[MAX_PATH];
        // The count includes the terminator, so a value above MAX_PATH means the output was cut.
        DWORD needed = ExpandEnvironmentStringsW(store.c_str(), expanded, MAX_PATH);
        // No mapping rather than a cut path, or one whose folder variable stayed unexpanded.
        if (needed == 0 || needed > MAX_PATH || std::wcsncmp(expanded, L"%LOCALAPPDATA%", 14) == 0)
            return FALSE;
        path = expanded;
        return TRUE;
    }
    return FALSE;
}
