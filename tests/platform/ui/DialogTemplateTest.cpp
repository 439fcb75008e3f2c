// Dialogs made from templates: control placement, classes, texts, visibility, binding.
#include "UiTestSupport.h"

#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/WindowRecord.h"
#include "support/PeakMemory.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <iostream>

namespace {

using namespace uitest;
namespace ka = kor::automation;

// Resource ids the tests register templates under; kDialogId + 1 is 301, the same number as
// kPageId, and the one test that uses kDialogId + 1 registers nothing under kPageId.
constexpr UINT kDialogId = 300;
constexpr UINT kPageId = 301;

class DialogTemplateTest : public UiTest {
protected:
    // Builds a 220 by 140 dialog-unit popup whose template font is pointSize, holding a default
    // push button, a checkbox, a tab control, a static text and a checkbox made without
    // visibility, so one template covers placement, class, text and visibility checks.
    kor::DialogTemplate Probe(WORD pointSize = 8)
    {
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 220, 140, L"Probe title", pointSize);
        dialog.items.push_back(MakeButton(kRunId, BS_DEFPUSHBUTTON, 10, 20, 50, 14, L"&Run"));
        dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 10, 40, 120, 10, L"Tick me"));
        dialog.items.push_back(MakeTab(kTabId, 7, 60, 200, 70));
        // The double ampersand and the mnemonic stay in the stored text as written; the class test
        // expects exactly this string back from the static.
        dialog.items.push_back(MakeStatic(kNoteId, 70, 20, 140, 16, L"Save && &close"));
        // The final false leaves this checkbox unshown; the class test expects it to have neither
        // the visible state nor WS_VISIBLE.
        dialog.items.push_back(MakeButton(1006, BS_AUTOCHECKBOX, 140, 40, 60, 10, L"Hidden", false));
        return dialog;
    }
};

