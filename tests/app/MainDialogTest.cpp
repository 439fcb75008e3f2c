// The main dialog as the user sees it: title, OK caption, icon, tabs and the pages they
// show, where the pages sit, and the about entry of the system menu.
#include "AppTestSupport.h"

#include "app/KorUtilityDlg.h"
#include "platform/resources/DialogTemplateParser.h"
#include "platform/resources/DialogTemplateWriter.h"
#include "platform/resources/PeImage.h"
#include "platform/resources/Resources.h"
#include "platform/ui/WindowRecord.h"
#include "res/resource.h"
#include "support/PeakMemory.h"

#include <QPixmap>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>

namespace kortest {
namespace {

namespace ui = kor::automation;
using kor::automation::ScriptedUser;

using Bytes = std::vector<std::uint8_t>;

// Writes a copy of the real resource library into folder in which the data of resource
// type/id has been rewritten by alter (same size), for the program to find there.
void WriteAlteredLibrary(const std::string& folder, std::uint16_t type, std::uint16_t id,
                         const std::function<void(Bytes&)>& alter)
{
    const std::string text = ReadFile(BinFolder() + "/zadezir.dll");
    Bytes bytes(text.begin(), text.end());
    auto image = kor::res::PeImage::Parse(bytes);
    // ASSERT_* inside a void helper returns only from this helper, so each caller checks
    // HasFatalFailure() afterwards before pointing the program at the folder.
    ASSERT_TRUE(image.has_value());
    kor::res::ByteSpan data;
    ASSERT_TRUE(image->FindResource(type, id, data));
    // The resource is located in the raw file by searching for its exact bytes, not from the
    // span's address, so the patch goes into the file copy that is written out.
    const auto at = std::search(bytes.begin(), bytes.end(), data.data, data.data + data.size);
    ASSERT_NE(at, bytes.end());
    // The byte run must occur only once in the file; if an equal run appeared elsewhere, the patch
    // could land on the wrong bytes, so the test stops instead.
    ASSERT_EQ(std::search(at + 1, bytes.end(), data.data, data.data + data.size), bytes.end());
    // alter works on a separate copy, so a change of size is caught by the check below before
    // anything is copied over the file bytes.
    Bytes resource(data.data, data.data + data.size);
    alter(resource);
    ASSERT_EQ(resource.size(), data.size);
    // A same-size overwrite leaves every offset and size in the image's headers and resource
    // directory valid; only the resource's contents differ.
    std::copy(resource.begin(), resource.end(), at);
    WriteFile(folder + "/zadezir.dll", std::string(bytes.begin(), bytes.end()));
}

// A string table block (16 counted strings) with string index left empty; the strings
// after it move up and the freed bytes at the end stay zero.
void EmptyStringInBlock(Bytes& block, unsigned index)
{
    Bytes out;
    std::size_t pos = 0;
    // Each entry is a 16-bit little-endian count followed by that many UTF-16 units. The loop
    // stops after 16 entries, or when fewer than two bytes remain to hold a count. For example, a
    // count of 3 at pos 0 gives end = 2 + 6 = 8.
    for (unsigned i = 0; i < 16 && pos + 2 <= block.size(); ++i) {
        const std::size_t length = block[pos] | (std::size_t(block[pos + 1]) << 8);
        // The end is clamped to the block, so a count that runs past the last byte copies only
        // what is there.
        const std::size_t end = std::min(block.size(), pos + 2 + 2 * length);
        if (i == index) {
            // An empty entry is a bare zero count; dropping its 2*length character bytes moves
            // every later entry up by that amount.
            out.push_back(0);
            out.push_back(0);
        } else {
            out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(pos),
                       block.begin() + static_cast<std::ptrdiff_t>(end));
        }
        pos = end;
    }
    // Zero padding restores the original size, which WriteAlteredLibrary requires. Emptying a
    // 5-character string, for example, frees 10 bytes that become zeros at the end.
    out.resize(block.size(), 0);
    block = std::move(out);
}

class MainDialogTest : public AppTest {
protected:
    // The tab control's display area in the dialog's client coordinates.
    static RECT DisplayArea(HWND dialog)
    {
        HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
        RECT area = ui::RectIn(tab, dialog);
        // With FALSE, TCM_ADJUSTRECT shrinks a window rectangle to the display area in the same
        // coordinates, so the result stays in the dialog's client coordinates.
        SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        return area;
    }
};

TEST_F(MainDialogTest, ShowsTitleButtonIconAndOneTabPerAvailablePage)
{
    struct Case {
        const char* name;
        bool appDataKnown;      // without it the configuration step fails
        bool fileCleanTab;
    } cases[] = {
        {"application-data folder unknown", false, false},
        {"configuration loaded", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh application object, so m_bConfigLoaded, checked at the
        // end, reflects only this run.
        ResetApplicationObject();
        std::optional<HiddenApplicationDataFolder> hidden;
        // The hidden folder exists only in cases that want the configuration step to fail, and it
        // ends with the loop iteration.
        if (!c.appDataKnown)
            hidden.emplace();
        struct Seen {
            std::wstring title, okText;
            std::vector<std::wstring> tabs;
            // The starting values differ from those the test expects, so a callback that never ran
            // fails the checks. That is -2 for the tab, which is not even the no-selection value
            // -1, and true for fileCleanShown.
            int currentTab = -2;
            bool cleanShown = false, fileCleanExists = false, fileCleanShown = true;
            HICON big = nullptr, small = nullptr, drag = nullptr;
        } seen;
        ScriptedUser user;
        // Everything is read while the modal dialog is open and kept in seen, because the window
        // is gone once RunProgram returns.
        user.OnDialog([&](HWND dialog) {
            seen.title = ui::Text(dialog);
            seen.okText = ui::Text(dialog, IDOK);
            HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
            seen.tabs = ui::TabLabels(tab);
            seen.currentTab = ui::CurrentTab(tab);
            seen.cleanShown = ui::IsShown(ui::ChildDialog(dialog, IDD_CLEAN_PAGE));
            HWND fileClean = ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE);
            seen.fileCleanExists = fileClean != nullptr;
            seen.fileCleanShown = ui::IsShown(fileClean);
            seen.big = ui::WindowIcon(dialog, true);
            seen.small = ui::WindowIcon(dialog, false);
            // WM_QUERYDRAGICON returns the icon shown while a minimised window is dragged; it is
            // compared with the big icon below.
            seen.drag = reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0));
        });
        RunProgram();
        // Exactly one dialog, the main one, was shown; no message box or second dialog came first.
        ASSERT_EQ(user.Dialogs().size(), 1u);

