// The readers of dialog templates, string blocks and icon images on crafted data: both
// template layouts, alignment, creation data, surrogate pairs, every image depth, and
// data cut short at every length.
#include "DialogTemplateWriter.h"
#include "ResourceTestSupport.h"

#include "platform/resources/DialogTemplateParser.h"
#include "platform/resources/IconDecoder.h"
#include "platform/resources/StringTable.h"
#include "res/resource.h"

#include <algorithm>

using namespace restest;
using kor::res::ByteSpan;

namespace {

// Views the vector's bytes without copying them; the span is valid only while the vector lives and
// is not resized.
ByteSpan Span(const std::vector<std::uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

// DS_SETFONT; the tests clear it together with hasFont whenever a template carries no font block.
constexpr DWORD kDsSetFont = 0x40;

// Compares every header field and then each item in order; the assertion on the item count stops
// the test before the loop could index past the shorter list.
void ExpectSameTemplate(const kor::DialogTemplate& got, const kor::DialogTemplate& want)
{
    EXPECT_EQ(got.extended, want.extended);
    EXPECT_EQ(got.helpId, want.helpId);
    EXPECT_EQ(got.exStyle, want.exStyle);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.menu, want.menu);
    EXPECT_EQ(got.windowClass, want.windowClass);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.hasFont, want.hasFont);
    EXPECT_EQ(got.pointSize, want.pointSize);
    EXPECT_EQ(got.weight, want.weight);
    EXPECT_EQ(got.italic, want.italic);
    EXPECT_EQ(got.charset, want.charset);
    EXPECT_EQ(got.typeface, want.typeface);
    ASSERT_EQ(got.items.size(), want.items.size());
    for (std::size_t i = 0; i < got.items.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        const auto& g = got.items[i];
        const auto& w = want.items[i];
        EXPECT_EQ(g.helpId, w.helpId);
        EXPECT_EQ(g.exStyle, w.exStyle);
        EXPECT_EQ(g.style, w.style);
        EXPECT_EQ(g.x, w.x);
        EXPECT_EQ(g.y, w.y);
        EXPECT_EQ(g.cx, w.cx);
        EXPECT_EQ(g.cy, w.cy);
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.classAtom, w.classAtom);
        EXPECT_EQ(g.className, w.className);
        EXPECT_EQ(g.titleIsOrdinal, w.titleIsOrdinal);
        EXPECT_EQ(g.titleOrdinal, w.titleOrdinal);
        EXPECT_EQ(g.title, w.title);
        EXPECT_EQ(g.creationData, w.creationData);
    }
}

// Style, exStyle and x are derived from the id so that items differ from one another; for id 1001
// this gives style 0x50010000 | 0 (1001 % 7 = 0), exStyle 2 and x 1. The fixed y of −3 covers
// negative coordinates.
kor::DialogItemTemplate Item(DWORD id, WORD atom, std::wstring cls, std::wstring title, std::vector<BYTE> data = {})
{
    kor::DialogItemTemplate item;
    item.id = id;
    item.style = 0x50010000 | id % 7;
    item.exStyle = id % 3;
    item.x = static_cast<short>(id % 50);
    item.y = -3;
    item.cx = 40;
    item.cy = 12;
    item.classAtom = atom;
    item.className = std::move(cls);
    item.title = std::move(title);
    item.creationData = std::move(data);
    return item;
}

} // namespace

