// The system menu, system commands, icons and the painting of the minimised dialog.
#include "UiTestSupport.h"

#include "platform/ui/WindowRecord.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

using namespace uitest;
namespace ka = kor::automation;

// Template ids, icon id and appended command for these tests; kRed is opaque red in 0xAARRGGBB,
// the colour of the icon's 32-pixel image only.
constexpr UINT kDialogId = 340;
constexpr UINT kIconId = 128;
constexpr UINT kAboutCommand = 0x0010;
constexpr std::uint32_t kRed = 0xFFFF0000;

class SystemMenuTest : public UiTest {
protected:
    // The first template adds a minimise box so SC_MINIMIZE can act; the second lacks WS_SYSMENU,
    // leaving it without system menu or close box. The icon's three images differ in colour, so a
    // red pixel shows the 32-pixel one was used.
    void SetUp() override
    {
        kor::DialogTemplate dialog = MakeDialog(kPopupStyle | WS_MINIMIZEBOX, 200, 100);
        dialog.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 140, 80, 50, 14, L"OK"));
        m_resources.AddDialog(kDialogId, dialog);
        kor::DialogTemplate bare = MakeDialog(DS_SETFONT | WS_POPUP | WS_CAPTION, 100, 50);
        m_resources.AddDialog(kDialogId + 1, bare);
        m_resources.AddIcon(kIconId, {SolidIcon(16, 0xFF00FF00), SolidIcon(32, kRed), SolidIcon(48, 0xFF0000FF)});
    }

    // A probe whose initialisation adds the about entry, as the main dialog does.
    void AddAboutEntry(ProbeDialog& probe)
    {
        // The probe is captured by reference and must outlive its OnInitDialog; the ASSERT only
        // leaves this lambda, not the test.
        probe.onInit = [&probe] {
            CMenu* menu = probe.GetSystemMenu(FALSE);
            ASSERT_NE(menu, nullptr);
            EXPECT_TRUE(menu->AppendMenu(MF_SEPARATOR));
            EXPECT_TRUE(menu->AppendMenu(MF_STRING, kAboutCommand, L"&About Probe..."));
        };
    }
};

