// The loader against damaged copies of the real resource library: cut short at every
// length, bytes flipped, fields made huge, directories that point back at themselves.
// Each copy must either be refused or read consistently; the sanitizer build checks that
// no read strays outside the file.
#include "ResourceTestSupport.h"

#include "platform/resources/DialogTemplateParser.h"
#include "platform/resources/IconDecoder.h"
#include "platform/resources/PeImage.h"
#include "platform/resources/StringTable.h"
#include "res/resource.h"

#include <functional>
#include <sstream>

using namespace restest;
using kor::res::ByteSpan;
using kor::res::PeImage;

namespace {

// Reads four bytes little-endian with no bounds check, so at + 3 must lie inside b. Only the top
// byte is widened to 32 bits before its shift: the lower ones are promoted to int, where a shift
// by 8 or 16 stays positive, but a byte above 0x7F shifted by 24 would reach the sign bit of an
// int.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
// Two bytes little-endian; at + 1 must lie inside b.
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Writes v little-endian over four existing bytes; the vector is never grown, so at + 3 must
// already be inside it.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes v little-endian over two existing bytes, without growing the vector.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Where the fields of the real library lie, read from its headers by the format's offsets.
struct Layout {
    // Read from offset 0x3C of the file.
    std::size_t pe = 0;             // "PE\0\0"
    // Signature (4 bytes) and file header (20 bytes) come before it.
    std::size_t optional = 0;       // optional header
    std::size_t sections = 0;       // section table
    std::size_t sectionCount = 0;
    // Data directory 2, at 8 bytes per directory.
    std::size_t resourceEntry = 0;  // resource directory's RVA and size in the optional header
    std::size_t resourceSection = 0; // header of the section holding the resources
    std::size_t root = 0;           // file offset of the root directory
    // Any copy shorter than this has lost section data; the truncation test expects exactly those
    // lengths to be refused.
    std::size_t rawEnd = 0;         // end of the last section's raw data
};

// Reads the headers with no bounds checks, so it is used only on the intact library. A PE32+
// header (magic 0x20B) keeps its data directories at +112 and a PE32 one at +96, which places the
// resource entry 16 bytes further on.
Layout ReadLayout(const std::vector<std::uint8_t>& b)
{
    Layout l;
    l.pe = Get32(b, 0x3C);
    l.optional = l.pe + 24;
    // The section table starts right after an optional header of this size, whatever its kind.
    const std::uint16_t optionalSize = Get16(b, l.pe + 20);
    const bool plus = Get16(b, l.optional) == 0x20B;
    l.resourceEntry = l.optional + (plus ? 112 : 96) + 2 * 8;
    l.sections = l.optional + optionalSize;
    l.sectionCount = Get16(b, l.pe + 6);
    const std::uint32_t resourceRva = Get32(b, l.resourceEntry);
    for (std::size_t i = 0; i < l.sectionCount; ++i) {
        const std::size_t s = l.sections + 40 * i;
        const std::uint32_t va = Get32(b, s + 12);
        const std::uint32_t rawSize = Get32(b, s + 16);
        const std::uint32_t rawPtr = Get32(b, s + 20);
        l.rawEnd = std::max<std::size_t>(l.rawEnd, std::size_t(rawPtr) + rawSize);
        // The root's file offset is found through raw sizes, not virtual ones: with va 0x3000, raw
        // pointer 0x1200 and resource RVA 0x3000, root is 0x1200. If no section matches, root
        // stays 0, which SetUp refuses; if several match, the last one wins.
        if (resourceRva >= va && resourceRva < va + rawSize) {
            l.resourceSection = s;
            l.root = rawPtr + (resourceRva - va);
        }
    }
    return l;
}

// Everything the program reads from the library, as text, through the same readers the
// public calls use; a damaged copy that loads is read whole this way.
std::string Describe(const PeImage& image)
{
    // Builds one text that is compared whole, so any change in strings, dialog fields or icon
    // pixels shows up as a difference from the intact file's description.
    std::ostringstream out;
    const UINT strings[] = {IDS_ABOUTBOX, IDS_PRODUCT_TITLE, IDS_BTN_RUN,       IDS_CLEAN_NOTE,
                            IDS_CHK_MOF,  IDS_TAB_CLEAN,     IDS_TAB_FILECLEAN, IDS_CHK_KEEPFILE,
                            IDS_BTN_OK,   IDS_CLEAN_DONE,    IDS_NOTHING_SELECTED};
    // Strings are stored sixteen to a block, in block id / 16 + 1 at index id % 16: id 100 is
    // entry 4 of block 7.
    for (UINT id : strings) {
        ByteSpan block;
        std::wstring text;
        if (image.FindResource(kor::res::kRtString, static_cast<std::uint16_t>(id / 16 + 1), block) &&
            kor::res::StringFromBlock(block, id % 16, text))
            out << id << '=' << kor::ToUtf8(text) << '\n';
        else
            out << id << " missing\n";
    }
    for (UINT id : {IDD_ABOUTBOX, IDD_KORUTILITY_DIALOG, IDD_CLEAN_PAGE, IDD_FILECLEAN_PAGE}) {
        ByteSpan bytes;
        kor::DialogTemplate t;
        // A dialog counts as missing whether its resource is absent or its template fails to
        // parse.
        if (!image.FindResource(kor::res::kRtDialog, static_cast<std::uint16_t>(id), bytes) ||
            !kor::res::ParseDialogTemplate(bytes, t)) {
            out << "dialog " << id << " missing\n";
            continue;
        }
        out << "dialog " << id << ' ' << t.style << ' ' << t.cx << 'x' << t.cy << ' ' << kor::ToUtf8(t.title) << '\n';
        for (const auto& item : t.items)
            out << "  " << item.id << ' ' << item.style << ' ' << item.classAtom << kor::ToUtf8(item.className) << ' '
                << kor::ToUtf8(item.title) << ' ' << item.creationData.size() << '\n';
    }
    ByteSpan group;
    std::vector<kor::res::IconGroupEntry> entries;
    // Each image the icon group lists is looked up and decoded on its own, so one bad image prints
    // "bad" while the others still print.
    if (image.FindResource(kor::res::kRtGroupIcon, IDR_MAINFRAME, group) && kor::res::ParseIconGroup(group, entries)) {
        for (const auto& entry : entries) {
            const WORD id = entry.id;
            ByteSpan bytes;
            kor::IconImage icon;
            if (image.FindResource(kor::res::kRtIcon, id, bytes) && kor::res::DecodeIconImage(bytes, icon)) {
                // A rolling hash of the pixels; the unsigned product wraps modulo 2^64, which is
                // well defined.
                std::uint64_t sum = 0;
                for (std::uint32_t px : icon.pixels)
                    sum = sum * 1000003 + px;
                out << "icon " << id << ' ' << icon.width << 'x' << icon.height << ' ' << sum << '\n';
            } else {
                out << "icon " << id << " bad\n";
            }
        }
    } else {
        out << "icon missing\n";
    }
    return out.str();
}

// The intact library's layout and description serve as the baseline that every damaged copy is
// measured against.
class DamagedLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        m_original = ReadBytes(BinDir() / "zadezir.dll");
        // 0x400 bytes is a lower bound that still covers every fixed header offset ReadLayout
        // reads.
        ASSERT_GT(m_original.size(), 0x400u) << "no zadezir.dll in " << BinDir();
        m_layout = ReadLayout(m_original);
        auto image = PeImage::Parse(m_original);
        ASSERT_TRUE(image.has_value());
        m_description = Describe(*image);
        // The baseline must read completely; otherwise a damaged copy could match it while missing
        // the same parts.
        ASSERT_EQ(m_description.find("missing"), std::string::npos) << m_description;
        // Zero means no section's raw range held the resource directory's address.
        ASSERT_NE(m_layout.root, 0u);
    }

    // Loads the bytes as a file through LoadLibraryW; true when it loaded.
    bool LoadsFromFile(const std::vector<std::uint8_t>& bytes)
    {
        // Every call writes the same file name, overwriting the previous copy.
        const fs::path path = m_folder.Folder() / "damaged.dll";
        WriteBytes(path, bytes);
        HMODULE module = LoadLibraryW(Wide(path).c_str());
        if (module == nullptr)
            return false;
        // The module is freed at once, so no reference outlives the call.
        EXPECT_TRUE(FreeLibrary(module));
        return true;
    }

    std::vector<std::uint8_t> m_original;
    Layout m_layout;
    std::string m_description;
    kortest::TempFolder m_folder{"korres"};
};

} // namespace

