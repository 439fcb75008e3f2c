// The settings-clean page against a real HKEY_CURRENT_USER hive: ticked programs lose
// their settings keys with every subkey, the others keep theirs; the run is reported.
#include "AppTestSupport.h"

#include "app/KorUtilityDlg.h"
#include "platform/registry/HiveFile.h"
#include "platform/system/SystemError.h"
#include "res/resource.h"
#include "platform/registry/HiveFixture.h"
#include "support/MemoryLimit.h"
#include "support/SmallDisk.h"
#include "support/UnusualFiles.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace kortest {
namespace {

namespace ui = kor::automation;
using kor::automation::ScriptedUser;

// The keys the three boxes delete, in the order of kBoxes; each also gets a Window\Layout subkey
// in HiveText, so the test can show that subkeys go too.
const wchar_t* const kCoreKey = L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0";
const wchar_t* const kTamberKey = L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber\\14.0";
const wchar_t* const kManagerKey = L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\3.0";
// Keys no box may touch: other versions, other editions, parents.
const wchar_t* const kBystanders[] = {
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\13.0",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0x",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\MERIK\\14.0",
    L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell\\2.0",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell",
    L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber",
    L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell",
};

// Builds a registry-file text: the header line, then for each key a section line with its full
// path below HKEY_CURRENT_USER and one string value named Setting.
std::string HiveText()
{
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
    auto key = [&](const std::wstring& path, const wchar_t* value) {
        text += L"[HKEY_CURRENT_USER\\" + path + L"]\r\n\"Setting\"=\"" + value + L"\"\r\n\r\n";
    };
    for (const wchar_t* k : {kCoreKey, kTamberKey, kManagerKey}) {
        key(k, L"own");
        key(std::wstring(k) + L"\\Window\\Layout", L"deep");
    }
    for (const wchar_t* k : kBystanders)
        key(k, L"bystander");
    // All characters are ASCII, so the narrow text is the same in any native encoding.
    return Narrow(text);
}

// Loads the hive file again on every call, so it sees what the run wrote; a hive that cannot be
// loaded counts as having no key.
bool KeyExists(const std::wstring& path)
{
    auto hive = kor::LoadHive(HKEY_CURRENT_USER);
    return hive && hive->FindKey(path) != nullptr;
}

class CleanPageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure())
            return;   // no folders were made: the base fixture says why
        // Written after the base SetUp, because UserHivePath lies below the root it makes.
        WriteFile(UserHivePath(), HiveText());
    }

    struct Run {
        std::vector<int> ticksAfter;
        std::vector<kor::ui::MessageBoxRequest> boxes;
        // Stays zero when the run happens in a child process, as RunPageAsOrdinaryUser does not
        // record it.
        std::chrono::steady_clock::duration took{}; // from the click on the run button to its end
    };

    // Starts the program, ticks the boxes as given (core, Tamber, TamberManager), clicks the
    // run button and answers every box.
    Run RunPage(const std::vector<bool>& ticks)
    {
        Run run;
        ScriptedUser user;
        // ticks must hold at least three values, one per box in kBoxes order.
        user.OnDialog([&](HWND dialog) {
            HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
            for (int i = 0; i < 3; ++i)
                ui::SetTicked(ui::Control(page, kBoxes[i]), ticks[i]);
            // Only the click is timed, leaving out the program's start-up and closing.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(ui::Click(page, IDC_BTN_RUN));
            run.took = std::chrono::steady_clock::now() - start;
            // The ticks are read once Click has returned, so they show the state after the report
            // was answered.
            for (int id : kBoxes)
                run.ticksAfter.push_back(ui::CheckState(page, id));
        });
        RunProgram();
        run.boxes = user.MessageBoxes();
        return run;
    }

    // RunPage as an ordinary user, whom a folder's permissions stop; nothing when root cannot
    // be given up here.
    std::optional<Run> RunPageAsOrdinaryUser(const std::vector<bool>& ticks)
    {
        // The lambda runs in the child process; only the ticks and boxes cross back, in this
        // order.
        std::optional<RunRecord> record = RecordAsOrdinaryUser([&](RunRecord& out) {
            const Run run = RunPage(ticks);
            out.Put(run.ticksAfter);
            out.Put(run.boxes);
        });
        if (!record)
            return std::nullopt;
        Run run;
        // Read in the order Put wrote them.
        record->Get(run.ticksAfter);
        record->Get(run.boxes);
        EXPECT_TRUE(record->Whole()) << "the run as an ordinary user gave no whole record";
        return run;
    }

    // The box order every ticks vector of these tests follows.
    static constexpr int kBoxes[] = {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER};
};

