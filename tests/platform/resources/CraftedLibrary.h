// Writing small resource libraries from scratch: a PE32+ file whose last section holds a
// resource directory laid out by hand, so that a test can share tables, point many
// entries at one thing or add many sections, as a crafted file would.
#pragma once

#include "ResourceTestSupport.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace restest {

// The resource section: directory tables, data entries and data, with offsets counted
// from its start, where the root table lies.
class ResourceSection {
public:
    static constexpr std::uint32_t kSubdirectory = 0x80000000u;

    // rva: where the section will be mapped; rootEntries: room kept for the root table.
    ResourceSection(std::uint32_t rva, std::size_t rootEntries) : m_rva(rva)
    {
        m_bytes.resize(16 + 8 * rootEntries);
    }

    // A directory table of numbered entries (id, target); gives its offset. A target is a
    // table's offset with kSubdirectory set, or a data entry's offset.
    std::uint32_t Table(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries)
    {
        const auto at = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.resize(m_bytes.size() + 16 + 8 * entries.size());
        WriteTable(at, entries);
        return at;
    }

    void Root(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) { WriteTable(0, entries); }

    // The bytes, aligned to 4, and a data entry naming them; gives the data entry's offset.
    std::uint32_t Data(const std::vector<std::uint8_t>& data)
    {
        Align();
        const auto dataAt = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        Align();
        return DataEntry(m_rva + dataAt, static_cast<std::uint32_t>(data.size()));
    }

    // A data entry naming [rva, rva + size) as it stands.
    std::uint32_t DataEntry(std::uint32_t rva, std::uint32_t size)
    {
        Align();
        const auto at = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.resize(m_bytes.size() + 16);
        Put32(at, rva);
        Put32(at + 4, size);
        return at;
    }

    // A type -> id -> one language branch per resource; the table of ids is given back.
    std::uint32_t Branch(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& idsToDataEntries)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
        for (const auto& [id, dataEntry] : idsToDataEntries)
            names.emplace_back(id, kSubdirectory | Table({{0x409, dataEntry}}));
        return Table(names);
    }

    // Zeros up to offset, so that what comes next lands there.
    void PadTo(std::uint32_t offset)
    {
        if (m_bytes.size() < offset)
            m_bytes.resize(offset);
    }

    // Where the next table or data would start.
    std::uint32_t Next() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::uint32_t Rva() const { return m_rva; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    void Align()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    void Put16(std::size_t at, std::uint16_t v)
    {
        m_bytes[at] = static_cast<std::uint8_t>(v);
        m_bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void Put32(std::size_t at, std::uint32_t v)
    {
        Put16(at, static_cast<std::uint16_t>(v));
        Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
    void WriteTable(std::uint32_t at, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries)
    {
        Put16(at + 14, static_cast<std::uint16_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Put32(at + 16 + 8 * i, entries[i].first);
            Put32(at + 20 + 8 * i, entries[i].second);
        }
    }

    std::uint32_t m_rva;
    std::vector<std::uint8_t> m_bytes;
};

// Where the resource section of a crafted library is mapped when fillerSections small
// sections come before it.
inline std::uint32_t CraftedResourceRva(std::size_t fillerSections)
{
    return static_cast<std::uint32_t>((0x1000 + 0x20 * fillerSections + 0xFFF) & ~std::size_t(0xFFF));
}

// A whole PE32+ file: headers, fillerSections sections of 16 bytes each (section i at
// address 0x1000 + 0x20 * i, its bytes all equal to i % 256), then the resource section at
// CraftedResourceRva(fillerSections).
inline std::vector<std::uint8_t> CraftedLibrary(const ResourceSection& resources, std::size_t fillerSections = 0)
{
    constexpr std::uint32_t kPeAt = 0x40;
    constexpr std::uint16_t kOptionalSize = 240;
    const std::size_t sectionCount = fillerSections + 1;
    const std::size_t headersEnd = kPeAt + 24 + kOptionalSize + 40 * sectionCount;
    const std::size_t fillerAt = (headersEnd + 15) & ~std::size_t(15);
    const std::size_t resourceAt = fillerAt + 16 * fillerSections;

    Bytes b;
    b.U16(0x5A4D);
    while (b.Size() < 0x3C)
        b.U8(0);
    b.U32(kPeAt);
    b.U32(0x00004550).U16(0x8664).U16(static_cast<std::uint16_t>(sectionCount)).U32(0).U32(0).U32(0);
    b.U16(kOptionalSize).U16(0x2022);
    // Optional header: only the magic, the number of data directories and the resource
    // directory matter to a reader of resources.
    const std::size_t optional = b.Size();
    b.U16(0x20B);
    while (b.Size() < optional + 108)
        b.U8(0);
    b.U32(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (i == 2)
            b.U32(resources.Rva()).U32(static_cast<std::uint32_t>(resources.Bytes().size()));
        else
            b.U32(0).U32(0);
    }
    for (std::size_t i = 0; i < fillerSections; ++i) {
        b.U32(0x7461642E).U32(0); // ".dat"
        b.U32(16).U32(static_cast<std::uint32_t>(0x1000 + 0x20 * i)).U32(16).U32(static_cast<std::uint32_t>(fillerAt + 16 * i));
        b.U32(0).U32(0).U32(0).U32(0x40000040u);
    }
    const auto resourceSize = static_cast<std::uint32_t>(resources.Bytes().size());
    b.U32(0x7273722E).U32(0x63); // ".rsrc"
    b.U32(resourceSize).U32(resources.Rva()).U32(resourceSize).U32(static_cast<std::uint32_t>(resourceAt));
    b.U32(0).U32(0).U32(0).U32(0x40000040u);
    while (b.Size() < fillerAt)
        b.U8(0);
    for (std::size_t i = 0; i < fillerSections; ++i)
        for (int k = 0; k < 16; ++k)
            b.U8(static_cast<std::uint8_t>(i));
    std::vector<std::uint8_t> file = b.Data();
    file.insert(file.end(), resources.Bytes().begin(), resources.Bytes().end());
    return file;
}

} // namespace restest
