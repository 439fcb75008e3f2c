#include "platform/resources/PeImage.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace kor::res {

namespace {

constexpr std::uint16_t kDosMagic = 0x5A4D;        // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint32_t kDirectoryHeaderSize = 16;
constexpr std::uint32_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
// Type, name and language: the tree is never deeper.
constexpr int kLanguageLevel = 2;

} // namespace

// The state of one check of the resource directory.
struct PeImage::Walk {
    // Entries that may still be examined. Tables that do not overlap hold no more entries
    // than the directory's bytes can; a walk that meets more has met overlapping tables.
    std::uint64_t budget = 0;
    // The level at which each table was first reached. Tables may be shared, but a table
    // reached at two levels is damage: a loop back up the tree, or a table that would have
    // to be both a list of names and a list of languages.
    std::unordered_map<std::uint32_t, int> levels;
    DirectoryWalk done;
};

std::optional<PeImage> PeImage::Parse(std::vector<std::uint8_t> file, DirectoryWalk* walk)
{
    PeImage image;
    image.m_file = std::move(file);
    const ByteSpan f = image.File();

    std::uint16_t dosMagic = 0;
    std::uint32_t peOffset = 0;
    if (!f.U16At(0, dosMagic) || dosMagic != kDosMagic || !f.U32At(0x3C, peOffset))
        return std::nullopt;
    std::uint32_t signature = 0;
    if (!f.U32At(peOffset, signature) || signature != kPeSignature)
        return std::nullopt;

    const std::uint64_t coff = std::uint64_t(peOffset) + 4;
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;
    if (!FitsIn(coff, kCoffHeaderSize, f.size) || !f.U16At(coff + 2, sectionCount) ||
        !f.U16At(coff + 16, optionalSize))
        return std::nullopt;

    const std::uint64_t optional = coff + kCoffHeaderSize;
    ByteSpan opt;
    std::uint16_t magic = 0;
    if (!f.Sub(optional, optionalSize, opt) || !opt.U16At(0, magic))
        return std::nullopt;
    std::uint32_t countOffset = 0;
    if (magic == kPe32Magic)
        countOffset = 92;
    else if (magic == kPe32PlusMagic)
        countOffset = 108;
    else
        return std::nullopt;
    std::uint32_t directoryCount = 0;
    if (!opt.U32At(countOffset, directoryCount))
        return std::nullopt;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
    const std::uint64_t resourceEntry = std::uint64_t(countOffset) + 4 + kResourceDirectoryIndex * 8;
    if (directoryCount > kResourceDirectoryIndex) {
        if (!opt.U32At(resourceEntry, resourceRva) || !opt.U32At(resourceEntry + 4, resourceSize))
            return std::nullopt;
    }

    const std::uint64_t sectionTable = optional + optionalSize;
    ByteSpan table;
    if (!f.Sub(sectionTable, std::uint64_t(sectionCount) * kSectionHeaderSize, table))
        return std::nullopt;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = std::uint64_t(i) * kSectionHeaderSize;
        Section s;
        table.U32At(at + 8, s.virtualSize);
        table.U32At(at + 12, s.virtualAddress);
        table.U32At(at + 16, s.rawSize);
        table.U32At(at + 20, s.rawOffset);
        // Raw data beyond the end of the file: the file was cut short.
        if (s.rawSize != 0 && !FitsIn(s.rawOffset, s.rawSize, f.size))
            return std::nullopt;
        if (s.rawSize != 0)
            image.m_sections.push_back(s);
    }
    // Sorted by address, so that an address finds its section by binary search. Sections
    // whose ranges overlap leave an address two meanings: the file is damaged.
    std::stable_sort(image.m_sections.begin(), image.m_sections.end(),
                     [](const Section& a, const Section& b) { return a.virtualAddress < b.virtualAddress; });
    for (std::size_t i = 1; i < image.m_sections.size(); ++i) {
        const Section& before = image.m_sections[i - 1];
        if (std::uint64_t(before.virtualAddress) + before.rawSize > image.m_sections[i].virtualAddress)
            return std::nullopt;
    }

    if (resourceRva != 0 && resourceSize != 0) {
        ByteSpan resources;
        if (!image.MapRva(resourceRva, resourceSize, resources))
            return std::nullopt;
        image.m_resourceOffset = static_cast<std::size_t>(resources.data - f.data);
        image.m_resourceSize = resources.size;
        Walk check;
        check.budget = image.m_resourceSize / kDirectoryEntrySize;
        const bool valid = image.ValidateTable(0, 0, check);
        if (walk)
            *walk = check.done;
        if (!valid)
            return std::nullopt;
    }
    return image;
}

