// Where the user configuration file lives, and bringing an older year's file into place
// when the current one is missing.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

class CUtilEnvLoad {
public:
    // Composes m_strSettingsFile from theApp.m_szBaseDataDir, which must be set before.
    CUtilEnvLoad();
    virtual ~CUtilEnvLoad();

    // When the configuration file is missing, copies the newest older one into its place:
    // the years 2021 down to 2011 in the base folder, else the file of version 15 in the
    // folder of the maker's former name. Nothing is reported, not even a failed copy.
    void PrepareSettingsFile();

    // The folder of the maker's former name in which the file of version 15 is looked for:
    // baseFolder with every "Tavrin Technology" in it replaced.
    static CString FormerMakerFolderOf(LPCWSTR baseFolder);

    // Whether a file or folder of that path exists (a path of MAX_PATH characters or
    // more is never found).
    BOOL FileExists(LPCWSTR path);

    int m_nVersion;             // the product's version number; older files start one below
    CString m_strSettingsFile;  // the base folder followed by the file name
};
