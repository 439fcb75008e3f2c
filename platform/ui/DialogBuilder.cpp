/*
 * Builds the Qt widgets for a dialog from its template. LoadTemplate fetches and checks the
 * template, DialogFont and BaseUnitsOf turn its font into base units that scale template
 * coordinates to pixels, and CreateDialogWindow makes the hidden dialog window and then one
 * control per item through CreateControl. Each widget is registered as a window record whose class
 * name, id, style and text follow the template, and ApplyText puts the record's text on whichever
 * widget backs it. Button clicks and tab changes reach the parent record as WM_COMMAND and
 * WM_NOTIFY, after a check of the serial captured when the connection was made.
 */
#include "platform/ui/DialogBuilder.h"

#include "platform/ui/DialogWidgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace kor::ui {
namespace {

// Predefined class atoms a template item may give instead of a class name; a zero atom means
// className is compared instead.
constexpr WORD kButtonAtom = 0x80;
constexpr WORD kEditAtom = 0x81;
constexpr WORD kStaticAtom = 0x82;

QString ToQ(const std::wstring& text) { return QString::fromStdWString(text); }

// Class names match without regard to case, so "BUTTON" and "button" both choose the button path.
bool SameClass(const std::wstring& a, const wchar_t* b)
{
    return QString::fromStdWString(a).compare(QString::fromWCharArray(b), Qt::CaseInsensitive) == 0;
}

// Places a child window at rc in its parent's client coordinates, cut to what the parent's
// client area can show: a window never reaches beyond it, and one that lies wholly outside
// it, or has a negative size, has no size. So a template's numbers cannot make a control
// whose painting costs more than its dialog's, and the parent is already bounded (a
// top-level dialog by its screen).
void SetGeometry(QWidget* widget, const RECT& rc)
{
    // With no parent, width and height are 0, so every rectangle collapses to an empty one at the
    // origin.
    const QWidget* parent = widget->parentWidget();
    const LONG width = parent ? parent->width() : 0;
    const LONG height = parent ? parent->height() : 0;
    const LONG left = std::clamp(rc.left, LONG{0}, width);
    const LONG top = std::clamp(rc.top, LONG{0}, height);
    // Example: parent 200x100 and rc {-10, 20, 300, 10} give left 0, top 20, right 200 and bottom
    // clamp(10, 20, 100) = 20, so a 200x0 window.
    const LONG right = std::clamp(rc.right, left, width);
    const LONG bottom = std::clamp(rc.bottom, top, height);
    widget->setGeometry(left, top, right - left, bottom - top);
}

void ConnectClicks(QAbstractButton* button, HWND h)
{
    // IsSame compares the captured serial with the record's before h is used; a button without a
    // parent reports nothing. The wParam packs the control id low and BN_CLICKED high, and lParam
    // is the button's record.
    QObject::connect(button, &QAbstractButton::clicked, [h, serial = h->serial]() {
        if (IsSame(h, serial) && h->parent)
            Dispatch(h->parent, WM_COMMAND, MAKEWPARAM(h->id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
    });
}

HWND CreateButton(const kor::DialogItemTemplate& item, HWND parent)
{
    QWidget* host = parent->widget;
    QWidget* widget = nullptr;
    // Only the type bits choose the widget; any type not listed below becomes a QPushButton.
    const DWORD type = item.style & BS_TYPEMASK;
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        // For BS_CHECKBOX and BS_3STATE a click does not change the tick; the click is still
        // reported to the dialog.
        auto* box = new CheckBoxWidget(type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE, host);
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        widget = box;
        break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* radio = new QRadioButton(host);
        // Only auto radio buttons join Qt's exclusive grouping; plain ones are not unchecked by
        // Qt.
        radio->setAutoExclusive(type == BS_AUTORADIOBUTTON);
        widget = radio;
        break;
    }
    case BS_GROUPBOX:
        widget = new QGroupBox(host);
        break;
    default: {
        auto* push = new QPushButton(host);
        // autoDefault is off so focus alone never makes a button the default; only
        // BS_DEFPUSHBUTTON does.
        push->setAutoDefault(false);
        push->setDefault(type == BS_DEFPUSHBUTTON);
        widget = push;
        break;
    }
    }
    HWND h = Register(widget, parent, WindowKind::Button);
    h->className = L"Button";
    // A QGroupBox is not a QAbstractButton, so a group box gets no click connection.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        ConnectClicks(button, h);
    return h;
}

HWND CreateTab(HWND parent, const QFont& font)
{
    // The font height plus 8 pixels is only a minimum; the widget may raise it to what the style
    // draws, so tabRowHeight is read back from the widget.
    const int rowHeight = QFontMetrics(font).height() + 8;
    auto* tab = new TabControlWidget(parent->widget, rowHeight);
    HWND h = Register(tab, parent, WindowKind::Tab);
    h->className = L"SysTabControl32";
    h->tabRowHeight = tab->rowHeight();
    QObject::connect(tab->bar(), &QTabBar::currentChanged, [h, serial = h->serial](int) {
        // Only a change the user makes is announced to the parent.
        if (!IsSame(h, serial) || h->programmatic > 0 || !h->parent)
            return;
        // The notification names the tab control as sender by handle and by id.
        NMHDR header{h, static_cast<UINT_PTR>(h->id), TCN_SELCHANGE};
        Dispatch(h->parent, WM_NOTIFY, static_cast<WPARAM>(h->id), reinterpret_cast<LPARAM>(&header));
    });
    return h;
}

HWND CreateControl(const kor::DialogItemTemplate& item, HWND parent, const QFont& font, DialogBaseUnits base)
{
    HWND h = nullptr;
    // A nonzero atom alone decides the class; the name is compared only when the atom is zero. The
    // tab control has no atom here, so it matches by name only.
    if (item.classAtom == kButtonAtom || (item.classAtom == 0 && SameClass(item.className, L"Button"))) {
        h = CreateButton(item, parent);
    } else if (item.classAtom == kStaticAtom || (item.classAtom == 0 && SameClass(item.className, L"Static"))) {
        auto* label = new QLabel(parent->widget);
        // Plain text keeps template text from being read as rich-text markup.
        label->setTextFormat(Qt::PlainText);
        const DWORD type = item.style & SS_TYPEMASK;
        if (type == SS_CENTER)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        else if (type == SS_RIGHT)
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        else
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The left, center and right types (the lowest type values) wrap; other types, such as
        // SS_ICON, stay on one line.
        label->setWordWrap(type <= SS_RIGHT);
        h = Register(label, parent, WindowKind::Static);
        h->className = L"Static";

    } else if (item.classAtom == kEditAtom || (item.classAtom == 0 && SameClass(item.className, L"Edit"))) {
        h = Register(new QLineEdit(parent->widget), parent, WindowKind::Edit);
        h->className = L"Edit";
    } else if (item.classAtom == 0 && SameClass(item.className, WC_TABCONTROLW)) {
        h = CreateTab(parent, font);
    } else {
        h = Register(new QWidget(parent->widget), parent, WindowKind::Other);
        // Unknown classes get a plain QWidget; an atom class is named by "#" and its number, so
        // atom 0x85 becomes "#133".
        h->className = item.classAtom ? std::wstring(L"#") + std::to_wstring(item.classAtom) : item.className;
    }
    // The id passes through WORD, so only its low 16 bits are kept: 0x12345 becomes 0x2345, 9029.
    h->id = static_cast<int>(static_cast<WORD>(item.id));
    h->style = item.style;
    h->exStyle = item.exStyle;
    // An ordinal title leaves text unset; for an icon static the ordinal names the icon instead.
    if (!item.titleIsOrdinal)
        h->text = item.title;
    // ApplyText must follow the style assignment, since it reads SS_ICON and SS_NOPREFIX from
    // h->style.
    ApplyText(h);
    RECT rc = DialogRectToPixels(item.x, item.y, item.cx, item.cy, base);
    if (h->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON && item.titleIsOrdinal) {
        // An icon static takes the size of its icon, whatever the template says.
        if (HICON icon = LoadSharedIcon(AfxGetResourceHandle(), item.titleOrdinal)) {
            const int size = GetSystemMetrics(SM_CXICON);
            auto* label = static_cast<QLabel*>(h->widget.data());
            label->setPixmap(ToQIcon(icon).pixmap(size, size));
            // SetGeometry below still clamps the icon's rectangle to the parent's client area.
            rc.right = rc.left + size;
            rc.bottom = rc.top + size;
        }
    }
    SetGeometry(h->widget, rc);
    // A control without WS_VISIBLE stays hidden even after its dialog is shown.
    h->widget->setEnabled((item.style & WS_DISABLED) == 0);
    h->widget->setVisible((item.style & WS_VISIBLE) != 0);
    return h;
}

} // namespace