TEST_F(CleanPageTest, ShowsTheEditionsCaptionsAndTheLibrarysTexts)
{
    std::vector<std::wstring> captions;
    std::vector<bool> shown;
    std::wstring runText, noteText;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER}) {
            captions.push_back(ui::Text(page, id));
            shown.push_back(ui::IsShown(ui::Control(page, id)));
        }
        runText = ui::Text(page, IDC_BTN_RUN);
        noteText = ui::Text(page, IDC_STATIC_NOTE);
    });
    RunProgram();
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"KORVEX Pell", L"Tamber Pell", L"TamberManager Pell"}));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true}));
    // Compared with the library's strings, so the test holds whatever those strings say.
    EXPECT_EQ(runText, ResString(IDS_BTN_RUN));
    EXPECT_EQ(noteText, ResString(IDS_CLEAN_NOTE));
}

TEST_F(CleanPageTest, TickedProgramsLoseTheirKeysAndTheRunIsReported)
{
    struct Case {
        const char* name;
        bool core, tamber, manager;
        // Such a case skips the key checks at the end, as there are no keys to look at.
        bool emptyHive;  // a ticked key that does not exist still counts as done
    } cases[] = {
        {"core only", true, false, false, false},
        {"Tamber only", false, true, false, false},
        {"TamberManager only", false, false, true, false},
        {"all three", true, true, true, false},
        {"core and TamberManager", true, false, true, false},
        {"all three, no keys at all", true, true, true, true},
        {"nothing ticked", false, false, false, false},
    };
    const int boxes[] = {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole program runs again for each case in one test, so theApp and the hive file are
        // reset first.
        ResetApplicationObject();
        // An empty hive file for the case without any keys.
        WriteFile(UserHivePath(), c.emptyHive ? std::string() : HiveText());
        const bool ticks[] = {c.core, c.tamber, c.manager};
        const bool anyTicked = c.core || c.tamber || c.manager;

        std::vector<int> ticksDuringBox, ticksAfter;
        bool clicked = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
                HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
                for (int i = 0; i < 3; ++i)
                    ui::SetTicked(ui::Control(page, boxes[i]), ticks[i]);
                clicked = ui::Click(page, IDC_BTN_RUN);
                for (int id : boxes)
                    ticksAfter.push_back(ui::CheckState(page, id));
            })
            .OnMessageBox([&](const kor::ui::MessageBoxRequest&) {
                // While the report is up, the main dialog is still the front modal dialog, so the
                // page is reached through it to read the ticks at that moment.
                HWND page = ui::ChildDialog(ui::ModalDialogs().front(), IDD_CLEAN_PAGE);
                for (int id : boxes)
                    ticksDuringBox.push_back(ui::CheckState(page, id));
                // Answers the report, which lets the click's handler go on to clear the boxes.
                return IDOK;
            });
        RunProgram();
        ASSERT_TRUE(clicked);

        // Exactly one box both when something is ticked and when nothing is.
        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        const auto& box = user.MessageBoxes()[0];
        EXPECT_EQ(box.caption, L"KorUtility");
        if (anyTicked) {
            EXPECT_EQ(box.text, ResString(IDS_CLEAN_DONE));
            // Only the icon bits are compared, the buttons are left open.
            EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
            // While the report is shown the boxes are still ticked; afterwards none is.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ticksDuringBox[i], ticks[i] ? BST_CHECKED : BST_UNCHECKED) << "box " << boxes[i];
            EXPECT_EQ(ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
        } else {
            EXPECT_EQ(box.text, ResString(IDS_NOTHING_SELECTED));
            // Here the whole type is compared: the OK button and the exclamation icon.
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }

        if (c.emptyHive)
            continue;
        const wchar_t* keys[] = {kCoreKey, kTamberKey, kManagerKey};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(Narrow(keys[i]));
            // A key exists afterwards exactly when its box was not ticked, and its deep subkey
            // follows it.
            EXPECT_EQ(KeyExists(keys[i]), !ticks[i]);
            EXPECT_EQ(KeyExists(std::wstring(keys[i]) + L"\\Window\\Layout"), !ticks[i]);
        }
        // Siblings with similar names, other versions and editions, and the parents must all
        // survive every case.
        for (const wchar_t* k : kBystanders)
            EXPECT_TRUE(KeyExists(k)) << Narrow(k);
    }
}

