// The file-clean page against real files in a temporary user data folder: the keep
// file and the "*.mof" files at the folder's top level, and what the user is told.
#include "AppTestSupport.h"
#include "ConfigFileFixtures.h"

#include "app/FileCleanPage.h"
#include "app/KorUtilityDlg.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"
#include "support/SmallDisk.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace fs = std::filesystem;

namespace kortest {
namespace {

namespace ui = kor::automation;
using kor::automation::ScriptedUser;

const int kVisibleBoxes[] = {IDC_CHK_KEEPFILE, IDC_CHK_MOF};
const int kAllBoxes[] = {IDC_CHK_INSTALL, IDC_CHK_INSTALL_ALT, IDC_CHK_KEEPFILE, IDC_CHK_MOF};

// Selects the file-clean tab as a user would and gives its page.
HWND OpenFileCleanTab(HWND dialog)
{
    ui::SelectTab(ui::Control(dialog, IDC_TAB_PAGES), 1);
    return ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE);
}

class FileCleanPageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure())
            return;   // no folders were made: the base fixture says why
        // The folder the start-up's configuration step settles on when there is no
        // configuration file: the edition's own data folder.
        m_data = EditionDataFolder();
        fs::create_directories(m_data);
    }

    // What the page showed and did in one run of the main dialog with the file-clean tab.
    struct Run {
        bool clicked = false;
        std::vector<int> ticksDuringBox;
        std::vector<int> ticksAfter;
        std::vector<kor::ui::MessageBoxRequest> boxes;
    };

    // Starts the program, switches to the file-clean tab, ticks the boxes, clicks the
    // run button and answers every box.
    Run RunPage(bool keep, bool mof, std::function<void()> beforeClick = {})
    {
        Run run;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND page = OpenFileCleanTab(dialog);
            ui::SetTicked(ui::Control(page, IDC_CHK_KEEPFILE), keep);
            ui::SetTicked(ui::Control(page, IDC_CHK_MOF), mof);
            if (beforeClick)
                beforeClick();
            run.clicked = ui::Click(page, IDC_BTN_RUN);
            for (int id : kVisibleBoxes)
                run.ticksAfter.push_back(ui::CheckState(page, id));
        });
        user.OnMessageBox([&](const kor::ui::MessageBoxRequest&) {
            HWND page = ui::ChildDialog(ui::ModalDialogs().front(), IDD_FILECLEAN_PAGE);
            for (int id : kVisibleBoxes)
                run.ticksDuringBox.push_back(ui::CheckState(page, id));
            return IDOK;
        });
        RunProgram();
        EXPECT_EQ(theApp.m_strDataDir.str(), Wide(m_data + "/"));
        run.boxes = user.MessageBoxes();
        return run;
    }

    // RunPage as an ordinary user, for folder permissions to stop it as they stop a user;
    // the files are prepared beforehand. Nothing when root cannot be given up here.
    std::optional<Run> RunPageAsOrdinaryUser(bool keep, bool mof)
    {
        std::optional<RunRecord> record = RecordAsOrdinaryUser([&](RunRecord& out) {
            const Run run = RunPage(keep, mof);
            out.Put(run.clicked);
            out.Put(run.ticksDuringBox);
            out.Put(run.ticksAfter);
            out.Put(run.boxes);
        });
        if (!record)
            return std::nullopt;
        Run run;
        record->Get(run.clicked);
        record->Get(run.ticksDuringBox);
        record->Get(run.ticksAfter);
        record->Get(run.boxes);
        EXPECT_TRUE(record->Whole()) << "the run as an ordinary user gave no whole record";
        return run;
    }

    std::string m_data;
};