bool LoadTemplate(UINT id, kor::DialogTemplate& out)
{
    kor::DialogTemplate dialog;
    // A test's override is used first; the resource module is read only when there is none.
    if (!OverrideDialog(id, dialog) && !kor::LoadDialogTemplate(AfxGetResourceHandle(), id, dialog))
        return false;
    // An oversized point size rejects the whole template; out is built from a local, so it is
    // untouched on any failure.
    if (dialog.hasFont && dialog.pointSize > kMaxDialogPointSize)
        return false;
    out = std::move(dialog);
    return true;
}

QFont DialogFont(const kor::DialogTemplate& dialog)
{
    QFont font = QApplication::font();
    if (dialog.hasFont) {
        if (!dialog.typeface.empty())
            font.setFamily(ToQ(dialog.typeface));
        // A point size at 96 dots per inch, as the character height in pixels.
        font.setPixelSize(std::max(1, MulDiv(dialog.pointSize, 96, 72)));
        // A weight of zero keeps the application font's weight; others are clamped to 1..1000.
        if (dialog.weight > 0)
            font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(dialog.weight, 1, 1000)));
        font.setItalic(dialog.italic != 0);
    }
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    DialogBaseUnits base = BaseUnitsFromMetrics(metrics.horizontalAdvance(QString::fromLatin1(kBaseUnitLetters)),
                                                metrics.height());
    // A font that cannot be measured gets the units of the classic 8-point dialog font.
    if (base.x <= 0 || base.y <= 0)
        base = DialogBaseUnits{6, 13};
    return base;
}

