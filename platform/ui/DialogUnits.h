// Dialog units: template coordinates scaled by the dialog font's average character
// size, so that a layout follows its font. x counts quarters of the average character
// width, y eighths of the character height.
#pragma once

#include "platform/core/Types.h"

namespace kor::ui {

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels
    int y = 0;  // character height in pixels
};

// The base units of a font from the width of the 52 letters "A".."Z" "a".."z" written
// out and the font's height: the width is averaged and rounded.
DialogBaseUnits BaseUnitsFromMetrics(int widthOfLetters, int height);

int DialogXToPixels(int x, DialogBaseUnits base);
int DialogYToPixels(int y, DialogBaseUnits base);

// The pixel rectangle of an item at (x, y) of size (cx, cy) in dialog units; position
// and size are scaled each on its own, as the dialog manager does.
RECT DialogRectToPixels(int x, int y, int cx, int cy, DialogBaseUnits base);

// The letters whose width sets the average character width.
inline constexpr const char* kBaseUnitLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

} // namespace kor::ui