TEST(DialogTemplateReader, ReadsBothLayoutsWithTheirVariableParts)
{
    kor::DialogTemplate classic;
    classic.style = 0x80C80000 | kDsSetFont;
    classic.exStyle = 0x10;
    classic.x = -5;
    classic.y = 6;
    classic.cx = 200;
    classic.cy = 100;
    classic.menu = L"#7";
    classic.windowClass = L"MyClass";
    classic.title = L"Tit\U0001D11Ele"; // a character beyond the BMP
    classic.hasFont = true;
    classic.pointSize = 9;
    classic.typeface = L"Tahoma";
    classic.items = {Item(1, 0x80, L"", L"OK", {1, 2, 3, 4, 5}), Item(1001, 0, L"SysTabControl32", L"")};
    // An item whose title is stored as an ordinal number instead of text.
    kor::DialogItemTemplate icon = Item(65535, 0x82, L"", L"");
    icon.titleIsOrdinal = true;
    icon.titleOrdinal = 128;
    classic.items.push_back(icon);

    // The font bit, the font fields and the menu are cleared together, so the parser must take the
    // header as ending without a font block; the cleared fields hold the values the parser is
    // expected to report.
    kor::DialogTemplate noFont = classic;
    noFont.style &= ~kDsSetFont;
    noFont.hasFont = false;
    noFont.pointSize = 0;
    noFont.typeface.clear();
    noFont.menu.clear();
    noFont.windowClass = L"#32770";

    kor::DialogTemplate extended;
    extended.extended = true;
    extended.helpId = 42;
    extended.style = 0x40000400 | kDsSetFont | 0x08;
    extended.exStyle = 0x10000;
    extended.cx = 290;
    extended.cy = 160;
    extended.menu = L"MAINMENU";
    extended.hasFont = true;
    extended.pointSize = 8;
    extended.weight = 700;
    extended.italic = 1;
    extended.charset = 0xCC;
    extended.typeface = L"MS Shell Dlg";
    // The id 0x12345 needs more than 16 bits, which only the extended layout's 32-bit item id can
    // hold; creation data of 3, 0 and 1 bytes shifts the following items' alignment by different
    // amounts.
    extended.items = {Item(0x12345, 0x82, L"", L"Text", {9, 8, 7}), Item(1002, 0x80, L"", L"Box"),
                      Item(1003, 0, L"Custom", L"Odd", {1})};
    extended.items[0].helpId = 77;

    // Same header as the extended case, but with zero items, so the parse has to end right after
    // the font block.
    kor::DialogTemplate empty = extended;
    empty.items.clear();

    // Holds references to the templates above, which outlive the loop.
    struct Case {
        const char* what;
        const kor::DialogTemplate& want;
    } cases[] = {{"classic", classic}, {"classic without font", noFont}, {"extended", extended},
                 {"extended without items", empty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = WriteTemplate(c.want);
        kor::DialogTemplate got;
        ASSERT_TRUE(kor::res::ParseDialogTemplate(Span(bytes), got));
        ExpectSameTemplate(got, c.want);

        // Cut short anywhere, the template is refused and the output left alone.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            kor::DialogTemplate untouched;
            untouched.title = L"untouched";
            ASSERT_FALSE(kor::res::ParseDialogTemplate(ByteSpan{bytes.data(), length}, untouched)) << "length " << length;
            ASSERT_EQ(untouched.title, L"untouched");
        }
    }
}

TEST(DialogTemplateReader, ItemsStartOnFourByteBoundaries)
{
    // Titles of each length modulo 4 bytes move the next item's start by different amounts.
    for (const std::wstring title : {L"", L"a", L"ab", L"abc", L"abcd"}) {
        SCOPED_TRACE(testing::Message() << "title length " << title.size());
        kor::DialogTemplate t;
        t.extended = true;
        // The one byte of creation data on the first item also moves where the second item starts,
        // on top of the title's length.
        t.items = {Item(1, 0x80, L"", title, {0xAA}), Item(2, 0x82, L"", L"second")};
        std::vector<std::uint8_t> bytes = WriteTemplate(t);
        kor::DialogTemplate got;
        ASSERT_TRUE(kor::res::ParseDialogTemplate(Span(bytes), got));
        ASSERT_EQ(got.items.size(), 2u);
        EXPECT_EQ(got.items[0].title, title);
        EXPECT_EQ(got.items[0].creationData, std::vector<BYTE>{0xAA});
        EXPECT_EQ(got.items[1].id, 2u);
        EXPECT_EQ(got.items[1].title, L"second");
    }
}