HWND CreateDialogWindow(const kor::DialogTemplate& dialog, UINT templateId, HWND parent, HWND owner)
{
    // Without a GUI application nothing is created and no record is registered.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    EnsureEventFilter();
    const bool child = (dialog.style & WS_CHILD) != 0;
    if (child && !IsLive(parent))
        return nullptr;

    DialogWidget* widget = nullptr;
    if (child) {
        widget = new DialogWidget(parent->widget, Qt::Widget);
    } else {
        // CustomizeWindowHint drops the default decorations, so only the title bar and the buttons
        // the style asks for appear.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (dialog.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (dialog.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        // The owner's top-level widget becomes the Qt parent, keeping the dialog above it; with no
        // live owner the dialog has no parent.
        QWidget* ownerWidget = IsLive(owner) ? TopLevel(owner)->widget.data() : nullptr;
        widget = new DialogWidget(ownerWidget, flags);
    }
    widget->hide();
    // Only a child dialog records a parent; a top-level one has none, which is what ApplyText and
    // the key and close handlers test.
    HWND h = Register(widget, child ? parent : nullptr, WindowKind::Dialog);
    // The back link lets DialogWidget's paint, close, key and menu events reach this record.
    widget->hwnd = h;
    h->className = L"#32770";
    h->style = dialog.style;
    h->exStyle = dialog.exStyle;
    h->templateId = templateId;
    h->text = dialog.title;
    ApplyText(h);

    const QFont font = DialogFont(dialog);
    widget->setFont(font);
    const DialogBaseUnits base = BaseUnitsOf(font);
    const RECT rc = DialogRectToPixels(dialog.x, dialog.y, dialog.cx, dialog.cy, base);
    if (child) {
        SetGeometry(widget, rc);
    } else {
        // A window larger than the screen could never be seen whole, and its backing store
        // would cost memory in proportion to the template's numbers: it is cut to the
        // screen's available area.
        QWidget* ownerWidget = widget->parentWidget();
        // The owner's screen, else the primary one, bounds the size; with no screen the size stays
        // unbounded and the dialog is centered on an empty rectangle.
        QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        QSize size(std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top));
        if (screen)
            size = size.boundedTo(available.size());
        // A fixed size keeps the user from resizing the dialog.
        widget->setFixedSize(size);
        const QRect area = ownerWidget ? ownerWidget->geometry() : available;
        // The dialog is centered on its owner's geometry, or on the screen's available area when
        // it has no owner.
        widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
    }

    // Controls are made in template order and registered under h, so their returned records are
    // not kept here.
    for (const kor::DialogItemTemplate& item : dialog.items)
        CreateControl(item, h, font, base);
    return h;
}

void ApplyText(HWND h)
{
    // Records that are dead or have no widget are skipped.
    if (!IsLive(h) || !h->widget)
        return;
    QWidget* widget = h->widget;
    const QString text = ToQ(h->text);
    switch (h->kind) {
    case WindowKind::Dialog:
        // A child dialog has no title bar, so its text is not shown.
        if (!h->parent)
            widget->setWindowTitle(text);
        break;
    case WindowKind::Button:
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
        break;
    case WindowKind::Static:
        if (auto* label = qobject_cast<QLabel*>(widget); label && (h->style & SS_TYPEMASK) != SS_ICON)
            label->setText((h->style & SS_NOPREFIX) ? text : ToQ(WithoutPrefixes(h->text)));
        break;
    case WindowKind::Edit:
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(text);
        break;
    default:
        break;
    }
}

} // namespace kor::ui
