// The application object and the framework's entry. The program defines one global
// object of a class derived from CWinApp; its main function calls AfxWinMain.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/CWnd.h"

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    CWnd* m_pMainWnd = nullptr;
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop of a program whose InitInstance returned TRUE; it ends when the
    // main window is destroyed, then ExitInstance gives the result.
    virtual int Run();
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // The application title: the caption of every message box. Fixed by AfxWinMain from
    // the program's file name without extension when the constructor got none.
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    // Shows a message box for AfxMessageBox: captioned with the title; an OK or
    // OK/Cancel box that names no icon gets the warning icon.
    virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);

protected:
    friend int AfxWinMain(int argc, char** argv);
    CString m_strAppName;
    CString m_strExeName;
    DECLARE_MESSAGE_MAP()
};

// The framework's extended application class.
class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE);
    BOOL m_bResourceSmartUpdate;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();

// The framework's main routine: makes the GUI application object (unless one exists),
// fixes the application title from argv[0], runs InitApplication and InitInstance, and
// then either the message loop or (InitInstance FALSE) destroys the main window, if
// any, and returns ExitInstance's result. An exception that leaves InitApplication or
// InitInstance ends the program: it is reported in the framework's stop box, ExitInstance
// runs, and the result is -1. It may be called more than once.
int AfxWinMain(int argc, char** argv);

class COccManager;
void AfxEnableControlContainer(COccManager* pOccManager = nullptr);