        const std::wstring product = ResString(IDS_PRODUCT_TITLE);
        ASSERT_FALSE(product.empty());
        // The title joins the product name, the edition and a platform suffix.
        EXPECT_EQ(seen.title, product + L" Pell 2025 (x64)");
        EXPECT_EQ(seen.okText, ResString(IDS_BTN_OK));
        std::vector<std::wstring> tabs{ResString(IDS_TAB_CLEAN)};
        if (c.fileCleanTab)
            tabs.push_back(ResString(IDS_TAB_FILECLEAN));
        EXPECT_EQ(seen.tabs, tabs);
        EXPECT_EQ(seen.currentTab, 0);
        EXPECT_TRUE(seen.cleanShown);
        // The file-clean page is made in any case, and hidden until its tab is chosen.
        EXPECT_TRUE(seen.fileCleanExists);
        EXPECT_FALSE(seen.fileCleanShown);
        // One icon of the library serves as big, small and drag icon.
        EXPECT_NE(seen.big, nullptr);
        EXPECT_EQ(seen.small, seen.big);
        EXPECT_EQ(seen.drag, seen.big);
        EXPECT_TRUE(user.MessageBoxes().empty());
        // The file-clean tab appears exactly when the configuration was loaded.
        EXPECT_EQ(theApp.m_bConfigLoaded, c.fileCleanTab ? TRUE : FALSE);
    }
}