// A block holds sixteen counted strings back to back: a 16-bit length, then that many UTF-16
// units, with no terminator. ends[i] records the byte offset just past entry i.
TEST(StringBlockReader, FindsEachEntryAndRefusesCutBlocks)
{
    // Sixteen entries; some empty, one with a surrogate pair, one with a lone surrogate.
    std::vector<std::vector<std::uint16_t>> entries(16);
    entries[0] = {'D', 'o', 'n', 'e', '.'};
    entries[3] = {'x'};
    entries[7] = {0xD83D, 0xDE00, '!'};
    entries[8] = {'a', 0xDC00, 'b'};
    entries[15] = {'l', 'a', 's', 't'};
    const std::wstring expected[16] = {L"Done.", L"", L"", L"x", L"", L"", L"", L"\U0001F600!", L"a\uFFFDb",
                                       L"", L"", L"", L"", L"", L"", L"last"};
    Bytes b;
    std::size_t ends[16];
    for (std::size_t i = 0; i < 16; ++i) {
        b.U16(static_cast<std::uint16_t>(entries[i].size()));
        for (std::uint16_t u : entries[i])
            b.U16(u);
        ends[i] = b.Size();
    }
    const std::vector<std::uint8_t> block = b.Data();

    for (unsigned index = 0; index < 16; ++index) {
        SCOPED_TRACE(testing::Message() << "entry " << index);
        std::wstring text = L"before";
        const bool found = kor::res::StringFromBlock(Span(block), index, text);
        // An empty entry counts as not found and leaves the caller's text as it was.
        EXPECT_EQ(found, !expected[index].empty());
        EXPECT_EQ(text, found ? expected[index] : L"before");

        // A block cut short serves the entries it still holds whole, and no others.
        for (std::size_t length = 0; length < block.size(); ++length) {
            std::wstring cut;
            // For example, entry 0, "Done.", ends at 2 + 10 = 12 bytes, and entry 3 needs the
            // three entries before it as well, ending at 20, so every shorter prefix must refuse
            // it.
            const bool whole = length >= ends[index];
            ASSERT_EQ(kor::res::StringFromBlock(ByteSpan{block.data(), length}, index, cut),
                      whole && !expected[index].empty())
                << "length " << length;
        }
    }
}

namespace {

// Describes a synthetic icon image for WriteDib to store and Expected to predict pixel by pixel.
struct Dib {
    int width;
    int height;
    int bpp;
    int paletteCount;    // colours stored (0: the full 2^bpp)
    bool withMask;
    bool alpha;          // 32 bpp: colour rows carry alpha
};

// Pattern functions shared by the writer and by Expected, so the expected pixels are recomputed
// rather than stored. MaskBit masks, for example, (0,0) and (1,1) but not (1,0); Colour sets red
// to x × 40, green to y × 30 and blue to x + y, each cut to 8 bits.
std::uint32_t Palette(unsigned i) { return 0x102030u * (i + 1) ^ (i << 20); }
bool MaskBit(int x, int y) { return (x + 2 * y) % 3 == 0; }
unsigned Index(int x, int y, unsigned colours) { return unsigned(x * 7 + y * 3) % colours; }
std::uint32_t Colour(int x, int y) { return (std::uint32_t(x * 40 & 0xFF) << 16) | (std::uint32_t(y * 30 & 0xFF) << 8) | std::uint32_t((x + y) & 0xFF); }
std::uint8_t Alpha(int x, int y) { return static_cast<std::uint8_t>((x * 50 + y * 20) % 256); }

// Writes the image as an icon stores it: header, palette, colour rows and mask, bottom-up.
std::vector<std::uint8_t> WriteDib(const Dib& d)
{
    // Only depths up to 8 bits store a palette; a count of 0 means the full 2^bpp entries, so 4
    // bpp stores 16 colours, while a count of 9 stores 9.
    const unsigned colours = d.bpp <= 8 ? (d.paletteCount ? d.paletteCount : 1u << d.bpp) : 0;
    Bytes b;
    // The height field is doubled because the stored data covers the colour rows plus the mask
    // rows; the next line writes compression, image size, two resolutions, the colour count at
    // offset 32 and the important-colour count.
    b.U32(40).U32(static_cast<std::uint32_t>(d.width)).U32(static_cast<std::uint32_t>(d.height * 2)).U16(1).U16(static_cast<std::uint16_t>(d.bpp));
    b.U32(0).U32(0).U32(0).U32(0).U32(static_cast<std::uint32_t>(d.paletteCount)).U32(0);
    for (unsigned i = 0; i < colours; ++i)
        b.U32(Palette(i));
    for (int y = d.height - 1; y >= 0; --y) {
        // Rows are padded to whole 32-bit words: 33 pixels at 1 bpp take (33 + 31) / 32 × 4 = 8
        // bytes.
        std::vector<std::uint8_t> row((static_cast<std::size_t>(d.width) * d.bpp + 31) / 32 * 4);
        for (int x = 0; x < d.width; ++x) {
            if (d.bpp == 32 || d.bpp == 24) {
                const std::uint32_t c = Colour(x, y);
                std::uint8_t* p = row.data() + std::size_t(x) * (d.bpp / 8);
                p[0] = static_cast<std::uint8_t>(c);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c >> 16);
                if (d.bpp == 32)
                    p[3] = d.alpha ? Alpha(x, y) : 0;
            } else {
                const std::size_t bit = std::size_t(x) * d.bpp;
                // Indices are packed from the most significant bit down; at 4 bpp, x = 1 starts at
                // bit 4, shifts by 8 − 4 − 4 = 0 and lands in the low nibble.
                row[bit / 8] |= static_cast<std::uint8_t>(Index(x, y, colours) << (8 - d.bpp - bit % 8));
            }
        }
        for (std::uint8_t v : row)
            b.U8(v);
    }
    if (d.withMask)
        for (int y = d.height - 1; y >= 0; --y) {
            std::vector<std::uint8_t> row((static_cast<std::size_t>(d.width) + 31) / 32 * 4);
            for (int x = 0; x < d.width; ++x)
                if (MaskBit(x, y))
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            for (std::uint8_t v : row)
                b.U8(v);
        }
    return b.Data();
}