TEST_F(SystemMenuTest, AppendedEntriesFollowTheDefaultOnesWhicheverWayTheMenuOpens)
{
    ProbeDialog probe(kDialogId);
    AddAboutEntry(probe);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    probe.ShowWindow(SW_SHOW);
    // The entries must be the same whether the menu opens from the keyboard or by a right click.
    for (ka::MenuOpening how : {ka::MenuOpening::AltSpace, ka::MenuOpening::RightClick}) {
        SCOPED_TRACE(how == ka::MenuOpening::AltSpace ? "Alt+Space" : "right click");
        const std::vector<ka::MenuEntry> entries = ka::SystemMenuEntries(probe.m_hWnd, how);
        ASSERT_GE(entries.size(), 3u);
        const auto close = std::find_if(entries.begin(), entries.end(), [](const ka::MenuEntry& e) { return e.id == SC_CLOSE; });
        const auto minimize = std::find_if(entries.begin(), entries.end(), [](const ka::MenuEntry& e) { return e.id == SC_MINIMIZE; });
        EXPECT_NE(close, entries.end());
        EXPECT_NE(minimize, entries.end());
        // The appended pair ends the menu: separator second to last, about entry last, with Close
        // before them, so the default entries come first.
        EXPECT_EQ(entries[entries.size() - 2].flags & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(entries.back().id, kAboutCommand);
        EXPECT_EQ(entries.back().text, L"&About Probe...");
        EXPECT_LT(close - entries.begin(), static_cast<std::ptrdiff_t>(entries.size()) - 2);
    }
    CMenu* menu = probe.GetSystemMenu(FALSE);
    // The same order must hold on the menu object read through CMenu.
    EXPECT_EQ(menu->GetMenuItemID(static_cast<int>(menu->GetMenuItemCount()) - 1), kAboutCommand);
    CString text;
    EXPECT_GT(menu->GetMenuString(kAboutCommand, text, MF_BYCOMMAND), 0);
    EXPECT_EQ(text, L"&About Probe...");

    // Reverting brings back the default entries only.
    EXPECT_EQ(probe.GetSystemMenu(TRUE), nullptr);
    // GetSystemMenu(TRUE) reverts the menu and returns null; afterwards the appended entry must be
    // gone.
    for (const ka::MenuEntry& entry : ka::SystemMenuEntries(probe.m_hWnd))
        EXPECT_NE(entry.id, kAboutCommand);
}

TEST_F(SystemMenuTest, ChoosingAnEntrySendsItsCommandAndDefaultHandlingActsOnIt)
{
    // The appended command and SC_MOVE leave the dialog open and not minimised, SC_MINIMIZE
    // minimises it, SC_CLOSE ends the loop.
    struct Case {
        UINT command;
        bool open;        // the dialog still exists afterwards
        bool minimized;
    } cases[] = {
        {kAboutCommand, true, false},
        {SC_MOVE, true, false},
        {SC_MINIMIZE, true, true},
        {SC_CLOSE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command);
        ka::ScriptedUser user;
        ProbeDialog probe(kDialogId);
        AddAboutEntry(probe);
        bool chosen = false;
        bool stillOpen = false;
        bool minimized = false;
        user.OnDialog([&](HWND dialog) {
            chosen = ka::ChooseSystemMenuEntry(dialog, c.command);
            stillOpen = ka::ActiveModalDialog() == dialog;
            minimized = ka::IsMinimized(dialog);
            // A dialog still open is closed with Escape, so every case returns IDCANCEL, either
            // through Escape or through SC_CLOSE's default handling.
            if (stillOpen)
                ka::PressEscape(dialog);
        });
        EXPECT_EQ(probe.DoModal(), IDCANCEL);
        EXPECT_TRUE(chosen);
        EXPECT_EQ(stillOpen, c.open);
        EXPECT_EQ(minimized, c.minimized);
        ASSERT_GE(probe.log.size(), 2u);
        // log[0] is init, so the chosen command must be the first message logged after it.
        EXPECT_EQ(probe.log[1], L"syscommand " + std::to_wstring(c.command));
    }
}

TEST_F(SystemMenuTest, DialogWithoutSystemMenuStyleHasNone)
{
    // Without WS_SYSMENU there is no menu and no entries, and both closing routes report failure
    // instead of acting.
    ProbeDialog probe(kDialogId + 1);
    ASSERT_TRUE(probe.Create(kDialogId + 1, nullptr));
    EXPECT_EQ(probe.GetSystemMenu(FALSE), nullptr);
    EXPECT_TRUE(ka::SystemMenuEntries(probe.m_hWnd).empty());
    EXPECT_FALSE(ka::ChooseSystemMenuEntry(probe.m_hWnd, SC_CLOSE));
    EXPECT_FALSE(ka::ClickCloseBox(probe.m_hWnd));
}

TEST_F(SystemMenuTest, IconsAreSharedAndSetOnTheWindow)
{
    // With a null module the icon comes from the test's resource override; the same id returns the
    // same handle again, while an unknown id or a name gives null.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(kIconId));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(kIconId)), icon);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(kIconId + 1)), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, L"NAMED"), nullptr);

    ProbeDialog probe(kDialogId);
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    EXPECT_FALSE(ka::HasVisibleWindowIcon(probe.m_hWnd));
    // WM_SETICON returns the previous big icon, null on a window that had none.
    EXPECT_EQ(::SendMessageW(probe.m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    ::SendMessageW(probe.m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    EXPECT_EQ(ka::WindowIcon(probe.m_hWnd, true), icon);
    EXPECT_EQ(ka::WindowIcon(probe.m_hWnd, false), icon);
    EXPECT_EQ(probe.GetIcon(TRUE), icon);
    EXPECT_TRUE(ka::HasVisibleWindowIcon(probe.m_hWnd));

    // WM_QUERYDRAGICON is answered by OnQueryDragIcon with whatever dragIcon holds.
    probe.dragIcon = icon;
    EXPECT_EQ(::SendMessageW(probe.m_hWnd, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(icon));
    // The icon metric is 32 by 32, the size of the red image that the painting tests look for.
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}

TEST_F(SystemMenuTest, MinimisedDialogPaintsItsIconCentred)
{
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(kIconId));
    ASSERT_NE(icon, nullptr);
    ProbeDialog probe(kDialogId);
    POINT drawnAt{-1, -1};
    BOOL drawn = FALSE;
    bool erased = false;
    // Not minimised, the probe paints as a normal dialog; minimised, it erases the icon background
    // and draws the icon itself into the client area.
    probe.onPaint = [&] {
        if (!probe.IsIconic()) {
            probe.PaintAsDialog();
            return;
        }
        CPaintDC dc(&probe);
        erased = ::SendMessageW(probe.m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0) != 0;
        CRect rect;
        probe.GetClientRect(&rect);
        // Centred with rounding up: a 160-pixel-wide client gives (160 - 32 + 1) / 2 = 64, so the
        // icon covers x 64 to 95.
        drawnAt = POINT{(rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                        (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2};
        drawn = dc.DrawIcon(drawnAt.x, drawnAt.y, icon);
    };
    ASSERT_TRUE(probe.Create(kDialogId, nullptr));
    QWidget* widget = probe.m_hWnd->widget;

    // Shown normally: no icon in the client area.
    const QImage normal = widget->grab().toImage();
    EXPECT_FALSE(drawn);

    probe.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(probe.IsIconic());
    const QImage image = widget->grab().toImage();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(erased);
    const struct {
        int dx, dy;
        bool red;
    } probes[] = {{0, 0, true}, {31, 31, true}, {16, 16, true}, {-1, 16, false}, {32, 16, false}, {16, 32, false}};
    // Points are in logical pixels and scaled by the grab's device pixel ratio to reach image
    // pixels.
    const qreal scale = image.devicePixelRatio();
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << "offset " << p.dx << "," << p.dy);
        const QPoint at(static_cast<int>((drawnAt.x + p.dx) * scale), static_cast<int>((drawnAt.y + p.dy) * scale));
        ASSERT_TRUE(image.valid(at));
        EXPECT_EQ(image.pixel(at) == kRed, p.red);
        // The same point was not red before minimising, so the red comes from the drawn icon.
        EXPECT_NE(normal.pixel(at), kRed);
    }

    // A device context outside painting draws nothing.
    CPaintDC outside(&probe);
    EXPECT_FALSE(outside.DrawIcon(0, 0, icon));
}

TEST_F(SystemMenuTest, IconStaticShowsTheIconAtItsOwnSize)
{
    kor::DialogTemplate dialog = MakeDialog(kPopupStyle, 120, 60);
    // Two icon statics with distinct ids and x positions, one of zero template size and one 21
    // units square; both must come out at the icon's 32-pixel size.
    for (short cx : {short(0), short(21)}) {
        kor::DialogItemTemplate icon = MakeStatic(static_cast<int>(0xFFFF) - cx, 10 + cx * 2, 10, cx, cx, L"");
        icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
        // The title is the ordinal of the icon resource rather than text, so the static shows icon
        // 128.
        icon.titleIsOrdinal = true;
        icon.titleOrdinal = static_cast<WORD>(kIconId);
        dialog.items.push_back(icon);
    }
    m_resources.AddDialog(kDialogId + 2, dialog);
    CDialog probe(kDialogId + 2);
    ASSERT_TRUE(probe.Create(kDialogId + 2, nullptr));
    const QImage image = probe.m_hWnd->widget->grab().toImage();
    for (HWND control : probe.m_hWnd->children) {
        SCOPED_TRACE(testing::Message() << "control " << control->id);
        const RECT rc = ka::RectInParent(control);
        EXPECT_EQ(rc.right - rc.left, GetSystemMetrics(SM_CXICON));
        EXPECT_EQ(rc.bottom - rc.top, GetSystemMetrics(SM_CYICON));
        const qreal scale = image.devicePixelRatio();
        // 16 pixels in is the middle of the 32-pixel rectangle; red there shows the 32-pixel image
        // was drawn.
        const QPoint centre(static_cast<int>((rc.left + 16) * scale), static_cast<int>((rc.top + 16) * scale));
        EXPECT_EQ(image.pixel(centre), kRed);
    }
}

} // namespace