TEST_F(MainDialogTest, PagesSitCentredAtTheTopOfTheTabsDisplayArea)
{
    // The configuration is loaded only without the hidden folder, which is what gives the second
    // tab.
    for (bool configLoaded : {false, true}) {
        SCOPED_TRACE(configLoaded ? "two tabs" : "one tab");
        ResetApplicationObject();
        std::optional<HiddenApplicationDataFolder> hidden;
        if (!configLoaded)
            hidden.emplace();
        RECT area{}, clean{}, fileClean{};
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            area = DisplayArea(dialog);
            clean = ui::RectInParent(ui::ChildDialog(dialog, IDD_CLEAN_PAGE));
            fileClean = ui::RectInParent(ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE));
        });
        RunProgram();
        ASSERT_EQ(user.Dialogs().size(), 1u);
        ASSERT_EQ(theApp.m_bConfigLoaded, configLoaded ? TRUE : FALSE);

        const LONG areaWidth = area.right - area.left;
        const LONG cleanWidth = clean.right - clean.left;
        ASSERT_GT(areaWidth, 0);
        ASSERT_GT(cleanWidth, 0);
        // The page's top edge sits on the display area's top edge.
        EXPECT_EQ(clean.top, area.top);
        // Centred by width: equal margins, the odd pixel on the right.
        const LONG leftMargin = clean.left - area.left;
        const LONG rightMargin = area.right - clean.right;
        EXPECT_GE(rightMargin - leftMargin, 0);
        EXPECT_LE(rightMargin - leftMargin, 1);
        if (configLoaded) {
            // The file-clean page goes to the same point, whatever its own width.
            EXPECT_EQ(fileClean.left, clean.left);
            // Only the top-left corner is compared, because the two pages may differ in width.
            EXPECT_EQ(fileClean.top, clean.top);
        } else {
            // Without a tab it is left where it was made.
            EXPECT_FALSE(fileClean.left == clean.left && fileClean.top == clean.top);
        }
    }
}

TEST_F(MainDialogTest, WithConfigurationTwoTabsSwitchBetweenThePages)
{
    struct Step {
        int select;           // the tab the user clicks
        bool cleanShown;
        bool fileCleanShown;
    } steps[] = {
        {-1, true, false},    // as the dialog opens
        {1, false, true},
        {0, true, false},
        {1, false, true},
        {1, false, true},     // clicking the selected tab changes nothing
    };
    std::vector<std::wstring> tabs;
    std::vector<std::pair<bool, bool>> shown;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
        tabs = ui::TabLabels(tab);
        // All steps run inside the one callback, since the dialog exists only while it is open; a
        // visibility pair is recorded after each step.
        for (const Step& s : steps) {
            // A select of -1 clicks nothing and records the state as the dialog opens.
            if (s.select >= 0)
                ui::SelectTab(tab, s.select);
            shown.emplace_back(ui::IsShown(ui::ChildDialog(dialog, IDD_CLEAN_PAGE)),
                               ui::IsShown(ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE)));
        }
    });
    RunProgram();

    EXPECT_EQ(tabs, (std::vector<std::wstring>{ResString(IDS_TAB_CLEAN), ResString(IDS_TAB_FILECLEAN)}));
    // This guards the indexing below: every step must have recorded a pair.
    ASSERT_EQ(shown.size(), std::size(steps));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i << " selects " << steps[i].select);
        EXPECT_EQ(shown[i].first, steps[i].cleanShown);
        EXPECT_EQ(shown[i].second, steps[i].fileCleanShown);
    }
}