// The decoder's expected output pixel. With real alpha, the mask is ignored and the alpha byte is
// used; otherwise a set mask bit gives 0 and a clear one full opacity. For example, 1 bpp at (1,0)
// gives index 1, Palette(1) = 0x204060 ^ 0x100000 = 0x304060, and the pixel is unmasked, so the
// result is 0xFF304060.
std::uint32_t Expected(const Dib& d, int x, int y)
{
    const unsigned colours = d.bpp <= 8 ? (d.paletteCount ? d.paletteCount : 1u << d.bpp) : 0;
    const std::uint32_t rgb = d.bpp <= 8 ? Palette(Index(x, y, colours)) & 0xFFFFFF : Colour(x, y);
    if (d.bpp == 32 && d.alpha)
        return (std::uint32_t(Alpha(x, y)) << 24) | rgb;
    return MaskBit(x, y) ? 0u : (0xFF000000u | rgb);
}

} // namespace

TEST(IconImageDecoder, DecodesEveryDepthWithItsTransparency)
{
    // The cases cover every depth, partial palettes, a 33-pixel width crossing a 32-bit row
    // boundary, the widest allowed width of 256, and 32-bit images with alpha, without alpha, and
    // without any mask.
    const Dib cases[] = {
        {3, 2, 1, 0, true, false},   {33, 3, 1, 2, true, false}, {5, 3, 4, 0, true, false},
        {7, 4, 4, 9, true, false},   {2, 2, 8, 3, true, false},  {9, 5, 8, 0, true, false},
        {3, 3, 24, 0, true, false},  {4, 2, 32, 0, true, true},  {4, 2, 32, 0, false, true},
        {5, 3, 32, 0, true, false},  {48, 48, 32, 0, true, true}, {256, 1, 1, 0, true, false},
    };
    for (const Dib& d : cases) {
        SCOPED_TRACE(testing::Message() << d.width << "x" << d.height << " " << d.bpp << " bpp, palette "
                                        << d.paletteCount << (d.withMask ? ", mask" : "") << (d.alpha ? ", alpha" : ""));
        const std::vector<std::uint8_t> bytes = WriteDib(d);
        kor::IconImage image;
        ASSERT_TRUE(kor::res::DecodeIconImage(Span(bytes), image));
        ASSERT_EQ(image.width, d.width);
        ASSERT_EQ(image.height, d.height);
        ASSERT_EQ(image.pixels.size(), std::size_t(d.width) * d.height);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                ASSERT_EQ(image.pixels[std::size_t(y) * d.width + x], Expected(d, x, y)) << "pixel " << x << "," << y;
        EXPECT_FALSE(kor::res::IsPngImage(Span(bytes)));

        // Cut short: refused, except that an image with alpha may lack its mask.
        const std::size_t maskBytes = d.withMask ? (std::size_t(d.width) + 31) / 32 * 4 * d.height : 0;
        const bool maskOptional = d.bpp == 32 && d.alpha;
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            kor::IconImage cut;
            const bool decodes = maskOptional && length >= bytes.size() - maskBytes;
            ASSERT_EQ(kor::res::DecodeIconImage(ByteSpan{bytes.data(), length}, cut), decodes) << "length " << length;
        }
    }
}

