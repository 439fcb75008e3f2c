// Checks on what the resource readers hand out, shared by the resource fuzz targets.
#pragma once

#include "FuzzSupport.h"

#include "platform/resources/Resources.h"

#include <cstddef>

namespace korfuzz {

// A decoded icon image has a size and one pixel for each of its places; a file holds at
// least one bit for each pixel, so an image never has more pixels than its bytes have bits.
inline void CheckIconImage(const kor::IconImage& image, std::size_t bytes)
{
    KOR_FUZZ_CHECK(image.width > 0 && image.height > 0);
    KOR_FUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    KOR_FUZZ_CHECK(image.pixels.size() <= bytes * 8);
}

// Everything a template holds came from its bytes: strings of two bytes a character and
// items of at least eighteen bytes each.
inline void CheckDialogTemplate(const kor::DialogTemplate& dialog, std::size_t bytes)
{
    std::size_t characters = dialog.menu.size() + dialog.windowClass.size() + dialog.title.size() + dialog.typeface.size();
    std::size_t data = 0;
    for (const kor::DialogItemTemplate& item : dialog.items) {
        characters += item.className.size() + item.title.size();
        data += item.creationData.size();
    }
    KOR_FUZZ_CHECK(dialog.items.size() * 18 <= bytes);
    KOR_FUZZ_CHECK(characters <= bytes);
    KOR_FUZZ_CHECK(data <= bytes);
}

} // namespace korfuzz