TEST_F(MainDialogTest, TabChangeOutsideTheListChangesNothing)
{
    // A selection the page list does not cover (none at all) leaves the pages as they are
    // and still answers the notification with 0.
    bool cleanShownAfter = false;
    // It starts as the opposite of the expected value, so a callback that never ran fails the
    // check.
    bool fileCleanShownAfter = true;
    LRESULT answer = -1;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND tab = ui::Control(dialog, IDC_TAB_PAGES);
        // Setting the selection by message sends no TCN_SELCHANGE, so the notification is built
        // and sent by hand below.
        SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0);
        // NMHDR is filled as hwndFrom, idFrom, code; the dialog's WM_NOTIFY handler tells the tab
        // control's notification by these fields.
        NMHDR hdr{tab, static_cast<UINT_PTR>(IDC_TAB_PAGES), static_cast<UINT>(TCN_SELCHANGE)};
        answer = SendMessageW(dialog, WM_NOTIFY, IDC_TAB_PAGES, reinterpret_cast<LPARAM>(&hdr));
        cleanShownAfter = ui::IsShown(ui::ChildDialog(dialog, IDD_CLEAN_PAGE));
        fileCleanShownAfter = ui::IsShown(ui::ChildDialog(dialog, IDD_FILECLEAN_PAGE));
    });
    RunProgram();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(cleanShownAfter);
    EXPECT_FALSE(fileCleanShownAfter);
}

TEST_F(MainDialogTest, SystemMenuOpensTheAboutBox)
{
    std::vector<ui::MenuEntry> entries;
    std::vector<std::wstring> aboutTexts;
    bool chosenTwice = true;
    ScriptedUser user;
    auto readAbout = [&](HWND about) { aboutTexts.push_back(ui::Text(about, IDC_STATIC_VERSION)); };
    user.OnDialog([&](HWND dialog) {
            entries = ui::SystemMenuEntries(dialog);
            // The second choice is made only if the first succeeded. The two about boxes are
            // handled by the next two OnDialog handlers, in the order they open.
            chosenTwice = ui::ChooseSystemMenuEntry(dialog, IDM_ABOUTBOX) &&
                          ui::ChooseSystemMenuEntry(dialog, IDM_ABOUTBOX);
        })
        .OnDialog(readAbout)
        .OnDialog(readAbout);
    RunProgram();

    const std::wstring entryText = ResString(IDS_ABOUTBOX);
    ASSERT_FALSE(entryText.empty());
    ASSERT_GE(entries.size(), 2u);
    // The about entry and its separator are the last two items of the system menu, in that order.
    const ui::MenuEntry& separator = entries[entries.size() - 2];
    const ui::MenuEntry& about = entries.back();
    EXPECT_TRUE(separator.flags & MF_SEPARATOR);
    EXPECT_FALSE(about.flags & MF_SEPARATOR);
    EXPECT_EQ(about.id, static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_EQ(about.text, entryText);

    EXPECT_TRUE(chosenTwice);
    EXPECT_EQ(user.Dialogs(), (std::vector<UINT>{IDD_KORUTILITY_DIALOG, IDD_ABOUTBOX, IDD_ABOUTBOX}));
    // Each opening composes the same line anew; it carries no platform word.
    const std::wstring line = ResString(IDS_PRODUCT_TITLE) + L" Pell 2025";
    // Unlike the window title, the line has no " (x64)" suffix.
    EXPECT_EQ(aboutTexts, (std::vector<std::wstring>{line, line}));
    // A dialog that opened with no handler left to take it would be counted here.
    EXPECT_EQ(user.UnscriptedDialogs(), 0);
}

TEST_F(MainDialogTest, SystemCommandsReachTheAboutBoxOrTheDefaultHandling)
{
    struct Case {
        WPARAM command;
        bool opensAbout;
        bool closesDialog;
        bool minimises;
    } cases[] = {
        {0x0010, true, false, false},
        {0x001F, true, false, false},    // the low four bits are the system's own
        {0x0020, false, false, false},
        {SC_MINIMIZE, false, false, true},
        {SC_CLOSE, false, true, false},  // the default handling closes the dialog
    };
    for (const Case& c : cases) {
        // The command is traced in hex because the cases differ in their low four bits.
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << c.command);
        ResetApplicationObject();
        bool stillOpen = false;
        // It starts opposite to the expected value, so the check fails if it was never read.
        bool minimised = !c.minimises;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            SendMessageW(dialog, WM_SYSCOMMAND, c.command, 0);
            if (!c.closesDialog) {
                // The main dialog must still be the active modal window and visible after the
                // command.
                stillOpen = ui::ActiveModalDialog() == dialog && IsWindowVisible(dialog);
                minimised = ui::IsMinimized(dialog);
                // The dialog is then closed by OK so that RunProgram can return.
                ui::Click(dialog, IDOK);
            }
        });
        if (c.opensAbout)
            user.OnDialog([](HWND about) { ui::Click(about, IDOK); });
        RunProgram();
        const std::size_t expectedDialogs = c.opensAbout ? 2u : 1u;
        EXPECT_EQ(user.Dialogs().size(), expectedDialogs);
        if (c.opensAbout) {
            EXPECT_EQ(user.Dialogs().back(), static_cast<UINT>(IDD_ABOUTBOX));
        }
        // In the closing case the handler read nothing, so only the count of open dialogs is
        // checked.
        if (!c.closesDialog) {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(minimised, c.minimises);
        }
        // The closing command needed no help from the scripted user.
        EXPECT_EQ(user.DialogsLeftOpen(), 0);
    }
}

