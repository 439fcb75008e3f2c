// Resource libraries written from scratch the way a crafted file would be: directory tables
// shared by many entries, tables that loop or overlap, many sections, and resources whose
// data lies in any of them. Each must load or be refused after work in proportion to the
// file's size.
#include "CraftedLibrary.h"

#include "platform/resources/PeImage.h"

#include <sys/resource.h>

#include <functional>

using namespace restest;
using kor::res::ByteSpan;
using kor::res::PeImage;

namespace {

using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::uint32_t kSub = ResourceSection::kSubdirectory;

// Where section i's header lies in a crafted library.
std::size_t SectionHeader(std::size_t i) { return 0x40 + 24 + 240 + 40 * i; }

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The most memory this process has held at once, in KB.
long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 256x256 icon image at 1 bit per pixel: 16 KB in the file, 256 KB decoded.
std::vector<std::uint8_t> LargeMonochromeImage()
{
    Bytes b;
    b.U32(40).U32(256).U32(512).U16(1).U16(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    b.U32(0x00000000).U32(0x00FFFFFF);
    for (int row = 0; row < 256; ++row)
        for (int i = 0; i < 32; ++i)
            b.U8(static_cast<std::uint8_t>(row % 2 ? 0xAA : 0x55));
    for (int i = 0; i < 256 * 32; ++i)
        b.U8(0);
    return b.Data();
}

// An icon group listing the given images, each announced as 256x256 at 1 bit per pixel.
std::vector<std::uint8_t> IconGroup(const std::vector<WORD>& ids)
{
    Bytes b;
    b.U16(0).U16(1).U16(static_cast<std::uint16_t>(ids.size()));
    for (WORD id : ids)
        b.U8(0).U8(0).U8(2).U8(0).U16(1).U16(1).U32(16432).U16(id);
    return b.Data();
}

} // namespace

TEST(CraftedDirectory, SharedTablesAreCheckedOnceAndLoopsRefused)
{
    constexpr std::uint32_t kFan = 100;
    constexpr std::size_t kFillers = 700;
    const std::vector<std::uint8_t> payload = {'d', 'a', 't', 'a'};

    struct Case {
        const char* what;
        // Builds the directory; the root table has room for kFan entries.
        std::function<void(ResourceSection&)> build;
        bool loads;
        std::uint64_t tables;  // tables examined when it loads
        std::uint64_t entries; // entries examined when it loads
    } cases[] = {
        {"every type names one table of names, every name one table of languages",
         [&](ResourceSection& rs) {
             const std::uint32_t data = rs.Data(payload);
             Entries languages, names, types;
             for (std::uint32_t i = 0; i < kFan; ++i)
                 languages.emplace_back(0x400 + i, data);
             const std::uint32_t language = rs.Table(languages);
             for (std::uint32_t i = 0; i < kFan; ++i)
                 names.emplace_back(1 + i, kSub | language);
             const std::uint32_t name = rs.Table(names);
             for (std::uint32_t i = 0; i < kFan; ++i)
                 types.emplace_back(1 + i, kSub | name);
             rs.Root(types);
         },
         true, 3, 3 * kFan},
        {"a table of names that leads back to the root",
         [&](ResourceSection& rs) {
             const std::uint32_t name = rs.Table({{1, kSub | 0}});
             rs.Root({{5, kSub | name}});
         },
         false, 0, 0},
        {"a table of names that lists itself",
         [&](ResourceSection& rs) {
             const std::uint32_t data = rs.Data(payload);
             const std::uint32_t language = rs.Table({{0x409, data}});
             const std::uint32_t name = rs.Next();
             rs.Table({{1, kSub | language}, {2, kSub | name}});
             rs.Root({{5, kSub | name}});
         },
         false, 0, 0},
        {"one table serving as names for one type and as languages for another",
         [&](ResourceSection& rs) {
             const std::uint32_t data = rs.Data(payload);
             const std::uint32_t language = rs.Table({{0x409, data}});
             const std::uint32_t name = rs.Table({{1, kSub | language}});
             const std::uint32_t other = rs.Table({{1, kSub | name}});
             rs.Root({{5, kSub | name}, {6, kSub | other}});
         },
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceSection rs(CraftedResourceRva(kFillers), kFan);
        c.build(rs);
        const std::vector<std::uint8_t> file = CraftedLibrary(rs, kFillers);
        PeImage::DirectoryWalk walk;
        auto image = PeImage::Parse(file, &walk);
        ASSERT_EQ(image.has_value(), c.loads);
        // Never more entries than the directory's bytes hold, loaded or not.
        EXPECT_LE(walk.entries, rs.Bytes().size() / 8);
        if (!c.loads)
            continue;
        EXPECT_EQ(walk.tables, c.tables);
        EXPECT_EQ(walk.entries, c.entries);
        for (std::uint16_t type : {1, 42, 100}) {
            ByteSpan data;
            ASSERT_TRUE(image->FindResource(type, 99, data)) << "type " << type;
            EXPECT_EQ(std::vector<std::uint8_t>(data.data, data.data + data.size), payload);
        }
        ByteSpan none;
        EXPECT_FALSE(image->FindResource(101, 1, none));
    }
}

TEST(CraftedDirectory, OverlappingTablesAreRefusedWithinTheDirectorysSize)
{
    // Tables laid over one run of language entries, one table starting at each entry: the
    // count of each is the target of the entry before it (the data entry's offset, 512),
    // and the entries after it serve as its own. Read as tables, the run holds 512 times
    // more entries than its bytes.
    constexpr std::uint32_t kCount = 512;
    constexpr std::uint32_t kTables = 1024;
    ResourceSection rs(CraftedResourceRva(0), 1);
    // The data entry lands at offset kCount: its offset is the count of every overlaid table.
    rs.PadTo(kCount);
    ASSERT_EQ(rs.DataEntry(rs.Rva(), 4), kCount);
    Entries run;
    for (std::uint32_t i = 0; i < kTables + kCount + 1; ++i)
        run.emplace_back(0x409, kCount);
    const std::uint32_t runAt = rs.Table(run) + 16;
    Entries names;
    for (std::uint32_t i = 1; i <= kTables; ++i)
        names.emplace_back(i, kSub | (runAt + 8 * (i - 1)));
    const std::uint32_t name = rs.Table(names);
    rs.Root({{5, kSub | name}});

    const std::vector<std::uint8_t> file = CraftedLibrary(rs);
    PeImage::DirectoryWalk walk;
    EXPECT_FALSE(PeImage::Parse(file, &walk).has_value());
    EXPECT_LE(walk.entries, rs.Bytes().size() / 8);
    EXPECT_GT(walk.tables, 2u);
}

TEST(CraftedDirectory, DataIsFoundInWhicheverSectionHoldsIt)
{
    constexpr std::size_t kFillers = 700;
    // Section i is mapped at 0x1000 + 0x20 * i and holds 16 bytes.
    auto filler = [](std::size_t i) { return static_cast<std::uint32_t>(0x1000 + 0x20 * i); };
    struct Case {
        const char* what;
        std::uint32_t rva;
        std::uint32_t size;
        bool loads;
        int section; // the section whose bytes are found; -1 for the resource section
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"in the first section", filler(0), 16, true, 0, {}},
        {"inside a middle section", filler(350) + 4, 12, true, 350, {}},
        {"in the last small section", filler(kFillers - 1), 16, true, kFillers - 1, {}},
        {"in the resource section itself", CraftedResourceRva(kFillers), 16, true, -1, {}},
        {"running past its section", filler(350) + 4, 13, false, 0, {}},
        {"in the gap between two sections", filler(350) + 16, 4, false, 0, {}},
        {"before every section", 0x800, 4, false, 0, {}},
        {"beyond every section", 0x7FFFFFF0u, 4, false, 0, {}},
        {"in sections whose addresses overlap", filler(10), 4, false, 0,
         [&](std::vector<std::uint8_t>& b) { Put32(b, SectionHeader(11) + 12, filler(10) + 8); }},
        // The section listed 11th now sits where the 10th did.
        {"in sections listed out of address order", filler(10), 4, true, 11,
         [&](std::vector<std::uint8_t>& b) {
             Put32(b, SectionHeader(10) + 12, filler(11));
             Put32(b, SectionHeader(11) + 12, filler(10));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceSection rs(CraftedResourceRva(kFillers), 1);
        rs.Root({{7, kSub | rs.Branch({{3, rs.DataEntry(c.rva, c.size)}})}});
        std::vector<std::uint8_t> file = CraftedLibrary(rs, kFillers);
        if (c.damage)
            c.damage(file);
        auto image = PeImage::Parse(file);
        ASSERT_EQ(image.has_value(), c.loads);
        if (!c.loads)
            continue;
        ByteSpan data;
        ASSERT_TRUE(image->FindResource(7, 3, data));
        ASSERT_EQ(data.size, c.size);
        const std::vector<std::uint8_t> found(data.data, data.data + data.size);
        if (c.section < 0)
            EXPECT_EQ(found, std::vector<std::uint8_t>(rs.Bytes().begin(), rs.Bytes().begin() + c.size));
        else
            EXPECT_EQ(found, std::vector<std::uint8_t>(c.size, static_cast<std::uint8_t>(c.section)));
    }
}

TEST(CraftedIcon, AGroupNamingOneImageManyTimesDecodesItOnce)
{
    // 1,600 entries naming one large image: about 40 KB of file that once decoded into
    // 410 MB, one copy of the image per entry.
    const std::vector<WORD> ids(1600, 1);
    ResourceSection rs(CraftedResourceRva(0), 2);
    const std::uint32_t image = rs.Branch({{1, rs.Data(LargeMonochromeImage())}});
    const std::uint32_t group = rs.Branch({{128, rs.Data(IconGroup(ids))}});
    rs.Root({{3, kSub | image}, {14, kSub | group}});
    const std::vector<std::uint8_t> file = CraftedLibrary(rs);
    ASSERT_LT(file.size(), 40u * 1024);

    kortest::TempFolder folder{"korres"};
    const fs::path path = folder.Folder() / "icons.dll";
    WriteBytes(path, file);
    HMODULE module = LoadLibraryW(Wide(path).c_str());
    ASSERT_NE(module, nullptr);
    const long before = PeakResidentKb();
    for (int size : {16, 32, 256}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        kor::IconImage icon;
        ASSERT_TRUE(kor::LoadIconImage(module, 128, size, icon));
        EXPECT_EQ(icon.width, 256);
        EXPECT_EQ(icon.height, 256);
        EXPECT_EQ(icon.pixels[0], 0xFFFFFFFFu);
        EXPECT_EQ(icon.pixels[1], 0xFF000000u);
    }
    // One image of 256 KB at a time, not one per entry: the peak grows by a few MB at most.
    EXPECT_LT(PeakResidentKb() - before, 32 * 1024);
    EXPECT_TRUE(FreeLibrary(module));
}