TEST_F(FileCleanPageTest, OffersOnlyTheKeepAndWorkFileBoxes)
{
    std::vector<bool> shown;
    std::vector<int> ticks;
    std::wstring runText, keepText, mofText;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = OpenFileCleanTab(dialog);
        for (int id : kAllBoxes) {
            shown.push_back(ui::IsShown(ui::Control(page, id)));
            ticks.push_back(ui::CheckState(page, id));
        }
        runText = ui::Text(page, IDC_BTN_RUN);
        keepText = ui::Text(page, IDC_CHK_KEEPFILE);
        mofText = ui::Text(page, IDC_CHK_MOF);
    });
    RunProgram();
    EXPECT_EQ(shown, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(ticks, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
    EXPECT_EQ(runText, ResString(IDS_BTN_RUN));
    EXPECT_EQ(keepText, ResString(IDS_CHK_KEEPFILE));
    EXPECT_EQ(mofText, ResString(IDS_CHK_MOF));
}

TEST_F(FileCleanPageTest, DeletesWhatIsTickedAtTheFoldersTopLevelOnly)
{
    struct Case {
        const char* name;
        bool keep, mof;
        bool keepPresent;
        bool mofsPresent;
    } cases[] = {
        {"keep file present", true, false, true, true},
        {"keep file absent", true, false, false, true},
        {"work files", false, true, true, true},
        {"work files, none there", false, true, true, false},
        {"both", true, true, true, true},
        {"nothing ticked", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        fs::create_directories(m_data + "/c.mof");       // a folder matching the pattern
        WriteFile(m_data + "/c.mof/inner.mof", "x");
        WriteFile(m_data + "/sub/d.mof", "x");           // below the top level
        WriteFile(m_data + "/notes.txt", "x");
        WriteFile(m_data + "/a.mof.bak", "x");
        if (c.keepPresent)
            WriteFile(m_data + "/keep.korx", "keep");
        if (c.mofsPresent) {
            WriteFile(m_data + "/a.mof", "a");
            WriteFile(m_data + "/b.mof", "b");
        }

        const Run run = RunPage(c.keep, c.mof);
        ASSERT_TRUE(run.clicked);
        ASSERT_EQ(run.boxes.size(), 1u);
        const bool anyTicked = c.keep || c.mof;
        if (anyTicked) {
            EXPECT_EQ(run.boxes[0].text, ResString(IDS_CLEAN_DONE));
            EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
            EXPECT_EQ(run.ticksDuringBox, (std::vector<int>{c.keep ? BST_CHECKED : BST_UNCHECKED,
                                                            c.mof ? BST_CHECKED : BST_UNCHECKED}));
            EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED}));
        } else {
            EXPECT_EQ(run.boxes[0].text, ResString(IDS_NOTHING_SELECTED));
            EXPECT_EQ(run.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }

        if (c.keepPresent) {
            EXPECT_EQ(Exists(m_data + "/keep.korx"), !c.keep);
        }
        if (c.mofsPresent) {
            EXPECT_EQ(Exists(m_data + "/a.mof"), !c.mof);
            EXPECT_EQ(Exists(m_data + "/b.mof"), !c.mof);
        }
        // Never touched: folders, files below the top level, other names.
        EXPECT_TRUE(fs::is_directory(m_data + "/c.mof"));
        EXPECT_TRUE(Exists(m_data + "/c.mof/inner.mof"));
        EXPECT_TRUE(Exists(m_data + "/sub/d.mof"));
        EXPECT_TRUE(Exists(m_data + "/notes.txt"));
        EXPECT_TRUE(Exists(m_data + "/a.mof.bak"));
    }
}

