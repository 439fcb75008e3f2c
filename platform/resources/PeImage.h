// A Windows PE file (DLL or EXE) held in memory, read for its resources only.
// Parse checks the headers, the section table and the whole resource directory tree
// against the file's size; a file that passes can be searched without further surprises,
// though every lookup still checks its own bounds.
#pragma once

#include "platform/resources/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::res {

// Resource types by number.
constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtDialog = 5;
constexpr std::uint16_t kRtString = 6;
constexpr std::uint16_t kRtGroupIcon = 14;

class PeImage {
public:
    // What checking the resource directory examined: each table once, however many
    // entries lead to it.
    struct DirectoryWalk {
        std::uint64_t tables = 0;
        std::uint64_t entries = 0;
    };

    // Takes the whole file; nullopt when it is not a well-formed PE file. walk, when
    // given, receives what the check of the resource directory examined.
    static std::optional<PeImage> Parse(std::vector<std::uint8_t> file, DirectoryWalk* walk = nullptr);

    // The data of resource type/id (numbers only), first language; false when absent.
    bool FindResource(std::uint16_t type, std::uint16_t id, ByteSpan& data) const;

    bool HasResources() const { return m_resourceSize != 0; }

private:
    struct Section {
        std::uint32_t virtualAddress = 0;
        std::uint32_t virtualSize = 0;
        std::uint32_t rawOffset = 0;
        std::uint32_t rawSize = 0;
    };

    PeImage() = default;
    ByteSpan File() const { return ByteSpan{m_file.data(), m_file.size()}; }
    ByteSpan Resources() const { return ByteSpan{m_file.data() + m_resourceOffset, m_resourceSize}; }
    struct Walk;

    // The file bytes of [rva, rva + length), which must lie in one section's raw data.
    bool MapRva(std::uint32_t rva, std::uint32_t length, ByteSpan& out) const;
    bool ValidateTable(std::uint32_t tableOffset, int level, Walk& walk) const;
    // Finds the entry with numeric id in the directory table at offset (resource-relative).
    bool FindEntry(std::uint32_t tableOffset, std::uint16_t id, std::uint32_t& target) const;
    bool FirstEntry(std::uint32_t tableOffset, std::uint32_t& target) const;
    bool DataEntry(std::uint32_t offset, ByteSpan& data) const;

    std::vector<std::uint8_t> m_file;
    // Sections with raw data, by address; their address ranges never overlap.
    std::vector<Section> m_sections;
    // Where the resource directory's bytes lie in m_file; directory offsets count from there.
    std::size_t m_resourceOffset = 0;
    std::size_t m_resourceSize = 0;
};

} // namespace kor::res