TEST_F(MainDialogTest, UnreadableTemplatesAreMetQuietly)
{
    struct Case {
        const char* name;
        UINT brokenTemplate;
        bool dialogRuns;
    } cases[] = {
        {"main dialog", IDD_KORUTILITY_DIALOG, false},
        {"settings-clean page", IDD_CLEAN_PAGE, true},
        {"file-clean page", IDD_FILECLEAN_PAGE, true},
        {"about box", IDD_ABOUTBOX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        TempFolder programFolder("kor-prog");
        WriteLibraryWithBrokenTemplate(programFolder.Path(), c.brokenTemplate);
        // A fatal failure inside the helper only returned from it, so the test is stopped here.
        if (HasFatalFailure())
            return;
        // The program looks for its library in the temporary folder until the path is set back
        // after the run.
        kor::SetProgramFolderForTesting(Wide(programFolder.Path()));

        std::wstring title;
        // Starting non-empty lets an empty result prove that the tab labels were really read.
        std::vector<std::wstring> tabs{L"(not read)"};
        // This stays true only if the callback never ran; the callback sets it from the pages it
        // finds.
        bool anyPageShown = true;
        bool aboutChosen = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            title = ui::Text(dialog);
            tabs = ui::TabLabels(ui::Control(dialog, IDC_TAB_PAGES));
            anyPageShown = false;
            // The pages are found as child dialogs of the main dialog, whichever templates could
            // be read.
            for (HWND page : ui::ChildDialogs(dialog))
                anyPageShown = anyPageShown || ui::IsShown(page);
            aboutChosen = ui::ChooseSystemMenuEntry(dialog, IDM_ABOUTBOX);
            ui::Click(dialog, IDOK);
        });
        user.OnDialog([](HWND about) { ui::Click(about, IDOK); });
        RunProgram();
        kor::SetProgramFolderForTesting(Wide(BinFolder()));

        EXPECT_TRUE(user.MessageBoxes().empty());
        // In every case the run ends with no main window and with the library released.
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        EXPECT_EQ(theApp.m_hResDll, nullptr);
        // An unreadable main template means no dialog at all, yet no box either.
        if (!c.dialogRuns) {
            EXPECT_TRUE(user.Dialogs().empty());
            continue;
        }
        EXPECT_EQ(title, ResString(IDS_PRODUCT_TITLE) + L" Pell 2025 (x64)");
        EXPECT_TRUE(aboutChosen);
        // Only a broken about box leaves both tabs; a broken page removes every tab.
        if (c.brokenTemplate == IDD_ABOUTBOX) {
            // The about box cannot open; the pages are unaffected.
            EXPECT_EQ(user.Dialogs(), std::vector<UINT>{IDD_KORUTILITY_DIALOG});
            EXPECT_EQ(tabs.size(), 2u);
            EXPECT_TRUE(anyPageShown);
        } else {
            // Either page missing: no tab at all and no page to be seen.
            EXPECT_EQ(user.Dialogs(), (std::vector<UINT>{IDD_KORUTILITY_DIALOG, IDD_ABOUTBOX}));
            EXPECT_TRUE(tabs.empty());
            EXPECT_FALSE(anyPageShown);
        }
    }
}

