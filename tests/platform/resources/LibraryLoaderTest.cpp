// Where LoadLibraryW looks, what it refuses, its reference counting, and the framework's
// resource handle with CString::LoadString.
#include "ResourceTestSupport.h"

#include "platform/core/CString.h"
#include "res/resource.h"

using namespace restest;

namespace {

// Runs a test with the given current folder and program folder, restoring both after.
class LoaderFolders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_program.Path().empty());
        ASSERT_FALSE(m_current.Path().empty());
        m_library = ReadBytes(BinDir() / "zadezir.dll");
        ASSERT_FALSE(m_library.empty()) << "no zadezir.dll in " << BinDir();
        m_previousDir = fs::current_path();
        fs::current_path(m_current.Path());
        kor::SetProgramFolderForTesting(Wide(m_program.Path()));
    }
    void TearDown() override
    {
        AfxSetResourceHandle(nullptr);
        kor::SetProgramFolderForTesting(L"");
        fs::current_path(m_previousDir);
    }

    kortest::TempFolder m_program{"korres"};
    kortest::TempFolder m_current{"korres"};
    std::vector<std::uint8_t> m_library;
    fs::path m_previousDir;
};

} // namespace

TEST_F(LoaderFolders, LooksForBareNamesInTheProgramFolderOnly)
{
    WriteBytes(m_program.Folder() / "zadezir.dll", m_library);
    WriteBytes(m_current.Folder() / "planted.dll", m_library);
    fs::create_directory(m_program.Folder() / "folder.dll");
    WriteBytes(m_program.Folder() / "text.dll", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y'});
    WriteBytes(m_program.Folder() / "empty.dll", {});

    struct Case {
        std::wstring name;
        bool loads;
        DWORD error; // when it does not load
    } cases[] = {
        {L"zadezir.dll", true, 0},
        // Present only in the current folder: a bare name never reaches it.
        {L"planted.dll", false, ERROR_MOD_NOT_FOUND},
        // A path is used as given, also a relative one.
        {L"./planted.dll", true, 0},
        {Wide(m_current.Folder() / "planted.dll"), true, 0},
        {Wide(m_program.Folder() / "zadezir.dll"), true, 0},
        {L"missing.dll", false, ERROR_MOD_NOT_FOUND},
        {L"folder.dll", false, ERROR_MOD_NOT_FOUND},
        {L"text.dll", false, ERROR_BAD_EXE_FORMAT},
        {L"empty.dll", false, ERROR_BAD_EXE_FORMAT},
        {L"", false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name \"" << kor::ToUtf8(c.name) << "\"");
        SetLastError(0xDEAD);
        HMODULE module = LoadLibraryW(c.name.c_str());
        if (c.loads) {
            ASSERT_NE(module, nullptr);
            std::wstring title;
            EXPECT_TRUE(kor::LoadStringResource(module, IDS_PRODUCT_TITLE, title));
            EXPECT_TRUE(FreeLibrary(module));
        } else {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST_F(LoaderFolders, WithoutAProgramFolderNoBareNameLoads)
{
    // The library sits in the current folder, and the program folder does not exist.
    WriteBytes(m_current.Folder() / "zadezir.dll", m_library);
    kor::SetProgramFolderForTesting(Wide(m_program.Folder() / "gone"));
    EXPECT_EQ(LoadLibraryW(L"zadezir.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // The default program folder is the test program's own, which holds no library.
    kor::SetProgramFolderForTesting(L"");
    EXPECT_EQ(kor::ProgramFolder(), Wide(fs::read_symlink("/proc/self/exe").parent_path()));
    EXPECT_EQ(LoadLibraryW(L"zadezir.dll"), nullptr);
}

TEST_F(LoaderFolders, LoadingTwiceSharesOneModuleUntilTheLastFree)
{
    WriteBytes(m_program.Folder() / "zadezir.dll", m_library);
    HMODULE first = LoadLibraryW(L"zadezir.dll");
    ASSERT_NE(first, nullptr);
    // The same file by another name is the same module.
    HMODULE second = LoadLibraryW(Wide(m_program.Folder() / "." / "zadezir.dll").c_str());
    EXPECT_EQ(second, first);

    std::wstring text;
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(kor::LoadStringResource(first, IDS_CLEAN_DONE, text)) << "freed while still referenced";
    EXPECT_TRUE(FreeLibrary(second));

    // A freed handle reads nothing, frees nothing, and is not given out again.
    text = L"kept";
    EXPECT_FALSE(kor::LoadStringResource(first, IDS_CLEAN_DONE, text));
    EXPECT_EQ(text, L"kept");
    kor::DialogTemplate dialog;
    EXPECT_FALSE(kor::LoadDialogTemplate(first, IDD_ABOUTBOX, dialog));
    kor::IconImage icon;
    EXPECT_FALSE(kor::LoadIconImage(first, IDR_MAINFRAME, 32, icon));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(nullptr));

    HMODULE again = LoadLibraryW(L"zadezir.dll");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(LoaderFolders, LoadStringReadsTheCurrentResourceHandle)
{
    WriteBytes(m_program.Folder() / "zadezir.dll", m_library);
    HMODULE module = LoadLibraryW(L"zadezir.dll");
    ASSERT_NE(module, nullptr);

    struct Case {
        HINSTANCE handle;
        UINT id;
        bool loads;
    } cases[] = {
        {module, IDS_NOTHING_SELECTED, true},
        {module, IDS_TAB_FILECLEAN, true},
        {module, 6015, false},   // missing from an existing block
        {module, 4000, false},   // in a block that does not exist
        {nullptr, IDS_NOTHING_SELECTED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << (c.handle ? "" : " without a handle"));
        AfxSetResourceHandle(c.handle);
        EXPECT_EQ(AfxGetResourceHandle(), c.handle);
        std::wstring direct;
        const bool found = kor::LoadStringResource(module, c.id, direct);
        CString text(L"before");
        EXPECT_EQ(text.LoadString(c.id), c.loads ? TRUE : FALSE);
        if (c.loads)
            EXPECT_EQ(text.str(), direct);
        else
            EXPECT_EQ(text.str(), L"before");
        EXPECT_EQ(found && c.handle != nullptr, c.loads);
    }
    AfxSetResourceHandle(nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}
