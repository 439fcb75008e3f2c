#include "app/CleanPage.h"

#include "app/CheckBoxes.h"
#include "app/DialogLayout.h"
#include "app/KorUtilityApp.h"
#include "app/RunReport.h"
#include "app/env/CoreCheck.h"
#include "app/env/UtilProductEnv.h"
#include "platform/registry/HiveFile.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"

#include <vector>

IMPLEMENT_DYNAMIC(CCleanPage, CDialog)

BEGIN_MESSAGE_MAP(CCleanPage, CDialog)
    ON_BN_CLICKED(IDC_BTN_RUN, &CCleanPage::OnBnClickedClean)
END_MESSAGE_MAP()

CCleanPage::CCleanPage()
    : CDialog(IDD_CLEAN_PAGE, nullptr)
{
}

CCleanPage::~CCleanPage() = default;

void CCleanPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_BTN_RUN, m_btnRun);
    DDX_Control(pDX, IDC_CHK_CORE, m_chkCore);
    DDX_Control(pDX, IDC_CHK_TAMBER, m_chkTamber);
    DDX_Control(pDX, IDC_CHK_TAMBERMANAGER, m_chkTamberManager);
    DDX_Control(pDX, IDC_STATIC_NOTE, m_stcNote);
}

BOOL CCleanPage::OnInitDialog()
{
    CDialog::OnInitDialog();

    // One text for both strings: a missing one leaves the previous text in place.
    CString strText;
    strText.LoadString(IDS_BTN_RUN);
    m_btnRun.SetWindowText(strText);
    strText.LoadString(IDS_CLEAN_NOTE);
    m_stcNote.SetWindowText(strText);

    // A hidden box keeps the caption its template gives it.
    const CleanPageCaptions captions = SelectCleanPageCaptions(theApp.m_nEditionFlags);
    if (captions.core != nullptr)
        m_chkCore.SetWindowText(captions.core);
    if (captions.tamber != nullptr)
        m_chkTamber.SetWindowText(captions.tamber);
    if (captions.tamberManager != nullptr)
        m_chkTamberManager.SetWindowText(captions.tamberManager);
    if (!captions.showCore)
        m_chkCore.ShowWindow(SW_HIDE);
    if (!captions.showTamber)
        m_chkTamber.ShowWindow(SW_HIDE);
    if (!captions.showTamberManager)
        m_chkTamberManager.ShowWindow(SW_HIDE);
    return TRUE;
}

void CCleanPage::OnBnClickedClean()
{
    if (!IsCoreNotRunning()) {
        AfxMessageBox(L"dizovez.exe running", MB_OK, 0);
        return;
    }

    UpdateData(TRUE);
    CUtilProductEnv env;
    // A lock that another process holds on the settings holds the run up once, not once per box.
    kor::SharedHiveLockWait oneWait;
    BOOL bDone = FALSE;
    std::vector<CRunFailure> failures;

    // Each box is read just before its own deletion. A key that is not there counts as
    // reset; any other failure is noted with the program it belongs to, and the run goes on.
    auto note = [&failures](BOOL bDeleted, UINT nProgram) {
        const DWORD dwError = GetLastError();
        if (bDeleted || dwError == ERROR_FILE_NOT_FOUND)
            return;
        CString strProgram;
        strProgram.LoadString(nProgram);
        failures.push_back({strProgram, dwError != ERROR_SUCCESS ? dwError : static_cast<DWORD>(ERROR_GEN_FAILURE)});
    };
    if (IsBoxTicked(m_chkCore)) {
        note(env.DeleteSettingsKey(theApp.m_nProductType, theApp.m_nVersionMajor, FALSE), IDS_PROGRAM_CORE);
        bDone = TRUE;
    }
    if (IsBoxTicked(m_chkTamber)) {
        note(env.DeleteSettingsKey(theApp.m_nProductType, theApp.m_nVersionMajor, TRUE), IDS_PROGRAM_TAMBER);
        bDone = TRUE;
    }
    if (IsBoxTicked(m_chkTamberManager)) {
        note(env.DeleteTamberManagerKey(theApp.m_nProductType), IDS_PROGRAM_TAMBERMANAGER);
        bDone = TRUE;
    }

    if (!bDone) {
        AfxMessageBox(IDS_NOTHING_SELECTED, MB_OK);
    } else if (!failures.empty()) {
        // The ticks stay, so the user can remove the cause and run again.
        AfxMessageBox(ComposeSettingsReport(failures), MB_OK | MB_ICONSTOP, 0);
    } else {
        AfxMessageBox(IDS_CLEAN_DONE, MB_ICONINFORMATION);
        UntickBox(m_chkCore);
        UntickBox(m_chkTamber);
        UntickBox(m_chkTamberManager);
        UpdateData(FALSE);
    }
}