TEST_F(CleanPageTest, SettingsThatStayAreReportedWithTheirReasonAndTheTicksStay)
{
    // The folder the hive file lies in, which the disk and permission cases act on.
    const std::string hiveFolder = std::filesystem::path(UserHivePath()).parent_path().string();
    enum class Cause { DamagedHive, FullDisk, ReadOnlyDisk, ReadOnlyFolder };
    struct Case {
        const char* name;
        std::vector<bool> ticks;
        Cause cause;
        // A full disk, for one, may be reported with either of two codes.
        std::vector<DWORD> reasons;  // one of them is given; none listed: any reason
    } cases[] = {
        {"damaged hive, all three", {true, true, true}, Cause::DamagedHive, {}},
        {"damaged hive, TamberManager only", {false, false, true}, Cause::DamagedHive, {}},
        {"full disk, core and Tamber", {true, true, false}, Cause::FullDisk, {ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL}},
        {"read-only disk, all three", {true, true, true}, Cause::ReadOnlyDisk, {ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED}},
        {"write-protected hive folder, core only", {true, false, false}, Cause::ReadOnlyFolder, {ERROR_ACCESS_DENIED}},
    };
    // Program names in box order, matched against c.ticks below.
    const UINT programs[] = {IDS_PROGRAM_CORE, IDS_PROGRAM_TAMBER, IDS_PROGRAM_TAMBERMANAGER};
    const std::wstring report = ResString(IDS_SETTINGS_NOT_RESET);
    // The comparison below uses the text before %1, so the placeholder must exist for it to
    // compare only the fixed opening.
    ASSERT_NE(report.find(L"%1"), std::wstring::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        std::unique_ptr<SmallDisk> disk;
        if (c.cause == Cause::FullDisk || c.cause == Cause::ReadOnlyDisk) {
            // A 64 KiB disk mounted on the hive folder, for the cases where the disk fills or
            // turns read-only.
            disk = std::make_unique<SmallDisk>(hiveFolder, 64 * 1024);
            if (!disk->Mounted()) {
                std::cout << "case skipped, " << c.name << ": a small tmpfs cannot be mounted here (it needs root)\n";
                continue;
            }
        }
        // The damaged text has an unterminated section line and no header line.
        WriteFile(UserHivePath(), c.cause == Cause::DamagedHive ? "[HKEY_CURRENT_USER\\SOFTWARE\nno registry file"
                                                                : HiveText());
        if (c.cause == Cause::FullDisk) {
            // Filled after the hive is written, so the file exists but leaves no room for a
            // changed copy.
            ASSERT_TRUE(disk->Fill());
        }
        if (c.cause == Cause::ReadOnlyDisk) {
            ASSERT_TRUE(disk->MakeReadOnly());
        }
        if (c.cause == Cause::ReadOnlyFolder) {
            // The lock file is made while the folder can still be written to; mode 0500 afterwards
            // forbids creating, removing or renaming entries in it.
            WriteFile(UserHivePath() + ".lock", "");
            std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        // The file's bytes before the run, to show that the failed run left it alone.
        const std::string before = ReadFile(UserHivePath());

        // A folder's permissions do not stop the superuser: that case runs as an ordinary user.
        const std::optional<Run> ran = c.cause == Cause::ReadOnlyFolder ? RunPageAsOrdinaryUser(c.ticks) : RunPage(c.ticks);
        // Write permission comes back at once, so the following cases and TearDown can write in
        // and remove the folder.
        if (c.cause == Cause::ReadOnlyFolder)
            std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_all);
        // Only the ordinary-user path gives nothing, when root cannot be given up.
        if (!ran)
            continue;
        const Run& run = *ran;

        // One stop box in the application's caption instead of the done message.
        ASSERT_EQ(run.boxes.size(), 1u);
        const kor::ui::MessageBoxRequest& box = run.boxes[0];
        EXPECT_EQ(box.caption, L"KorUtility");
        EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
        // Only the text before %1 is fixed; what follows depends on the programs and the reasons.
        EXPECT_EQ(box.text.substr(0, report.find(L"%1")), report.substr(0, report.find(L"%1")));
        // It names each ticked program, and no other.
        for (int i = 0; i < 3; ++i) {
            const std::wstring program = ResString(programs[i]);
            ASSERT_FALSE(program.empty());
            // Each ticked program's name followed by ": " appears, and no untouched program's
            // does.
            EXPECT_EQ(box.text.find(program + L": ") != std::wstring::npos, c.ticks[i]) << Narrow(program);
        }
        if (!c.reasons.empty()) {
            bool reasonGiven = false;
            // Any one of the listed codes' system texts is enough.
            for (DWORD code : c.reasons)
                reasonGiven = reasonGiven || box.text.find(SystemReasonText(code)) != std::wstring::npos;
            EXPECT_TRUE(reasonGiven) << Narrow(box.text);
        }
        // Nothing changed and the ticks stay, for another run once the cause is gone.
        EXPECT_EQ(ReadFile(UserHivePath()), before);
        // The ticks stay as they were set, so the user can simply run again.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(run.ticksAfter[i], c.ticks[i] ? BST_CHECKED : BST_UNCHECKED) << "box " << kBoxes[i];
    }
}

