/*
 * Fills the about box's single static control during initialisation with one line built from the
 * product title in the string resources, the edition held on the application object and the build
 * year.
 */
#include "app/AboutDlg.h"

#include "app/BuildEdition.h"
#include "app/DialogLayout.h"
#include "app/KorUtilityApp.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg()
    : CDialog(IDD_ABOUTBOX, nullptr)
{
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_VERSION, m_stcVersion);
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CString strTitle;
    strTitle.LoadString(IDS_PRODUCT_TITLE);
    m_stcVersion.SetWindowText(ComposeAboutText(strTitle, theApp.m_strEdition, kor::build::kYear));
    return TRUE;
}
