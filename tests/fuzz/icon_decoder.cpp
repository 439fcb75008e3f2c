// Fuzz target: the icon readers alone, on any bytes: the first byte chooses between an icon
// group (even) and one icon image (odd), the rest is the resource.
// Invariants checked:
// - A group lists no more images than its 14-byte entries can hold after its 6-byte header,
//   and the order of preference for a size names each of its entries once.
// - An image stored as PNG is not decoded; a decoded image has a size and one pixel for
//   each place, and no more pixels than its bytes have bits (see CheckIconImage).
// - Bytes after the image change nothing: the same bytes followed by more decode alike.
#include "ResourceFuzzSupport.h"

#include "platform/resources/IconDecoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    if (size < 1)
        return 0;
    const bool group = data[0] % 2 == 0;
    const kor::res::ByteSpan bytes{data + 1, size - 1};
    if (group) {
        std::vector<kor::res::IconGroupEntry> entries;
        if (!kor::res::ParseIconGroup(bytes, entries))
            return 0;
        KOR_FUZZ_CHECK(6 + entries.size() * 14 <= bytes.size);
        for (int iconSize : {16, 32, 48}) {
            // Every entry once, in some order.
            std::vector<std::size_t> order = kor::res::IconPreference(entries, iconSize);
            KOR_FUZZ_CHECK(order.size() == entries.size());
            std::vector<bool> seen(entries.size(), false);
            for (std::size_t i : order) {
                KOR_FUZZ_CHECK(i < entries.size() && !seen[i]);
                seen[i] = true;
            }
        }
        return 0;
    }
    kor::IconImage image;
    const bool png = kor::res::IsPngImage(bytes);
    const bool decoded = kor::res::DecodeIconImage(bytes, image);
    if (png)
        KOR_FUZZ_CHECK(!decoded);
    if (!decoded)
        return 0;
    CheckIconImage(image, bytes.size);

    std::vector<std::uint8_t> longer(bytes.data, bytes.data + bytes.size);
    longer.resize(bytes.size + 64, 0x5A);
    kor::IconImage again;
    KOR_FUZZ_CHECK(kor::res::DecodeIconImage(kor::res::ByteSpan{longer.data(), longer.size()}, again));
    KOR_FUZZ_CHECK(again.width == image.width && again.height == image.height && again.pixels == image.pixels);
    return 0;
}
