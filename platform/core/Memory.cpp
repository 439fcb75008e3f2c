#include "platform/core/Memory.h"

#include <cstdint>

#include <sys/mman.h>

void kor::AdviseLargeBuffer(void* data, std::size_t bytes)
{
    // Below a few huge pages the hint is not worth a system call.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (data == nullptr || bytes < 4 * kHugePage)
        return;
    // Only the whole huge pages inside the buffer: the advice applies to whole pages, and
    // memory around the buffer is not ours to advise on.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
