#include "platform/core/Memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

} // namespace

void kor::AdviseLargeBuffer(void* data, std::size_t bytes)
{
    // Below a few huge pages the hint is not worth a system call.
    if (data == nullptr || bytes < 4 * kHugePage)
        return;
    // Only the whole huge pages inside the buffer: the advice applies to whole pages, and
    // memory around the buffer is not ours to advise on.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::size_t kor::DiscardBufferPages(void* data, std::size_t bytes)
{
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (data == nullptr || pageSize <= 0)
        return 0;
    const std::uintptr_t page = bytes >= 2 * kHugePage ? kHugePage : static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + bytes) & ~(page - 1);
    if (end <= begin)
        return 0;
    // A private page given back this way reads as zeros when it is next touched.
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0)
        return 0;
    return end - first;
}