TEST_F(DamagedLibrary, EveryShorterFileIsRefusedOrReadsTheSame)
{
    std::size_t refused = 0;
    // Each cut is parsed in memory, covering every length from zero up to one byte short of the
    // file.
    for (std::size_t length = 0; length < m_original.size(); ++length) {
        std::vector<std::uint8_t> cut(m_original.begin(), m_original.begin() + static_cast<std::ptrdiff_t>(length));
        auto image = PeImage::Parse(std::move(cut));
        if (length < m_layout.rawEnd) {
            // Cut inside a section's data (or the headers): never a module.
            ASSERT_FALSE(image.has_value()) << "length " << length;
            ++refused;
        } else {
            // Only what follows the sections is gone: everything reads as before.
            ASSERT_TRUE(image.has_value()) << "length " << length;
            ASSERT_EQ(Describe(*image), m_description) << "length " << length;
        }
    }
    // Lengths 0 to rawEnd - 1 are refused once each, so the count equals rawEnd whenever rawEnd
    // does not exceed the file size.
    EXPECT_EQ(refused, m_layout.rawEnd);

    // The same through files and LoadLibraryW, at a sample of lengths.
    for (std::size_t length = 0; length < m_original.size(); length += 97) {
        // A step of 97 keeps the file-based pass to a sample while still landing on lengths across
        // the whole file.
        std::vector<std::uint8_t> cut(m_original.begin(), m_original.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(LoadsFromFile(cut), length >= m_layout.rawEnd) << "length " << length;
    }
}

TEST_F(DamagedLibrary, FlippedBytesAreRefusedOrReadWithoutStrayReads)
{
    // Every byte inverted; the headers and the resource directory also with other values.
    const std::size_t directoryEnd = std::min(m_original.size(), m_layout.root + 0x400);
    // Both counts must end above zero, showing that the damage reached both the accepting and the
    // refusing paths.
    std::size_t loaded = 0;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < m_original.size(); ++at) {
        // The inverted byte always differs from the original, so every position is damaged at
        // least once.
        std::vector<std::uint8_t> values = {static_cast<std::uint8_t>(~m_original[at])};
        // The file header, optional header, section table and first 0x400 bytes of the directory
        // also get boundary values such as 0, 0x7F, 0x80 and 0xFF.
        if (at < m_layout.sections + 40 * m_layout.sectionCount || (at >= m_layout.root && at < directoryEnd))
            values.insert(values.end(), {0x00, 0x01, 0x7F, 0x80, 0xFF});
        for (std::uint8_t value : values) {
            // Writing a byte's own value would leave the copy intact, so that value is skipped.
            if (value == m_original[at])
                continue;
            std::vector<std::uint8_t> damaged = m_original;
            damaged[at] = value;
            auto image = PeImage::Parse(std::move(damaged));
            if (image) {
                ++loaded;
                EXPECT_FALSE(Describe(*image).empty());
            } else {
                ++refused;
            }
            // The file's signatures are checked, whatever else is damaged.
            if (at < 2 || (at >= m_layout.pe && at < m_layout.pe + 4)) {
                // Damage to "MZ" at offset 0 or to the four bytes at pe must always be refused.
                EXPECT_FALSE(image.has_value()) << "byte " << at;
            }
        }
    }
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

TEST_F(DamagedLibrary, HugeFieldsAndLoopingDirectoriesAreRefused)
{
    const Layout& l = m_layout;
    // Entries begin after a table's 16-byte header.
    const std::size_t rootEntries = l.root + 16;
    // Follows the first entry of a table to the table (or data entry) it names, as a file offset.
    auto target = [&](const std::vector<std::uint8_t>& b, std::size_t table) {
        // An entry's target lies 4 bytes into the entry; clearing the top bit turns a subdirectory
        // target into an offset counted from the root. Chained from the root, this walks down the
        // first type, then its first name, to the first language's data entry.
        return l.root + (Get32(b, table + 16 + 4) & 0x7FFFFFFFu);
    };
    const std::size_t names = target(m_original, l.root);
    const std::size_t languages = target(m_original, names);
    const std::size_t dataEntry = target(m_original, languages);

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"PE header offset far beyond the file", [&](auto& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"PE header offset at the last bytes", [&](auto& b) { Put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 2)); }},
        {"65535 sections", [&](auto& b) { Put16(b, l.pe + 6, 0xFFFF); }},
        {"optional header of 65535 bytes", [&](auto& b) { Put16(b, l.pe + 20, 0xFFFF); }},
        {"optional header too short for its directories", [&](auto& b) { Put16(b, l.pe + 20, 0x20); }},
        {"unknown optional header kind", [&](auto& b) { Put16(b, l.optional, 0x107); }},
        {"resource directory at a huge address", [&](auto& b) { Put32(b, l.resourceEntry, 0xFFFFFFF0u); }},
        {"resource directory of 4 GB", [&](auto& b) { Put32(b, l.resourceEntry + 4, 0xFFFFFFFFu); }},
        {"resource directory outside every section", [&](auto& b) { Put32(b, l.resourceEntry, 0x10); }},
        {"section data of 4 GB", [&](auto& b) { Put32(b, l.resourceSection + 16, 0xFFFFFFFFu); }},
        {"section data at a huge offset", [&](auto& b) { Put32(b, l.resourceSection + 20, 0xFFFFFFF0u); }},
        {"section address that wraps around", [&](auto& b) { Put32(b, l.resourceSection + 12, 0xFFFFF000u); }},
        {"65535 entries in the root", [&](auto& b) { Put16(b, l.root + 14, 0xFFFF); }},
        {"65535 named entries in a name table", [&](auto& b) { Put16(b, names + 12, 0xFFFF); }},
        {"root entry pointing at the root", [&](auto& b) { Put32(b, rootEntries + 4, 0x80000000u); }},
        {"language table pointing at the root",
         [&](auto& b) { Put32(b, languages + 16 + 4, 0x80000000u); }},
        {"name table pointing at itself",
         [&](auto& b) { Put32(b, names + 16 + 4, 0x80000000u | static_cast<std::uint32_t>(names - l.root)); }},
        {"type entry naming data instead of a table", [&](auto& b) { Put32(b, rootEntries + 4, 0x00000010u); }},
        {"subdirectory beyond the directory", [&](auto& b) { Put32(b, rootEntries + 4, 0xFFFFFFF0u); }},
        {"named entry with its name far away", [&](auto& b) { Put32(b, rootEntries, 0xFFFFFFF0u); }},
        {"resource data of 4 GB", [&](auto& b) { Put32(b, dataEntry + 4, 0xFFFFFFFFu); }},
        {"resource data at a huge address", [&](auto& b) { Put32(b, dataEntry, 0xFFFFFFF0u); }},
        {"resource data running past its section",
         [&](auto& b) { Put32(b, dataEntry + 4, Get32(b, l.resourceSection + 16)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> damaged = m_original;
        c.damage(damaged);
        // The damage must change the copy; writing a value that is already there would test the
        // intact file.
        ASSERT_NE(damaged, m_original);
        EXPECT_FALSE(PeImage::Parse(damaged).has_value());
        EXPECT_FALSE(LoadsFromFile(damaged));
        // After the failed file load, the last error must be ERROR_BAD_EXE_FORMAT.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    }
}

TEST_F(DamagedLibrary, OtherHeaderFormsReadTheSameOrNothing)
{
    // The 32-bit optional header keeps its directories 16 bytes earlier.
    std::vector<std::uint8_t> pe32 = m_original;
    // Data directories of the PE32+ header, right after the count at +108.
    const std::size_t plusDirectories = m_layout.optional + 112;
    const std::size_t count = Get32(m_original, m_layout.optional + 108);
    // Only the magic, the count at +92 and the directories moved to +96 are rewritten; every other
    // field stays as the PE32+ header had it.
    Put16(pe32, m_layout.optional, 0x10B);
    Put32(pe32, m_layout.optional + 92, static_cast<std::uint32_t>(count));
    // Copies exactly count directories of 8 bytes each, so the last 16 bytes of the old directory
    // area remain in place after them.
    std::copy(m_original.begin() + static_cast<std::ptrdiff_t>(plusDirectories),
              m_original.begin() + static_cast<std::ptrdiff_t>(plusDirectories + 8 * count),
              pe32.begin() + static_cast<std::ptrdiff_t>(m_layout.optional + 96));
    auto image = PeImage::Parse(pe32);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(Describe(*image), m_description);

    // Fewer data directories than the resource one, or an empty one: a module without resources.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"two data directories", m_layout.optional + 108, 2},
        {"empty resource directory", m_layout.resourceEntry + 4, 0},
        {"resource directory at address 0", m_layout.resourceEntry, 0},
    };
    // With only 2 directories, index 2 (resources) falls outside the table; a zero size or address
    // marks the entry as empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = m_original;
        Put32(bytes, c.at, c.value);
        auto none = PeImage::Parse(bytes);
        ASSERT_TRUE(none.has_value());
        // Each case must still parse as a module, but one without resources, so no lookup
        // succeeds.
        EXPECT_FALSE(none->HasResources());
        ByteSpan data;
        EXPECT_FALSE(none->FindResource(kor::res::kRtString, IDS_CLEAN_DONE / 16 + 1, data));
        // Having no resources is no reason to refuse the file as a library.
        EXPECT_TRUE(LoadsFromFile(bytes));
    }
}
