// What assistive technology learns of the dialogs: top-level dialogs are dialogs named by
// their titles, whether shown modally or not; the pages inside them are panes.
#include "UiTestSupport.h"

#include "platform/ui/WindowRecord.h"

#include <QAccessible>

#include <algorithm>

namespace {

using namespace uitest;
namespace ka = kor::automation;

constexpr UINT kMainId = 330;
constexpr UINT kAboutId = 331;
constexpr UINT kPageId = 332;

QAccessibleInterface* Accessible(HWND window)
{
    QWidget* widget = kor::ui::WidgetOf(window);
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

class AccessibilityTest : public UiTest {
protected:
    void SetUp() override
    {
        // As the main dialog: a tab control and a button; as the about box: a line of text and OK.
        kor::DialogTemplate main = MakeDialog(kPopupStyle | WS_MINIMIZEBOX, 220, 140, L"Main title");
        main.items.push_back(MakeTab(kTabId, 7, 7, 206, 110));
        main.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 160, 120, 50, 14, L"Close"));
        m_resources.AddDialog(kMainId, main);
        kor::DialogTemplate about = MakeDialog(kPopupStyle, 160, 60, L"About the probe");
        about.items.push_back(MakeStatic(kNoteId, 10, 10, 140, 8, L"Probe 2025"));
        about.items.push_back(MakeButton(IDOK, BS_DEFPUSHBUTTON, 100, 40, 50, 14, L"OK"));
        m_resources.AddDialog(kAboutId, about);
        kor::DialogTemplate page = MakeDialog(kChildStyle, 190, 90, L"");
        page.items.push_back(MakeButton(kRunId, BS_PUSHBUTTON, 130, 70, 50, 14, L"Run"));
        m_resources.AddDialog(kPageId, page);
    }
};

TEST_F(AccessibilityTest, DialogsAreDialogsNamedByTheirTitlesAndPagesArePanes)
{
    ProbeDialog main(kMainId);
    ASSERT_TRUE(main.Create(kMainId, nullptr));
    ProbeDialog page(kPageId);
    ASSERT_TRUE(page.Create(kPageId, &main));
    page.ShowWindow(SW_SHOW);
    main.SetWindowText(L"Main title 2025 (x64)");

    struct Seen {
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        bool found = false;
    };
    auto read = [](HWND window) {
        Seen seen;
        if (QAccessibleInterface* a = Accessible(window)) {
            seen.found = true;
            seen.role = a->role();
            seen.name = a->text(QAccessible::Name);
        }
        return seen;
    };
    // The about box, run modally from inside the main dialog's life, as the system menu does.
    Seen about;
    ka::ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        about = read(dialog);
        EXPECT_TRUE(ka::Click(dialog, IDOK));
    });
    ProbeDialog box(kAboutId, &main);
    EXPECT_EQ(box.DoModal(), IDOK);

    struct Case {
        const char* what;
        Seen seen;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {"main dialog, its title set after creation", read(main.m_hWnd), QAccessible::Dialog,
         QStringLiteral("Main title 2025 (x64)")},
        {"about box, modal", about, QAccessible::Dialog, QStringLiteral("About the probe")},
        {"page inside the main dialog", read(page.m_hWnd), QAccessible::Pane, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.seen.found);
        EXPECT_EQ(c.seen.role, c.role);
        EXPECT_EQ(c.seen.name, c.name);
    }

    // The page is reached from the dialog, as a pane among its children.
    QAccessibleInterface* dialog = Accessible(main.m_hWnd);
    ASSERT_NE(dialog, nullptr);
    std::vector<QAccessible::Role> roles;
    for (int i = 0; i < dialog->childCount(); ++i)
        roles.push_back(dialog->child(i)->role());
    EXPECT_NE(std::find(roles.begin(), roles.end(), QAccessible::Pane), roles.end());

    // The controls keep their own roles.
    QAccessibleInterface* button = Accessible(ka::Control(main.m_hWnd, IDOK));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Close"));
}

TEST_F(AccessibilityTest, ModalDialogIsADialogWhileItsLoopRuns)
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    ka::ScriptedUser user;
    user.OnDialog([&](HWND dialog) {
        if (QAccessibleInterface* a = Accessible(dialog)) {
            role = a->role();
            name = a->text(QAccessible::Name);
        }
        EXPECT_TRUE(ka::PressEscape(dialog));
    });
    ProbeDialog main(kMainId);
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(role, QAccessible::Dialog);
    EXPECT_EQ(name, QStringLiteral("Main title"));
}

} // namespace