TEST_F(DialogTemplateTest, ControlsSitWhereTheirDialogUnitsSayInTheTemplateFont)
{
    // Both sizes register under the same kDialogId, and each pass expects the layout of its own
    // template, so a later AddDialog must replace the template that Create then loads.
    for (WORD pointSize : {WORD(8), WORD(14)}) {
        SCOPED_TRACE(testing::Message() << pointSize << " pt");
        const kor::DialogTemplate dialog = Probe(pointSize);
        m_resources.AddDialog(kDialogId, dialog);
        ProbeDialog probe(kDialogId);
        ASSERT_TRUE(probe.Create(kDialogId, nullptr));

        // Expected pixels come from the base units of the template's own font, so a 14 pt pass
        // gets larger numbers than the 8 pt pass; the client rectangle starts at 0,0, which makes
        // right and bottom its width and height.
        const kor::ui::DialogBaseUnits base = kor::ui::BaseUnitsOf(kor::ui::DialogFont(dialog));
        RECT client{};
        ::GetClientRect(probe.m_hWnd, &client);
        EXPECT_EQ(client.right, kor::ui::DialogXToPixels(dialog.cx, base));
        EXPECT_EQ(client.bottom, kor::ui::DialogYToPixels(dialog.cy, base));
        for (const kor::DialogItemTemplate& item : dialog.items) {
            SCOPED_TRACE(testing::Message() << "control " << item.id);
            const RECT expected = kor::ui::DialogRectToPixels(item.x, item.y, item.cx, item.cy, base);
            const RECT actual = ka::RectInParent(ka::Control(probe.m_hWnd, static_cast<int>(item.id)));
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            EXPECT_EQ(actual.right, expected.right);
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
        // Destroying the window before the next pass ensures the second size is built fresh rather
        // than compared with the first dialog still open.
        probe.DestroyWindow();
    }
}

TEST_F(DialogTemplateTest, BiggerTemplateFontMakesABiggerDialog)
{
    m_resources.AddDialog(kDialogId, Probe(8));
    m_resources.AddDialog(kDialogId + 1, Probe(16));
    ProbeDialog small(kDialogId);
    ProbeDialog large(kDialogId + 1);
    ASSERT_TRUE(small.Create(kDialogId, nullptr));
    ASSERT_TRUE(large.Create(kDialogId + 1, nullptr));
    CRect smallRect;
    CRect largeRect;
    small.GetClientRect(&smallRect);
    large.GetClientRect(&largeRect);
    // Doubling the point size must more than halve-again the client size; with integer division a
    // 331 pixel wide small dialog needs a large one wider than 331 * 3 / 2 = 496.
    EXPECT_GT(largeRect.Width(), smallRect.Width() * 3 / 2);
    EXPECT_GT(largeRect.Height(), smallRect.Height() * 3 / 2);
}

TEST_F(DialogTemplateTest, ControlsHaveTheirClassTextAndVisibility)
{
    m_resources.AddDialog(kDialogId, Probe());
    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    struct Case {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        bool shown;
    } cases[] = {
        {kRunId, L"Button", L"&Run", true},
        {kBoxId, L"Button", L"Tick me", true},
        {kTabId, L"SysTabControl32", L"", true},
        {kNoteId, L"Static", L"Save && &close", true},
        {1006, L"Button", L"Hidden", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        HWND control = ka::Control(probe.m_hWnd, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(ka::WindowClass(control), c.className);
        EXPECT_EQ(ka::Text(control), c.text);
        EXPECT_EQ(ka::IsShown(control), c.shown);
        // Visibility is checked through both the helper and the WS_VISIBLE style bit, so the two
        // views of the control must agree.
        EXPECT_EQ((ka::Style(control) & WS_VISIBLE) != 0, c.shown);
        EXPECT_EQ(::GetDlgCtrlID(control), c.id);
        EXPECT_EQ(::GetParent(control), probe.m_hWnd);
    }
    // "#32770" is the standard class name of a Windows dialog box.
    EXPECT_EQ(ka::WindowClass(probe.m_hWnd), L"#32770");
    EXPECT_EQ(ka::Text(probe.m_hWnd), L"Probe title");
    // 4242 is not an id in the template, so the lookup finds no control.
    EXPECT_EQ(::GetDlgItem(probe.m_hWnd, 4242), nullptr);
}

TEST_F(DialogTemplateTest, TextsSetAndReadBackThroughEveryRoute)
{
    m_resources.AddDialog(kDialogId, Probe());
    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    // 300 characters checks that text longer than a short buffer is neither cut nor lost on the
    // way back.
    const std::wstring longText(300, L'x');
    struct Case {
        int id;
        std::wstring text;
    } cases[] = {{kRunId, L"Start"}, {kNoteId, L"Line with \U0001F600 emoji"}, {kBoxId, longText}, {kBoxId, L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        CWnd* control = probe.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr);
        control->SetWindowText(c.text.c_str());
        CString read;
        control->GetWindowText(read);
        EXPECT_EQ(read.str(), c.text);
        // Length is counted in wchar_t units of the stored string, so the emoji case counts
        // however many units that character takes in this string.
        EXPECT_EQ(control->GetWindowTextLength(), static_cast<int>(c.text.size()));
        // Filled with '?' so nothing is left over from an earlier pass; with a buffer of 5, at
        // most 4 characters plus a terminator may be copied: "Start" gives 4 and "Star", the empty
        // text gives 0 and needs the terminator written at small[0].
        wchar_t small[5] = {L'?', L'?', L'?', L'?', L'?'};
        const int copied = ::GetWindowTextW(control->m_hWnd, small, 5);
        EXPECT_EQ(copied, std::min<int>(4, static_cast<int>(c.text.size())));
        EXPECT_EQ(std::wstring(small), c.text.substr(0, 4));
    }
    probe.SetWindowText(L"New title");
    EXPECT_EQ(ka::Text(probe.m_hWnd), L"New title");
}

TEST_F(DialogTemplateTest, DataExchangeBindsControlsAndDestructionUnbindsThem)
{
    kor::DialogTemplate dialog = Probe();
    // Index 3 is the static note (items are run, box, tab, note, hidden), so m_stcNote has no
    // control to bind to and Create must still succeed.
    dialog.items.erase(dialog.items.begin() + 3);  // no note control
    m_resources.AddDialog(kDialogId, dialog);
    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));

    struct Case {
        CWnd* member;
        int id;
    } bound[] = {{&probe.m_btnRun, kRunId}, {&probe.m_chkBox, kBoxId}, {&probe.m_tab, kTabId}};
    for (const Case& c : bound) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        EXPECT_EQ(c.member->GetSafeHwnd(), ka::Control(probe.m_hWnd, c.id));
        // The permanent handle map gives back the member object itself, and GetDlgItem returns
        // that same object rather than some other wrapper.
        EXPECT_EQ(CWnd::FromHandlePermanent(c.member->m_hWnd), c.member);
        EXPECT_EQ(probe.GetDlgItem(c.id), c.member);
    }
    EXPECT_EQ(probe.m_stcNote.GetSafeHwnd(), nullptr);
    // The log holds exactly one "init", so initialisation ran once during Create.
    EXPECT_EQ(probe.log, std::vector<std::wstring>{L"init"});

    // A second exchange keeps the same binding.
    EXPECT_TRUE(probe.UpdateData(TRUE));
    EXPECT_EQ(probe.m_btnRun.GetSafeHwnd(), ka::Control(probe.m_hWnd, kRunId));

    HWND dialogWindow = probe.m_hWnd;
    EXPECT_TRUE(probe.DestroyWindow());
    // Destroying the dialog ends the real window and clears the handles of the dialog and of each
    // bound member.
    EXPECT_FALSE(::IsWindow(dialogWindow));
    EXPECT_EQ(probe.m_hWnd, nullptr);
    for (const Case& c : bound)
        EXPECT_EQ(c.member->m_hWnd, nullptr) << "control " << c.id;
}