TEST_F(FileCleanPageTest, UndeletableKeepFileStopsTheRunWithTheFrameworksReport)
{
    struct Case {
        const char* name;
        bool asOrdinaryUser;  // a read-only folder does not stop the superuser
        void (*prepare)(const std::string& data);
        void (*restore)(const std::string& data);
    } cases[] = {
        {"a folder named keep.korx", false,
         [](const std::string& data) { WriteFile(data + "/keep.korx/inside", "x"); },
         [](const std::string&) {}},
        {"a read-only keep file", false,
         [](const std::string& data) {
             WriteFile(data + "/keep.korx", "keep");
             fs::permissions(data + "/keep.korx", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         [](const std::string&) {}},
        {"keep file in a read-only folder", true,
         [](const std::string& data) {
             WriteFile(data + "/keep.korx", "keep");
             fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const std::string& data) { fs::permissions(data, fs::perms::owner_all); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        WriteFile(m_data + "/a.mof", "a");
        c.prepare(m_data);

        const std::optional<Run> ran = c.asOrdinaryUser ? RunPageAsOrdinaryUser(true, true) : RunPage(true, true);
        c.restore(m_data);
        if (!ran)
            continue;
        const Run& run = *ran;
        ASSERT_TRUE(run.clicked);
        // The framework's report with a stop icon, naming the file; neither run report.
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
        EXPECT_NE(run.boxes[0].text.find(L"keep.korx"), std::wstring::npos) << Narrow(run.boxes[0].text);
        EXPECT_NE(run.boxes[0].text, ResString(IDS_CLEAN_DONE));
        EXPECT_NE(run.boxes[0].text, ResString(IDS_NOTHING_SELECTED));
        // The run ended there: the work file stays and both boxes keep their ticks.
        EXPECT_TRUE(Exists(m_data + "/a.mof"));
        EXPECT_TRUE(Exists(m_data + "/keep.korx"));
        EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
    }
}

TEST_F(FileCleanPageTest, KeepFileIsOnlyTheNameSpelledExactly)
{
    // The keep file's path names one file as the file system spells it; a name spelled
    // otherwise is another file and stays. The work-file pattern ignores case, as on Windows.
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::vector<std::string> remaining;
    } cases[] = {
        {"spelled in capitals", {"KEEP.KORX"}, {"KEEP.KORX"}},
        {"spelled in mixed case", {"Keep.Korx"}, {"Keep.Korx"}},
        {"exact and capital spellings", {"KEEP.KORX", "keep.korx"}, {"KEEP.KORX"}},
        {"capital spelling and a folder named keep.korx", {"KEEP.KORX", "keep.korx/"}, {"KEEP.KORX", "keep.korx"}},
        {"work files in capitals go with the pattern", {"B.MOF", "c.Mof"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        WriteFile(m_data + "/a.mof", "a");
        for (const std::string& name : c.present) {
            if (name.back() == '/')
                fs::create_directories(m_data + "/" + name);
            else
                WriteFile(m_data + "/" + name, name);
        }
        const bool folderInTheWay = std::any_of(c.present.begin(), c.present.end(),
                                                [](const std::string& n) { return n == "keep.korx/"; });

        const Run run = RunPage(true, true);
        ASSERT_TRUE(run.clicked);
        ASSERT_EQ(run.boxes.size(), 1u);
        if (folderInTheWay) {
            // The exact name is a folder: the framework's report, and the run ends there.
            EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
            EXPECT_TRUE(Exists(m_data + "/a.mof"));
            EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
        } else {
            EXPECT_EQ(run.boxes[0].text, ResString(IDS_CLEAN_DONE));
            EXPECT_FALSE(Exists(m_data + "/a.mof"));
            EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED}));
        }
        std::vector<std::string> remaining;
        for (const auto& entry : fs::directory_iterator(m_data))
            if (entry.path().filename() != "a.mof")
                remaining.push_back(entry.path().filename().string());
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(remaining, c.remaining);
    }
}

TEST_F(FileCleanPageTest, DataFolderAndWorkFilesWithNamesThatAreNotUtf8)
{
    // An application-data folder whose name is not UTF-8: the start-up makes the edition
    // folder below it, and the page deletes every work file there, whatever bytes it is named by.
    const std::string configHome = m_root->Path() + "/conf\xff\xe9ig";
    ScopedEnv home("XDG_CONFIG_HOME", configHome);
    m_data = configHome + "/Tavrin Technology/KORVEX/Pell";
    const std::vector<std::string> workFiles = {"caf\xe9.mof", "\xfe\xff.MOF", "\xed\xb3\xa9.mof", "ok.mof"};
    const std::vector<std::string> others = {"keep\xe9.korx", "note\xff.txt"};
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "work files ticked" : "nothing ticked");
        ResetApplicationObject();
        fs::remove_all(configHome);
        for (const std::string& name : workFiles)
            WriteFile(m_data + "/" + name, name);
        for (const std::string& name : others)
            WriteFile(m_data + "/" + name, name);
        WriteFile(m_data + "/keep.korx", "keep");

        const Run run = RunPage(ticked, ticked);
        ASSERT_TRUE(run.clicked);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, ResString(ticked ? IDS_CLEAN_DONE : IDS_NOTHING_SELECTED));
        for (const std::string& name : workFiles)
            EXPECT_EQ(Exists(m_data + "/" + name), !ticked) << testing::PrintToString(name);
        for (const std::string& name : others)
            EXPECT_TRUE(Exists(m_data + "/" + name)) << testing::PrintToString(name);
        EXPECT_EQ(Exists(m_data + "/keep.korx"), !ticked);
    }
}

