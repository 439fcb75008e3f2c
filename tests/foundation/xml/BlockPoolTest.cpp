#include "foundation/xml/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Blocks handed out at the same time never overlap, keep what was written into them
// across other blocks' frees and reuse, and are aligned for the records they hold; this
// over several slabs, freeing in a shuffled order so that full, partial and empty slabs
// all occur.
template <std::size_t Size>
void CheckPool()
{
    struct Live {
        unsigned char* block;
        unsigned char fill;
    };
    std::vector<Live> live;
    std::mt19937 random(5);
    const std::size_t count = 3 * 256 * 1024 / Size;
    auto allocate = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            auto* block = static_cast<unsigned char*>(CBlockPool<Size>::Allocate());
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
            const auto fill = static_cast<unsigned char>(random());
            std::memset(block, fill, Size);
            live.push_back({block, fill});
        }
    };
    auto verify = [&] {
        std::set<std::uintptr_t> starts;
        for (const Live& l : live) {
            ASSERT_TRUE(starts.insert(reinterpret_cast<std::uintptr_t>(l.block)).second);
            ASSERT_TRUE(std::all_of(l.block, l.block + Size, [&](unsigned char b) { return b == l.fill; }));
        }
        std::uintptr_t previousEnd = 0;
        for (std::uintptr_t start : starts) {
            ASSERT_GE(start, previousEnd);
            previousEnd = start + Size;
        }
    };

    allocate(count);
    verify();
    std::shuffle(live.begin(), live.end(), random);
    for (std::size_t i = 0; i < count / 2; ++i) {
        CBlockPool<Size>::Free(live.back().block);
        live.pop_back();
    }
    verify();
    allocate(count);
    verify();
    std::shuffle(live.begin(), live.end(), random);
    while (live.size() > 3) {
        CBlockPool<Size>::Free(live.back().block);
        live.pop_back();
    }
    verify();
    while (!live.empty()) {
        CBlockPool<Size>::Free(live.back().block);
        live.pop_back();
    }
    allocate(10);
    verify();
    for (const Live& l : live)
        CBlockPool<Size>::Free(l.block);
}

TEST(BlockPool, BlocksStayApartAndKeepTheirContent)
{
    CheckPool<24>();
    CheckPool<32>();
    CheckPool<136>();
    CheckPool<4>();
}

} // namespace
