#include "app/CleanPage.h"

#include "app/CheckBoxes.h"
#include "app/DialogLayout.h"
#include "app/KorUtilityApp.h"
#include "app/env/CoreCheck.h"
#include "app/env/UtilProductEnv.h"
#include "res/resource.h"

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
    BOOL bDone = FALSE;

    // Each box is read just before its own deletion; the deletions' results are not
    // reported, a ticked box counts as done.
    if (IsBoxTicked(m_chkCore)) {
        env.DeleteSettingsKey(theApp.m_nProductType, theApp.m_nVersionMajor, FALSE);
        bDone = TRUE;
    }
    if (IsBoxTicked(m_chkTamber)) {
        env.DeleteSettingsKey(theApp.m_nProductType, theApp.m_nVersionMajor, TRUE);
        bDone = TRUE;
    }
    if (IsBoxTicked(m_chkTamberManager)) {
        env.DeleteTamberManagerKey(theApp.m_nProductType);
        bDone = TRUE;
    }

    if (!bDone) {
        AfxMessageBox(IDS_NOTHING_SELECTED, MB_OK);
    } else {
        AfxMessageBox(IDS_CLEAN_DONE, MB_ICONINFORMATION);
        UntickBox(m_chkCore);
        UntickBox(m_chkTamber);
        UntickBox(m_chkTamberManager);
        UpdateData(FALSE);
    }
}
