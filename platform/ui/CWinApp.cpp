#include "platform/ui/CWinApp.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowRecord.h"

#include <QApplication>
#include <QEventLoop>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kor::ui;

namespace {

CWinApp* g_app = nullptr;
QEventLoop* g_mainLoop = nullptr;

// The program's file name without folder and extension.
std::wstring ProgramTitle(const char* argv0)
{
    QString name = QString::fromLocal8Bit(argv0 ? argv0 : "");
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name.toStdWString();
}

// Whether wnd is the object of a window that exists now; the pointer is only compared.
// No when that cannot be told (no memory for the list).
bool IsObjectOfLiveWindow(const CWnd* wnd) noexcept
{
    try {
        const std::vector<HWND> windows = AllWindows();
        return std::any_of(windows.begin(), windows.end(), [wnd](HWND h) { return h->wnd == wnd; });
    } catch (...) {
        return false;
    }
}

} // namespace

BOOL CWinThread::InitInstance() { return TRUE; }

int CWinThread::ExitInstance() { return 0; }

int CWinThread::Run()
{
    // Runs until the main window is destroyed.
    if (m_pMainWnd && IsLive(m_pMainWnd->m_hWnd)) {
        QEventLoop loop;
        g_mainLoop = &loop;
        loop.exec();
        g_mainLoop = nullptr;
    }
    return ExitInstance();
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT)
{
    return ::MessageBoxW(MessageBoxOwner(), lpszPrompt, m_pszAppName ? m_pszAppName : L"", FrameworkMessageBoxType(nType));
}

CWinAppEx::CWinAppEx(BOOL bResourceSmartUpdate) : m_bResourceSmartUpdate(bResourceSmartUpdate) {}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

LPCTSTR AfxGetAppName() { return g_app ? g_app->m_pszAppName : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }

void AfxEnableControlContainer(COccManager*) {}

namespace kor::ui {

void MainWindowDestroyed()
{
    if (g_mainLoop)
        g_mainLoop->exit(0);
}

} // namespace kor::ui

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;

    // The application object of Qt keeps a reference to the count.
    static int s_argc = 0;
    s_argc = argc > 0 ? 1 : 0;
    std::unique_ptr<QApplication> gui;
    if (!QCoreApplication::instance())
        gui = std::make_unique<QApplication>(s_argc, argv);
    EnsureEventFilter();

    // The title is the program's name unless the application gave its own.
    const std::wstring title = ProgramTitle(argc > 0 ? argv[0] : nullptr);
    app->m_strExeName = title.c_str();
    app->m_pszExeName = app->m_strExeName;
    if (app->m_strAppName.IsEmpty())
        app->m_pszAppName = app->m_strExeName;

    int result = -1;
    BOOL initialised = FALSE;
    BOOL started = FALSE;
    try {
        initialised = app->InitApplication();
        if (initialised)
            started = app->InitInstance();
    } catch (...) {
        // The start-up cannot go on: the box says why, and the program ends as after a start
        // that failed. The main-window pointer may name an object that went with the stack:
        // it is kept (and followed, by the box too) only when a window that exists now has
        // that object.
        if (app->m_pMainWnd && !IsObjectOfLiveWindow(app->m_pMainWnd))
            app->m_pMainWnd = nullptr;
        ReportCurrentException();
        try {
            if (app->m_pMainWnd)
                app->m_pMainWnd->DestroyWindow();
            app->m_pMainWnd = nullptr;
            app->ExitInstance();
        } catch (...) {
            app->m_pMainWnd = nullptr;
            ReportCurrentException();
        }
        initialised = FALSE;
    }
    if (initialised) {
        if (!started) {
            if (app->m_pMainWnd)
                app->m_pMainWnd->DestroyWindow();
            result = app->ExitInstance();
        } else {
            result = app->Run();
        }
    }

    // Windows left open and the shared icons end with the program's run.
    DestroyAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseSharedIcons();
    gui.reset();
    return result;
}