bool PeImage::MapRva(std::uint32_t rva, std::uint32_t length, ByteSpan& out) const
{
    // The last section that starts at or before rva is the only one that can hold it.
    auto after = std::upper_bound(m_sections.begin(), m_sections.end(), rva,
                                  [](std::uint32_t address, const Section& s) { return address < s.virtualAddress; });
    if (after == m_sections.begin())
        return false;
    const Section& s = *(after - 1);
    const std::uint64_t inSection = std::uint64_t(rva) - s.virtualAddress;
    if (!FitsIn(inSection, length, s.rawSize))
        return false;
    return File().Sub(std::uint64_t(s.rawOffset) + inSection, length, out);
}

bool PeImage::ValidateTable(std::uint32_t tableOffset, int level, Walk& walk) const
{
    // A table reached again at its own level was checked the first time.
    const auto [seen, first] = walk.levels.emplace(tableOffset, level);
    if (!first)
        return seen->second == level;
    ++walk.done.tables;

    const ByteSpan r = Resources();
    std::uint16_t named = 0;
    std::uint16_t numbered = 0;
    if (!FitsIn(tableOffset, kDirectoryHeaderSize, r.size) || !r.U16At(std::uint64_t(tableOffset) + 12, named) ||
        !r.U16At(std::uint64_t(tableOffset) + 14, numbered))
        return false;
    const std::uint64_t count = std::uint64_t(named) + numbered;
    const std::uint64_t entries = std::uint64_t(tableOffset) + kDirectoryHeaderSize;
    if (!FitsIn(entries, count * kDirectoryEntrySize, r.size) || count > walk.budget)
        return false;
    walk.budget -= count;
    walk.done.entries += count;

    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t name = 0;
        std::uint32_t target = 0;
        r.U32At(entries + i * kDirectoryEntrySize, name);
        r.U32At(entries + i * kDirectoryEntrySize + 4, target);
        if (name & kSubdirectoryBit) {
            // A named entry: a counted UTF-16 string inside the directory.
            const std::uint32_t at = name & ~kSubdirectoryBit;
            std::uint16_t length = 0;
            if (!r.U16At(at, length) || !FitsIn(std::uint64_t(at) + 2, std::uint64_t(length) * 2, r.size))
                return false;
        }
        const bool isDirectory = (target & kSubdirectoryBit) != 0;
        if (level < kLanguageLevel) {
            if (!isDirectory || !ValidateTable(target & ~kSubdirectoryBit, level + 1, walk))
                return false;
        } else {
            ByteSpan data;
            if (isDirectory || !DataEntry(target, data))
                return false;
        }
    }
    return true;
}

bool PeImage::FindEntry(std::uint32_t tableOffset, std::uint16_t id, std::uint32_t& target) const
{
    const ByteSpan r = Resources();
    std::uint16_t named = 0;
    std::uint16_t numbered = 0;
    if (!r.U16At(std::uint64_t(tableOffset) + 12, named) || !r.U16At(std::uint64_t(tableOffset) + 14, numbered))
        return false;
    const std::uint64_t entries = std::uint64_t(tableOffset) + kDirectoryHeaderSize;
    const std::uint64_t count = std::uint64_t(named) + numbered;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t name = 0;
        if (!r.U32At(entries + i * kDirectoryEntrySize, name))
            return false;
        if (name == id)
            return r.U32At(entries + i * kDirectoryEntrySize + 4, target);
    }
    return false;
}

bool PeImage::FirstEntry(std::uint32_t tableOffset, std::uint32_t& target) const
{
    const ByteSpan r = Resources();
    std::uint16_t named = 0;
    std::uint16_t numbered = 0;
    if (!r.U16At(std::uint64_t(tableOffset) + 12, named) || !r.U16At(std::uint64_t(tableOffset) + 14, numbered) ||
        named + numbered == 0)
        return false;
    return r.U32At(std::uint64_t(tableOffset) + kDirectoryHeaderSize + 4, target);
}

bool PeImage::DataEntry(std::uint32_t offset, ByteSpan& data) const
{
    const ByteSpan r = Resources();
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    if (!FitsIn(offset, kDataEntrySize, r.size) || !r.U32At(offset, rva) || !r.U32At(std::uint64_t(offset) + 4, size))
        return false;
    return MapRva(rva, size, data);
}

bool PeImage::FindResource(std::uint16_t type, std::uint16_t id, ByteSpan& data) const
{
    if (!HasResources())
        return false;
    std::uint32_t names = 0;
    std::uint32_t languages = 0;
    std::uint32_t leaf = 0;
    if (!FindEntry(0, type, names) || !(names & kSubdirectoryBit))
        return false;
    if (!FindEntry(names & ~kSubdirectoryBit, id, languages) || !(languages & kSubdirectoryBit))
        return false;
    if (!FirstEntry(languages & ~kSubdirectoryBit, leaf) || (leaf & kSubdirectoryBit))
        return false;
    return DataEntry(leaf, data);
}

} // namespace kor::res