// A string of the resource library with its numbered places filled in.
std::wstring Composed(const std::wstring& format, std::vector<std::wstring> parts)
{
    std::vector<LPCWSTR> strings;
    for (const std::wstring& part : parts)
        strings.push_back(part.c_str());
    CString text;
    AfxFormatStrings(text, format.c_str(), strings.data(), static_cast<int>(strings.size()));
    return text.str();
}

void MakeReadOnly(const std::string& path)
{
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FileCleanPageTest, WorkFilesThatStayAreReportedWithTheirNamesAndTheTicksStay)
{
    enum class Cause { WriteProtectedFiles, ReadOnlyDisk, ReadOnlyFolder };
    struct Case {
        const char* name;
        Cause cause;
        std::vector<std::string> deletable;
        std::vector<std::string> staying;
        DWORD reason;
    } cases[] = {
        {"two write-protected files", Cause::WriteProtectedFiles, {"a.mof", "d.mof"}, {"b.mof", "c.mof"},
         ERROR_ACCESS_DENIED},
        {"seven write-protected files", Cause::WriteProtectedFiles, {"a.mof"},
         {"w1.mof", "w2.mof", "w3.mof", "w4.mof", "w5.mof", "w6.mof", "w7.mof"}, ERROR_ACCESS_DENIED},
        {"a read-only disk", Cause::ReadOnlyDisk, {}, {"a.mof", "b.mof"}, ERROR_WRITE_PROTECT},
        {"a write-protected folder", Cause::ReadOnlyFolder, {}, {"a.mof", "b.mof"}, ERROR_ACCESS_DENIED},
    };
    const std::wstring report = ResString(IDS_FILES_NOT_DELETED);
    const std::wstring line = ResString(IDS_FAILURE_LINE);
    ASSERT_NE(report.find(L"%2"), std::wstring::npos);
    ASSERT_FALSE(line.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        std::unique_ptr<SmallDisk> disk;
        if (c.cause == Cause::ReadOnlyDisk) {
            disk = std::make_unique<SmallDisk>(m_data, 256 * 1024);
            if (!disk->Mounted()) {
                std::cout << "case skipped, " << c.name << ": a small tmpfs cannot be mounted here (it needs root)\n";
                continue;
            }
        }
        // The keep file goes first and is deleted; only the work files stay.
        WriteFile(m_data + "/keep.korx", "keep");
        for (const std::string& name : c.deletable)
            WriteFile(m_data + "/" + name, name);
        for (const std::string& name : c.staying) {
            WriteFile(m_data + "/" + name, name);
            if (c.cause == Cause::WriteProtectedFiles)
                MakeReadOnly(m_data + "/" + name);
        }
        if (c.cause == Cause::ReadOnlyDisk) {
            fs::remove(m_data + "/keep.korx");
            ASSERT_TRUE(disk->MakeReadOnly());
        }
        if (c.cause == Cause::ReadOnlyFolder) {
            fs::remove(m_data + "/keep.korx");
            fs::permissions(m_data, fs::perms::owner_read | fs::perms::owner_exec);
        }

        // A folder's permissions do not stop the superuser: that case runs as an ordinary user.
        const std::optional<Run> ran =
            c.cause == Cause::ReadOnlyFolder ? RunPageAsOrdinaryUser(true, true) : RunPage(true, true);
        if (c.cause == Cause::ReadOnlyFolder)
            fs::permissions(m_data, fs::perms::owner_all);
        if (!ran)
            continue;
        const Run& run = *ran;
        ASSERT_TRUE(run.clicked);

        // One stop box in the application's caption: how many stayed and where, then the
        // first names, each with the reason.
        ASSERT_EQ(run.boxes.size(), 1u);
        const std::wstring& text = run.boxes[0].text;
        EXPECT_EQ(run.boxes[0].caption, L"KorUtility");
        EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
        const std::wstring head = report.substr(0, report.find(L"%2"));
        EXPECT_EQ(text.substr(0, text.find(L"\n")),
                  Composed(head.substr(0, head.find(L"\n")),
                           {std::to_wstring(c.staying.size()), L"", Wide(m_data + "/")}));
        std::size_t named = 0;
        for (const std::string& name : c.staying)
            named += text.find(Composed(line, {Wide(name), SystemReasonText(c.reason)})) != std::wstring::npos;
        EXPECT_EQ(named, std::min<std::size_t>(c.staying.size(), 5)) << Narrow(text);
        const bool counted = c.staying.size() > 5;
        EXPECT_EQ(text.find(Composed(ResString(IDS_MORE_FILES), {std::to_wstring(c.staying.size() - 5)})) !=
                      std::wstring::npos,
                  counted);
        for (const std::string& name : c.deletable)
            EXPECT_EQ(text.find(Wide(name)), std::wstring::npos) << name;

        // The files that could go are gone, the others stay, and so do the ticks.
        EXPECT_FALSE(Exists(m_data + "/keep.korx"));
        for (const std::string& name : c.deletable)
            EXPECT_FALSE(Exists(m_data + "/" + name)) << name;
        for (const std::string& name : c.staying)
            EXPECT_TRUE(Exists(m_data + "/" + name)) << name;
        EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
    }
}

