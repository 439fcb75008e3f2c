/*
 * Checks the shell calls of Shell.h. These cover the application-data folder that SHGetFolderPathW
 * and ShellFolderPath derive from XDG_CONFIG_HOME and HOME, folders with no local counterpart, and
 * the lookup replaced through SetShellFolderLookupForTesting. SHCreateDirectoryExW and
 * PathFileExistsW are checked as well. ScopedEnv sets or removes each environment variable for one
 * case only, and all paths live in a per-test TempFolder. TearDown clears any injected lookup so
 * it cannot reach another test.
 */
#include "platform/system/Shell.h"

#include "platform/core/Utf.h"
#include "platform/system/SystemTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

class ShellTest : public testing::Test {
protected:
    // Clears the injected lookup even when an assertion ended the test early.
    void TearDown() override { kor::SetShellFolderLookupForTesting(nullptr); }

    kortest::TempFolder m_folder;
};

TEST_F(ShellTest, AppDataIsTheUserConfigurationHome)
{
    const std::string root = m_folder.Path();
    // XDG_CONFIG_HOME is used only when it is absolute; otherwise HOME plus "/.config" is used,
    // without doubling HOME's trailing separator. A relative HOME alone gives no folder. Root, "/"
    // and MAX_PATH 'a's cannot fit in a MAX_PATH buffer, so SHGetFolderPathW fails while
    // ShellFolderPath still returns the folder. "/" plus MAX_PATH-2 'b's is MAX_PATH-1 characters,
    // which with the terminator exactly fills the buffer.
    struct Case {
        const char* what;
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::optional<std::string> expected; // nothing: the call fails
        std::optional<std::string> unbounded = expected; // the folder without the buffer's limit
    } cases[] = {
        {"config home wins", root + "/cfg", root + "/home", root + "/cfg"},
        {"trailing separators dropped", root + "/cfg//", root + "/home", root + "/cfg"},
        {"home's .config", std::nullopt, root + "/home", root + "/home/.config"},
        {"relative config home ignored", std::string("rel/cfg"), root + "/h/", root + "/h/.config"},
        {"nothing to go by", std::nullopt, std::nullopt, std::nullopt},
        {"relative home only", std::nullopt, std::string("home"), std::nullopt},
        {"too long for the buffer", root + "/" + std::string(MAX_PATH, 'a'), root + "/home", std::nullopt,
         root + "/" + std::string(MAX_PATH, 'a')},
        {"longest that fits", "/" + std::string(MAX_PATH - 2, 'b'), std::nullopt, "/" + std::string(MAX_PATH - 2, 'b')},
        {"bytes that are not UTF-8", root + "/c\xff\xe9g", std::nullopt, root + "/c\xff\xe9g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kortest::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        kortest::ScopedEnv home("HOME", c.home);
        wchar_t path[MAX_PATH];
        // Marked so the test can see that a failing call writes an empty string rather than
        // leaving the buffer alone.
        path[0] = L'#';
        HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
        if (c.expected) {
            ASSERT_TRUE(SUCCEEDED(hr));
            // The result must round-trip: the wide text equals the native path converted, and
            // converting it back gives the native bytes again, even for the case with bytes that
            // are not UTF-8.
            EXPECT_EQ(std::wstring(path), kor::FromNativePath(*c.expected));
            EXPECT_EQ(kor::ToNativePath(path), c.expected);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(path[0], L'\0');
        }
        // The same folder, however long.
        EXPECT_EQ(kor::ShellFolderPath(CSIDL_APPDATA),
                  c.unbounded ? std::optional<std::wstring>(kor::FromNativePath(*c.unbounded)) : std::nullopt);
    }
}

TEST_F(ShellTest, WindowsOnlyFoldersCannotBeDetermined)
{
    kortest::ScopedEnv config("XDG_CONFIG_HOME", m_folder.Path());
    // Program files, shared application data and the Windows folder have no counterpart here. Each
    // lookup fails and leaves an empty string, even with a usable XDG_CONFIG_HOME.
    for (int folder : {CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_WINDOWS}) {
        SCOPED_TRACE(folder);
        wchar_t path[MAX_PATH] = L"#";
        EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)));
        EXPECT_EQ(path[0], L'\0');
    }
}

