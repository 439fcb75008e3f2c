// The product family's registry key paths, and the operations that compose and delete a
// program's per-user settings key or read a product version's installation folder.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

class CUtilProductEnv {
public:
    CUtilProductEnv();
    ~CUtilProductEnv();

    // The per-user settings key of the core program, or of the Tamber program when bTamber is
    // TRUE, for a product type and major version. No registry access, no range check.
    BOOL GetSettingsKeyPath(CString& strPath, int nProductType, int nVersionMajor, BOOL bTamber) const;

    // Deletes that key with all its subkeys under HKEY_CURRENT_USER. On FALSE, GetLastError
    // tells a key that is not there (ERROR_FILE_NOT_FOUND, also for the Tamber key of an
    // edition without a Tamber program) from a failure; ERROR_INVALID_PARAMETER for a type
    // or version it refuses.
    BOOL DeleteSettingsKey(int nProductType, int nVersionMajor, BOOL bTamber) const;

    // Deletes the TamberManager program's per-user key of the edition with all its subkeys;
    // the last error as above (ERROR_FILE_NOT_FOUND for an edition without that program).
    BOOL DeleteTamberManagerKey(int nProductType) const;

    // Reads the installation folder of a product version from HKEY_LOCAL_MACHINE.
    BOOL GetInstallDir(int nProductType, int nVersionMajor, int nVersionMinor, CString& strDir) const;

private:
    void InitKeyNames();

    CString m_strRootKey;
    CString m_strMerikKey;
    CString m_strVerdanKey;
    CString m_strDravoKey;
    CString m_strOskelKey;
    CString m_strPellKey;
    CString m_strHb6Key;
    CString m_strDemoDataKey;
    CString m_strSabrelKey;
    CString m_strCoreSubKey;
    CString m_strTamberManagerSubKey;
    CString m_strInstallDirValue;
};