// The stop box of a run in folder that could not look for some work files (what was looked
// for, and the error) and could not delete others: each with the system's reason.
std::wstring SearchReport(const std::wstring& format, const std::wstring& line, const std::string& folder,
                          const std::vector<std::pair<std::wstring, DWORD>>& failures)
{
    std::wstring lines;
    for (const auto& [what, error] : failures)
        lines += (lines.empty() ? L"" : L"\n") + Composed(line, {what, SystemReasonText(error)});
    return Composed(format, {Wide(folder + "/"), lines});
}

TEST_F(FileCleanPageTest, FoldersTheUserCannotSearchAreReportedAndTheFilesAndTicksStay)
{
    // As an ordinary user: a data folder that can be entered but not listed (0300), and
    // one that can be listed but not entered (0600).
    struct Case {
        const char* name;
        mode_t mode;
        bool keep, mof;
        std::vector<std::string> present;
        std::vector<std::string> deleted;
        std::vector<std::pair<std::wstring, DWORD>> reported;
    } cases[] = {
        {"work files in a folder that cannot be listed", 0300, false, true, {"a.mof"}, {},
         {{L"*.mof", ERROR_ACCESS_DENIED}}},
        {"keep file in a folder that cannot be entered", 0600, true, false, {"keep.korx"}, {},
         {{L"keep.korx", ERROR_ACCESS_DENIED}}},
        {"both in a folder that cannot be entered", 0600, true, true, {"keep.korx", "a.mof"}, {},
         {{L"keep.korx", ERROR_ACCESS_DENIED}, {L"a.mof", ERROR_ACCESS_DENIED}}},
        {"both in a folder that cannot be listed", 0300, true, true, {"keep.korx", "a.mof"}, {"keep.korx"},
         {{L"*.mof", ERROR_ACCESS_DENIED}}},
    };
    const std::wstring report = ResString(IDS_FILES_NOT_SEARCHED);
    ASSERT_NE(report.find(L"%2"), std::wstring::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        for (const std::string& name : c.present)
            WriteFile(m_data + "/" + name, name);
        ::chmod(m_data.c_str(), c.mode);

        const std::optional<Run> run = RunPageAsOrdinaryUser(c.keep, c.mof);
        ::chmod(m_data.c_str(), 0755);
        if (!run)
            return;
        ASSERT_TRUE(run->clicked);
        // Not "Done.": one stop box names each search that could not be made, and each
        // file that stayed, with the system's reason; the ticks stay.
        ASSERT_EQ(run->boxes.size(), 1u);
        EXPECT_EQ(run->boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
        EXPECT_EQ(run->boxes[0].text, SearchReport(report, ResString(IDS_FAILURE_LINE), m_data, c.reported));
        EXPECT_EQ(run->ticksAfter, (std::vector<int>{c.keep ? BST_CHECKED : BST_UNCHECKED,
                                                     c.mof ? BST_CHECKED : BST_UNCHECKED}));
        for (const std::string& name : c.present) {
            const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
            EXPECT_EQ(Exists(m_data + "/" + name), !deleted) << name;
        }
    }
}

TEST_F(FileCleanPageTest, DataFolderPathsThatCannotBeSearchedAreReported)
{
    // Folder permissions do not stop the superuser, but a data folder that is a file, or
    // a link that leads back to itself, cannot be searched by anyone. A data folder that
    // is not there holds nothing to delete.
    enum class Folder { AFile, ALinkLoop, Missing };
    struct Case {
        const char* name;
        Folder folder;
        DWORD reason;
    } cases[] = {
        {"the data folder is a file", Folder::AFile, ERROR_DIRECTORY},
        {"the data folder is a link to itself", Folder::ALinkLoop, ERROR_CANT_RESOLVE_FILENAME},
        {"the data folder is not there", Folder::Missing, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        fs::remove_all(m_data);
        switch (c.folder) {
        case Folder::AFile: WriteFile(m_data, "not a folder"); break;
        case Folder::ALinkLoop: fs::create_symlink(m_data, m_data); break;
        case Folder::Missing: break;
        }
        // The start-up makes a missing data folder: it goes once the dialog is up.
        const Run run = RunPage(true, true, [&] {
            if (c.folder == Folder::Missing)
                fs::remove_all(m_data);
        });
        ASSERT_TRUE(run.clicked);
        ASSERT_EQ(run.boxes.size(), 1u);
        if (c.folder == Folder::Missing) {
            EXPECT_EQ(run.boxes[0].text, ResString(IDS_CLEAN_DONE));
            EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED}));
            continue;
        }
        EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
        EXPECT_EQ(run.boxes[0].text, SearchReport(ResString(IDS_FILES_NOT_SEARCHED), ResString(IDS_FAILURE_LINE),
                                                  m_data, {{L"keep.korx", c.reason}, {L"*.mof", c.reason}}));
        EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
        fs::remove(m_data);
    }
}