// A session with a memory limit and a hive too large for it (one long string value): every
// ticked program's deletion runs out of memory. The run goes on from one to the next, the stop
// box names each with the system's reason, the ticks stay and the hive stays as it was.
TEST_F(CleanPageTest, SettingsThatMemoryRunsOutForAreReportedAndStay)
{
    if (!kAddressSpaceCanBeLimited)
        GTEST_SKIP() << kNoAddressSpaceLimit;
    // The core key gains a subkey Big with one 50 MiB string value, which makes the hive too large
    // for the room given below.
    const std::string hive = HiveText() + "[HKEY_CURRENT_USER\\" + Narrow(kCoreKey) + "\\Big]\r\n\"Long\"=\"" +
                             std::string(50 * kMiB, 'x') + "\"\r\n\r\n";
    WriteFile(UserHivePath(), hive);
    // Room to read the hive, not to take it apart.
    RunRecord record = RecordWithMemoryRoom(2 * hive.size(), [&](RunRecord& out) {
        // All three are ticked, so the deletion of each program runs out of memory in turn.
        const Run run = RunPage({true, true, true});
        out.Put(run.ticksAfter);
        out.Put(run.boxes);
    });
    Run run;
    record.Get(run.ticksAfter);
    record.Get(run.boxes);
    // Fatal, because the checks below index into what was read.
    ASSERT_TRUE(record.Whole()) << "the run under a memory limit gave no whole record";

    ASSERT_EQ(run.boxes.size(), 1u);
    const kor::ui::MessageBoxRequest& box = run.boxes[0];
    EXPECT_EQ(box.caption, L"KorUtility");
    EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
    // Each program gets its own line of name, ": " and the system's out-of-memory text.
    for (UINT program : {IDS_PROGRAM_CORE, IDS_PROGRAM_TAMBER, IDS_PROGRAM_TAMBERMANAGER})
        EXPECT_NE(box.text.find(ResString(program) + L": " + SystemReasonText(ERROR_NOT_ENOUGH_MEMORY)), std::wstring::npos)
            << Narrow(box.text);
    EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED, BST_CHECKED}));
    // Compared with == rather than EXPECT_EQ, so a failure does not print two texts of 50 MiB.
    EXPECT_TRUE(ReadFile(UserHivePath()) == hive) << "the hive changed";
    // No temporary or lock file is left beside the hive.
    EXPECT_EQ(FolderEntries(std::filesystem::path(UserHivePath()).parent_path().string()),
              (std::vector<std::string>{"HKEY_CURRENT_USER.reg"}));
}

