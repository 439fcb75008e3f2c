// The main dialog: a tab control with the settings-clean page and, when the
// configuration was loaded, the file-clean page; the about entry in the system menu.
#pragma once

#include "app/CleanPage.h"
#include "app/FileCleanPage.h"
#include "platform/ui/Afx.h"

class CKorUtilityDlg : public CDialog {
public:
    CKorUtilityDlg();
    virtual ~CKorUtilityDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTcnSelchangeTab(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

public:
    HICON m_hIcon;
    CTabCtrl m_tabPages;
    CButton m_btnOK;
    CArray<int, int> m_arrPageIds;
    CCleanPage m_pageClean;
    CFileCleanPage m_pageFileClean;
};
