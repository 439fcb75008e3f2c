// The program's own resource library, when it has been built: its dialogs come out
// with the controls the application binds.
#include "UiTestSupport.h"

#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/WindowRecord.h"

#include <QAccessible>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace uitest;
namespace ka = kor::automation;

// Loads the built resource library and makes it the resource handle, so the dialogs, icons and
// strings in these tests come from it instead of hand-made templates. SetUp looks in KOR_BIN_DIR
// when it is set and non-empty, else in the bin folder beside the program folder's parent, and
// skips the test when the library file is missing. TearDown restores the earlier handle before
// freeing the module, and does nothing after a skip because m_module then stays null. The tests
// compare controls, layout, message boxes and accessibility against the library's own templates.
class RealLibraryTest : public UiTest {
protected:
    void SetUp() override
    {
        // The build's program folder: KOR_BIN_DIR, else "bin" beside the tests' folder.
        const char* bin = std::getenv("KOR_BIN_DIR");
        // An empty KOR_BIN_DIR counts as unset; a program folder of build/tests gives build/bin.
        const std::filesystem::path folder = bin && *bin ? std::filesystem::path(bin)
                                                         : std::filesystem::path(kor::ProgramFolder()).parent_path() / "bin";
        const std::filesystem::path path = folder / "zadezir.dll";
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "zadezir.dll has not been built in " << folder;
        m_module = LoadLibraryW(path.wstring().c_str());
        ASSERT_NE(m_module, nullptr);
        // The previous handle is kept for TearDown; resources loaded by id afterwards come from
        // this module.
        m_previous = AfxGetResourceHandle();
        AfxSetResourceHandle(m_module);
    }
    void TearDown() override
    {
        if (m_module) {
            // Restored before FreeLibrary, so later lookups do not go to the freed module.
            AfxSetResourceHandle(m_previous);
            FreeLibrary(m_module);
        }
    }

    HMODULE m_module = nullptr;
    HINSTANCE m_previous = nullptr;
};

TEST_F(RealLibraryTest, MainDialogAndPagesComeWithTheirControls)
{
    ProbeDialog main(102);
    // DoDataExchange binds the probe's m_tab to the library's tab control; the class names check
    // that real control kinds were created.
    ASSERT_TRUE(main.Create(102, nullptr));
    EXPECT_EQ(ka::WindowClass(main.m_tab.m_hWnd), L"SysTabControl32");
    EXPECT_EQ(ka::WindowClass(ka::Control(main.m_hWnd, IDOK)), L"Button");
    EXPECT_NE(main.GetSystemMenu(FALSE), nullptr);

    struct Page {
        UINT id;
        std::vector<int> boxes;
    } pages[] = {{129, {1002, 1003, 1004}}, {130, {1006, 1008, 1009, 1013}}};
    for (const Page& p : pages) {
        SCOPED_TRACE(testing::Message() << "page " << p.id);
        CDialog page(p.id);
        ASSERT_TRUE(page.Create(p.id, &main));
        EXPECT_EQ(::GetParent(page.m_hWnd), main.m_hWnd);
        // A child page starts hidden and is shown before clicking, so its visible boxes react to
        // clicks.
        EXPECT_FALSE(ka::IsShown(page.m_hWnd));
        page.ShowWindow(SW_SHOW);
        EXPECT_TRUE(ka::Control(page.m_hWnd, 1000) != nullptr);
        for (int id : p.boxes) {
            SCOPED_TRACE(testing::Message() << "box " << id);
            HWND box = ka::Control(page.m_hWnd, id);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(ka::CheckState(box), BST_UNCHECKED);
            // Boxes hidden by the template are checked only for their initial state; a visible box
            // must turn checked after one click.
            if (ka::IsShown(box)) {
                EXPECT_TRUE(ka::Click(box));
                EXPECT_EQ(ka::CheckState(box), BST_CHECKED);
            }
        }
        // Placed as the main dialog places it (centred across the tab control's display
        // area, at its top), the page lies wholly inside that area.
        CRect display;
        main.m_tab.GetWindowRect(&display);
        main.ScreenToClient(&display);
        // AdjustRect with FALSE shrinks the tab control's rectangle to its display area, in the
        // main dialog's client coordinates.
        main.m_tab.AdjustRect(FALSE, &display);
        CRect rc;
        page.GetWindowRect(&rc);
        main.ScreenToClient(&rc);
        // Centred horizontally: display left 10 and width 300 with a 200-wide page give x = 10 +
        // (300 - 200) / 2 = 60; the top is the display area's top.
        const int x = display.left + (display.Width() - rc.Width()) / 2;
        // SWP_NOSIZE keeps the page's size, so the bounds checks test that size against the
        // display area.
        page.SetWindowPos(nullptr, x, display.top, 0, 0, SWP_NOSIZE);
        CRect placed;
        page.GetWindowRect(&placed);
        main.ScreenToClient(&placed);
        EXPECT_GE(placed.left, display.left);
        EXPECT_GE(placed.top, display.top);
        EXPECT_LE(placed.right, display.right);
        EXPECT_LE(placed.bottom, display.bottom);
    }
}

