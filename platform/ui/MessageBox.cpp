/*
 * Routes message boxes. MessageBoxW and AfxMessageBox build a request, and PresentMessageBox hands
 * it to the installed presenter or else shows a QMessageBox. SetMessageBoxPresenter swaps the
 * process-wide presenter and returns the previous one so a caller can put it back. The framework
 * calls go through the application's DoMessageBox when an application exists, else they add a
 * default icon and choose the owner from the modal stack.
 */
#include "platform/ui/MessageBox.h"

#include "platform/core/CString.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/WindowRecord.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

using namespace kor::ui;

namespace {

// A function-local static shared by every call; it stays empty until a presenter is set.
MessageBoxPresenter& Presenter()
{
    static MessageBoxPresenter presenter;
    return presenter;
}

// The window system's own box.
int ShowQtBox(const MessageBoxRequest& request)
{
    // Without a GUI application no box is shown and the result is 0, no button id.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    // The box is modal to the owner's top-level widget when the owner is live.
    QWidget* owner = IsLive(request.owner) ? TopLevel(request.owner)->widget.data() : nullptr;
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdWString(request.caption));
    box.setText(QString::fromStdWString(request.text));
    box.setTextFormat(Qt::PlainText);
    switch (request.type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct Button { const char* text; int id; QMessageBox::ButtonRole role; };
    std::vector<Button> buttons;
    switch (request.type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{"&Abort", IDABORT, QMessageBox::RejectRole}, {"&Retry", IDRETRY, QMessageBox::AcceptRole}, {"&Ignore", IDIGNORE, QMessageBox::AcceptRole}}; break;
    case MB_YESNOCANCEL: buttons = {{"&Yes", IDYES, QMessageBox::YesRole}, {"&No", IDNO, QMessageBox::NoRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_YESNO: buttons = {{"&Yes", IDYES, QMessageBox::YesRole}, {"&No", IDNO, QMessageBox::NoRole}}; break;
    case MB_RETRYCANCEL: buttons = {{"&Retry", IDRETRY, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    default: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}}; break;
    }
    std::vector<std::pair<QPushButton*, int>> made;
    for (const Button& b : buttons)
        made.emplace_back(box.addButton(QString::fromLatin1(b.text), b.role), b.id);
    // The first button of each set is the default.
    box.setDefaultButton(made.front().first);
    // Yes/No has no Cancel, so it gets no escape button; every other set ends with Cancel, Ignore
    // or its only button.
    if (made.size() == 1 || (request.type & MB_TYPEMASK) != MB_YESNO)
        box.setEscapeButton(made.back().first);
    box.exec();
    for (const auto& [button, id] : made)
        if (box.clickedButton() == button)
            return id;
    // A box closed without one of these buttons returns IDOK when it had one button, else
    // IDCANCEL.
    return buttons.size() == 1 ? IDOK : IDCANCEL;
}

} // namespace

namespace kor::ui {

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    // The old presenter is moved out before the new one takes its place.
    MessageBoxPresenter previous = std::move(Presenter());
    Presenter() = std::move(presenter);
    return previous;
}

int PresentMessageBox(const MessageBoxRequest& request)
{
    // Only when no presenter is set does the Qt box appear.
    if (Presenter())
        return Presenter()(request);
    return ShowQtBox(request);
}

UINT FrameworkMessageBoxType(UINT type)
{
    // An explicit icon is kept. Otherwise MB_OKCANCEL, for example, becomes MB_OKCANCEL |
    // MB_ICONEXCLAMATION, and MB_YESNO gets MB_ICONQUESTION.
    if ((type & MB_ICONMASK) != 0)
        return type;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
        return type | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return type | MB_ICONQUESTION;
    default:
        return type;
    }
}

// The window a box is modal to: the innermost modal dialog, else the main window.
HWND MessageBoxOwner()
{
    // The last entry of the modal stack is the innermost modal dialog.
    if (!ModalStack().empty())
        return ModalStack().back();
    CWnd* main = AfxGetMainWnd();
    return main && IsLive(main->m_hWnd) ? main->m_hWnd : nullptr;
}

} // namespace kor::ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    MessageBoxRequest request;
    request.owner = owner;
    // Null text or caption becomes an empty string.
    request.caption = caption ? caption : L"";
    request.text = text ? text : L"";
    request.type = type;
    return PresentMessageBox(request);
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp)
{
    (void)nIDHelp;
    // When an application exists, its DoMessageBox takes over; this overload passes help id 0.
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(lpszText, nType, 0);
    return MessageBoxW(MessageBoxOwner(), lpszText, L"", FrameworkMessageBoxType(nType));
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    CString text;
    text.LoadString(nIDPrompt);
    (void)nIDHelp;
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, nType, nIDPrompt);
    return MessageBoxW(MessageBoxOwner(), text, L"", FrameworkMessageBoxType(nType));
}
