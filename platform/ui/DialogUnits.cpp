/*
 * Converts template coordinates to pixels through a font's base units, scaling position and size
 * separately.
 */
#include "platform/ui/DialogUnits.h"

#include "platform/ui/WinUser.h"

namespace kor::ui {

// Example: 52 letters 312 pixels wide give 312 / 26 = 12, then (12 + 1) / 2 = 6 pixels.
DialogBaseUnits BaseUnitsFromMetrics(int widthOfLetters, int height)
{
    // Half-character rounding of the average over 52 letters.
    return DialogBaseUnits{(widthOfLetters / 26 + 1) / 2, height};
}

int DialogXToPixels(int x, DialogBaseUnits base) { return MulDiv(x, base.x, 4); }

int DialogYToPixels(int y, DialogBaseUnits base) { return MulDiv(y, base.y, 8); }

RECT DialogRectToPixels(int x, int y, int cx, int cy, DialogBaseUnits base)
{
    const int left = DialogXToPixels(x, base);
    const int top = DialogYToPixels(y, base);
    // Example: with base.x 6, x 10 and cx 50 give left 15, width 75, right 90.
    return RECT{left, top, left + DialogXToPixels(cx, base), top + DialogYToPixels(cy, base)};
}

} // namespace kor::ui
