/*
 * Moves values between a dialog's controls and its members. The direction is the exchange's
 * m_bSaveAndValidate flag: TRUE reads the controls, FALSE writes them.
 */
#include "platform/ui/CDataExchange.h"

#include "platform/ui/CButton.h"

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC) { return m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr; }

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A null exchange or an already attached control changes nothing.
    if (!pDX || rControl.m_hWnd)
        return;
    rControl.SubclassWindow(pDX->PrepareCtrl(nIDC));
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND control = pDX ? pDX->PrepareCtrl(nIDC) : nullptr;
    // A missing control leaves the value untouched in either direction.
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND control = pDX ? pDX->PrepareCtrl(nIDC) : nullptr;
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(control)->GetWindowText(value);
    else
        ::SetWindowTextW(control, value);
}
