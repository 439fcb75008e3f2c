// The about box: one line with the product title, the edition and the year.
#pragma once

#include "platform/ui/Afx.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    virtual ~CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

public:
    CStatic m_stcVersion;
};
