// Hints about memory use that the C run time gives no way to say.
#pragma once

#include <cstddef>

namespace kor {

// Asks that a large buffer about to be filled be backed by huge pages where the system
// offers them, so that filling it costs a few page faults instead of one per page. Small
// buffers and systems without such pages are left as they are; the contents never change.
void AdviseLargeBuffer(void* data, std::size_t bytes);

} // namespace kor
