#include "platform/registry/SettingsStore.h"

#include "platform/registry/HiveFile.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include <vector>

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
    DWORD error = ERROR_ACCESS_DENIED;
    if (pszPath == nullptr || *pszPath == L'\0' || !kor::SplitKeyPath(pszPath))
        error = ERROR_INVALID_PARAMETER;
    else if (!m_bReadOnly)
        error = kor::DeleteHiveKey(bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, pszPath);
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

void CSettingsStore::Close()
{
    m_key.reset();
}