TEST_F(DialogTemplateTest, ChildPageIsMadeInsideItsParentHiddenUnlessVisible)
{
    m_resources.AddDialog(kDialogId, Probe());
    kor::DialogTemplate page = MakeDialog(kChildStyle, 100, 60);
    page.x = 12;
    page.y = 8;
    page.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 5, 5, 40, 14, L"Page run"));
    // The template is changed after this registration, yet the kPageId page is expected hidden, so
    // AddDialog keeps the template as it was when registered.
    m_resources.AddDialog(kPageId, page);
    page.style |= WS_VISIBLE;
    m_resources.AddDialog(kPageId + 1, page);

    ProbeDialog parent(kDialogId);
    ASSERT_TRUE(parent.Create(kDialogId, nullptr));
    ProbeDialog hidden(kPageId);
    ProbeDialog visible(kPageId + 1);
    EXPECT_TRUE(hidden.Create(kPageId, &parent));
    EXPECT_TRUE(visible.Create(kPageId + 1, &parent));
    // A child page runs its initialisation once, like a top-level dialog.
    EXPECT_EQ(hidden.log, std::vector<std::wstring>{L"init"});

    EXPECT_EQ(::GetParent(hidden.m_hWnd), parent.m_hWnd);
    EXPECT_FALSE(ka::IsShown(hidden.m_hWnd));
    EXPECT_TRUE(ka::IsShown(visible.m_hWnd));
    // Child dialogs are listed in the order they were created.
    EXPECT_EQ(ka::ChildDialogs(parent.m_hWnd), (std::vector<HWND>{hidden.m_hWnd, visible.m_hWnd}));
    EXPECT_EQ(ka::ChildDialog(parent.m_hWnd, kPageId), hidden.m_hWnd);

    // The page's position is converted with the base units of the page's own font, not the
    // parent's.
    const kor::ui::DialogBaseUnits base = kor::ui::BaseUnitsOf(kor::ui::DialogFont(page));
    const RECT rc = ka::RectInParent(hidden.m_hWnd);
    EXPECT_EQ(rc.left, kor::ui::DialogXToPixels(12, base));
    EXPECT_EQ(rc.top, kor::ui::DialogYToPixels(8, base));

    // The page's window rectangle, brought into the parent's client coordinates, is
    // where the page sits.
    CRect pageRect;
    hidden.GetWindowRect(&pageRect);
    parent.ScreenToClient(&pageRect);
    EXPECT_EQ(pageRect.left, rc.left);
    EXPECT_EQ(pageRect.top, rc.top);
    EXPECT_EQ(pageRect.Width(), rc.right - rc.left);

    // Moving and showing as the main dialog does.
    hidden.SetWindowPos(nullptr, 30, 40, 0, 0, SWP_NOSIZE);
    hidden.ShowWindow(SW_SHOW);
    const RECT moved = ka::RectInParent(hidden.m_hWnd);
    EXPECT_EQ(moved.left, 30);
    EXPECT_EQ(moved.top, 40);
    EXPECT_EQ(moved.right - moved.left, rc.right - rc.left);
    EXPECT_TRUE(ka::IsShown(hidden.m_hWnd));

    // The page's windows end with the parent's.
    parent.DestroyWindow();
    EXPECT_EQ(hidden.m_hWnd, nullptr);
    EXPECT_EQ(visible.m_hWnd, nullptr);
}