TEST_F(MainDialogTest, PageWhoseControlsAreHugeIsCutToTheDialogPaintsAndCloses)
{
    // A library whose settings-clean page gives every control 32767 dialog units each way.
    TempFolder programFolder("kor-prog");
    WriteAlteredLibrary(programFolder.Path(), kor::res::kRtDialog, IDD_CLEAN_PAGE, [](Bytes& data) {
        kor::DialogTemplate page;
        ASSERT_TRUE(kor::res::ParseDialogTemplate(kor::res::ByteSpan{data.data(), data.size()}, page));
        for (kor::DialogItemTemplate& item : page.items) {
            // 32767 is the largest value a signed 16-bit size field can hold.
            item.cx = 32767;
            item.cy = 32767;
        }
        // The rewritten template must come out the same size, which WriteAlteredLibrary asserts
        // before writing.
        data = restest::WriteTemplate(page);
    });
    // A fatal failure inside WriteAlteredLibrary or the alter lambda only returned from them, so
    // the test stops here.
    if (HasFatalFailure())
        return;
    kor::SetProgramFolderForTesting(Wide(programFolder.Path()));

    bool painted = false;
    bool escaped = false;
    long growthKb = -1;
    ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        HWND page = ui::ChildDialog(dialog, IDD_CLEAN_PAGE);
        // ASSERT inside the lambda returns only from the lambda; the checks after RunProgram then
        // fail on what was not recorded.
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(ui::IsShown(page));
        RECT dialogClient{};
        RECT pageClient{};
        ::GetClientRect(dialog, &dialogClient);
        ::GetClientRect(page, &pageClient);
        const RECT pageRect = ui::RectInParent(page);
        EXPECT_LE(pageRect.right, dialogClient.right);
        EXPECT_LE(pageRect.bottom, dialogClient.bottom);
        for (int id : {IDC_BTN_RUN, IDC_CHK_CORE, IDC_CHK_TAMBER, IDC_CHK_TAMBERMANAGER, IDC_STATIC_NOTE}) {
            SCOPED_TRACE(testing::Message() << "control " << id);
            const RECT rc = ui::RectInParent(ui::Control(page, id));
            EXPECT_GE(rc.left, 0);
            EXPECT_GE(rc.top, 0);
            EXPECT_LE(rc.right, pageClient.right);
            EXPECT_LE(rc.bottom, pageClient.bottom);
        }
        // HasFailure also counts the non-fatal EXPECT failures above, so the paint is skipped if
        // any control reaches outside its page.
        if (testing::Test::HasFailure())
            return;   // painting controls of that size would take gigabytes
        // The peak memory growth during the grab is measured; a negative value, including the
        // starting -1 when the callback returned early, means no figure.
        growthKb = PeakGrowthKb([&] {
            const QPixmap shot = kor::ui::WidgetOf(dialog)->grab();
            // The grab must cover the dialog's whole client width for the paint to count.
            painted = !shot.isNull() && shot.width() == dialogClient.right;
        });
        escaped = ui::PressEscape(dialog);
    });
    RunProgram();
    kor::SetProgramFolderForTesting(Wide(BinFolder()));

    EXPECT_EQ(user.Dialogs(), std::vector<UINT>{IDD_KORUTILITY_DIALOG});
    EXPECT_TRUE(painted);
    EXPECT_TRUE(escaped);
    EXPECT_EQ(user.DialogsLeftOpen(), 0);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    // 64 * 1024 KB is 64 MiB, the bound on the peak growth while painting.
    if (growthKb >= 0)
        EXPECT_LT(growthKb, 64 * 1024) << "peak memory grew by " << growthKb << " KB";
    else if (painted)
        std::cout << "peak memory not measured: this system does not let a process reset its peak\n";
}

