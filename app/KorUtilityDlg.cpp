/*
 * Runs the main dialog. On initialisation it adds the about entry to the system menu, sets the
 * icon and the caption, and creates both pages as children. It then adds a tab for each page it
 * offers and records that page's template id in m_arrPageIds, so a tab's index finds its page.
 * Selecting a tab hides both pages and shows the one whose id sits at that index. The about entry
 * opens the about box, and painting while minimised draws the icon centred in the client area.
 */
#include "app/KorUtilityDlg.h"

#include "app/AboutDlg.h"
#include "app/BuildEdition.h"
#include "app/DialogLayout.h"
#include "app/KorUtilityApp.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CKorUtilityDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_NOTIFY(TCN_SELCHANGE, IDC_TAB_PAGES, &CKorUtilityDlg::OnTcnSelchangeTab)
END_MESSAGE_MAP()

CKorUtilityDlg::CKorUtilityDlg()
    : CDialog(IDD_KORUTILITY_DIALOG, nullptr)
    , m_hIcon(nullptr)
{
    // The icon comes from the resource library, already the current resource module.
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CKorUtilityDlg::~CKorUtilityDlg() = default;

void CKorUtilityDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB_PAGES, m_tabPages);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL CKorUtilityDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        // An empty about string adds neither the separator nor the entry, so the menu never gets a
        // blank item.
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    CString strText;
    strText.LoadString(IDS_PRODUCT_TITLE);
    strText = ComposeWindowTitle(strText, theApp.m_strEdition, kor::build::kYear,
                                 kor::build::kPlatformWord);
    SetWindowText(strText);

    // The OK caption is loaded into the text that held the title.
    strText.LoadString(IDS_BTN_OK);
    m_btnOK.SetWindowText(strText);

    // Both pages are created even when the file-clean tab will not be added. If either creation
    // fails, no tab is inserted and no page is shown.
    const BOOL bCleanCreated = m_pageClean.Create(IDD_CLEAN_PAGE, this);
    const BOOL bFileCleanCreated = m_pageFileClean.Create(IDD_FILECLEAN_PAGE, this);

    if (bCleanCreated && bFileCleanCreated) {
        CString strLabel;
        strLabel.LoadString(IDS_TAB_CLEAN);
        // The new tab's index is the array size before the Add below, which keeps each tab index
        // equal to the index of its template id in m_arrPageIds.
        m_tabPages.InsertItem(TCIF_TEXT, static_cast<int>(m_arrPageIds.GetSize()), strLabel, 0, 0);
        m_arrPageIds.Add(IDD_CLEAN_PAGE);

        CRect rcDisplay;
        m_tabPages.GetWindowRect(&rcDisplay);
        // After conversion to dialog client coordinates, TCM_ADJUSTRECT with FALSE shrinks the
        // control's window rectangle to the display area the pages sit in.
        ScreenToClient(&rcDisplay);
        ::SendMessageW(m_tabPages.m_hWnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rcDisplay));

        CRect rcPage;
        m_pageClean.GetWindowRect(&rcPage);
        ScreenToClient(&rcPage);

        const POINT pt = ComputePagePosition(rcDisplay, rcPage);
        m_pageClean.SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE);
        m_pageClean.ShowWindow(SW_SHOW);

        if (theApp.m_bConfigLoaded) {
            strLabel.LoadString(IDS_TAB_FILECLEAN);
            m_tabPages.InsertItem(TCIF_TEXT, static_cast<int>(m_arrPageIds.GetSize()), strLabel, 0, 0);
            m_arrPageIds.Add(IDD_FILECLEAN_PAGE);
            // This page takes the point computed from the clean page's width. It stays hidden
            // until its tab is chosen.
            m_pageFileClean.SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE);
            m_pageFileClean.ShowWindow(SW_HIDE);
        }
    }

    ::SendMessageW(m_tabPages.m_hWnd, TCM_SETCURSEL, 0, 0);
    EnableThemeDialogTexture(m_hWnd, ETDT_ENABLETAB);
    return TRUE;
}

void CKorUtilityDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The system uses the low four bits of a system-command id, so they are masked off before the
    // comparison.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        (void)lParam;
        // Every other command, such as minimise, move or close, goes to the default handling.
        Default();
    }
}

void CKorUtilityDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        // The system icon size is centred in the client area by ComputeMinimisedIconPosition.
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const POINT pt = ComputeMinimisedIconPosition(rect, cxIcon, cyIcon);
        dc.DrawIcon(pt.x, pt.y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CKorUtilityDlg::OnQueryDragIcon()
{
    // The same icon handle serves as the cursor shown while the minimised window is dragged.
    return static_cast<HCURSOR>(m_hIcon);
}

void CKorUtilityDlg::OnTcnSelchangeTab(NMHDR* pNMHDR, LRESULT* pResult)
{
    (void)pNMHDR;
    const int index = static_cast<int>(::SendMessageW(m_tabPages.m_hWnd, TCM_GETCURSEL, 0, 0));
    // TCM_GETCURSEL returns -1 when no tab is selected. Such an index, or one beyond the recorded
    // ids, leaves the visible page unchanged.
    if (index >= 0 && index < m_arrPageIds.GetSize()) {
        m_pageClean.ShowWindow(SW_HIDE);
        m_pageFileClean.ShowWindow(SW_HIDE);
        const int pageId = PageIdForTab(m_arrPageIds, index);
        if (pageId == IDD_CLEAN_PAGE)
            m_pageClean.ShowWindow(SW_SHOW);
        else if (pageId == IDD_FILECLEAN_PAGE)
            m_pageFileClean.ShowWindow(SW_SHOW);
    }
    *pResult = 0;
}
