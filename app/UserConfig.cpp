#include "app/KorUtilityApp.h"

#include "app/UtilEnvLoad.h"
#include "foundation/xml/KorXML.h"
#include "platform/core/Crt.h"
#include "platform/system/Shell.h"

namespace {

// The product's folder below the user's application-data folder.
constexpr const wchar_t* kMakerFolder = L"Tavrin Technology";
constexpr const wchar_t* kProductFolder = L"KORVEX";

// The edition keeps its own data subfolder when the configuration asks for it.
constexpr int kSaveEachEdition = 1;

} // namespace

CString CKorUtilityApp::BaseDataDirOf(LPCWSTR appData)
{
    CString folder = appData;
    folder += kor::kPathSeparatorString;
    folder += kMakerFolder;
    folder += kor::kPathSeparatorString;
    folder += kProductFolder;
    folder += kor::kPathSeparatorString;
    return folder;
}

// Fixes the base folder (where the configuration file lives) and the user data folder,
// brings an older configuration file into place and reads it. Succeeds when the
// application-data folder is known and the configuration counts as loaded.
BOOL CKorUtilityApp::LoadUserConfig()
{
    WCHAR appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return FALSE;

    m_strDataDir = BaseDataDirOf(appData);

    // The base folder keeps at most MAX_PATH - 1 characters; m_strDataDir is never cut.
    wcsncpy_s(m_szBaseDataDir, _countof(m_szBaseDataDir), m_strDataDir, _TRUNCATE);

    BOOL result = FALSE;
    {
        CUtilEnvLoad envLoad;
        envLoad.PrepareSettingsFile();

        int saveEachEdition = 0;
        BOOL loaded = FALSE;
        {
            CKorXML config(L"config");
            config.Load(envLoad.m_strSettingsFile);
            loaded = config.m_bLoaded ? TRUE : FALSE;
            if (loaded)
                saveEachEdition = config.GetSaveEachVantel();
        }

        if (loaded) {
            if (saveEachEdition == kSaveEachEdition) {
                m_strDataDir += m_strEdition;
                SHCreateDirectoryExW(nullptr, m_strDataDir, nullptr);
                m_strDataDir += kor::kPathSeparatorString;
            }
            result = TRUE;
        }
    }
    return result;
}
