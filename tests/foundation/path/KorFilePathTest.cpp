#include "foundation/path/KorFilePath.h"

#include "platform/core/Utf.h"
#include "platform/system/Shell.h"
#include "platform/system/Token.h"

#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The expected replacement for a root name: 14 characters for the variable, 1 for the separator
// and 12 for the folder, which gives the 27 the virtual-store test checks.
const std::wstring kStore = std::wstring(L"%LOCALAPPDATA%") + kor::kPathSeparator + L"VirtualStore";

// A rejected path still replaces what was stored, so `D:\previous` turns into an empty path. Only
// a string whose first and last characters are both quotes loses them, and then just once.
// Unbalanced quotes, spaces and mixed slashes are kept as written.
TEST(KorFilePath, SetPathDropsOnePairOfSurroundingQuotes)
{
    struct Case {
        const wchar_t* path;
        bool stored;
        std::wstring expected;
    } cases[] = {
        {nullptr, false, L""},
        {L"", false, L""},
        {L"\"C:\\Program Files\\Kor\"", true, L"C:\\Program Files\\Kor"},
        {L"\"", false, L""},
        {L"\"\"", false, L""},
        {L"\"\"\"", true, L"\""},
        {L"\"\"x\"\"", true, L"\"x\""},
        {L"\"C:\\open", true, L"\"C:\\open"},
        {L"C:\\closed\"", true, L"C:\\closed\""},
        {L"  C:\\spaced  ", true, L"  C:\\spaced  "},
        {L"a/b\\c", true, L"a/b\\c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? kor::ToUtf8(c.path) : std::string("(null)"));
        CKorFilePath path;
        // Storing a non-empty path first shows that a false result clears the earlier value rather
        // than leaving it.
        ASSERT_TRUE(path.SetPath(L"D:\\previous"));
        EXPECT_EQ(path.SetPath(c.path), c.stored);
        EXPECT_EQ(path.GetPath(), c.expected);
    }
}

// A drive root is a letter followed by a colon, so a digit gives nothing. Two leading separators
// in any mix start a server root, which runs up to the next separator. Three leading separators,
// or only one, give no root. `\\?x` counts as a server name and not as a prefix.
TEST(KorFilePath, RootNameFollowsTheWindowsRules)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* root;
    } cases[] = {
        {L"C:\\Program Files\\Kor", L"C:"},
        {L"z:relative", L"z:"},
        {L"C:", L"C:"},
        {L"1:\\digit", L""},
        {L"\\\\server\\share\\dir", L"\\\\server"},
        {L"//server/share", L"//server"},
        {L"\\/server\\share", L"\\/server"},
        {L"\\\\server", L"\\\\server"},
        {L"\\\\?\\C:\\long", L"\\\\?"},
        {L"\\\\.\\device", L"\\\\."},
        {L"//?/C:/long", L"//?"},
        {L"\\??\\C:\\nt", L"\\??"},
        {L"\\\\?\\", L"\\\\?"},
        {L"\\\\?\\\\x", L"\\\\?"},
        {L"\\\\?x", L"\\\\?x"},
        {L"\\\\\\triple", L""},
        {L"\\rooted\\dir", L""},
        {L"/usr/share", L""},
        {L"relative\\dir", L""},
        {L"C", L""},
        {L"\\", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.path));
        CKorFilePath path;
        path.SetPath(c.path);
        EXPECT_EQ(path.GetRootName(), c.root);
    }
}