TEST(WorkFileDeletionTest, AFileGoneBeforeItsDeletionCountsAsDeleted)
{
    TempFolder folder("kor-mof");
    folder.WriteFile("present.mof");
    folder.WriteFile("protected.mof");
    MakeReadOnly(folder.Path("protected.mof"));
    folder.MakeFolder("sub");
    CStringArray files;
    // Listed, then deleted by someone else before this run came to it.
    files.Add(folder.WPath("gone.mof").c_str());
    files.Add(folder.WPath("present.mof").c_str());
    files.Add(folder.WPath("protected.mof").c_str());
    files.Add(folder.WPath("sub/vanished.mof").c_str());
    files.Add(folder.WPath("gone/with-its-folder.mof").c_str());
    files.Add(folder.WPath("protected.mof/below-a-file.mof").c_str());  // its folder is now a file
    files.Add(folder.WPath("present.mof").c_str());  // already deleted by the step before

    const std::vector<CRunFailure> failures = DeleteWorkFiles(files);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].strWhat, L"protected.mof");
    EXPECT_EQ(failures[0].dwError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Exists(folder.Path("present.mof")));
    EXPECT_TRUE(Exists(folder.Path("protected.mof")));
}

TEST_F(FileCleanPageTest, HiddenInstallBoxesOnlyLookAtTheInstallFolders)
{
    // No user can tick these boxes; the page's own state is set here to reach their branch.
    const std::string productFolder = m_root->Path() + "/programs/KORVEX Pell";
    const std::string demoFolder = m_root->Path() + "/programs/DemoData";
    for (const std::string& folder : {productFolder, demoFolder}) {
        WriteFile(folder + "/keep.korx", "keep");
        WriteFile(folder + "/a.mof", "a");
    }
    struct Case {
        const char* name;
        bool install, installAlt;
        bool productRegistered, demoRegistered;
        bool done;   // a folder was found: the run counts as done
    } cases[] = {
        {"product's box, product registered", true, false, true, true, true},
        {"product's box, nothing registered", true, false, false, false, false},
        {"demo box alone, demo data registered", false, true, false, true, true},
        {"demo box alone, only the product registered", false, true, true, false, false},
        {"both boxes, only the demo data registered", true, true, false, true, true},
        {"both boxes, nothing registered", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n";
        if (c.productRegistered)
            hive += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX Pell\\14.0]\r\n"
                    "\"InstallDir64\"=\"" + productFolder + "\"\r\n\r\n";
        if (c.demoRegistered)
            hive += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX DemoData\\14.0]\r\n"
                    "\"InstallDir64\"=\"" + demoFolder + "\"\r\n\r\n";
        WriteFile(m_root->Path() + "/sysconfig/winreg/HKEY_LOCAL_MACHINE.reg", hive);
        WriteFile(m_data + "/keep.korx", "keep");
        const auto before = FolderTree(m_root->Path() + "/programs");

        std::vector<int> ticksAfter;
        bool clicked = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND page = OpenFileCleanTab(dialog);
            ::SendMessageW(ui::Control(page, IDC_CHK_INSTALL), BM_SETCHECK, c.install ? BST_CHECKED : BST_UNCHECKED, 0);
            ::SendMessageW(ui::Control(page, IDC_CHK_INSTALL_ALT), BM_SETCHECK,
                           c.installAlt ? BST_CHECKED : BST_UNCHECKED, 0);
            clicked = ui::Click(page, IDC_BTN_RUN);
            for (int id : kAllBoxes)
                ticksAfter.push_back(ui::CheckState(page, id));
        });
        RunProgram();
        ASSERT_TRUE(clicked);
        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        if (c.done) {
            EXPECT_EQ(user.MessageBoxes()[0].text, ResString(IDS_CLEAN_DONE));
            EXPECT_EQ(user.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
            EXPECT_EQ(ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
        } else {
            EXPECT_EQ(user.MessageBoxes()[0].text, ResString(IDS_NOTHING_SELECTED));
            EXPECT_EQ(ticksAfter, (std::vector<int>{c.install ? BST_CHECKED : BST_UNCHECKED,
                                                    c.installAlt ? BST_CHECKED : BST_UNCHECKED, BST_UNCHECKED,
                                                    BST_UNCHECKED}));
        }
        // Nothing is deleted, neither in the installation folders nor in the data folder.
        EXPECT_EQ(FolderTree(m_root->Path() + "/programs"), before);
        EXPECT_TRUE(Exists(m_data + "/keep.korx"));
    }
}

