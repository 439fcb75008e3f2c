// Dialogs built from the resource library's templates: modal (DoModal) or modeless
// children (Create).
#pragma once

#include "platform/ui/CWnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Makes the window from the template as a modeless dialog (a child window when the
    // template says WS_CHILD), runs OnInitDialog before returning, and shows it only
    // when the template has WS_VISIBLE. FALSE when the template or the window is missing.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Runs the dialog in a modal loop and gives the value passed to EndDialog; -1 at
    // once, without a window, when the template cannot be found.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);

    UINT m_nIDHelp = 0;
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void OnOK();
    virtual void OnCancel();

    friend struct CDialogAccess;
    DECLARE_MESSAGE_MAP()
};