// The root name comes from GetRootName, so paths without a root come back unchanged. SetPath has
// already removed the quotes before the replacement runs.
TEST(KorFilePath, VirtualStoreFormReplacesTheRootName)
{
    struct Case {
        const wchar_t* path;
        std::wstring expected;
    } cases[] = {
        {L"C:\\Program Files\\Kor\\a.ini", kStore + L"\\Program Files\\Kor\\a.ini"},
        {L"C:", kStore},
        {L"\\\\server\\share\\a.ini", kStore + L"\\share\\a.ini"},
        {L"relative\\a.ini", L"relative\\a.ini"},
        {L"\\rooted\\a.ini", L"\\rooted\\a.ini"},
        {L"\"C:\\quoted\"", kStore + L"\\quoted"},
        // Every occurrence of the root name is replaced, not only the leading one.
        {L"C:\\a\\C:b\\C:", kStore + L"\\a\\" + kStore + L"b\\" + kStore},
        {L"\\\\srv\\x\\\\srvy", kStore + L"\\x" + kStore + L"y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.path));
        CKorFilePath path;
        path.SetPath(c.path);
        // Starting from "previous" shows that the output is overwritten, not appended to.
        std::wstring out = L"previous";
        path.GetVirtualStorePath(out);
        EXPECT_EQ(out, c.expected);
    }
    // The folder that replaces a drive is 27 characters long.
    CKorFilePath drive;
    ASSERT_TRUE(drive.SetPath(L"C:\\x"));
    std::wstring out;
    drive.GetVirtualStorePath(out);
    // For `C:\x`, the 2-character root turns into 27 characters, and the 2-character `\x` is kept.
    EXPECT_EQ(out.size(), 27u + 2u);
}

// Presents Windows folders and a token to the checker, with %LOCALAPPDATA% in a temporary folder.
class KorFilePathCheckerTest : public testing::Test {
protected:
    // Every test starts with all three folders resolvable on drive C and with the default token
    // facts. Each test can then replace either one.
    void SetUp() override
    {
        m_localAppData = m_folder.WPath("Local");
        UseFolders(L"C:\\Program Files", L"C:\\ProgramData", L"C:\\Windows");
        UseToken(NotElevated());
    }
    void TearDown() override
    {
        // Clearing both hooks lets later tests, and the last test here, use the real lookups.
        kor::SetShellFolderLookupForTesting(nullptr);
        kor::SetTokenFactsForTesting(nullptr);
    }

    // nullopt stands for a folder the lookup cannot determine. Any other CSIDL also yields
    // nullopt.
    void UseFolders(std::optional<std::wstring> programFiles, std::optional<std::wstring> commonAppData,
                    std::optional<std::wstring> windows)
    {
        // The lambda captures the three values by copy, so it keeps them after UseFolders returns.
        kor::SetShellFolderLookupForTesting([=](int folder) -> std::optional<std::wstring> {
            switch (folder) {
            case CSIDL_PROGRAM_FILES: return programFiles;
            case CSIDL_COMMON_APPDATA: return commonAppData;
            case CSIDL_WINDOWS: return windows;
            default: return std::nullopt;
            }
        });
    }
    static void UseToken(kor::TokenFacts facts)
    {
        kor::SetTokenFactsForTesting([facts] { return facts; });
    }
    static kor::TokenFacts NotElevated() { return kor::TokenFacts{}; }

    // The expected result of a mapping: the expanded LOCALAPPDATA value, then `VirtualStore`, then
    // the tail, which is the path with its `C:` removed.
    std::wstring Mapped(const std::wstring& tail) const { return m_localAppData + kor::kPathSeparator + L"VirtualStore" + tail; }

    kortest::TempFolder m_folder;
    std::wstring m_localAppData;
};

// A mapping needs a token that can be opened and whose elevation can be read. An unelevated token
// is then mapped. An elevated one is mapped only when it has a linked token that is readable and
// also elevated.
TEST_F(KorFilePathCheckerTest, TokenDecidesWhetherWritesAreVirtualised)
{
    kortest::ScopedEnv local("LOCALAPPDATA", kor::ToUtf8(m_localAppData));
    struct Case {
        const char* what;
        kor::TokenFacts facts; // canOpen, elevationReadable, elevated, hasLinked, linkedReadable, linkedElevated
        bool mapped;
    } cases[] = {
        {"token cannot be opened", {false, true, false, false, true, false}, false},
        {"elevation unreadable", {true, false, false, false, true, false}, false},
        {"elevated, no linked token (0x3)", {true, true, true, false, true, false}, false},
        {"elevated, linked not elevated (0x3)", {true, true, true, true, true, false}, false},
        {"elevated, linked unreadable (0x3)", {true, true, true, true, false, true}, false},
        {"elevated, linked elevated (0x7)", {true, true, true, true, true, true}, true},
        {"not elevated, no linked token (0x1)", {true, true, false, false, true, false}, true},
        {"not elevated, linked unreadable (0x1)", {true, true, false, true, false, true}, true},
        {"split administrator (0x5)", {true, true, false, true, true, true}, true},
        {"not elevated, linked not elevated (0x1)", {true, true, false, true, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseToken(c.facts);
        // The checker is built while c.facts is installed, and the facts are swapped right after.
        // A result that follows c.facts therefore shows that the facts are taken at construction.
        CKorFilePathChecker checker;
        // The token is read once: what it says later does not matter.
        UseToken(NotElevated());
        CString path = L"C:\\Program Files\\Kor\\a.ini";
        EXPECT_EQ(checker.GetVirtualStorePath(path) != 0, c.mapped);
        EXPECT_EQ(path.str(), c.mapped ? Mapped(L"\\Program Files\\Kor\\a.ini") : L"C:\\Program Files\\Kor\\a.ini");
    }
}

// The match is a case-sensitive prefix test on the raw text, with no separator check. That is why
// `Program Files (x86)` maps under `C:\Program Files`. A shorter path, another drive, a quoted
// path or an empty one stays unchanged.
TEST_F(KorFilePathCheckerTest, PathsUnderTheThreeFoldersAreMapped)
{
    kortest::ScopedEnv local("LOCALAPPDATA", kor::ToUtf8(m_localAppData));
    CKorFilePathChecker checker;
    struct Case {
        const wchar_t* path;
        std::optional<std::wstring> tail; // nothing: not mapped
    } cases[] = {
        {L"C:\\Program Files\\Kor\\a.ini", L"\\Program Files\\Kor\\a.ini"},
        {L"C:\\Program Files", L"\\Program Files"},
        {L"C:\\Program Files (x86)\\Kor", L"\\Program Files (x86)\\Kor"},
        {L"C:\\ProgramData\\Tavrin", L"\\ProgramData\\Tavrin"},
        {L"C:\\Windows\\kor.ini", L"\\Windows\\kor.ini"},
        {L"c:\\program files\\Kor", std::nullopt},
        {L"C:\\PROGRAM FILES\\Kor", std::nullopt},
        {L"C:\\Prog", std::nullopt},
        {L"D:\\Program Files\\Kor", std::nullopt},
        {L"\"C:\\Program Files\\Kor\"", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.path));
        CString path = c.path;
        EXPECT_EQ(checker.GetVirtualStorePath(path) != 0, c.tail.has_value());
        EXPECT_EQ(path.str(), c.tail ? Mapped(*c.tail) : std::wstring(c.path));
    }
}

// Only Windows resolves here, so the checker still maps paths under it and skips the two missing
// folders instead of failing.
TEST_F(KorFilePathCheckerTest, FolderThatCannotBeDeterminedIsSkipped)
{
    kortest::ScopedEnv local("LOCALAPPDATA", kor::ToUtf8(m_localAppData));
    UseFolders(std::nullopt, std::nullopt, L"C:\\Windows");
    CKorFilePathChecker checker;
    CString underWindows = L"C:\\Windows\\kor.ini";
    EXPECT_TRUE(checker.GetVirtualStorePath(underWindows));
    EXPECT_EQ(underWindows.str(), Mapped(L"\\Windows\\kor.ini"));
    CString underProgramFiles = L"C:\\Program Files\\Kor";
    EXPECT_FALSE(checker.GetVirtualStorePath(underProgramFiles));
    EXPECT_EQ(underProgramFiles, L"C:\\Program Files\\Kor");
}

// The same checker gives different results as LOCALAPPDATA changes between cases, so the variable
// is read on each call. When it is unset, nothing is mapped.
TEST_F(KorFilePathCheckerTest, NoMappingWhenTheExpansionFailsOrDoesNotFit)
{
    CKorFilePathChecker checker;
    const std::wstring original = L"C:\\Program Files\\Kor\\a.ini";
    // The length of the mapped path after the variable: 13 for the separator and `VirtualStore`,
    // plus 24 for the 26-character original less its `C:`, which is 37.
    const std::size_t rest = Mapped(L"").size() - m_localAppData.size() + original.size() - 2;
    struct Case {
        const char* what;
        std::optional<std::string> localAppData;
        bool mapped;
    } cases[] = {
        {"variable undefined", std::nullopt, false},
        {"fits with its terminator", "/" + std::string(MAX_PATH - 2 - rest, 'l'), true},
        {"one character too long", "/" + std::string(MAX_PATH - 1 - rest, 'l'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kortest::ScopedEnv local("LOCALAPPDATA", c.localAppData);
        CString path = original.c_str();
        EXPECT_EQ(checker.GetVirtualStorePath(path) != 0, c.mapped);
        if (c.mapped) {
            EXPECT_EQ(path.GetLength(), MAX_PATH - 1);
            // The mapped path starts with the value of the variable exactly as it was set.
            EXPECT_EQ(path.Left(static_cast<int>(c.localAppData->size())), kor::FromUtf8(*c.localAppData).c_str());
        } else {
            EXPECT_EQ(path.str(), original);
        }
    }
}

TEST_F(KorFilePathCheckerTest, NothingIsMappedOnThisPlatformsOwnFolders)
{
    kortest::ScopedEnv local("LOCALAPPDATA", kor::ToUtf8(m_localAppData));
    // With the hooks cleared, the real shell and token lookups are used. Under them, neither POSIX
    // nor Windows-style paths are expected to change.
    kor::SetShellFolderLookupForTesting(nullptr);
    kor::SetTokenFactsForTesting(nullptr);
    CKorFilePathChecker checker;
    for (const wchar_t* text : {L"/usr/share/kor", L"C:\\Program Files\\Kor", L"C:\\Windows"}) {
        SCOPED_TRACE(kor::ToUtf8(text));
        CString path = text;
        EXPECT_FALSE(checker.GetVirtualStorePath(path));
        EXPECT_EQ(path, text);
    }
}

} // namespace