TEST_F(CleanPageTest, NothingToResetCountsAsDone)
{
    // No hive file at all, and a hive without the programs' keys: the done message.
    for (bool hiveFile : {false, true}) {
        SCOPED_TRACE(hiveFile ? "hive without the keys" : "no hive file");
        ResetApplicationObject();
        // remove gives false and no error when the file is already absent.
        std::filesystem::remove(UserHivePath());
        if (hiveFile)
            WriteFile(UserHivePath(), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE]\r\n");
        const Run run = RunPage({true, true, true});
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, ResString(IDS_CLEAN_DONE));
        EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
    }
}

TEST_F(CleanPageTest, NothingToResetIsDoneWhereNothingMayBeWritten)
{
    // A hive without the programs' keys where no file may be made or changed: nothing needs
    // to be written to find that the keys are not there.
    const std::string hiveFolder = std::filesystem::path(UserHivePath()).parent_path().string();
    const std::string noKeys = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE]\r\n";
    for (bool disk : {true, false}) {
        SCOPED_TRACE(disk ? "read-only disk" : "hive folder of mode 0555");
        ResetApplicationObject();
        std::unique_ptr<SmallDisk> small;
        if (disk) {
            small = std::make_unique<SmallDisk>(hiveFolder, 64 * 1024);
            if (!small->Mounted()) {
                std::cout << "case skipped: a small tmpfs cannot be mounted here (it needs root)\n";
                continue;
            }
        }
        WriteFile(UserHivePath(), noKeys);
        if (disk) {
            ASSERT_TRUE(small->MakeReadOnly());
        } else {
            // Mode 0500: the owner may list and enter the folder but not create or change entries
            // in it.
            std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        // A folder's permissions do not stop the superuser: that case runs as an ordinary user.
        const std::optional<Run> ran = disk ? RunPage({true, true, true}) : RunPageAsOrdinaryUser({true, true, true});
        // Write permission comes back right after the run, for TearDown and the next case.
        if (!disk)
            std::filesystem::permissions(hiveFolder, std::filesystem::perms::owner_all);
        if (!ran)
            continue;
        const Run& run = *ran;
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, ResString(IDS_CLEAN_DONE)) << Narrow(run.boxes[0].text);
        EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}));
        // No lock file or temporary file was made, so nothing was written at all.
        EXPECT_EQ(FolderEntries(hiveFolder), (std::vector<std::string>{"HKEY_CURRENT_USER.reg"}));
        EXPECT_EQ(ReadFile(UserHivePath()), noKeys);
    }
}

TEST_F(CleanPageTest, ALockHeldElsewhereHoldsARunUpForOneWaitInAll)
{
    // Another process holds the hive's lock for the whole run.
    LockHolder holder(UserHivePath() + ".lock");
    // Without the lock held, the timing below would prove nothing.
    ASSERT_TRUE(holder.Holding());
    const std::string before = ReadFile(UserHivePath());

    const auto wait = std::chrono::milliseconds(1000);
    Run run;
    {
        // The wait applies only within this scope; the bounds below are built from the same value.
        ScopedLockWait shorter(wait);
        run = RunPage({true, true, true});
    }
    // The lock is released only once the run has ended, so it was held throughout.
    holder.End();

    // Three ticked programs, one wait: not one wait for each.
    EXPECT_GE(run.took, wait);
    // Under 2 s, whereas one wait per program would take at least 3 s.
    EXPECT_LT(run.took, 2 * wait) << std::chrono::duration<double>(run.took).count() << " s";
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
    for (UINT program : {IDS_PROGRAM_CORE, IDS_PROGRAM_TAMBER, IDS_PROGRAM_TAMBERMANAGER})
        EXPECT_NE(run.boxes[0].text.find(ResString(program) + L": " + SystemReasonText(ERROR_LOCK_VIOLATION)), std::wstring::npos)
            << Narrow(run.boxes[0].text);
    // A run held up by the lock keeps the ticks, as any other run that failed does.
    EXPECT_EQ(run.ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED, BST_CHECKED}));
    EXPECT_EQ(ReadFile(UserHivePath()), before);
}

