// Making a dialog's windows from its template.
#pragma once

#include "platform/resources/Resources.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/WindowRecord.h"

#include <QFont>

namespace kor::ui {

// Dialog fonts run near 8 points; a template asking for more than 72 counts as damaged.
inline constexpr WORD kMaxDialogPointSize = 72;

// The template of dialog id: a test's override, else the current resource module's;
// false when it is missing or damaged.
bool LoadTemplate(UINT id, kor::DialogTemplate& out);

// The font a template asks for (its point size at 96 dots per inch), or the
// application's font when it names none.
QFont DialogFont(const kor::DialogTemplate& dialog);
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Makes the dialog window and its controls, hidden. A template with WS_CHILD becomes a
// child of parent; any other a top-level window kept above owner (when given), no larger
// than the available area of its screen.
// Null when a child template has no parent or no GUI application runs.
HWND CreateDialogWindow(const kor::DialogTemplate& dialog, UINT templateId, HWND parent, HWND owner);

// Shows the window's text on its widget.
void ApplyText(HWND h);

} // namespace kor::ui
