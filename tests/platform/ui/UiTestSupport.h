// Shared pieces of the window layer's tests: a GUI session per test, hand-made dialog
// templates, and a dialog that records the messages its map receives.
#pragma once

#include "platform/ui/Afx.h"
#include "platform/ui/Automation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

inline constexpr DWORD kPopupStyle = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
inline constexpr DWORD kChildStyle = DS_SETFONT | DS_CONTROL | WS_CHILD;

kor::DialogTemplate MakeDialog(DWORD style, short cx, short cy, const std::wstring& title = L"Probe",
                               WORD pointSize = 8);
kor::DialogItemTemplate MakeButton(int id, DWORD buttonStyle, short x, short y, short cx, short cy,
                                   const std::wstring& text, bool visible = true);
kor::DialogItemTemplate MakeStatic(int id, short x, short y, short cx, short cy, const std::wstring& text);
kor::DialogItemTemplate MakeTab(int id, short x, short y, short cx, short cy);

// A rectangle as "(left,top)-(right,bottom)", for comparing rectangles with a readable message.
std::string RectText(const RECT& rc);

// A solid square icon image of one colour (0xAARRGGBB).
kor::IconImage SolidIcon(int size, std::uint32_t argb);

// The test's GUI application and resource overrides; windows are gone afterwards.
class UiTest : public ::testing::Test {
protected:
    kor::automation::GuiSession m_session;
    kor::automation::ResourceOverride m_resources;
};

// A dialog that logs what its message map receives; each handler can run an action.
class ProbeDialog : public CDialog {
public:
    explicit ProbeDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    std::vector<std::wstring> log;
    std::function<void()> onInit;
    std::function<void()> onRun;                 // BN_CLICKED of 1000
    std::function<void(UINT)> onSysCommand;      // WM_SYSCOMMAND; default processing follows unless it returns
    bool passSysCommandOn = true;
    std::function<void()> onPaint;
    std::vector<NMHDR> notifications;            // TCN_SELCHANGE of 1001
    std::vector<int> selectionsSeen;             // TCM_GETCURSEL inside the notification
    HICON dragIcon = nullptr;

    CButton m_btnRun;
    CButton m_chkBox;
    CTabCtrl m_tab;
    CStatic m_stcNote;

    // The base class's painting, for a test's onPaint.
    void PaintAsDialog() { CDialog::OnPaint(); }


protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnRun();
    afx_msg void OnBox();
    afx_msg void OnTabChange(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    DECLARE_MESSAGE_MAP()
};

// Control ids the probe binds.
inline constexpr int kRunId = 1000;
inline constexpr int kTabId = 1001;
inline constexpr int kBoxId = 1002;
inline constexpr int kNoteId = 1005;

} // namespace uitest