TEST_F(DialogTemplateTest, MissingTemplateOrParentCreatesNothing)
{
    kor::DialogTemplate page = MakeDialog(kChildStyle, 100, 60);
    m_resources.AddDialog(kPageId, page);
    ProbeDialog orphan(kPageId);
    // A child-style template with no parent is refused, as is an id that was never registered;
    // neither leaves a window, an initialisation entry or a top-level dialog behind.
    EXPECT_FALSE(orphan.Create(kPageId, nullptr));
    ProbeDialog missing(999);
    EXPECT_FALSE(missing.Create(999, nullptr));
    EXPECT_EQ(orphan.m_hWnd, nullptr);
    EXPECT_EQ(missing.m_hWnd, nullptr);
    EXPECT_TRUE(orphan.log.empty());
    EXPECT_TRUE(ka::TopLevelDialogs().empty());
}

} // namespace

namespace {

TEST_F(DialogTemplateTest, SizesNoDialogCanHaveAreRefusedOrCutToTheScreen)
{
    // Top-level dialogs are compared with the screen's available area, so the test cannot run
    // without a non-empty primary screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_FALSE(screen.isEmpty());
    struct Case {
        const char* what;
        DWORD style;
        short cx, cy;
        WORD pointSize;
        bool creates;
    } cases[] = {
        {"a 7176-point font", kPopupStyle, 220, 140, 7176, false},
        {"a 73-point font", kPopupStyle, 220, 140, 73, false},
        {"a 72-point font", kPopupStyle, 220, 140, 72, true},
        {"32767 dialog units each way", kPopupStyle, 32767, 32767, 8, true},
        {"a negative size", kPopupStyle, -300, -200, 8, true},
        {"a page with a 7176-point font", kChildStyle, 100, 60, 7176, false},
        {"a page of 32767 dialog units each way", kChildStyle, 32767, 32767, 8, true},
    };
    m_resources.AddDialog(kDialogId, Probe());
    ProbeDialog parent(kDialogId);
    ASSERT_TRUE(parent.Create(kDialogId, nullptr));
    // id is incremented before each registration, so the cases get 302 to 308 and never meet
    // kDialogId at 300.
    UINT id = kPageId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kor::DialogTemplate dialog = MakeDialog(c.style, c.cx, c.cy, L"Huge", c.pointSize);
        dialog.items.push_back(MakeButton(kRunId, BS_DEFPUSHBUTTON, 10, 20, 50, 14, L"&Run"));
        m_resources.AddDialog(++id, dialog);
        const bool child = (c.style & WS_CHILD) != 0;
        ProbeDialog probe(id);
        ASSERT_EQ(probe.Create(id, child ? &parent : nullptr), c.creates);
        if (!c.creates) {
            // Refused like a damaged template: no window, no initialisation.
            EXPECT_EQ(probe.m_hWnd, nullptr);
            EXPECT_TRUE(probe.log.empty());
            // A refused template also makes a modal run return -1 without showing anything.
            EXPECT_EQ(ProbeDialog(id).DoModal(), -1);
            continue;
        }
        CRect client;
        probe.GetClientRect(&client);
        EXPECT_GE(client.Width(), 0);
        EXPECT_GE(client.Height(), 0);
        // Only top-level dialogs are held to the screen; a page is checked only for a size that is
        // not negative.
        if (!child) {
            EXPECT_LE(client.Width(), screen.width());
            EXPECT_LE(client.Height(), screen.height());
        }
        probe.DestroyWindow();
    }
    // Every created case is destroyed and refused cases made nothing, so only the parent remains.
    EXPECT_EQ(ka::TopLevelDialogs(), std::vector<HWND>{parent.m_hWnd});
}

