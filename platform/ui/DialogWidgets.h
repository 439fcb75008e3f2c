// The Qt widgets behind the layer's windows: dialogs, check boxes and the tab control.
#pragma once

#include "platform/ui/WindowRecord.h"

#include <QCheckBox>
#include <QTabBar>
#include <QWidget>

namespace kor::ui {

// A dialog window, top-level or a child page. Painting, the close box, Escape, Enter and
// the right click reach the dialog's messages.
class DialogWidget : public QWidget {
public:
    DialogWidget(QWidget* parent, Qt::WindowFlags flags);
    HWND hwnd = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A check box that ticks itself on a click only when it is an automatic one.
class CheckBoxWidget : public QCheckBox {
public:
    CheckBoxWidget(bool automatic, QWidget* parent);

protected:
    void nextCheckState() override;

private:
    bool m_automatic;
};

// "SysTabControl32": a row of tabs over a framed display area.
class TabControlWidget : public QWidget {
public:
    // The row of tabs is at least minimumRowHeight high, and as high as a tab needs.
    TabControlWidget(QWidget* parent, int minimumRowHeight);
    QTabBar* bar() const { return m_bar; }
    int rowHeight() const { return m_rowHeight; }
    // The display area of a window rectangle (larger FALSE) or the reverse.
    static RECT AdjustRect(RECT rect, bool larger, int rowHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* m_bar;
    int m_rowHeight;
};

// Strips the '&' of mnemonics from a static's text ("&&" stays one '&').
std::wstring WithoutPrefixes(const std::wstring& text);

} // namespace kor::ui
