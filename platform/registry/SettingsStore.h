// The framework's registry store: opens a key under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE,
// reads its string values and deletes keys with their subkeys.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

#include <memory>

class CSettingsStore {
public:
    // bAdmin picks HKEY_LOCAL_MACHINE (TRUE) or HKEY_CURRENT_USER (FALSE) as the root of Open;
    // bReadOnly opens for reading only and makes DeleteKey refuse.
    CSettingsStore(BOOL bAdmin, BOOL bReadOnly);
    virtual ~CSettingsStore();
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;

    // Opens an existing key below the root; TRUE on success. Only deletion changes the store
    // here, so a key that does not exist is not created. FALSE also when memory runs out.
    BOOL Open(LPCTSTR pszPath);

    // Empties sVal, then fills it from a REG_SZ or REG_EXPAND_SZ value as stored (no expansion).
    // FALSE when no key is open or the value is missing or of another type. A null or empty
    // name reads the key's default value. Values are those of the key when it was opened.
    BOOL Read(LPCTSTR pszKey, CString& sVal);

    // Deletes the key and every subkey below it, under HKEY_LOCAL_MACHINE (bAdmin TRUE) or
    // HKEY_CURRENT_USER. FALSE when the key does not exist, cannot be deleted, the path is
    // empty or malformed, or the store is read-only. GetLastError tells which: ERROR_SUCCESS
    // after a deletion, ERROR_FILE_NOT_FOUND when the key or its hive is not there (nothing to
    // delete), ERROR_INVALID_PARAMETER for the path, ERROR_ACCESS_DENIED for a read-only store,
    // ERROR_NOT_ENOUGH_MEMORY when memory ran out (the hive stays as it was), and otherwise
    // why the hive could not be changed (see kor::DeleteHiveKey).
    BOOL DeleteKey(LPCTSTR pszPath, BOOL bAdmin = FALSE);

    void Close();

private:
    struct OpenKey;

    BOOL m_bAdmin;
    BOOL m_bReadOnly;
    std::unique_ptr<OpenKey> m_key;
};
