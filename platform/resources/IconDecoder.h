// Reading icon groups and decoding their images (device-independent bitmaps).
#pragma once

#include "platform/resources/ByteReader.h"
#include "platform/resources/Resources.h"

#include <vector>

namespace kor::res {

// One entry of an icon group: the size and depth it announces for an image, and the
// image's number. A side of 0 in the group stands for 256.
struct IconGroupEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    WORD id = 0;
};

// The entries an icon group lists, in its order; false when the group is malformed.
bool ParseIconGroup(ByteSpan group, std::vector<IconGroupEntry>& entries);

// The order in which a group's entries serve an icon shown at size x size, as indices
// into entries: the exact size first, then larger sizes from the nearest up, then smaller
// ones from the largest down; at one size the deeper colours first, else group order.
std::vector<std::size_t> IconPreference(const std::vector<IconGroupEntry>& entries, int size);

// Whether an icon image is stored as PNG (decoding those is left out).
bool IsPngImage(ByteSpan image);

// Decodes one icon image stored as a DIB: 32 bpp with alpha, or 24, 8, 4 and 1 bpp with
// the AND mask giving transparency; false when it is cut short or of an unknown kind.
bool DecodeIconImage(ByteSpan image, IconImage& out);

} // namespace kor::res