TEST_F(RealLibraryTest, EveryDialogAndControlSitsWhereItsTemplateSays)
{
    // The library's own layout in the pixels its dialog units come to in its font: the
    // main dialog, its two pages made inside it and the about box, each control at its
    // template's place and size (an icon static at its icon's size).
    ProbeDialog main(102);
    ASSERT_TRUE(main.Create(102, nullptr));
    CDialog clean(129);
    ASSERT_TRUE(clean.Create(129, &main));
    CDialog files(130);
    ASSERT_TRUE(files.Create(130, &main));
    CDialog about(100);
    ASSERT_TRUE(about.Create(100, nullptr));
    struct Case {
        UINT id;
        HWND window;
        bool page;
    } cases[] = {
        {102, main.m_hWnd, false},
        {129, clean.m_hWnd, true},
        {130, files.m_hWnd, true},
        {100, about.m_hWnd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "template " << c.id);
        kor::DialogTemplate t;
        ASSERT_TRUE(kor::LoadDialogTemplate(m_module, c.id, t));
        // Base units of the template's own font turn each dialog-unit rectangle into pixels, so
        // expectations follow the template rather than fixed numbers.
        const kor::ui::DialogBaseUnits base = kor::ui::BaseUnitsOf(kor::ui::DialogFont(t));
        const RECT placed = kor::ui::DialogRectToPixels(t.x, t.y, t.cx, t.cy, base);
        RECT client{};
        ::GetClientRect(c.window, &client);
        // Every window's client size is compared; only pages also have their position compared,
        // since they sit inside the main dialog at their template coordinates.
        EXPECT_EQ(RectText(client), RectText(RECT{0, 0, placed.right - placed.left, placed.bottom - placed.top}));
        if (c.page) {
            EXPECT_EQ(RectText(ka::RectInParent(c.window)), RectText(placed));
        }
        ASSERT_FALSE(t.items.empty());
        for (const kor::DialogItemTemplate& item : t.items) {
            SCOPED_TRACE(testing::Message() << "control " << static_cast<WORD>(item.id));
            // Ids are looked up as WORD, the width of a control id, whatever width the template
            // item stores.
            HWND control = ka::Control(c.window, static_cast<WORD>(item.id));
            ASSERT_NE(control, nullptr);
            RECT expected = kor::ui::DialogRectToPixels(item.x, item.y, item.cx, item.cy, base);
            // 0x82 is the Static class atom; an SS_ICON static takes the icon's size (SM_CXICON by
            // SM_CYICON), so only its origin comes from the template.
            if (item.classAtom == 0x82 && (item.style & SS_TYPEMASK) == SS_ICON) {
                expected.right = expected.left + GetSystemMetrics(SM_CXICON);
                expected.bottom = expected.top + GetSystemMetrics(SM_CYICON);
            }
            EXPECT_EQ(RectText(ka::RectInParent(control)), RectText(expected));
        }
    }
    about.DestroyWindow();
    main.DestroyWindow();
}

