// Data exchange between a dialog's controls and its members.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/CWnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control's window, or null when the dialog has no control with that id.
    HWND PrepareCtrl(int nIDC);
};

// Attaches control nIDC of the dialog to rControl (once; later calls change nothing).
// A dialog without that control leaves rControl unattached.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
