// The built zadezir.dll, read through the loader: every number the program uses is there,
// with the texts of the resource script, the controls each dialog needs, and the icon.
#include "ResourceTestSupport.h"

#include "platform/core/CString.h"
#include "res/resource.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <strings.h>

using namespace restest;

namespace {

// Window, dialog and button style bits and the predefined class atoms as the Win32 dialog template
// format stores them; the tests mask template styles against these rather than compare whole style
// words, so other bits may vary freely.
constexpr DWORD kWsPopup = 0x80000000;
constexpr DWORD kWsChild = 0x40000000;
constexpr DWORD kWsVisible = 0x10000000;
constexpr DWORD kWsCaption = 0x00C00000;
constexpr DWORD kWsSysMenu = 0x00080000;
constexpr DWORD kWsMinimizeBox = 0x00020000;
constexpr DWORD kDsModalFrame = 0x80;
constexpr DWORD kDsSetFont = 0x40;
constexpr DWORD kDsControl = 0x400;
// The low four bits of a button's style select its kind, so a push button passes with either the
// plain or the default value, while a check box must carry exactly the auto check box value.
constexpr DWORD kBsTypeMask = 0xF;
constexpr DWORD kBsPushButton = 0;
constexpr DWORD kBsDefPushButton = 1;
constexpr DWORD kBsAutoCheckBox = 3;
constexpr WORD kButtonAtom = 0x80;
constexpr WORD kStaticAtom = 0x82;

// Each test runs against the built zadezir.dll loaded by bare name, after the program folder has
// been pointed at the build output; TearDown undoes both the resource handle and the folder, so
// tests do not depend on each other's order.
class RealLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        kor::SetProgramFolderForTesting(Wide(BinDir()));
        m_module = LoadLibraryW(L"zadezir.dll");
        // An assertion in SetUp ends the test before its body runs, so no test body ever works
        // with a null module.
        ASSERT_NE(m_module, nullptr) << "zadezir.dll not loadable from " << BinDir();
    }
    void TearDown() override
    {
        // Cleared before FreeLibrary because the string test installs this module as the
        // framework's resource handle, and the handle must not outlive the library it points into.
        AfxSetResourceHandle(nullptr);
        if (m_module != nullptr) {
            EXPECT_TRUE(FreeLibrary(m_module));
        }
        kor::SetProgramFolderForTesting(L"");
    }

    // A failed load is recorded as a non-fatal failure and returns a default template, so the
    // caller's later checks on styles and items also fail and name what is wrong instead of
    // stopping the test at once.
    kor::DialogTemplate Dialog(UINT id)
    {
        kor::DialogTemplate t;
        EXPECT_TRUE(kor::LoadDialogTemplate(m_module, id, t)) << "template " << id;
        return t;
    }

    // Stays null if loading failed; TearDown frees only a non-null handle.
    HMODULE m_module = nullptr;
};

// The numbers of res/resource.h by name.
std::map<std::string, long> ResourceNumbers()
{
    // Only ID-prefixed defines whose value is a single decimal or hex literal are taken; std::stol
    // with base 0 reads both forms, so "0x3E9" and "1001" give the same number. A name defined
    // twice keeps its last value, and an unreadable file yields an empty map.
    std::ifstream in(SourceDir() / "res" / "resource.h");
    std::map<std::string, long> numbers;
    std::regex define(R"(^#define\s+(ID\w+)\s+(0x[0-9A-Fa-f]+|\d+))");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, define))
            numbers[m[1]] = std::stol(m[2], nullptr, 0);
    return numbers;
}

// The string table of the resource script: number -> text.
std::map<long, std::wstring> ScriptStrings()
{
    const auto numbers = ResourceNumbers();
    std::ifstream in(SourceDir() / "res" / "zadezir.rc");
    std::map<long, std::wstring> strings;
    // Matches a one-line entry: an IDS_ name, then a quoted text in which a doubled quote stands
    // for one quote, with nothing but whitespace after it; entries split over lines or followed by
    // a comment are not read.
    std::regex entry(R"(^\s*(IDS_\w+)\s+\"((?:[^\"]|\"\")*)\"\s*$)");
    bool inTable = false;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // rfind at position 0 acts as a starts-with test, so STRINGTABLE and END are only
        // recognised at the start of a line; entries whose name the header does not define are
        // skipped.
        if (line.rfind("STRINGTABLE", 0) == 0)
            inTable = true;
        else if (inTable && line.rfind("END", 0) == 0)
            inTable = false;
        else if (inTable && std::regex_search(line, m, entry) && numbers.count(m[1]))
            strings[numbers.at(m[1])] = kor::FromUtf8(std::regex_replace(m[2].str(), std::regex("\"\""), "\""));
    }
    return strings;
}

