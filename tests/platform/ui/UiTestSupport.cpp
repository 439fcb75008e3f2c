/*
 * Builds in-memory dialog and control templates for the tests to register, formats rectangles for
 * readable comparisons and implements ProbeDialog's handlers. Each handler appends a fixed entry
 * to log and then runs the matching test hook when one is set, so a test can check the order of
 * messages and also act inside them. OnSysCommand and OnPaint let a test follow or replace the
 * default handling.
 */
#include "UiTestSupport.h"

namespace uitest {

kor::DialogTemplate MakeDialog(DWORD style, short cx, short cy, const std::wstring& title, WORD pointSize)
{
    kor::DialogTemplate dialog;
    // hasFont follows DS_SETFONT, so pointSize and typeface only count when the style asks for a
    // font.
    dialog.extended = true;
    dialog.style = style;
    dialog.cx = cx;
    dialog.cy = cy;
    dialog.title = title;
    dialog.hasFont = (style & DS_SETFONT) != 0;
    dialog.pointSize = pointSize;
    dialog.typeface = L"MS Shell Dlg";
    return dialog;
}

kor::DialogItemTemplate MakeButton(int id, DWORD buttonStyle, short x, short y, short cx, short cy,
                                   const std::wstring& text, bool visible)
{
    kor::DialogItemTemplate item;
    // Every button is a tab stop; visible adds WS_VISIBLE, and a hidden button still exists for
    // lookups by id.
    item.style = WS_CHILD | WS_TABSTOP | buttonStyle | (visible ? WS_VISIBLE : 0);
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = static_cast<DWORD>(id);
    // 0x80 is the Button class atom and 0x82, used below, the Static atom; the tab control has no
    // atom and is named by class instead.
    item.classAtom = 0x80;
    item.title = text;
    return item;
}

kor::DialogItemTemplate MakeStatic(int id, short x, short y, short cx, short cy, const std::wstring& text)
{
    kor::DialogItemTemplate item;
    item.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = static_cast<DWORD>(id);
    item.classAtom = 0x82;
    item.title = text;
    return item;
}

kor::DialogItemTemplate MakeTab(int id, short x, short y, short cx, short cy)
{
    kor::DialogItemTemplate item;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = static_cast<DWORD>(id);
    item.className = L"SysTabControl32";
    return item;
}

std::string RectText(const RECT& rc)
{
    // Example: {1, 2, 30, 40} becomes (1,2)-(30,40).
    std::string text = "(";
    text += std::to_string(rc.left);
    text += ',';
    text += std::to_string(rc.top);
    text += ")-(";
    text += std::to_string(rc.right);
    text += ',';
    text += std::to_string(rc.bottom);
    text += ')';
    return text;
}

kor::IconImage SolidIcon(int size, std::uint32_t argb)
{
    kor::IconImage image;
    image.width = size;
    image.height = size;
    // size * size pixels, computed in size_t, all of one ARGB colour.
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), argb);
    return image;
}

BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
    ON_BN_CLICKED(kRunId, &ProbeDialog::OnRun)
    ON_BN_CLICKED(kBoxId, &ProbeDialog::OnBox)
    ON_NOTIFY(TCN_SELCHANGE, kTabId, &ProbeDialog::OnTabChange)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

void ProbeDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kRunId, m_btnRun);
    DDX_Control(pDX, kBoxId, m_chkBox);
    DDX_Control(pDX, kTabId, m_tab);
    DDX_Control(pDX, kNoteId, m_stcNote);
}

BOOL ProbeDialog::OnInitDialog()
{
    // The base runs first, so member controls are bound before init is logged and onInit runs;
    // returning TRUE lets the system set the initial focus.
    CDialog::OnInitDialog();
    log.push_back(L"init");
    if (onInit)
        onInit();
    return TRUE;
}

void ProbeDialog::OnOK()
{
    // Logged before the base ends the dialog, so ok is the last log entry once DoModal returns.
    log.push_back(L"ok");
    CDialog::OnOK();
}

void ProbeDialog::OnCancel()
{
    log.push_back(L"cancel");
    CDialog::OnCancel();
}

void ProbeDialog::OnRun()
{
    log.push_back(L"run");
    if (onRun)
        onRun();
}

void ProbeDialog::OnBox() { log.push_back(L"box"); }

void ProbeDialog::OnTabChange(NMHDR* pNMHDR, LRESULT* pResult)
{
    // Header and current selection are copied inside the notification, so tests see the selection
    // as it stood when TCN_SELCHANGE arrived.
    notifications.push_back(*pNMHDR);
    selectionsSeen.push_back(m_tab.GetCurSel());
    *pResult = 0;
}

void ProbeDialog::OnSysCommand(UINT nID, LPARAM lParam)
{
    // Logged with the raw id, so SC_CLOSE shows as syscommand 61536; the hook runs before default
    // handling, which passSysCommandOn can switch off.
    log.push_back(L"syscommand " + std::to_wstring(nID));
    if (onSysCommand)
        onSysCommand(nID);
    if (passSysCommandOn)
        CDialog::OnSysCommand(nID, lParam);
}

void ProbeDialog::OnPaint()
{
    // A set onPaint replaces the base painting entirely; it can call PaintAsDialog to fall back.
    if (onPaint)
        onPaint();
    else
        CDialog::OnPaint();
}

// Returned as a cursor handle; null unless a test set dragIcon.
HCURSOR ProbeDialog::OnQueryDragIcon() { return static_cast<HCURSOR>(dragIcon); }

} // namespace uitest
