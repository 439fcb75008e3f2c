// Menus and the dialogs' system menu, shown as a Qt popup.
#include "platform/ui/CMenu.h"

#include "platform/ui/WindowRecord.h"

#include <QAction>
#include <QMenu>

using namespace kor::ui;

namespace {

// Every menu handle that currently exists. Each function below accepts only handles found here.
// The list is a function-local static, so it is built on first use.
std::vector<HMENU>& Menus()
{
    static std::vector<HMENU> menus;
    return menus;
}

// A handle counts as live only when it is non-null and registered. A handle removed by ForgetMenu
// is rejected from then on.
bool IsLiveMenu(HMENU menu)
{
    const auto& all = Menus();
    return menu && std::find(all.begin(), all.end(), menu) != all.end();
}

// Rebuilds the entries from the window's style and clears first, so a second call does not
// duplicate them. Example: WS_MINIMIZEBOX alone gives Restore, Move, Minimize, a separator and
// Close.
void FillDefaults(HWND h, HMENU menu)
{
    menu->items.clear();
    const bool minimizeBox = (h->style & WS_MINIMIZEBOX) != 0;
    const bool maximizeBox = (h->style & WS_MAXIMIZEBOX) != 0;
    if (minimizeBox || maximizeBox)
        menu->items.push_back({MF_STRING, SC_RESTORE, L"&Restore"});
    menu->items.push_back({MF_STRING, SC_MOVE, L"&Move"});
    if (minimizeBox)
        menu->items.push_back({MF_STRING, SC_MINIMIZE, L"Mi&nimize"});
    if (maximizeBox)
        menu->items.push_back({MF_STRING, SC_MAXIMIZE, L"Ma&ximize"});
    menu->items.push_back({MF_SEPARATOR, 0, L""});
    menu->items.push_back({MF_STRING, SC_CLOSE, L"&Close\tAlt+F4"});
}

} // namespace

namespace kor::ui {

// Only a live top-level dialog with WS_SYSMENU has a system menu. The menu is made lazily when
// create is true, is owned by the window's unique_ptr and is registered as live.
HMENU SystemMenu(HWND h, bool create)
{
    if (!IsLive(h) || h->kind != WindowKind::Dialog || h->parent || !(h->style & WS_SYSMENU))
        return nullptr;
    if (!h->systemMenu && create) {
        h->systemMenu = std::make_unique<HMENU__>();
        h->systemMenu->owner = h;
        // Points the embedded CMenu back at this handle, so the object that FromHandle returns
        // operates on this menu.
        h->systemMenu->object.m_hMenu = h->systemMenu.get();
        FillDefaults(h, h->systemMenu.get());
        Menus().push_back(h->systemMenu.get());
    }
    return h->systemMenu.get();
}

// Never creates a menu. On an existing one it drops the appended entries by refilling the
// defaults.
void ResetSystemMenu(HWND h)
{
    if (HMENU menu = SystemMenu(h, false))
        FillDefaults(h, menu);
}

// Removes every occurrence of the handle, so later calls with it fail as if it were unknown.
void ForgetMenu(HMENU menu)
{
    auto& all = Menus();
    all.erase(std::remove(all.begin(), all.end(), menu), all.end());
}

// Builds a fresh QMenu from the entries each time, with the dialog's widget as parent. It returns
// null when the dialog has no system menu or no widget.
QMenu* OpenSystemMenu(HWND dialog, QPoint globalPos)
{
    HMENU menu = SystemMenu(dialog, true);
    if (!menu || !dialog->widget)
        return nullptr;
    // The previous popup is hidden and its deletion is left to the event loop.
    if (dialog->systemMenuPopup) {
        dialog->systemMenuPopup->hide();
        dialog->systemMenuPopup->deleteLater();
    }
    auto* popup = new QMenu(dialog->widget);
    const bool minimized = dialog->widget->isMinimized();
    for (const MenuItem& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(QString::fromStdWString(item.text));
        // The command id travels in the action's data.
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        bool enabled = (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
        // Restore is enabled only while the dialog is minimized, and Minimize only while it is
        // not. MF_GRAYED or MF_DISABLED still disables either one.
        if (item.id == SC_RESTORE)
            enabled = enabled && minimized;
        if (item.id == SC_MINIMIZE)
            enabled = enabled && !minimized;
        action->setEnabled(enabled);
        const UINT_PTR id = item.id;
        // The serial is captured so that, if the dialog was destroyed and the handle reused,
        // IsSame fails and no WM_SYSCOMMAND is sent.
        QObject::connect(action, &QAction::triggered, [dialog, serial = dialog->serial, popup, id]() {
            popup->hide();
            if (IsSame(dialog, serial))
                Dispatch(dialog, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
        });
    }
    dialog->systemMenuPopup = popup;
    popup->popup(globalPos);
    return popup;
}

} // namespace kor::ui

// With revert set, the menu is reset and null is returned, and no menu is created. Without it, the
// menu is created on demand.
HMENU GetSystemMenu(HWND hWnd, BOOL revert)
{
    if (revert) {
        ResetSystemMenu(hWnd);
        return nullptr;
    }
    return SystemMenu(hWnd, true);
}

// Fails for an unknown handle. A separator gets id 0 and no text, and a null text becomes empty.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem)
{
    if (!IsLiveMenu(menu))
        return FALSE;
    MenuItem item;
    item.flags = flags;
    item.id = (flags & MF_SEPARATOR) ? 0 : idNewItem;
    if (!(flags & MF_SEPARATOR))
        item.text = newItem ? newItem : L"";
    menu->items.push_back(std::move(item));
    return TRUE;
}

// Returns -1 for an unknown handle.
int GetMenuItemCount(HMENU menu) { return IsLiveMenu(menu) ? static_cast<int>(menu->items.size()) : -1; }

// Returns (UINT)-1 for an unknown handle or an out-of-range position, and 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position)
{
    if (!IsLiveMenu(menu) || position < 0 || position >= static_cast<int>(menu->items.size()))
        return static_cast<UINT>(-1);
    const MenuItem& item = menu->items[static_cast<std::size_t>(position)];
    return (item.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item.id);
}

// Returns the CMenu embedded in the handle, so it lives exactly as long as the menu.
CMenu* CMenu::FromHandle(HMENU hMenu) { return IsLiveMenu(hMenu) ? &hMenu->object : nullptr; }

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

// For an unknown handle the -1 becomes the largest UINT.
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }

UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }

// Clears text first. MF_BYPOSITION indexes the entries; otherwise the first non-separator with
// that id is used. Returns the text length, which is 0 when nothing is found or the text is empty.
int CMenu::GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const
{
    text.Empty();
    if (!IsLiveMenu(m_hMenu))
        return 0;
    const auto& items = m_hMenu->items;
    const MenuItem* found = nullptr;
    if (nFlags & MF_BYPOSITION) {
        if (nIDItem < items.size())
            found = &items[nIDItem];
    } else {
        for (const MenuItem& item : items)
            if (!(item.flags & MF_SEPARATOR) && item.id == nIDItem) {
                found = &item;
                break;
            }
    }
    if (!found)
        return 0;
    text = CString(found->text);
    return text.GetLength();
}
