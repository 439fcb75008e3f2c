#include "platform/registry/SettingsStore.h"

#include "platform/registry/HiveFile.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include <new>
#include <stdexcept>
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
    // A hive too large for the memory there is opens nothing, like one that cannot be read.
    try {
        std::optional<kor::RegHive> hive = kor::LoadHive(m_bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
        if (!hive)
            return FALSE;
        const kor::RegKeyState* key = hive->FindKey(pszPath);
        if (key == nullptr)
            return FALSE;
        m_key = std::make_unique<OpenKey>(OpenKey{key->values});
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    } catch (const std::length_error&) {
        return FALSE;
    }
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
    // Memory that runs out anywhere in a deletion fails it like a step that went wrong: the
    // hive is replaced only as the deletion's last step, so it stays as it was, and the files
    // and the lock are let go on the way out.
    try {
        if (pszPath == nullptr || *pszPath == L'\0' || !kor::SplitKeyPath(pszPath))
            error = ERROR_INVALID_PARAMETER;
        else if (!m_bReadOnly)
            error = kor::DeleteHiveKey(bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, pszPath);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        // A size beyond what the library can hold: no memory could be had for it either.
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

void CSettingsStore::Close()
{
    m_key.reset();
}
