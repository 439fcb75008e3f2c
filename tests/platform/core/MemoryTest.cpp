#include "platform/core/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

TEST(Memory, DiscardGivesBackOnlyWholePagesInsideTheBuffer)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Ranges that start and end inside a page, on a page boundary, or cover no whole page.
    struct Case {
        const char* what;
        std::size_t offset;   // from the first page boundary of the block
        std::size_t length;
    } cases[] = {
        {"unaligned both ends", page / 2, 5 * page},
        {"aligned both ends", page, 4 * page},
        {"aligned start, unaligned end", 2 * page, 3 * page + 7},
        {"less than a page", page + 1, page - 2},
        {"one byte past a boundary", page - 1, 2},
        {"nothing", 3 * page, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> block(10 * page, 0xA5);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.data());
        unsigned char* const base = block.data() + ((page - start % page) % page);
        unsigned char* const data = base + c.offset;
        kor::DiscardBufferPages(data, c.length);

        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
        const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + c.length) / page * page;
        std::size_t zeros = 0;
        std::size_t changedOutside = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block.data() + i);
            const bool inside = at >= first && at < last;
            if (inside)
                zeros += block[i] == 0 ? 1 : 0;
            else
                changedOutside += block[i] != 0xA5 ? 1 : 0;
        }
        const std::size_t whole = last > first ? last - first : 0;
        EXPECT_EQ(zeros, whole);
        EXPECT_EQ(changedOutside, 0u);
        // The buffer stays usable: a discarded page takes new bytes like any other.
        for (unsigned char& byte : block)
            byte = 0x3C;
        std::size_t kept = 0;
        for (unsigned char byte : block)
            kept += byte == 0x3C ? 1 : 0;
        EXPECT_EQ(kept, block.size());
    }
    kor::DiscardBufferPages(nullptr, page);   // nothing to give back
}
