#include "app/env/UtilProductEnv.h"

#include "platform/registry/Registry.h"

namespace {

// The edition part of the per-user keys, by product type; null for types without one.
const wchar_t* EditionSuffix(int nProductType)
{
    switch (nProductType) {
    case 0: return L"\\MERIK";
    case 1: return L"\\VERDAN";
    case 2: return L"\\OSKEL";
    case 3: return L"\\DRAVO";
    case 4: return L"\\Pell";
    case 7: return L"\\HB6";
    default: return nullptr;
    }
}

// Only these editions have a Tamber program and a TamberManager program.
bool HasTamber(int nProductType)
{
    return nProductType == 0 || nProductType == 1 || nProductType == 4 || nProductType == 7;
}

// The highest major version whose settings may be deleted; 0 for types that have none.
int MaxSettingsMajor(int nProductType)
{
    switch (nProductType) {
    case 0:
    case 1:
    case 2:
    case 3: return 27;
    case 4: return 14;
    case 7: return 7;
    default: return 0;
    }
}

// The store's last error (why the deletion failed, or that the key was not there) is
// what the caller reads after this returns.
BOOL DeleteUserKey(const CString& strPath)
{
    BOOL bDeleted;
    DWORD dwError;
    {
        CSettingsStore store(FALSE, FALSE);
        bDeleted = store.DeleteKey(strPath, FALSE);
        dwError = GetLastError();
    }
    SetLastError(dwError);
    return bDeleted;
}

// A refusal deletes nothing and says why: a key the edition does not have is not there,
// anything else is a request that cannot be carried out.
BOOL Refuse(DWORD dwError)
{
    SetLastError(dwError);
    return FALSE;
}

} // namespace

CUtilProductEnv::CUtilProductEnv()
{
    m_strInstallDirValue = L"InstallDir";
    m_strInstallDirValue += L"64";
    InitKeyNames();
}

CUtilProductEnv::~CUtilProductEnv() = default;

void CUtilProductEnv::InitKeyNames()
{
    m_strRootKey = L"SOFTWARE\\Tavrin Technology";
    m_strMerikKey = m_strRootKey + L"\\KORVEX\\MERIK";
    m_strVerdanKey = m_strRootKey + L"\\KORVEX\\VERDAN";
    m_strDravoKey = m_strRootKey + L"\\KORVEX\\DRAVO";
    m_strOskelKey = m_strRootKey + L"\\KORVEX\\OSKEL";
    m_strPellKey = m_strRootKey + L"\\KORVEX Pell";
    m_strHb6Key = m_strRootKey + L"\\KORVEX HB6";
    m_strDemoDataKey = m_strRootKey + L"\\KORVEX DemoData";
    m_strSabrelKey = m_strRootKey + L"\\Sabrel";
    m_strCoreSubKey = L"\\dizovez";
    m_strTamberManagerSubKey = L"\\TamberManager";
}

BOOL CUtilProductEnv::GetSettingsKeyPath(CString& strPath, int nProductType, int nVersionMajor, BOOL bTamber) const
{
    const wchar_t* suffix = EditionSuffix(nProductType);
    if (suffix == nullptr)
        return FALSE;
    // Editions without a Tamber program have no Tamber part: the path is the core program's.
    const wchar_t* tamber = (bTamber && HasTamber(nProductType)) ? L"\\Tamber" : L"";
    CString strVersion;
    strVersion.Format(L"\\%ld.0", static_cast<long>(nVersionMajor));
    strPath = m_strRootKey + m_strCoreSubKey + suffix + tamber + strVersion;
    return TRUE;
}

BOOL CUtilProductEnv::DeleteSettingsKey(int nProductType, int nVersionMajor, BOOL bTamber) const
{
    if (nVersionMajor < 1 || nVersionMajor > MaxSettingsMajor(nProductType))
        return Refuse(ERROR_INVALID_PARAMETER);
    // A Tamber request for an edition without a Tamber program is refused rather than
    // turned into the deletion of the core program's settings: there is no such key.
    if (bTamber && !HasTamber(nProductType))
        return Refuse(ERROR_FILE_NOT_FOUND);
    CString strPath;
    if (!GetSettingsKeyPath(strPath, nProductType, nVersionMajor, bTamber))
        return Refuse(ERROR_INVALID_PARAMETER);
    return DeleteUserKey(strPath);
}

BOOL CUtilProductEnv::DeleteTamberManagerKey(int nProductType) const
{
    // The editions without a TamberManager program have no such key; other codes name no edition.
    if (!HasTamber(nProductType))
        return Refuse(EditionSuffix(nProductType) != nullptr ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    CString strVersion;
    strVersion.Format(L"\\%ld.0", 3L);
    const CString strPath = m_strRootKey + m_strTamberManagerSubKey + EditionSuffix(nProductType) + strVersion;
    return DeleteUserKey(strPath);
}

BOOL CUtilProductEnv::GetInstallDir(int nProductType, int nVersionMajor, int nVersionMinor, CString& strDir) const
{
    const CString* programKey = nullptr;
    switch (nProductType) {
    case 0: programKey = &m_strMerikKey; break;
    case 1: programKey = &m_strVerdanKey; break;
    case 2: programKey = &m_strOskelKey; break;
    case 3: programKey = &m_strDravoKey; break;
    case 4: programKey = &m_strPellKey; break;
    case 5: programKey = &m_strDemoDataKey; break;
    case 6: programKey = &m_strSabrelKey; break;
    case 7: programKey = &m_strHb6Key; break;
    default: return FALSE;
    }
    if (nVersionMajor <= 0 || nVersionMinor < 0)
        return FALSE;
    CString strVersion;
    strVersion.Format(L"\\%ld.%ld", static_cast<long>(nVersionMajor), static_cast<long>(nVersionMinor));

    CSettingsStore store(TRUE, TRUE);
    if (!store.Open(*programKey + strVersion))
        return FALSE;
    const BOOL bRead = store.Read(m_strInstallDirValue, strDir);
    store.Close();
    return bRead;
}
