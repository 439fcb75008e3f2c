#include "app/KorUtilityApp.h"

#include "app/BuildEdition.h"
#include "app/KorUtilityDlg.h"
#include "app/RunReport.h"
#include "app/UtilEnvLoad.h"
#include "app/env/CoreCheck.h"
#include "platform/core/Utf.h"
#include "platform/registry/HiveFile.h"
#include "platform/system/Shell.h"
#include "platform/system/Token.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The folders the program works in, each walked on its own: the application-data folder as the
// configuration step finds it (without its length limit), the base folder and the edition's
// data folder below it, the folder of the maker's former name that an older configuration
// file is copied from, and the folder of the user's registry hive.
std::vector<std::wstring> FoldersWorkedIn()
{
    std::vector<std::wstring> folders;
    if (const std::optional<std::wstring> appData = kor::ShellFolderPath(CSIDL_APPDATA)) {
        const CString base = CKorUtilityApp::BaseDataDirOf(appData->c_str());
        folders.push_back(*appData);
        folders.push_back(base.str());
        folders.push_back((base + kor::build::kEditionName).str());
        folders.push_back(CUtilEnvLoad::FormerMakerFolderOf(base).str());
    }
    if (const std::optional<std::string> hive = kor::HiveFilePath(HKEY_CURRENT_USER)) {
        const std::wstring path = kor::FromNativePath(*hive);
        folders.push_back(path.substr(0, path.rfind(kor::kPathSeparator)));
    }
    return folders;
}

// Empty when this process may work in the user's folders; otherwise the text that says why it
// may not. Started as the superuser with another user's environment (sudo -E, su without -),
// it would work in that user's folders with the superuser's rights: what it made there would
// be the superuser's, and links that the user placed, or places while the dialog is open,
// would be followed wherever they lead. So the superuser goes on only where no other user can
// change where these folders lead. An ordinary user's rights already keep it out of other
// users' files.
CString FolderRefusal()
{
    if (!kor::IsSuperuser())
        return CString();
    for (const std::wstring& folder : FoldersWorkedIn()) {
        const std::optional<kor::FolderHazard> hazard = kor::FindFolderHazard(folder);
        if (!hazard)
            continue;
        CString text;
        switch (hazard->kind) {
        case kor::FolderHazard::Kind::OtherOwner:
            text = L"This program must be run as ";
            text += hazard->ownerName.c_str();
            text += L", the owner of ";
            text += hazard->path.c_str();
            text += L".";
            break;
        case kor::FolderHazard::Kind::WritableByOthers:
            text = L"This program does not run as root while other users may change ";
            text += hazard->path.c_str();
            text += L".";
            break;
        case kor::FolderHazard::Kind::NotInspectable:
            text = L"This program does not run as root while it cannot tell who may change ";
            text += hazard->path.c_str();
            text += L": ";
            text += SystemReason(hazard->error);
            break;
        }
        return text;
    }
    return CString();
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
    if (const CString refusal = FolderRefusal(); !refusal.IsEmpty()) {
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
