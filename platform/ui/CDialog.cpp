/*
 * Builds dialogs from templates loaded by id and attaches the object to the new window record. It
 * sends WM_INITDIALOG, which the message map routes to OnInitDialog. Modal dialogs join the modal
 * stack and run a QEventLoop until ended, optionally handing control to the modal hook from inside
 * the loop.
 */
#include "platform/ui/CDialog.h"

#include "platform/ui/CWinApp.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/WindowRecord.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

using namespace kor::ui;

IMPLEMENT_DYNAMIC(CDialog, CWnd)

struct CDialogAccess {
    // A friend, so the map's entry can reach the protected OnInitDialog; its BOOL becomes the
    // message result.
    static LRESULT HandleInitDialog(CDialog* dialog, WPARAM, LPARAM) { return dialog->OnInitDialog(); }
};

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
    KOR_MSG_ENTRY(WM_INITDIALOG, 0, 0, 0, AfxSig_lwl,
                  call_.result = CDialogAccess::HandleInitDialog(self_, call_.wParam, call_.lParam))
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

namespace {

// Makes the window, attaches the object and runs the dialog's initialisation.
HWND MakeDialog(CDialog* dialog, UINT templateId, HWND parent, HWND owner)
{
    kor::DialogTemplate dlg;
    if (!LoadTemplate(templateId, dlg))
        return nullptr;
    HWND h = CreateDialogWindow(dlg, templateId, parent, owner);
    if (!h)
        return nullptr;
    h->wnd = dialog;
    dialog->m_hWnd = h;
    // The object is attached before initialisation, so handlers can already use m_hWnd.
    Dispatch(h, WM_INITDIALOG, 0, 0);
    // Initialisation may destroy the window, and then null is returned.
    return IsLive(h) ? h : nullptr;
}

} // namespace

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    // An object that already has a live window cannot make a second one.
    if (IsLive(m_hWnd))
        return FALSE;
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    HWND parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // The parent window is also used as the owner.
    HWND h = MakeDialog(this, nIDTemplate, parent, parent);
    if (!h)
        return FALSE;
    if ((h->style & WS_VISIBLE) && h->widget)
        h->widget->show();
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    // A dialog whose window is still live gives -1.
    if (IsLive(m_hWnd))
        return -1;
    // The box is kept above the innermost running modal dialog, else above the given
    // parent or the main window.
    HWND owner = nullptr;
    if (!ModalStack().empty())
        owner = ModalStack().back();
    else if (m_pParentWnd && IsLive(m_pParentWnd->m_hWnd))
        owner = m_pParentWnd->m_hWnd;
    else if (CWnd* main = AfxGetMainWnd(); main && main != this && IsLive(main->m_hWnd))
        owner = main->m_hWnd;

    kor::DialogTemplate dlg;
    if (!LoadTemplate(m_nIDTemplate, dlg))
        return -1;
    // WS_CHILD is cleared, so a modal dialog is always created top-level and without a parent.
    dlg.style &= ~static_cast<DWORD>(WS_CHILD);
    HWND h = CreateDialogWindow(dlg, m_nIDTemplate, nullptr, owner);
    if (!h)
        return -1;
    h->wnd = this;
    m_hWnd = h;
    h->modal = true;
    // The dialog is pushed before initialisation, so Reachable and ModalDialogs already see it
    // inside OnInitDialog.
    ModalStack().push_back(h);
    Dispatch(h, WM_INITDIALOG, 0, 0);

    // Initialisation may end or destroy the dialog, and then no loop runs.
    if (IsLive(h) && !h->ended && h->widget) {
        QPointer<QWidget> widget = h->widget;
        widget->setWindowModality(Qt::ApplicationModal);
        widget->show();
        if (CurrentModalHook()) {
            // The scripted user acts from inside the loop, as a person at the screen would.
            QTimer::singleShot(0, widget.data(), [h, serial = h->serial]() {
                if (IsSame(h, serial) && !h->ended)
                    if (const ModalHook& hook = CurrentModalHook())
                        hook(h);
            });
        }
        if (IsLive(h) && !h->ended) {
            QEventLoop loop;
            // h->loop points at this stack loop only while exec runs; it is cleared afterwards
            // unless the window died meanwhile.
            h->loop = &loop;
            loop.exec(QEventLoop::DialogExec);
            if (IsLive(h))
                h->loop = nullptr;
        }
    }
    INT_PTR result = -1;
    // A window destroyed during the loop gives -1; otherwise the result is read before the window
    // is destroyed.
    if (IsLive(h)) {
        result = h->result;
        Destroy(h);
    }
    return result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

void CDialog::OnOK()
{
    // A failed save keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