TEST(IconImageDecoder, RefusesImagesItCannotDescribe)
{
    // A valid 4 × 4, 8 bpp image with a four-colour palette; each case overwrites one header field
    // in place, little-endian.
    const std::vector<std::uint8_t> good = WriteDib({4, 4, 8, 4, true, false});
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        // The colour patterns produce indices up to 3, so a stored count of 2 leaves some indices
        // without a palette entry; an odd doubled height cannot be split into colour and mask
        // halves.
        int width; // bytes written: 4 or 2
    } cases[] = {
        {"core header size", 0, 12, 4},
        {"header larger than the image", 0, 0x10000, 4},
        {"zero width", 4, 0, 4},
        {"negative width", 4, 0xFFFFFFFC, 4},
        {"width beyond 256", 4, 257, 4},
        {"odd double height", 8, 7, 4},
        {"negative height", 8, 0xFFFFFFF8, 4},
        {"height beyond 256", 8, 2 * 257, 4},
        {"16 bits per pixel", 14, 16, 2},
        {"bit-field compression", 16, 3, 4},
        {"more colours than the depth allows", 32, 257, 4},
        {"fewer colours than the indices use", 32, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bad = good;
        for (int i = 0; i < c.width; ++i)
            bad[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        kor::IconImage image;
        // Preset to −1 to show that a refused image leaves the output unchanged.
        image.width = -1;
        EXPECT_FALSE(kor::res::DecodeIconImage(Span(bad), image));
        EXPECT_EQ(image.width, -1);
    }

    // The eight-byte PNG signature followed by part of a chunk header; seven bytes are too few to
    // be recognised.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    EXPECT_TRUE(kor::res::IsPngImage(Span(png)));
    EXPECT_FALSE(kor::res::IsPngImage(ByteSpan{png.data(), 7}));
}

TEST(IconGroupReader, ListsItsImagesOrRefuses)
{
    // A group has a 6-byte header of reserved, type and count, then 14-byte entries: width,
    // height, colour count, reserved, planes, bit count, data size and id. Entry i has side 16 ×
    // i, which for i = 0 is the byte 0 standing for 256, bit count 8 + 8 × i and id 10 + i.
    auto group = [](std::uint16_t reserved, std::uint16_t type, std::uint16_t count, std::size_t entries) {
        Bytes b;
        b.U16(reserved).U16(type).U16(count);
        for (std::size_t i = 0; i < entries; ++i) {
            const auto side = static_cast<std::uint8_t>(16 * i); // 0 stands for 256
            b.U8(side).U8(side).U8(0).U8(0).U16(1).U16(static_cast<std::uint16_t>(8 + 8 * i)).U32(1128);
            b.U16(static_cast<std::uint16_t>(10 + i));
        }
        return b.Data();
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::vector<WORD> ids;
    } cases[] = {
        {"three images", group(0, 1, 3, 3), true, {10, 11, 12}},
        {"no images", group(0, 1, 0, 0), true, {}},
        {"count beyond the entries", group(0, 1, 4, 3), false, {}},
        {"cursor group", group(0, 2, 1, 1), false, {}},
        {"reserved word set", group(1, 1, 1, 1), false, {}},
        {"header cut short", {0, 0, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<kor::res::IconGroupEntry> entries;
        EXPECT_EQ(kor::res::ParseIconGroup(Span(c.bytes), entries), c.ok);
        // Refused groups are only checked for their result, not for what they left in entries.
        if (!c.ok)
            continue;
        ASSERT_EQ(entries.size(), c.ids.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].id, c.ids[i]);
            EXPECT_EQ(entries[i].width, i == 0 ? 256 : int(16 * i));
            EXPECT_EQ(entries[i].height, entries[i].width);
            EXPECT_EQ(entries[i].bitCount, int(8 + 8 * i));
        }
    }
}

TEST(IconGroupReader, PrefersTheExactSizeThenTheNearestLarger)
{
    // Entries as (side, bits per pixel); the result lists their positions.
    auto entries = [](std::initializer_list<std::pair<int, int>> list) {
        // Ids are assigned from 1 in list order, while the expected result gives zero-based
        // positions.
        std::vector<kor::res::IconGroupEntry> out;
        for (const auto& [side, bits] : list)
            out.push_back({side, side, bits, static_cast<WORD>(out.size() + 1)});
        return out;
    };
    struct Case {
        const char* what;
        std::vector<kor::res::IconGroupEntry> group;
        int size;
        std::vector<std::size_t> order;
    } cases[] = {
        {"exact size first, then larger from the nearest, then smaller from the largest",
         entries({{16, 32}, {256, 32}, {48, 32}, {32, 32}, {24, 32}}), 32, {3, 2, 1, 4, 0}},
        {"at one size the deeper colours first", entries({{32, 4}, {32, 32}, {32, 8}}), 32, {1, 2, 0}},
        {"equal entries keep the group's order", entries({{256, 32}, {256, 32}, {256, 32}}), 32, {0, 1, 2}},
        {"only smaller sizes: the largest first", entries({{16, 32}, {24, 32}}), 48, {1, 0}},
        {"no entries", {}, 32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kor::res::IconPreference(c.group, c.size), c.order);
    }
}

TEST(IconImageDecoder, LibraryIconsPassOverImagesStoredAsPng)
{
    // The test patches a copy of the built library's bytes so that chosen icon images look like
    // PNG data and checks that the loader passes over them.
    std::vector<std::uint8_t> library = ReadBytes(BinDir() / "zadezir.dll");
    ASSERT_FALSE(library.empty());
    // Each image of the library's icon starts with its 40-byte header: size, width, double height, 1 plane, 32 bpp.
    auto imageHeader = [&](std::uint32_t side) {
        Bytes b;
        b.U32(40).U32(side).U32(2 * side).U16(1).U16(32);
        auto it = std::search(library.begin(), library.end(), b.Data().begin(), b.Data().end());
        return it == library.end() ? std::size_t(0) : std::size_t(it - library.begin());
    };
    const std::size_t first = imageHeader(16);
    const std::size_t second = imageHeader(32);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    kortest::TempFolder folder{"korres"};

    struct Case {
        const char* what;
        std::vector<std::size_t> replaced;
        std::vector<int> sides; // the side given when asked for 16, 32 and 48; empty: no image
    } cases[] = {
        {"no image as PNG", {}, {16, 32, 48}},
        {"first image as PNG", {first}, {32, 32, 48}},
        {"two images as PNG", {first, second}, {48, 48, 48}},
        {"all images as PNG", {first, second, imageHeader(48)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = library;
        for (std::size_t at : c.replaced)
            std::copy(std::begin(png), std::end(png), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        const fs::path path = folder.Folder() / "png.dll";
        // The same file name is reused for every case, which works because each case frees its
        // module before the next case writes the file.
        WriteBytes(path, bytes);
        HMODULE module = LoadLibraryW(Wide(path).c_str());
        ASSERT_NE(module, nullptr);
        std::vector<int> sides;
        for (int size : {16, 32, 48}) {
            kor::IconImage image;
            const bool found = kor::LoadIconImage(module, IDR_MAINFRAME, size, image);
            EXPECT_EQ(found, !c.sides.empty()) << "size " << size;
            if (found)
                sides.push_back(image.width);
        }
        EXPECT_EQ(sides, c.sides);
        EXPECT_TRUE(FreeLibrary(module));
    }
}
