#include "app/KorUtilityApp.h"

#include "app/BuildEdition.h"
#include "app/KorUtilityDlg.h"
#include "app/env/CoreCheck.h"
#include "platform/system/Shell.h"
#include "platform/system/Token.h"

#include <optional>

namespace {

// Empty when this process may work in the user's application-data folder; otherwise the text
// that says as whom it must be run. Started as the superuser with another user's environment
// (sudo -E, su without -), it would work in that user's folders with the superuser's rights:
// what it made there would be the superuser's, and links that the user placed would be
// followed wherever they lead. An ordinary user's rights already keep it out of other users'
// files. A folder that does not exist yet belongs to the owner of the folder it would be made in.
CString FolderOwnerRefusal()
{
    WCHAR appData[MAX_PATH] = {};
    if (!kor::IsSuperuser() || FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return CString();
    const std::optional<kor::PathOwner> owner = kor::OwnerOfPathOrNearestParent(appData);
    if (!owner || owner->isEffectiveUser)
        return CString();
    CString text = L"This program must be run as ";
    text += owner->name.c_str();
    text += L", the owner of ";
    text += owner->path.c_str();
    text += L".";
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CKorUtilityApp, CWinAppEx)
END_MESSAGE_MAP()

CKorUtilityApp::CKorUtilityApp()
    : CWinAppEx(TRUE)
    , m_nEditionFlags(0)
    , m_nProductType(0)
    , m_nVersionMajor(0)
    , m_nVersionMinor(0)
    , m_szBaseDataDir{}
    , m_bConfigLoaded(FALSE)
    , m_hResDll(nullptr)
{
}

CKorUtilityApp::~CKorUtilityApp() = default;

// The one application object, constructed after every static object of the framework.
CKorUtilityApp theApp;

BOOL CKorUtilityApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = 8;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The bare name, so the library search looks in the program's own folder first.
    m_hResDll = LoadLibraryW(kor::build::kResourceLibrary);
    if (m_hResDll == nullptr) {
        CString text = L"Cannot load ";
        text += kor::build::kResourceLibrary;
        AfxMessageBox(text, MB_OK, 0);
        return FALSE;
    }
    // Every template, string and icon comes from the resource library from here on.
    AfxSetResourceHandle(m_hResDll);

    AfxEnableControlContainer();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    CMFCButton::EnableWindowsTheming(TRUE);

    if (!IsCoreNotRunning()) {
        AfxMessageBox(L"dizovez.exe running", MB_OK, 0);
        return FALSE;
    }

    // Before the configuration step reads, copies or makes anything in the user's folders.
    if (const CString refusal = FolderOwnerRefusal(); !refusal.IsEmpty()) {
        AfxMessageBox(refusal, MB_OK, 0);
        return FALSE;
    }

    m_nEditionFlags = kor::build::kEditionFlags;
    m_nProductType = kor::build::kProductType;
    m_nVersionMajor = kor::build::kVersionMajor;
    m_nVersionMinor = kor::build::kVersionMinor;
    m_strEdition = kor::build::kEditionName;

    m_bConfigLoaded = LoadUserConfig() ? 1 : 0;

    {
        CKorUtilityDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        // Without a window the framework never cleared the pointer; never leave it
        // naming a dialog that is about to be destroyed.
        if (m_pMainWnd == &dlg)
            m_pMainWnd = nullptr;
    }

    // No application message loop: the framework goes straight to ExitInstance.
    return FALSE;
}

int CKorUtilityApp::ExitInstance()
{
    if (m_hResDll != nullptr) {
        FreeLibrary(m_hResDll);
        m_hResDll = nullptr;
    }
    return CWinAppEx::ExitInstance();
}
