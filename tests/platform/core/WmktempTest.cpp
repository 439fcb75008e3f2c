/*
 * Tests _wmktemp_s in a fresh temporary folder for each test. A template that ends in six X's
 * becomes a new, empty, owner-only file whose name differs only in those six characters. Malformed
 * templates, a null or zero-size buffer and a missing parent folder return an error code, leave
 * the buffer as it was and create nothing. The fixture builds wide templates from paths in the
 * folder and counts the folder's entries to show that nothing was left behind.
 */
#include "platform/core/Crt.h"
#include "platform/core/Utf.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class WmktempTest : public testing::Test {
protected:
    // Joins name to the test folder and widens the UTF-8 path, so non-ASCII prefixes reach
    // _wmktemp_s as wide characters.
    std::wstring Template(const std::string& name) const { return kor::FromUtf8((m_dir / name).string()); }

    std::size_t FileCount() const
    {
        // Counts every entry in the folder, files and subfolders alike, so any leftover from a
        // refused call makes the count nonzero.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    kortest::TempFolder m_folder{"kor-wmktemp"};
    // Declared after m_folder because members are initialized in declaration order, and this one
    // reads the folder's path.
    fs::path m_dir = m_folder.Folder();
};

TEST_F(WmktempTest, CreatesAnOwnerOnlyEmptyFileUnderAFreshName)
{
    // The second prefix is UTF-8 text with non-ASCII letters. The empty one leaves nothing but the
    // six X's after the folder.
    for (const char* prefix : {"korf-", "d\xC3\xA4t\xE2\x82\xAC-", ""}) {
        SCOPED_TRACE(prefix);
        const std::wstring nameTemplate = Template(std::string(prefix) + "XXXXXX");
        std::vector<wchar_t> first(nameTemplate.begin(), nameTemplate.end());
        // The size passed below is the vector's size, which includes this terminator: a
        // 14-character template gives 15.
        first.push_back(L'\0');
        std::vector<wchar_t> second = first;

        ASSERT_EQ(_wmktemp_s(first.data(), first.size()), 0);
        // The same template must yield a second, different name, since the first file now exists.
        ASSERT_EQ(_wmktemp_s(second.data(), second.size()), 0);
        const std::wstring a = first.data();
        const std::wstring b = second.data();
        EXPECT_NE(a, b);
        for (const std::wstring& made : {a, b}) {
            ASSERT_EQ(made.size(), nameTemplate.size());
            EXPECT_EQ(made.substr(0, made.size() - 6), nameTemplate.substr(0, nameTemplate.size() - 6));
            EXPECT_NE(made.substr(made.size() - 6), L"XXXXXX");
            // Each of the six replaced characters must be an ASCII letter or digit: iswalnum alone
            // would also accept non-ASCII letters.
            for (wchar_t ch : made.substr(made.size() - 6))
                EXPECT_TRUE(std::iswalnum(static_cast<wint_t>(ch)) && ch < 0x80) << static_cast<long>(ch);
            struct stat st{};
            ASSERT_EQ(lstat(kor::ToUtf8(made).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // Masking with 07777 drops the file-type bits, so only the permission and special bits
            // are compared.
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(0600));
            EXPECT_EQ(st.st_size, 0);
        }
    }
}

TEST_F(WmktempTest, MalformedTemplatesAreRefusedUntouched)
{
    struct Case {
        std::wstring text;
        std::size_t size; // 0: the text's length with its terminator
    } cases[] = {
        {L"korf-", 0},
        {L"korf-XXXXX", 0},
        {L"korf-XXXXXXa", 0},
        {L"korf-XXxXXX", 0},
        {L"XXXXX", 0},
        {L"korf-XXXXXX", 11},          // no terminator within the size
        {L"korf-XXXXXX", 3},
    };
    for (const Case& c : cases) {
        const std::wstring full = Template("") + c.text;
        SCOPED_TRACE(kor::ToUtf8(full));
        std::vector<wchar_t> buf(full.begin(), full.end());
        buf.push_back(L'\0');
        // A table size of zero means the whole buffer. Otherwise the size counts from the start of
        // the name part: 11 ends just before the terminator of the 11-character name, and 3 ends
        // three characters into it.
        const std::size_t size = c.size == 0 ? buf.size() : Template("").size() + c.size;
        EXPECT_EQ(_wmktemp_s(buf.data(), size), EINVAL);
        // A refused call must not have replaced any of the X's or other characters.
        EXPECT_EQ(std::wstring(buf.data()), full);
    }
    wchar_t one[] = L"XXXXXX";
    EXPECT_EQ(_wmktemp_s(nullptr, 7), EINVAL);
    EXPECT_EQ(_wmktemp_s(one, 0), EINVAL);
    EXPECT_STREQ(one, L"XXXXXX");
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(WmktempTest, MissingFolderFailsWithoutCreatingAnything)
{
    const std::wstring nameTemplate = Template("missing/korf-XXXXXX");
    std::vector<wchar_t> buf(nameTemplate.begin(), nameTemplate.end());
    buf.push_back(L'\0');
    // The parent folder does not exist, so creation fails with ENOENT and the buffer keeps its
    // X's.
    EXPECT_EQ(_wmktemp_s(buf.data(), buf.size()), ENOENT);
    EXPECT_EQ(std::wstring(buf.data()), nameTemplate);
    EXPECT_EQ(FileCount(), 0u);
}

} // namespace
