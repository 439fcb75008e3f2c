// The application object: the build's edition constants, the user data folders and the
// resource library, and the start-up that leads to the main dialog.
#pragma once

#include "platform/ui/Afx.h"

class CKorUtilityApp : public CWinAppEx {
public:
    CKorUtilityApp();
    virtual ~CKorUtilityApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The configuration step: fills m_strDataDir and m_szBaseDataDir; non-zero on success.
    BOOL LoadUserConfig();
    // The base folder below an application-data folder, ending with a separator.
    static CString BaseDataDirOf(LPCWSTR appData);

    int m_nEditionFlags;
    int m_nProductType;
    int m_nVersionMajor;
    int m_nVersionMinor;
    CString m_strEdition;
    CString m_strDataDir;
    WCHAR m_szBaseDataDir[MAX_PATH];
    BOOL m_bConfigLoaded;
    HINSTANCE m_hResDll;

    DECLARE_MESSAGE_MAP()
};

extern CKorUtilityApp theApp;
