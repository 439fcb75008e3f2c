// Reading string table resources: strings are stored in blocks of 16, block id/16 + 1.
#pragma once

#include "platform/resources/ByteReader.h"

#include <string>

namespace kor::res {

// Entry index (0..15) of one block's bytes; false when the block is cut short or the
// entry is empty.
bool StringFromBlock(ByteSpan block, unsigned index, std::wstring& out);

} // namespace kor::res