TEST_F(DialogTemplateTest, DialogCutToTheScreenStillClosesOnEscapeAndCloseBox)
{
    // A 32767 by 32767 dialog-unit popup is cut to the screen; each pass checks that Escape or the
    // close box still ends the modal run with IDCANCEL.
    m_resources.AddDialog(kDialogId, MakeDialog(kPopupStyle, 32767, 32767, L"Huge"));
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Escape");
        ka::ScriptedUser user;
        bool acted = false;
        // The scripted user's callback runs once the modal dialog is up, and acted records whether
        // the key or click went through.
        user.OnDialog([&](HWND dialog) { acted = closeBox ? ka::ClickCloseBox(dialog) : ka::PressEscape(dialog); });
        ProbeDialog probe(kDialogId);
        EXPECT_EQ(probe.DoModal(), IDCANCEL);
        EXPECT_TRUE(acted);
        EXPECT_TRUE(ka::TopLevelDialogs().empty());
    }
}

// The part of rc that a client area shows: rc cut to it, and a rectangle of no size at
// its nearest edge when it shows nothing of rc.
RECT ShownPart(const RECT& rc, const RECT& client)
{
    RECT shown;
    // Worked case: rc -20,-10,55,35 in client 0,0,330,228 gives 0,0,55,35; rc 600,500,630,516,
    // wholly outside, gives the empty rectangle 330,228,330,228 at the client's corner.
    shown.left = std::clamp(rc.left, client.left, client.right);
    shown.top = std::clamp(rc.top, client.top, client.bottom);
    // Clamping right against shown.left rather than client.left keeps right from falling below
    // left, so a negative width such as right -60 with left 15 becomes zero width at 15.
    shown.right = std::clamp(rc.right, shown.left, client.right);
    shown.bottom = std::clamp(rc.bottom, shown.top, client.bottom);
    return shown;
}

TEST_F(DialogTemplateTest, ControlsAndPagesAreCutToWhatTheirDialogCanShow)
{
    struct Case {
        const char* what;
        short x, y, cx, cy;
    } cases[] = {
        {"inside", 10, 20, 50, 14},
        {"32767 dialog units each way", 10, 20, 32767, 32767},
        {"a negative size", 10, 20, -50, -14},
        {"partly left of and above the client area", -20, -10, 50, 30},
        {"wholly right of and below it", 400, 300, 20, 10},
        {"from the farthest left and top, 32767 units each way", -32768, -32768, 32767, 32767},
        {"from left of and above it to far beyond its right and bottom", -100, -100, 32767, 32767},
    };
    // The same controls on a top-level dialog and on a page inside it; then a page that
    // is itself too large, whose controls are cut to the part of it its parent shows.
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 220, 140, L"Probe");
    kor::DialogTemplate page = MakeDialog(kChildStyle, 100, 60);
    page.x = 12;
    page.y = 8;
    int id = 2000;
    for (const Case& c : cases) {
        // Even ids get checkboxes and odd ids push buttons, so each placement rule is tried on
        // both button kinds across the cases (2000 is a checkbox, 2001 a push button).
        const DWORD type = id % 2 ? BS_PUSHBUTTON : BS_AUTOCHECKBOX;
        dialog.items.push_back(MakeButton(id, type, c.x, c.y, c.cx, c.cy, L"Control"));
        page.items.push_back(MakeButton(id, type, c.x, c.y, c.cx, c.cy, L"Control"));
        ++id;
    }
    kor::DialogTemplate hugePage = page;
    hugePage.cx = 32767;
    hugePage.cy = 32767;
    m_resources.AddDialog(kDialogId, dialog);
    m_resources.AddDialog(kPageId, page);
    m_resources.AddDialog(kPageId + 1, hugePage);

    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    ProbeDialog pageProbe(kPageId);
    ASSERT_TRUE(pageProbe.Create(kPageId, &probe));
    ProbeDialog hugeProbe(kPageId + 1);
    ASSERT_TRUE(hugeProbe.Create(kPageId + 1, &probe));
    // Dialog and page both use MakeDialog's default font, so one set of base units serves all
    // three parents.
    const kor::ui::DialogBaseUnits base = kor::ui::BaseUnitsOf(kor::ui::DialogFont(dialog));
    RECT dialogClient{};
    ::GetClientRect(probe.m_hWnd, &dialogClient);

    // The pages: the one that fits where its template says, the other cut to the dialog.
    EXPECT_EQ(RectText(ka::RectInParent(pageProbe.m_hWnd)),
              RectText(kor::ui::DialogRectToPixels(12, 8, 100, 60, base)));
    // The oversized page sits where its template says, cut to what the dialog's client area shows.
    EXPECT_EQ(RectText(ka::RectInParent(hugeProbe.m_hWnd)),
              RectText(ShownPart(kor::ui::DialogRectToPixels(12, 8, 32767, 32767, base), dialogClient)));

    for (HWND parent : {probe.m_hWnd, pageProbe.m_hWnd, hugeProbe.m_hWnd}) {
        SCOPED_TRACE(parent == probe.m_hWnd       ? "dialog"
                     : parent == pageProbe.m_hWnd ? "page"
                                                  : "page cut to the dialog");
        RECT client{};
        ::GetClientRect(parent, &client);
        // id restarts at 2000 so each case meets the control built for it in the same order.
        id = 2000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const RECT placed = kor::ui::DialogRectToPixels(c.x, c.y, c.cx, c.cy, base);
            const RECT actual = ka::RectInParent(ka::Control(parent, id++));
            EXPECT_EQ(RectText(actual), RectText(ShownPart(placed, client)));
            EXPECT_GE(actual.right - actual.left, 0);
            EXPECT_GE(actual.bottom - actual.top, 0);
            // Client rectangles start at 0,0, so right and bottom are the largest width and height
            // a control may have.
            EXPECT_LE(actual.right - actual.left, client.right);
            EXPECT_LE(actual.bottom - actual.top, client.bottom);
        }
    }
    probe.DestroyWindow();
}

