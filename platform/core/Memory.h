// Hints about memory use that the C run time gives no way to say.
#pragma once

#include <cstddef>

namespace kor {

// Asks that a large buffer about to be filled be backed by huge pages where the system
// offers them, so that filling it costs a few page faults instead of one per page. Small
// buffers and systems without such pages are left as they are; the contents never change.
void AdviseLargeBuffer(void* data, std::size_t bytes);

// Gives the memory of the whole pages that lie inside the buffer back to the system, for
// a part of a buffer that is no longer read: those pages read as zero bytes afterwards,
// and the buffer stays allocated and usable. The pages that the buffer's ends share with
// other memory are left as they are, so the bytes outside the buffer never change. A
// range of two huge pages or more goes in whole huge pages, so that a buffer backed by
// them is not split. The result is the number of bytes from data to the end of the last
// page given back (0 when none was): a caller that hands a buffer back piece by piece
// goes on from there.
std::size_t DiscardBufferPages(void* data, std::size_t bytes);

} // namespace kor
