#include "platform/core/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

TEST(Memory, DiscardGivesBackOnlyWholePagesInsideTheBuffer)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t huge = std::size_t{2} << 20;
    // Ranges that start and end inside a page, on a page boundary, or cover no whole page;
    // a range of two huge pages or more goes in whole huge pages.
    struct Case {
        const char* what;
        std::size_t offset;   // from the first huge-page boundary of the block
        std::size_t length;
        std::size_t unit;     // the pages it goes in
    } cases[] = {
        {"unaligned both ends", page / 2, 5 * page, page},
        {"aligned both ends", page, 4 * page, page},
        {"aligned start, unaligned end", 2 * page, 3 * page + 7, page},
        {"less than a page", page + 1, page - 2, page},
        {"one byte past a boundary", page - 1, 2, page},
        {"nothing", 3 * page, 0, page},
        {"just under two huge pages", page, 2 * huge - 1, page},
        {"huge pages, unaligned", page, 3 * huge + 5 * page, huge},
        {"huge pages, aligned", 0, 2 * huge, huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> block(huge + c.offset + c.length + page, 0xA5);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.data());
        unsigned char* const base = block.data() + ((huge - start % huge) % huge);
        ASSERT_LE(base + c.offset + c.length, block.data() + block.size());
        unsigned char* const data = base + c.offset;
        const std::size_t given = kor::DiscardBufferPages(data, c.length);

        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + c.unit - 1) / c.unit * c.unit;
        const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + c.length) / c.unit * c.unit;
        const std::size_t whole = last > first ? last - first : 0;
        EXPECT_EQ(given, whole != 0 ? last - reinterpret_cast<std::uintptr_t>(data) : 0u);
        std::size_t zeros = 0;
        std::size_t changedOutside = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block.data() + i);
            if (at >= first && at < last)
                zeros += block[i] == 0 ? 1 : 0;
            else
                changedOutside += block[i] != 0xA5 ? 1 : 0;
        }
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
    EXPECT_EQ(kor::DiscardBufferPages(nullptr, page), 0u);   // nothing to give back
}