TEST_F(FileCleanPageTest, RefusesWhileTheCoreProgramRuns)
{
    WriteFile(m_data + "/keep.korx", "keep");
    WriteFile(m_data + "/a.mof", "a");
    std::unique_ptr<CoreProgramProcess> core;
    const Run run = RunPage(true, true, [&] { core = std::make_unique<CoreProgramProcess>(m_root->Path()); });
    core.reset();
    ASSERT_TRUE(run.clicked);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, L"dizovez.exe running");
    EXPECT_EQ(run.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(Exists(m_data + "/keep.korx"));
    EXPECT_TRUE(Exists(m_data + "/a.mof"));
    EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
}

TEST_F(FileCleanPageTest, OverlongPathsCannotBeSearchedAndTheRunSaysSo)
{
    // A data folder whose keep-file path and work-file pattern reach 260 characters.
    std::string deep = m_root->Path() + "/";
    while (deep.size() < 255)
        deep += std::string(std::min<std::size_t>(40, 255 - deep.size()), 'd') + "/";
    ASSERT_GE(deep.size() + std::string("*.mof").size(), 260u);
    WriteFile(deep + "keep.korx", "keep");
    WriteFile(deep + "a.mof", "a");

    std::vector<int> ticksAfter;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = OpenFileCleanTab(dialog);
        for (int id : kVisibleBoxes)
            ui::SetTicked(ui::Control(page, id), true);
        ui::Click(page, IDC_BTN_RUN);
        for (int id : kVisibleBoxes)
            ticksAfter.push_back(ui::CheckState(page, id));
    });
    // The start-up's configuration step cannot produce such a folder (the application-data
    // folder must fit in 260 characters), so the dialog runs on its own here.
    PrepareLikeStartUp();
    theApp.m_bConfigLoaded = TRUE;
    theApp.m_strDataDir = Wide(deep).c_str();
    {
        CKorUtilityDlg dlg;
        dlg.DoModal();
    }
    // Like the framework, the search refuses paths of 260 characters or more: the files
    // could not be looked for, which the user is told; the ticks stay.
    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(user.MessageBoxes()[0].text,
              SearchReport(ResString(IDS_FILES_NOT_SEARCHED), ResString(IDS_FAILURE_LINE),
                           deep.substr(0, deep.size() - 1),
                           {{L"keep.korx", ERROR_FILENAME_EXCED_RANGE}, {L"*.mof", ERROR_FILENAME_EXCED_RANGE}}));
    EXPECT_EQ(ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED}));
    EXPECT_TRUE(Exists(deep + "keep.korx"));
    EXPECT_TRUE(Exists(deep + "a.mof"));
}

