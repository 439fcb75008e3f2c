// The file-clean page: deletes the keep file and the "*.mof" work files from the user
// data folder, one check box each.
#pragma once

#include "platform/ui/Afx.h"

class CFileCleanPage : public CDialog {
    DECLARE_DYNAMIC(CFileCleanPage)

public:
    CFileCleanPage();
    virtual ~CFileCleanPage();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnBnClickedClean();
    DECLARE_MESSAGE_MAP()

public:
    CButton m_btnRun;
    CButton m_chkInstall;
    CButton m_chkInstallAlt;
    CButton m_chkKeepFile;
    CButton m_chkMof;
};
