// The file-clean page: deletes the keep file and the "*.mof" work files from the user
// data folder, one check box each.
#pragma once

#include "app/RunReport.h"
#include "platform/ui/Afx.h"

#include <vector>

// Deletes each listed file. A file that is not there, or no longer, counts as deleted; the
// files that stay are given by name with the system's reason.
std::vector<CRunFailure> DeleteWorkFiles(const CStringArray& arrFiles);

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