TEST_F(FileCleanPageTest, NoEditionBitLeavesOnlyTheRunButton)
{
    WriteFile(m_data + "/keep.korx", "keep");
    std::vector<bool> shown;
    bool runShown = false;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = OpenFileCleanTab(dialog);
        for (int id : kAllBoxes)
            shown.push_back(ui::IsShown(ui::Control(page, id)));
        runShown = ui::IsShown(ui::Control(page, IDC_BTN_RUN));
        ui::Click(page, IDC_BTN_RUN);
    });
    PrepareLikeStartUp();
    theApp.m_nEditionFlags = 0;
    theApp.m_bConfigLoaded = TRUE;
    theApp.m_strDataDir = Wide(m_data + "/").c_str();
    {
        CKorUtilityDlg dlg;
        dlg.DoModal();
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(runShown);
    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].text, ResString(IDS_NOTHING_SELECTED));
    EXPECT_TRUE(Exists(m_data + "/keep.korx"));
}

TEST_F(FileCleanPageTest, AnyEditionValueButZeroOffersTheKeepAndWorkFileBoxes)
{
    // Only the value 0 hides them, whatever bits another value has.
    const int flagValues[] = {0x40, 0x08, 0x01, 0x10};
    for (int flags : flagValues) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        std::vector<bool> shown;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND page = OpenFileCleanTab(dialog);
            for (int id : kAllBoxes)
                shown.push_back(ui::IsShown(ui::Control(page, id)));
        });
        PrepareLikeStartUp();
        theApp.m_nEditionFlags = flags;
        theApp.m_bConfigLoaded = TRUE;
        theApp.m_strDataDir = Wide(m_data + "/").c_str();
        {
            CKorUtilityDlg dlg;
            dlg.DoModal();
        }
        FreeLibrary(m_preparedLibrary);
        m_preparedLibrary = nullptr;
        EXPECT_EQ(shown, (std::vector<bool>{false, false, true, true}));
    }
}

} // namespace
} // namespace kortest
