// Renders the main dialog (each of its tabs) and the about box to PNG files.
//
//   kor_screenshot [output folder]      (default: ./screenshots)
//
// The real program runs in-process under Qt's offscreen platform with temporary user
// folders, so nothing of the real home folder is read or written; a scripted user
// switches the tabs and opens the about box from the system menu while each dialog is
// captured. The window layer has no capture of its own, so Qt's widget rendering is
// used here directly, on the top-level widget that carries the dialog's title.
#include "app/KorUtilityApp.h"
#include "platform/ui/Automation.h"
#include "res/resource.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace ui = kor::automation;

namespace {

QWidget* TopLevelWidgetTitled(const std::wstring& title)
{
    QWidget* found = nullptr;
    const QString wanted = QString::fromStdWString(title);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == wanted)
            found = w;  // the newest of equally titled windows
    }
    return found;
}

bool Capture(HWND dialog, const fs::path& file, std::vector<std::string>& written)
{
    ui::ProcessEvents();
    QWidget* widget = TopLevelWidgetTitled(ui::Text(dialog));
    if (widget == nullptr) {
        std::fprintf(stderr, "no window titled like the dialog for %s\n", file.string().c_str());
        return false;
    }
    if (!widget->grab().save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
        return false;
    }
    written.push_back(file.string());
    return true;
}

// A temporary folder for the user's folders, removed at the end.
struct TempRoot {
    std::string path;
    TempRoot()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string((tmp && tmp[0] == '/') ? tmp : "/tmp") + "/kor-shot-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempRoot()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const fs::path outDir = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("screenshots"));
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s\n", outDir.string().c_str());
        return 1;
    }

    TempRoot root;
    if (root.path.empty()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    for (const char* sub : {"/config", "/sysconfig", "/home", "/tmp"})
        fs::create_directories(root.path + sub, ec);
    ::setenv("XDG_CONFIG_HOME", (root.path + "/config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root.path + "/sysconfig").c_str(), 1);
    ::setenv("HOME", (root.path + "/home").c_str(), 1);
    ::setenv("TMPDIR", (root.path + "/tmp").c_str(), 1);
    fs::create_directories(root.path + "/runtime", ec);
    fs::permissions(root.path + "/runtime", fs::perms::owner_all, ec);
    ::setenv("XDG_RUNTIME_DIR", (root.path + "/runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<std::string> written;
    bool ok = true;
    {
        ui::ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
                HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
                const std::vector<std::wstring> labels = ui::TabLabels(tab);
                for (std::size_t i = 0; i < labels.size(); ++i) {
                    ui::SelectTab(tab, static_cast<int>(i));
                    const char* name = i == 0 ? "main-settings-tab.png" : "main-files-tab.png";
                    ok = Capture(dialog, outDir / name, written) && ok;
                }
                if (labels.empty())
                    ok = Capture(dialog, outDir / "main-no-tabs.png", written) && ok;
                ui::SelectTab(tab, 0);
                if (!ui::ChooseSystemMenuEntry(dialog, IDM_ABOUTBOX)) {
                    std::fprintf(stderr, "the system menu has no about entry\n");
                    ok = false;
                }
                ui::Click(dialog, IDOK);
            })
            .OnDialog([&](HWND about) {
                ok = Capture(about, outDir / "about.png", written) && ok;
                ui::Click(about, IDOK);
            });

        // The program as the system starts it, beside its resource library.
        const fs::path self = fs::canonical("/proc/self/exe", ec);
        std::string program = (self.parent_path() / "KorUtility").string();
        char* programArgv[] = {program.data(), nullptr};
        AfxWinMain(1, programArgv);

        for (const auto& box : user.MessageBoxes())
            std::fprintf(stderr, "message box: %ls\n", box.text.c_str());
        if (user.Dialogs().empty()) {
            std::fprintf(stderr, "the main dialog did not open\n");
            ok = false;
        }
    }

    for (const std::string& file : written)
        std::printf("%s\n", file.c_str());
    return ok ? 0 : 1;
}