// Returns the first item carrying the id, as a pointer into t.items that stays valid only while t
// lives, or null when no item has it.
const kor::DialogItemTemplate* FindItem(const kor::DialogTemplate& t, DWORD id)
{
    for (const auto& item : t.items)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

TEST_F(RealLibrary, HoldsEveryStringWithTheScriptsText)
{
    const auto script = ScriptStrings();
    const UINT required[] = {IDS_ABOUTBOX,  IDS_PRODUCT_TITLE, IDS_BTN_RUN, IDS_CLEAN_NOTE,
                             IDS_CHK_MOF,   IDS_TAB_CLEAN,     IDS_TAB_FILECLEAN, IDS_CHK_KEEPFILE,
                             IDS_BTN_OK,    IDS_CLEAN_DONE,    IDS_NOTHING_SELECTED};
    // An empty or short map means the script was not found or not parsed, which would otherwise
    // show up as a confusing failure for every id.
    ASSERT_GE(script.size(), std::size(required)) << "resource script's string table not read";
    // Installed here so the CString check below reads from this library; TearDown resets it.
    AfxSetResourceHandle(m_module);
    for (UINT id : required) {
        SCOPED_TRACE(testing::Message() << "string " << id);
        std::wstring text;
        ASSERT_TRUE(kor::LoadStringResource(m_module, id, text));
        EXPECT_FALSE(text.empty());
        ASSERT_TRUE(script.count(id));
        // Compared as UTF-8 so that a mismatch prints readable text in the failure message.
        EXPECT_EQ(kor::ToUtf8(text), kor::ToUtf8(script.at(id)));
        // The framework's string class reads through the current resource handle.
        CString viaHandle(L"unchanged");
        // The string starts as "unchanged", so equality with the loaded text shows that LoadString
        // actually replaced it.
        EXPECT_TRUE(viaHandle.LoadString(id));
        EXPECT_EQ(viaHandle.str(), text);
    }
}

TEST_F(RealLibrary, NumbersOutsideTheTablesAreMissing)
{
    // Neighbours in the same blocks of 16 and numbers in blocks that do not exist.
    const UINT absent[] = {0, 100, 103, 1001, 1012, 1014, 4999, 5004, 6015, 65535};
    for (UINT id : absent) {
        SCOPED_TRACE(testing::Message() << "string " << id);
        // Preset so the test can see that a failed lookup leaves the caller's output as it was.
        std::wstring text = L"kept";
        EXPECT_FALSE(kor::LoadStringResource(m_module, id, text));
        EXPECT_EQ(text, L"kept");
    }
    kor::DialogTemplate t;
    // Dialogs and icons that are absent must also be refused, not only strings.
    EXPECT_FALSE(kor::LoadDialogTemplate(m_module, 101, t));
    kor::IconImage icon;
    EXPECT_FALSE(kor::LoadIconImage(m_module, 129, 32, icon));
}

TEST_F(RealLibrary, TemplatesHoldTheirControls)
{
    // The kind of a control decides which class atom, button type and title checks apply to it
    // below.
    enum Kind { PushButton, AutoCheckBox, Static, Tab };
    struct Control {
        DWORD id;
        Kind kind;
    };
    // Each case lists controls the template must contain, not all of its controls, so extra items
    // are allowed; id 1 is the standard OK button id.
    struct Case {
        UINT templateId;
        std::vector<Control> controls;
    } cases[] = {
        {IDD_ABOUTBOX, {{IDC_STATIC_VERSION, Static}, {1 /* IDOK */, PushButton}}},
        {IDD_KORUTILITY_DIALOG, {{IDC_TAB_PAGES, Tab}, {1 /* IDOK */, PushButton}}},
        {IDD_CLEAN_PAGE,
         {{IDC_BTN_RUN, PushButton},
          {IDC_CHK_CORE, AutoCheckBox},
          {IDC_CHK_TAMBER, AutoCheckBox},
          {IDC_CHK_TAMBERMANAGER, AutoCheckBox},
          {IDC_STATIC_NOTE, Static}}},
        {IDD_FILECLEAN_PAGE,
         {{IDC_BTN_RUN, PushButton},
          {IDC_CHK_INSTALL, AutoCheckBox},
          {IDC_CHK_INSTALL_ALT, AutoCheckBox},
          {IDC_CHK_KEEPFILE, AutoCheckBox},
          {IDC_CHK_MOF, AutoCheckBox}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "template " << c.templateId);
        const kor::DialogTemplate t = Dialog(c.templateId);
        // All four templates must use the extended layout and carry a font, with DS_SETFONT set,
        // at 8 points in MS Shell Dlg.
        EXPECT_TRUE(t.extended);
        EXPECT_TRUE(t.hasFont);
        EXPECT_NE(t.style & kDsSetFont, 0u);
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_EQ(kor::ToUtf8(t.typeface), "MS Shell Dlg");
        std::set<DWORD> seen;
        for (const Control& control : c.controls) {
            SCOPED_TRACE(testing::Message() << "control " << control.id);
            const kor::DialogItemTemplate* item = FindItem(t, control.id);
            ASSERT_NE(item, nullptr);
            // This catches a control listed twice in the case table itself; duplicates inside the
            // template are caught by the loop further down.
            EXPECT_TRUE(seen.insert(control.id).second) << "id listed twice";
            EXPECT_NE(item->style & kWsChild, 0u);
            EXPECT_NE(item->style & kWsVisible, 0u);
            switch (control.kind) {
            case PushButton:
                EXPECT_EQ(item->classAtom, kButtonAtom);
                EXPECT_TRUE((item->style & kBsTypeMask) == kBsPushButton || (item->style & kBsTypeMask) == kBsDefPushButton);
                EXPECT_FALSE(item->title.empty());
                break;
            case AutoCheckBox:
                EXPECT_EQ(item->classAtom, kButtonAtom);
                EXPECT_EQ(item->style & kBsTypeMask, kBsAutoCheckBox);
                EXPECT_FALSE(item->title.empty());
                break;
            case Static:
                EXPECT_EQ(item->classAtom, kStaticAtom);
                break;
            case Tab:
                // The tab control has no predefined atom and is named by class instead; the name
                // is compared case-insensitively, because class names are.
                EXPECT_EQ(item->classAtom, 0);
                EXPECT_EQ(strcasecmp(kor::ToUtf8(item->className).c_str(), "SysTabControl32"), 0)
                    << kor::ToUtf8(item->className);
                break;
            }
        }
        // Every control lies inside its dialog, and no two share an id.
        std::set<DWORD> ids;
        for (const auto& item : t.items) {
            SCOPED_TRACE(testing::Message() << "item " << item.id);
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // Positions and sizes are in dialog units; for example, an item at x = 10 with cx = 50
            // fits a dialog with cx = 60 but not one with cx = 59.
            EXPECT_LE(item.x + item.cx, t.cx);
            EXPECT_LE(item.y + item.cy, t.cy);
            // An id of -1, stored as 0xFFFFFFFF in extended templates, is shared by every unnamed
            // static label, so it is left out of the duplicate check.
            if (item.id != 0xFFFFFFFFu) {
                EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id";
            }
        }
    }
}

TEST_F(RealLibrary, WindowStylesSuitTheirUse)
{
    const kor::DialogTemplate main = Dialog(IDD_KORUTILITY_DIALOG);
    // Masking with the required bits checks only that each of them is set, so the main dialog may
    // carry further style bits.
    const DWORD mainStyle = kWsPopup | kWsCaption | kWsSysMenu | kWsMinimizeBox | kDsModalFrame;
    EXPECT_EQ(main.style & mainStyle, mainStyle);
    EXPECT_EQ(main.style & kWsChild, 0u);
    const kor::DialogTemplate about = Dialog(IDD_ABOUTBOX);
    EXPECT_EQ(about.style & (kWsPopup | kWsCaption | kWsSysMenu), kWsPopup | kWsCaption | kWsSysMenu);

    const kor::DialogItemTemplate* tab = FindItem(main, IDC_TAB_PAGES);
    ASSERT_NE(tab, nullptr);
    // Room for the tab strip above the display area and a border around it.
    constexpr int kTabStrip = 14;
    constexpr int kBorder = 2;
    for (UINT pageId : {IDD_CLEAN_PAGE, IDD_FILECLEAN_PAGE}) {
        SCOPED_TRACE(testing::Message() << "page " << pageId);
        const kor::DialogTemplate page = Dialog(pageId);
        // Pages are children the main dialog shows itself.
        EXPECT_NE(page.style & kWsChild, 0u);
        EXPECT_EQ(page.style & kWsVisible, 0u);
        EXPECT_EQ(page.style & (kWsPopup | kWsCaption), 0u);
        // Each page must also carry DS_CONTROL, along with the child style and without popup or
        // caption bits.
        EXPECT_NE(page.style & kDsControl, 0u);
        EXPECT_LE(page.cx, tab->cx - 2 * kBorder);
        EXPECT_LE(page.cy, tab->cy - kTabStrip - 2 * kBorder);
    }
}

TEST_F(RealLibrary, IconHoldsTheDrawnImagesWithAlpha)
{
    // The same pixels as the icon file the script names, image by image: asked for the
    // size of each image, the icon gives that image.
    const std::vector<std::uint8_t> ico = ReadBytes(SourceDir() / "res" / "icon" / "KorUtility.ico");
    // The icon file's 6-byte header holds the image count at bytes 4–5, little-endian; after it
    // come 16-byte entries with the width at 0, the data length at 8 and the data offset at 12.
    ASSERT_GE(ico.size(), 6u);
    const unsigned count = ico[4] | (ico[5] << 8);
    std::set<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "image " << i);
        const std::size_t e = 6 + 16 * i;
        const std::uint32_t length = ico[e + 8] | (ico[e + 9] << 8) | (ico[e + 10] << 16) | (std::uint32_t(ico[e + 11]) << 24);
        const std::uint32_t offset = ico[e + 12] | (ico[e + 13] << 8) | (ico[e + 14] << 16) | (std::uint32_t(ico[e + 15]) << 24);
        // The sum is widened to 64 bits so that a large offset cannot wrap around and slip past
        // the size check.
        ASSERT_LE(std::uint64_t(offset) + length, ico.size());
        // A width byte of 0 stands for 256 pixels.
        const int side = ico[e] == 0 ? 256 : ico[e];
        kor::IconImage image;
        ASSERT_TRUE(kor::LoadIconImage(m_module, IDR_MAINFRAME, side, image));
        EXPECT_EQ(image.width, side);
        EXPECT_EQ(image.height, image.width);
        ASSERT_EQ(image.pixels.size(), std::size_t(image.width) * image.height);
        sizes.insert(image.width);

        // The file's rows run bottom-up in BGRA after a 40-byte header.
        const std::uint8_t* dib = ico.data() + offset + 40;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // Image row y comes from file row height − 1 − y, so in a 16-pixel image the top
                // row y = 0 is read from file row 15. This reading assumes each image in the file
                // is a 32-bit DIB.
                const std::uint8_t* p = dib + (std::size_t(image.height - 1 - y) * image.width + x) * 4;
                // Pixels are expected packed with alpha in the top byte, then red, green and blue,
                // taken from the file's B, G, R, A byte order.
                const std::uint32_t expected = (std::uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
                ASSERT_EQ(image.pixels[std::size_t(y) * image.width + x], expected) << "pixel " << x << "," << y;
            }

        // A real alpha channel: clear corners, an opaque middle, soft edges between.
        auto alpha = [&](int x, int y) { return image.pixels[std::size_t(y) * image.width + x] >> 24; };
        // Sample points for the alpha check: both corners must be fully clear and the centre fully
        // opaque, and at least one pixel must be partly transparent.
        EXPECT_EQ(alpha(0, 0), 0u);
        EXPECT_EQ(alpha(image.width - 1, image.height - 1), 0u);
        EXPECT_EQ(alpha(image.width / 2, image.height / 2), 255u);
        EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t px) {
            const std::uint32_t a = px >> 24;
            return a > 0 && a < 255;
        }));
    }
    // Every image in the file must be 16, 32 or 48 pixels wide, and each of these three sizes must
    // occur.
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
}