TEST_F(ShellTest, TestLookupReplacesThePlatformFolders)
{
    // The injected lookup also replaces the environment-based application-data folder, so
    // CSIDL_APPDATA fails below because this lambda answers only CSIDL_WINDOWS.
    kor::SetShellFolderLookupForTesting([](int folder) -> std::optional<std::wstring> {
        if (folder == CSIDL_WINDOWS)
            return std::wstring(L"C:\\Windows");
        return std::nullopt;
    });
    wchar_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, L"C:\\Windows");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL);
}

TEST_F(ShellTest, CreateDirectoryMakesMissingParents)
{
    m_folder.WriteFile("file");
    m_folder.MakeFolder("existing");
    // expected is the call's return value. Making a folder a second time reports
    // ERROR_ALREADY_EXISTS, and a file of the same name reports ERROR_FILE_EXISTS. A file among
    // the parents gives ERROR_PATH_NOT_FOUND. Relative and empty paths are refused as bad path
    // names. The wide characters 0xDCFF and 0xDC80 stand for single bytes that are not UTF-8, as
    // 0xDCE9 stands for byte 0xE9 in PathFileExistsSeesFilesAndFolders.
    struct Case {
        const char* what;
        std::wstring path;
        int expected;
        bool folderAfterwards;
    } cases[] = {
        {"three new levels", m_folder.WPath("a/b/c"), ERROR_SUCCESS, true},
        {"trailing separator", m_folder.WPath("d/e/"), ERROR_SUCCESS, true},
        {"doubled separator", m_folder.WPath("f//g"), ERROR_SUCCESS, true},
        {"already there", m_folder.WPath("existing"), ERROR_ALREADY_EXISTS, true},
        {"the new one again", m_folder.WPath("a/b/c"), ERROR_ALREADY_EXISTS, true},
        {"a file of that name", m_folder.WPath("file"), ERROR_FILE_EXISTS, false},
        {"a file as a parent", m_folder.WPath("file/sub/deeper"), ERROR_PATH_NOT_FOUND, false},
        {"relative", L"relative/folder", ERROR_BAD_PATHNAME, false},
        {"names that are not UTF-8", m_folder.WPath() + L"/x" + wchar_t(0xDCFF) + L"/y" + wchar_t(0xDC80), ERROR_SUCCESS,
         true},
        {"empty", L"", ERROR_BAD_PATHNAME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), c.expected);
        std::error_code ignored;
        // A path that cannot be converted becomes empty and so is never a directory; the error
        // code keeps is_directory from throwing.
        EXPECT_EQ(std::filesystem::is_directory(kor::ToNativePath(c.path).value_or(""), ignored), c.folderAfterwards);
    }
    // The refused relative path must not have created anything under the working folder.
    EXPECT_FALSE(std::filesystem::exists("relative/folder"));
}

TEST_F(ShellTest, PathFileExistsSeesFilesAndFolders)
{
    m_folder.WriteFile("present.txt");
    m_folder.MakeFolder("folder");
    EXPECT_TRUE(PathFileExistsW(m_folder.WPath("present.txt").c_str()));
    EXPECT_TRUE(PathFileExistsW(m_folder.WPath("folder").c_str()));
    EXPECT_FALSE(PathFileExistsW(m_folder.WPath("absent.txt").c_str()));
    EXPECT_FALSE(PathFileExistsW(m_folder.WPath("present.txt/below").c_str()));
    // An empty path is not taken to mean the working folder.
    EXPECT_FALSE(PathFileExistsW(L""));
    // Exactly the name given: neither another case nor a wildcard finds the file.
    EXPECT_FALSE(PathFileExistsW(m_folder.WPath("PRESENT.TXT").c_str()));
    EXPECT_FALSE(PathFileExistsW(m_folder.WPath("*.txt").c_str()));
    m_folder.WriteFile("bad\xe9.txt");
    // The file name holds byte 0xE9, which is not UTF-8, so the wide path names it as 0xDCE9.
    EXPECT_TRUE(PathFileExistsW((m_folder.WPath() + L"/bad" + wchar_t(0xDCE9) + L".txt").c_str()));
    // A null pointer gives false, as a missing file does.
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

} // namespace
