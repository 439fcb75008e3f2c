#include "platform/registry/SettingsStore.h"

#include "platform/registry/HiveFile.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// Why a key could not be deleted, when the hive layer did not say: it is not there, the hive
// cannot be opened or read as a registry file, or the rewrite failed with the system's errno.
DWORD WhyNotDeleted(HKEY root, LPCTSTR pszPath, int rewriteErrno)
{
    const std::optional<std::string> file = kor::HiveFilePath(root);
    if (!file)
        return ERROR_FILE_NOT_FOUND;
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : kor::ErrorFromErrno(errno);
    ::close(fd);
    const std::optional<kor::RegHive> hive = kor::LoadHive(root);
    if (!hive)
        return ERROR_BADDB;
    if (hive->FindKey(pszPath) == nullptr)
        return ERROR_FILE_NOT_FOUND;
    return rewriteErrno != 0 ? kor::ErrorFromErrno(rewriteErrno) : ERROR_GEN_FAILURE;
}

} // namespace

struct CSettingsStore::OpenKey {
    std::vector<kor::RegValue> values;
};

CSettingsStore::CSettingsStore(BOOL bAdmin, BOOL bReadOnly) : m_bAdmin(bAdmin), m_bReadOnly(bReadOnly) {}

CSettingsStore::~CSettingsStore() = default;

BOOL CSettingsStore::Open(LPCTSTR pszPath)
{
    Close();
    if (pszPath == nullptr)
        return FALSE;
    std::optional<kor::RegHive> hive = kor::LoadHive(m_bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
    if (!hive)
        return FALSE;
    const kor::RegKeyState* key = hive->FindKey(pszPath);
    if (key == nullptr)
        return FALSE;
    m_key = std::make_unique<OpenKey>(OpenKey{key->values});
    return TRUE;
}

BOOL CSettingsStore::Read(LPCTSTR pszKey, CString& sVal)
{
    sVal.Empty();
    if (!m_key)
        return FALSE;
    const std::wstring wanted = kor::FoldName(pszKey ? pszKey : L"");
    for (const kor::RegValue& value : m_key->values) {
        if (kor::FoldName(value.name) != wanted)
            continue;
        if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
            return FALSE;
        sVal = CString(kor::StringFromRegData(value.data));
        return TRUE;
    }
    return FALSE;
}

BOOL CSettingsStore::DeleteKey(LPCTSTR pszPath, BOOL bAdmin)
{
    if (m_bReadOnly) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (pszPath == nullptr || *pszPath == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const HKEY root = bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    if (kor::DeleteHiveKey(root, pszPath))
        return TRUE;
    // The hive layer may not say why; then tell a key that is not there from a failure.
    if (GetLastError() == ERROR_SUCCESS)
        SetLastError(WhyNotDeleted(root, pszPath, errno));
    return FALSE;
}

void CSettingsStore::Close()
{
    m_key.reset();
}
