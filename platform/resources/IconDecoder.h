// Reading icon groups and decoding their images (device-independent bitmaps).
#pragma once

#include "platform/resources/ByteReader.h"
#include "platform/resources/Resources.h"

#include <vector>

namespace kor::res {

// The image numbers an icon group lists, in its order; false when the group is malformed.
bool ParseIconGroup(ByteSpan group, std::vector<WORD>& imageIds);

// Whether an icon image is stored as PNG (decoding those is left out).
bool IsPngImage(ByteSpan image);

// Decodes one icon image stored as a DIB: 32 bpp with alpha, or 24, 8, 4 and 1 bpp with
// the AND mask giving transparency; false when it is cut short or of an unknown kind.
bool DecodeIconImage(ByteSpan image, IconImage& out);

} // namespace kor::res
