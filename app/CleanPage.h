// The settings-clean page: deletes the per-user registry settings of the edition's
// core program, Tamber and TamberManager, one check box each.
#pragma once

#include "platform/ui/Afx.h"

class CCleanPage : public CDialog {
    DECLARE_DYNAMIC(CCleanPage)

public:
    CCleanPage();
    virtual ~CCleanPage();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnBnClickedClean();
    DECLARE_MESSAGE_MAP()

public:
    CButton m_btnRun;
    CButton m_chkCore;
    CButton m_chkTamber;
    CButton m_chkTamberManager;
    CStatic m_stcNote;
};
