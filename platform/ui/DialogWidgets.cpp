#include "platform/ui/DialogWidgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

#include <algorithm>

namespace kor::ui {

namespace {

// What assistive technology is told about a dialog window: a plain widget would be
// announced as a filler, so a screen reader would not say that a dialog opened. A
// top-level dialog is a dialog named by its title; a page inside one is a pane.
QAccessibleInterface* DialogAccessible(const QString&, QObject* object)
{
    auto* dialog = dynamic_cast<DialogWidget*>(object);
    if (!dialog)
        return nullptr;
    return new QAccessibleWidget(dialog, dialog->isWindow() ? QAccessible::Dialog : QAccessible::Pane);
}

} // namespace

DialogWidget::DialogWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // Qt drops its factories when its application ends, and skips one already installed.
    QAccessible::installFactory(DialogAccessible);
}

void DialogWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!IsLive(hwnd))
        return;
    hwnd->painting = true;
    Dispatch(hwnd, WM_PAINT, 0, 0);
    if (IsLive(hwnd))
        hwnd->painting = false;
}

void DialogWidget::closeEvent(QCloseEvent* event)
{
    // The close box is a system command; the dialog's handling decides what follows.
    event->ignore();
    if (IsLive(hwnd) && !hwnd->parent)
        Dispatch(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

namespace {

// The control that Enter presses: the focused push button, else the dialog's default
// push button.
QAbstractButton* EnterButton(HWND dialog)
{
    if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
        HWND h = FromWidget(focused);
        if (h && TopLevel(h) == dialog)
            return focused;
    }
    std::vector<HWND> pending{dialog};
    while (!pending.empty()) {
        HWND h = pending.back();
        pending.pop_back();
        if (h->kind == WindowKind::Button && (h->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && h->widget)
            return qobject_cast<QAbstractButton*>(h->widget.data());
        pending.insert(pending.end(), h->children.begin(), h->children.end());
    }
    return nullptr;
}

} // namespace

void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    if (!IsLive(hwnd) || hwnd->parent) {
        QWidget::keyPressEvent(event);  // a page leaves the keys to its dialog
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Dispatch(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (QAbstractButton* button = EnterButton(hwnd)) {
            if (button->isEnabled())
                button->click();
        } else {
            Dispatch(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!IsLive(hwnd) || hwnd->parent) {
        event->ignore();
        return;
    }
    OpenSystemMenu(hwnd, event->globalPos());
}

CheckBoxWidget::CheckBoxWidget(bool automatic, QWidget* parent) : QCheckBox(parent), m_automatic(automatic) {}

void CheckBoxWidget::nextCheckState()
{
    if (m_automatic)
        QCheckBox::nextCheckState();
}

TabControlWidget::TabControlWidget(QWidget* parent, int minimumRowHeight)
    : QWidget(parent), m_bar(new QTabBar(this)), m_rowHeight(minimumRowHeight)
{
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    // The row is as high as the style draws a tab in this font, so that no tab is cut
    // off at the bottom; a tab's height does not depend on its text. The bar has no
    // parent window to notify yet, so the probe tab goes unnoticed.
    m_bar->addTab(QStringLiteral("Xg"));
    m_rowHeight = std::max(m_rowHeight, m_bar->sizeHint().height());
    m_bar->removeTab(0);
    m_bar->setGeometry(0, 0, width(), m_rowHeight);
    // The pane is drawn around the selected tab.
    connect(m_bar, &QTabBar::currentChanged, this, qOverload<>(&QWidget::update));
}

RECT TabControlWidget::AdjustRect(RECT rect, bool larger, int rowHeight)
{
    // The display area lies inside a frame of kBorder pixels, below the row of tabs.
    constexpr LONG kBorder = 4;
    const LONG sign = larger ? -1 : 1;
    rect.left += sign * kBorder;
    rect.right -= sign * kBorder;
    rect.top += sign * (rowHeight + kBorder);
    rect.bottom -= sign * kBorder;
    return rect;
}

void TabControlWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    // The pane starts where the style lets the selected tab overlap it, so that the
    // selected tab joins its page.
    const int overlap = std::clamp(style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this), 0, m_rowHeight);
    option.rect = QRect(0, m_rowHeight - overlap, width(), height() - m_rowHeight + overlap);
    option.shape = QTabBar::RoundedNorth;
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    option.tabBarSize = m_bar->size();
    option.tabBarRect = m_bar->geometry();
    // The pane's edge leaves a gap under the selected tab.
    if (m_bar->currentIndex() >= 0)
        option.selectedTabRect = m_bar->tabRect(m_bar->currentIndex()).translated(m_bar->pos());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

void TabControlWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_bar->setGeometry(0, 0, width(), m_rowHeight);
}

std::wstring WithoutPrefixes(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                out += L'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace kor::ui