TEST_F(RealLibraryTest, IconAndAboutBoxLoad)
{
    // Icon 128 must be present in the library.
    EXPECT_NE(LoadIconW(m_module, MAKEINTRESOURCEW(128)), nullptr);
    ka::ScriptedUser user;
    std::wstring title;
    user.OnDialog([&](HWND about) {
        title = ka::Text(about);
        EXPECT_NE(ka::Control(about, 1007), nullptr);
        EXPECT_TRUE(ka::Click(about, IDOK));
    });
    CDialog about(100);
    // The scripted step reads the title, checks control 1007 and clicks OK, so DoModal returns
    // IDOK.
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(user.Dialogs(), std::vector<UINT>{100});
}

TEST_F(RealLibraryTest, MessageBoxByStringNumberShowsTheLibrarysText)
{
    CWinApp app(L"Probe");
    ka::ScriptedUser user;
    struct Case {
        UINT id;
        UINT type;
        UINT shown;
    } cases[] = {{6001, MB_OK, MB_OK | MB_ICONEXCLAMATION}, {6000, MB_ICONINFORMATION, MB_ICONINFORMATION}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "string " << c.id);
        std::wstring expected;
        ASSERT_TRUE(kor::LoadStringResource(m_module, c.id, expected));
        // Counting before and after proves each call shows exactly one box, captioned with the
        // CWinApp's name.
        const std::size_t before = user.MessageBoxes().size();
        EXPECT_EQ(AfxMessageBox(c.id, c.type), IDOK);
        ASSERT_EQ(user.MessageBoxes().size(), before + 1);
        EXPECT_EQ(user.MessageBoxes().back().text, expected);
        EXPECT_EQ(user.MessageBoxes().back().type, c.shown);
        EXPECT_EQ(user.MessageBoxes().back().caption, L"Probe");
    }
}

TEST_F(RealLibraryTest, DialogsAnnounceThemselvesAsDialogsAndPagesAsPanes)
{
    struct Seen {
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString title;
    };
    // Reads the title and, when the window has a widget with an accessible interface, the role and
    // name Qt reports; otherwise the role stays NoRole.
    auto read = [](HWND window) {
        Seen seen;
        seen.title = QString::fromStdWString(ka::Text(window));
        if (QWidget* widget = kor::ui::WidgetOf(window))
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget)) {
                seen.role = a->role();
                seen.name = a->text(QAccessible::Name);
            }
        return seen;
    };
    ProbeDialog main(102);
    ASSERT_TRUE(main.Create(102, nullptr));
    CDialog page(129);
    ASSERT_TRUE(page.Create(129, &main));
    Seen about;
    ka::ScriptedUser user;
    // The about box is read inside its loop while its window exists; main and page are read
    // afterwards, as they were created modelessly and still exist.
    user.OnDialog([&](HWND box) {
        about = read(box);
        EXPECT_TRUE(ka::Click(box, IDOK));
    });
    CDialog box(100);
    EXPECT_EQ(box.DoModal(), IDOK);

    struct Case {
        const char* what;
        Seen seen;
        QAccessible::Role role;
    } cases[] = {
        {"main dialog", read(main.m_hWnd), QAccessible::Dialog},
        {"about box", about, QAccessible::Dialog},
        {"settings-clean page", read(page.m_hWnd), QAccessible::Pane},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.seen.role, c.role);
        // Only dialogs must carry a non-empty title that also serves as their accessible name; for
        // the page only the Pane role is checked.
        if (c.role == QAccessible::Dialog) {
            EXPECT_FALSE(c.seen.title.isEmpty());
            EXPECT_EQ(c.seen.name, c.seen.title);
        }
    }
}

} // namespace