TEST_F(DialogTemplateTest, DialogOfHugeControlsPaintsInLittleMemoryAndClosesOnEscape)
{
    // Every kind of control at 32767 dialog units each way, as a damaged library may give.
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 220, 140, L"Huge controls");
    // Every control here is 32767 dialog units each way, far beyond the 220 by 140 dialog, so each
    // must be cut before it is painted.
    dialog.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 10, 20, 32767, 32767, L"&Run"));
    dialog.items.push_back(MakeButton(kBoxId, BS_AUTOCHECKBOX, 10, 40, 32767, 32767, L"Tick me"));
    dialog.items.push_back(MakeButton(1006, BS_GROUPBOX, 5, 5, 32767, 32767, L"Group"));
    dialog.items.push_back(MakeStatic(kNoteId, 70, 20, 32767, 32767, L"Note"));
    dialog.items.push_back(MakeTab(kTabId, 7, 60, 32767, 32767));
    m_resources.AddDialog(kDialogId, dialog);

    ka::ScriptedUser user;
    // -1 means no measurement: either the placement checks failed and painting was skipped, or
    // PeakGrowthKb could not measure.
    long growthKb = -1;
    bool painted = false;
    bool escaped = false;
    user.OnDialog([&](HWND window) {
        RECT client{};
        ::GetClientRect(window, &client);
        for (int id : {kRunId, kBoxId, 1006, kNoteId, kTabId}) {
            SCOPED_TRACE(testing::Message() << "control " << id);
            const RECT rc = ka::RectInParent(ka::Control(window, id));
            EXPECT_LE(rc.right, client.right);
            EXPECT_LE(rc.bottom, client.bottom);
        }
        // Painting controls at their template size could take gigabytes, so a placement failure
        // stops the callback before any grab.
        if (testing::Test::HasFailure())
            return;   // painting controls of that size would take gigabytes
        growthKb = kortest::PeakGrowthKb([&] {
            const QPixmap shot = kor::ui::WidgetOf(window)->grab();
            // The grab must be exactly the client area's pixel size to count as painted.
            painted = !shot.isNull() && shot.width() == client.right && shot.height() == client.bottom;
        });
        escaped = ka::PressEscape(window);
    });
    ProbeDialog probe(kDialogId);
    EXPECT_EQ(probe.DoModal(), IDCANCEL);
    EXPECT_TRUE(painted);
    EXPECT_TRUE(escaped);
    EXPECT_EQ(user.UnscriptedDialogs(), 0);
    // The window's own picture is a few hundred KB; nothing near the gigabytes that
    // controls of their template's size would take to paint.
    if (growthKb >= 0)
        EXPECT_LT(growthKb, 64 * 1024) << "peak memory grew by " << growthKb << " KB";
    else if (painted)
        std::cout << "peak memory not measured: this system does not let a process reset its peak\n";
}

} // namespace
