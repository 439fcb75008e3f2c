#include "platform/resources/IconDecoder.h"

#include "platform/resources/ModuleImage.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kor::res {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kGroupEntrySize = 14;
// The icon format cannot describe a larger image.
constexpr std::int64_t kMaxIconSide = 256;
// Images tried for one icon before giving up: a real group has a good image among its
// best few, and a crafted one must not make every listed image be looked up and decoded.
constexpr std::size_t kMaxImagesTried = 16;

std::uint64_t RowStride(std::uint64_t width, std::uint64_t bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

} // namespace

bool ParseIconGroup(ByteSpan group, std::vector<IconGroupEntry>& entries)
{
    std::uint16_t reserved = 1;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    if (!group.U16At(0, reserved) || !group.U16At(2, type) || !group.U16At(4, count) || reserved != 0 || type != 1)
        return false;
    if (!FitsIn(6, std::uint64_t(count) * kGroupEntrySize, group.size))
        return false;
    entries.clear();
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + std::uint64_t(i) * kGroupEntrySize;
        std::uint16_t bitCount = 0;
        std::uint16_t id = 0;
        group.U16At(at + 6, bitCount);
        group.U16At(at + 12, id);
        IconGroupEntry entry;
        entry.width = group.data[at] == 0 ? 256 : group.data[at];
        entry.height = group.data[at + 1] == 0 ? 256 : group.data[at + 1];
        entry.bitCount = bitCount;
        entry.id = id;
        entries.push_back(entry);
    }
    return true;
}

std::vector<std::size_t> IconPreference(const std::vector<IconGroupEntry>& entries, int size)
{
    // Ranks: 0 the exact size, 1 larger (nearest first), 2 smaller (largest first).
    auto key = [size](const IconGroupEntry& e) {
        const int rank = e.width == size ? 0 : e.width > size ? 1 : 2;
        const int distance = rank == 1 ? e.width - size : rank == 2 ? size - e.width : 0;
        return std::make_tuple(rank, distance, -e.bitCount);
    };
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(entries[a]) < key(entries[b]); });
    return order;
}

bool IsPngImage(ByteSpan image)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return image.size >= sizeof kSignature && std::memcmp(image.data, kSignature, sizeof kSignature) == 0;
}

bool DecodeIconImage(ByteSpan image, IconImage& out)
{
    std::uint32_t headerSize = 0;
    std::uint32_t rawWidth = 0;
    std::uint32_t rawHeight = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    if (!image.U32At(0, headerSize) || headerSize < kBitmapInfoHeaderSize || headerSize > image.size ||
        !image.U32At(4, rawWidth) || !image.U32At(8, rawHeight) || !image.U16At(14, bitCount) ||
        !image.U32At(16, compression) || !image.U32At(32, colorsUsed))
        return false;
    // The height counts the colour rows and the mask rows together; rows run bottom-up.
    const std::int64_t width = static_cast<std::int32_t>(rawWidth);
    const std::int64_t doubleHeight = static_cast<std::int32_t>(rawHeight);
    if (compression != kBiRgb || width <= 0 || width > kMaxIconSide || doubleHeight <= 0 ||
        doubleHeight % 2 != 0 || doubleHeight / 2 > kMaxIconSide)
        return false;
    const std::int64_t height = doubleHeight / 2;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return false;

    std::uint64_t paletteSize = 0;
    if (bitCount <= 8) {
        paletteSize = colorsUsed != 0 ? colorsUsed : (1u << bitCount);
        if (paletteSize > (1u << bitCount))
            return false;
    }
    const std::uint64_t paletteAt = headerSize;
    const std::uint64_t colourAt = paletteAt + paletteSize * 4;
    const std::uint64_t colourStride = RowStride(width, bitCount);
    const std::uint64_t maskAt = colourAt + colourStride * height;
    const std::uint64_t maskStride = RowStride(width, 1);
    if (!FitsIn(colourAt, colourStride * height, image.size))
        return false;
    // Images with alpha may leave the mask out; the others need it for transparency.
    // (Whether a 32-bit image has alpha shows only once its pixels are read.)
    const bool hasMask = FitsIn(maskAt, maskStride * height, image.size);
    if (bitCount != 32 && !hasMask)
        return false;

    IconImage decoded;
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    decoded.pixels.resize(static_cast<std::size_t>(width * height));
    bool anyAlpha = false;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image.data + colourAt + colourStride * (height - 1 - y);
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            if (bitCount == 32) {
                const std::uint8_t* p = row + x * 4;
                argb = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
                anyAlpha = anyAlpha || p[3] != 0;
            } else if (bitCount == 24) {
                const std::uint8_t* p = row + x * 3;
                argb = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            } else {
                const std::uint64_t bit = std::uint64_t(x) * bitCount;
                const unsigned shift = static_cast<unsigned>(8 - bitCount - bit % 8);
                const unsigned index = (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
                if (index >= paletteSize)
                    return false;
                const std::uint8_t* p = image.data + paletteAt + index * 4;
                argb = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            }
            decoded.pixels[static_cast<std::size_t>(y * width + x)] = argb;
        }
    }
    // Without alpha of its own an image needs its mask to tell what is transparent.
    if (bitCount == 32 && !anyAlpha && !hasMask)
        return false;
    // The mask decides transparency unless the colour rows carry alpha of their own.
    if (hasMask && !(bitCount == 32 && anyAlpha)) {
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* row = image.data + maskAt + maskStride * (height - 1 - y);
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint32_t& px = decoded.pixels[static_cast<std::size_t>(y * width + x)];
                const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
                px = transparent ? 0u : (px | 0xFF000000u);
            }
        }
    }
    out = std::move(decoded);
    return true;
}

} // namespace kor::res

namespace kor {

bool LoadIconImage(HINSTANCE module, UINT id, int size, IconImage& out)
{
    auto image = res::ImageOf(module);
    res::ByteSpan group;
    std::vector<res::IconGroupEntry> entries;
    if (!image || id > 0xFFFF || !image->FindResource(res::kRtGroupIcon, static_cast<WORD>(id), group) ||
        !res::ParseIconGroup(group, entries))
        return false;
    // Only the image chosen is decoded. One that is missing, stored as PNG or undecodable
    // gives way to the next best.
    const std::vector<std::size_t> order = res::IconPreference(entries, size);
    for (std::size_t i = 0; i < order.size() && i < res::kMaxImagesTried; ++i) {
        res::ByteSpan bytes;
        IconImage decoded;
        if (image->FindResource(res::kRtIcon, entries[order[i]].id, bytes) && !res::IsPngImage(bytes) &&
            res::DecodeIconImage(bytes, decoded)) {
            out = std::move(decoded);
            return true;
        }
    }
    return false;
}

} // namespace kor