TEST_F(CleanPageTest, RefusesWhileTheCoreProgramRuns)
{
    const int boxes[] = {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER};
    const std::string before = ReadFile(UserHivePath());
    std::vector<int> ticksAfter;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        // The program started before the core program did.
        CoreProgramProcess core(m_root->Path());
        // The core process runs from here until the lambda returns, after the program's own
        // start-up checks.
        HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        for (int id : boxes)
            ui::SetTicked(ui::Control(page, id), true);
        ui::Click(page, IDC_BTN_RUN);
        for (int id : boxes)
            ticksAfter.push_back(ui::CheckState(page, id));
    });
    RunProgram();

    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    // The text is compared literally, not with a string of the library.
    EXPECT_EQ(user.MessageBoxes()[0].text, L"dizovez.exe running");
    EXPECT_EQ(user.MessageBoxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    // The refusal leaves the ticks and, below, the hive as they were.
    EXPECT_EQ(ticksAfter, (std::vector<int>{BST_CHECKED, BST_CHECKED, BST_CHECKED}));
    EXPECT_EQ(ReadFile(UserHivePath()), before);
}

TEST_F(CleanPageTest, CaptionsFollowTheEditionBitsAndNoBitLeavesNothingToTick)
{
    struct Case {
        int flags;
        std::vector<bool> shown;
        // coreCaption is compared only when the case gives one.
        const wchar_t* coreCaption;  // null: not checked (hidden boxes keep the template's)
    } cases[] = {
        {0x18, {true, false, false}, L"KORVEX OSKELvantel"},
        {0x0C, {true, false, false}, L"KORVEX OSKELvantel"},
        {0x03, {true, true, true}, L"KORVEX MERIKvantel"},
        {0x20, {true, true, true}, L"KORVEX HB6"},
        {0x00, {false, false, false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        std::vector<bool> shown;
        std::wstring coreCaption;
        std::vector<bool> clickable;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
            for (int id : {IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER}) {
                shown.push_back(ui::IsShown(ui::Control(page, id)));
                clickable.push_back(ui::SetTicked(ui::Control(page, id), true));
            }
            coreCaption = ui::Text(page, IDC_CHK_CORE);
            ui::Click(page, IDC_BTN_RUN);
        });
        // This test runs the main dialog directly instead of RunProgram, so the edition flags can
        // be set after the values PrepareLikeStartUp gives.
        PrepareLikeStartUp();
        theApp.m_nEditionFlags = c.flags;
        {
            // The dialog lives in its own scope so it is destroyed before its library is freed.
            CKorUtilityDlg dlg;
            dlg.DoModal();
        }
        // Freed for each case; the next case loads it again, and TearDown skips the cleared
        // handle.
        FreeLibrary(m_preparedLibrary);
        m_preparedLibrary = nullptr;

        EXPECT_EQ(shown, c.shown);
        // SetTicked reports whether the box could be ticked, which must match whether it is shown.
        EXPECT_EQ(clickable, c.shown);  // a hidden box cannot be ticked
        if (c.coreCaption) {
            EXPECT_EQ(coreCaption, c.coreCaption);
        }
        ASSERT_EQ(user.MessageBoxes().size(), 1u);
        const bool anyShown = c.shown[0] || c.shown[1] || c.shown[2];
        // With no box shown, nothing can be ticked, so the run reports that nothing was selected.
        EXPECT_EQ(user.MessageBoxes()[0].text, ResString(anyShown ? IDS_CLEAN_DONE : IDS_NOTHING_SELECTED));
    }
}

} // namespace
} // namespace kortest
