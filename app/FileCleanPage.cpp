#include "app/FileCleanPage.h"

#include "app/CheckBoxes.h"
#include "app/KorUtilityApp.h"
#include "app/env/CoreCheck.h"
#include "app/env/UtilProductEnv.h"
#include "foundation/path/KorFilePath.h"
#include "platform/system/Files.h"
#include "platform/system/Shell.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"

#include <cerrno>

namespace {

// Looks at the per-user copy of an installation folder; nothing is deleted there.
void VisitInstallFolder(const CString& folder)
{
    CKorFilePathChecker checker;
    CString path = folder;
    if (checker.GetVirtualStorePath(path))
        PathFileExistsW(path);
}

// Whether a search that found nothing (the last error of CFileFind::FindFile) means there
// is nothing to delete: no entry matches, or the folder is not there. Any other reason
// means the folder could not be searched, and whatever is there stays.
bool IsNothingToDelete(DWORD dwSearchError)
{
    return dwSearchError == ERROR_FILE_NOT_FOUND || dwSearchError == ERROR_PATH_NOT_FOUND;
}

constexpr const wchar_t* kKeepFileName = L"keep.korx";
constexpr const wchar_t* kWorkFilePattern = L"*.mof";

} // namespace

std::vector<CRunFailure> DeleteWorkFiles(const CStringArray& arrFiles)
{
    std::vector<CRunFailure> failures;
    for (INT_PTR i = 0; i < arrFiles.GetSize(); ++i) {
        if (_wremove(arrFiles[i]) == 0)
            continue;
        // Gone with its folder, or never there: nothing is left to delete.
        const DWORD dwError = kor::ErrorFromErrno(errno);
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            continue;
        const CString& strPath = arrFiles[i];
        failures.push_back({strPath.Mid(strPath.ReverseFind(kor::kPathSeparator) + 1), dwError});
    }
    return failures;
}

IMPLEMENT_DYNAMIC(CFileCleanPage, CDialog)

BEGIN_MESSAGE_MAP(CFileCleanPage, CDialog)
    ON_BN_CLICKED(IDC_BTN_RUN, &CFileCleanPage::OnBnClickedClean)
END_MESSAGE_MAP()

CFileCleanPage::CFileCleanPage()
    : CDialog(IDD_FILECLEAN_PAGE, nullptr)
{
}

CFileCleanPage::~CFileCleanPage() = default;

void CFileCleanPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_BTN_RUN, m_btnRun);
    DDX_Control(pDX, IDC_CHK_INSTALL, m_chkInstall);
    DDX_Control(pDX, IDC_CHK_INSTALL_ALT, m_chkInstallAlt);
    DDX_Control(pDX, IDC_CHK_KEEPFILE, m_chkKeepFile);
    DDX_Control(pDX, IDC_CHK_MOF, m_chkMof);
}

BOOL CFileCleanPage::OnInitDialog()
{
    CDialog::OnInitDialog();

    // One text for the three strings: a missing one leaves the previous text in place.
    CString strText;
    strText.LoadString(IDS_BTN_RUN);
    m_btnRun.SetWindowText(strText);
    strText.LoadString(IDS_CHK_KEEPFILE);
    m_chkKeepFile.SetWindowText(strText);
    strText.LoadString(IDS_CHK_MOF);
    m_chkMof.SetWindowText(strText);

    // The installation-folder boxes are never offered.
    UntickBox(m_chkInstall);
    UntickBox(m_chkInstallAlt);
    m_chkInstall.ShowWindow(SW_HIDE);
    m_chkInstallAlt.ShowWindow(SW_HIDE);

    if (theApp.m_nEditionFlags == 0) {
        m_chkKeepFile.ShowWindow(SW_HIDE);
        m_chkMof.ShowWindow(SW_HIDE);
        m_chkInstall.ShowWindow(SW_HIDE);
        m_chkInstallAlt.ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CFileCleanPage::OnBnClickedClean()
{
    if (!IsCoreNotRunning()) {
        AfxMessageBox(L"dizovez.exe running", MB_OK, 0);
        return;
    }

    CUtilProductEnv env;
    UpdateData(TRUE);
    BOOL bDone = FALSE;
    // What could not be searched for, and the files that stayed; both are reported after
    // the run, which goes on through the other ticked steps.
    std::vector<CRunFailure> searchFailures;
    std::vector<CRunFailure> failures;

    if (IsBoxTicked(m_chkKeepFile)) {
        CString strPath = theApp.m_strDataDir + kKeepFileName;
        CFileFind finder;
        // A keep file that cannot be deleted raises a file exception, which leaves this
        // handler at once; the window layer reports it and the boxes keep their ticks.
        if (finder.FindFile(strPath)) {
            CFile::Remove(strPath);
        } else if (const DWORD dwError = GetLastError(); !IsNothingToDelete(dwError)) {
            searchFailures.push_back({kKeepFileName, dwError});
        }
        finder.Close();
        bDone = TRUE;
    }

    if (IsBoxTicked(m_chkMof)) {
        const CString strPattern = theApp.m_strDataDir + kWorkFilePattern;
        CStringArray arrFiles;
        arrFiles.RemoveAll();
        CFileFind finder;
        if (finder.FindFile(strPattern)) {
            BOOL bMore;
            do {
                bMore = finder.FindNextFile();
                if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
                    continue;
                arrFiles.Add(finder.GetFilePath());
            } while (bMore);
        } else if (const DWORD dwError = GetLastError(); !IsNothingToDelete(dwError)) {
            searchFailures.push_back({kWorkFilePattern, dwError});
        }
        // The search is over before the first deletion.
        finder.Close();
        failures = DeleteWorkFiles(arrFiles);
        bDone = TRUE;
    }

    if (IsBoxTicked(m_chkInstall) && theApp.m_nProductType != -1) {
        CString strFolder;
        if (env.GetInstallDir(theApp.m_nProductType, theApp.m_nVersionMajor, theApp.m_nVersionMinor,
                              strFolder)) {
            VisitInstallFolder(strFolder);
            bDone = TRUE;
        }
    }
    if (IsBoxTicked(m_chkInstallAlt)) {
        CUtilProductEnv envDemo;
        CString strFolder;
        if (envDemo.GetInstallDir(5, theApp.m_nVersionMajor, theApp.m_nVersionMinor, strFolder)) {
            VisitInstallFolder(strFolder);
            bDone = TRUE;
        }
    }

    if (!searchFailures.empty() || !failures.empty()) {
        // The ticks stay, so the user can remove the cause and run again.
        AfxMessageBox(ComposeWorkFileReport(searchFailures, failures, theApp.m_strDataDir), MB_OK | MB_ICONSTOP, 0);
    } else if (bDone) {
        AfxMessageBox(IDS_CLEAN_DONE, MB_ICONINFORMATION);
        UntickBox(m_chkKeepFile);
        UntickBox(m_chkMof);
        UntickBox(m_chkInstall);
        UntickBox(m_chkInstallAlt);
        UpdateData(FALSE);
    } else {
        AfxMessageBox(IDS_NOTHING_SELECTED, MB_OK);
    }
}