TEST_F(MainDialogTest, LibraryWithoutAboutTextOrIconStillOpensTheDialog)
{
    struct Case {
        const char* name;
        std::uint16_t type;
        std::uint16_t id;
        std::function<void(Bytes&)> alter;
        bool aboutEntry;
        bool icon;
    } cases[] = {
        {"about entry text empty", kor::res::kRtString, IDS_ABOUTBOX / 16 + 1,
         [](Bytes& block) { EmptyStringInBlock(block, IDS_ABOUTBOX % 16); }, false, true},
        {"icon unreadable", kor::res::kRtGroupIcon, IDR_MAINFRAME,
         [](Bytes& group) { std::fill(group.begin(), group.end(), std::uint8_t{0xFF}); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationObject();
        TempFolder programFolder("kor-prog");
        // Strings are stored in blocks of 16: id n lives in block n / 16 + 1 at index n % 16. For
        // example, id 100 is entry 4 of block 7. The icon case fills the group with 0xFF, keeping
        // its size but making it unreadable.
        WriteAlteredLibrary(programFolder.Path(), c.type, c.id, c.alter);
        if (HasFatalFailure())
            return;
        // Until it is set back after the run, the program loads the altered library from the
        // temporary folder.
        kor::SetProgramFolderForTesting(Wide(programFolder.Path()));

        std::wstring title;
        std::vector<std::wstring> tabs;
        std::vector<ui::MenuEntry> entries;
        HICON big = nullptr, small = nullptr, drag = nullptr;
        bool aboutChosen = false;
        ScriptedUser user;
        user.OnDialog([&](HWND dialog) {
            title = ui::Text(dialog);
            tabs = ui::TabLabels(ui::Control(dialog, IDC_TAB_PAGES));
            entries = ui::SystemMenuEntries(dialog);
            big = ui::WindowIcon(dialog, true);
            small = ui::WindowIcon(dialog, false);
            drag = reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0));
            aboutChosen = ui::ChooseSystemMenuEntry(dialog, IDM_ABOUTBOX);
            ui::Click(dialog, IDOK);
        });
        user.OnDialog([](HWND about) { ui::Click(about, IDOK); });
        RunProgram();
        kor::SetProgramFolderForTesting(Wide(BinFolder()));

        // The rest of the dialog is as usual, and nothing is reported.
        EXPECT_TRUE(user.MessageBoxes().empty());
        EXPECT_EQ(title, ResString(IDS_PRODUCT_TITLE) + L" Pell 2025 (x64)");
        // The tab count follows whether this environment let the configuration load, not the
        // altered resource.
        EXPECT_EQ(tabs.size(), theApp.m_bConfigLoaded ? 2u : 1u);
        ASSERT_FALSE(entries.empty());
        const bool hasAboutEntry = std::any_of(entries.begin(), entries.end(),
            [](const ui::MenuEntry& e) { return e.id == static_cast<UINT>(IDM_ABOUTBOX); });
        // The entry is added only when its text can be read, and choosing it succeeds only if it
        // exists.
        EXPECT_EQ(hasAboutEntry, c.aboutEntry);
        EXPECT_EQ(aboutChosen, c.aboutEntry);
        if (!c.aboutEntry) {
            // Not even the separator that would have led the entry.
            EXPECT_FALSE(entries.back().flags & MF_SEPARATOR);
            EXPECT_EQ(user.Dialogs(), std::vector<UINT>{IDD_KORUTILITY_DIALOG});
        }
        // Without a readable icon all three come back null, so the equality checks still hold.
        EXPECT_EQ(big != nullptr, c.icon);
        EXPECT_EQ(small, big);
        EXPECT_EQ(drag, big);
    }
}

} // namespace
} // namespace kortest
