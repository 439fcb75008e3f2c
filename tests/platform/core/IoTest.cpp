#include "platform/core/Io.h"
#include "platform/core/Utf.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IoTest : public testing::Test {
protected:
    std::wstring WPath(const std::string& name) const { return m_folder.WPath(name); }
    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    // gtest builds a fixture for each test, so each test gets its own folder; WPath and Path give
    // the wide and narrow forms of a name inside it.
    kortest::TempFolder m_folder{"kor-io"};
};

// Only regular files open, and refusing anything else neither blocks (a FIFO without a
// writer) nor truncates it first.
TEST_F(IoTest, OnlyRegularFilesOpenAndNothingBlocks)
{
    m_folder.WriteFile("plain", "text");
    m_folder.MakeFolder("folder");
    // No process ever opens this FIFO for writing, so a plain open for reading would block.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // A link to "plain", which must open as the file it names.
    ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
    struct Case {
        std::wstring path;
        int oflag;
        errno_t result;
    } cases[] = {
        {WPath("plain"), _O_RDONLY, 0},
        {WPath("link"), _O_RDONLY, 0},
        {WPath("fifo"), _O_RDONLY, EACCES},
        {WPath("fifo"), _O_WRONLY | _O_TRUNC, ENXIO},   // no reader: refused at once
        {WPath("folder"), _O_RDONLY, EISDIR},
        {L"/dev/zero", _O_RDONLY, EACCES},
        {L"/dev/null", _O_WRONLY | _O_TRUNC, EACCES},
        {WPath("missing"), _O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.path));
        // Starts at 7, so a refusal must actively write -1 into it.
        int fd = 7;
        EXPECT_EQ(_wsopen_s(&fd, c.path.c_str(), c.oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE), c.result);
        if (c.result == 0) {
            char buf[8] = {};
            // Eight bytes are asked for and the file has four; the zeroed buffer keeps the string
            // terminated.
            EXPECT_EQ(_read(fd, buf, sizeof(buf)), 4);
            EXPECT_EQ(std::string(buf), "text");
            EXPECT_EQ(_close(fd), 0);
        } else {
            EXPECT_EQ(fd, -1);
        }
    }
    // The file, also reached through the link, still holds its text after every case.
    EXPECT_EQ(kortest::ReadFile(Path("plain")), "text");
}

TEST_F(IoTest, OpenFlagsCreateTruncateAndAppend)
{
    int fd = -1;
    // _O_EXCL with _O_CREAT opens only a file that does not exist yet; the second such open below
    // gives EEXIST.
    ASSERT_EQ(_wsopen_s(&fd, WPath("new").c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
    EXPECT_EQ(_write(fd, "abcdef", 6), 6);
    EXPECT_EQ(_filelengthi64(fd), 6);
    EXPECT_EQ(_chsize_s(fd, 3), 0);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(kortest::ReadFile(Path("new")), "abc");
    EXPECT_EQ(_wsopen_s(&fd, WPath("new").c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYNO, _S_IREAD), EEXIST);

    ASSERT_EQ(_wsopen_s(&fd, WPath("new").c_str(), _O_WRONLY | _O_APPEND, _SH_DENYNO, 0), 0);
    // With _O_APPEND each write goes to the end whatever the position, so writing after a seek to
    // 0 gives "abcde".
    EXPECT_EQ(_lseeki64(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(_write(fd, "de", 2), 2);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(kortest::ReadFile(Path("new")), "abcde");

    // _O_TRUNC empties the file at open even without _O_CREAT.
    ASSERT_EQ(_wsopen_s(&fd, WPath("new").c_str(), _O_RDWR | _O_TRUNC, _SH_DENYNO, 0), 0);
    EXPECT_EQ(_filelengthi64(fd), 0);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(IoTest, CopyDescriptorDataCopiesFromThePositionToTheEnd)
{
    const std::string big(600 * 1024, 'q');
    m_folder.WriteFile("from", "12345" + big);
    int from = -1;
    int to = -1;
    ASSERT_EQ(_wsopen_s(&from, WPath("from").c_str(), _O_RDONLY, _SH_DENYNO, 0), 0);
    ASSERT_EQ(_wsopen_s(&to, WPath("to").c_str(), _O_RDWR | _O_CREAT, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
    ASSERT_EQ(_write(to, "ab", 2), 2);
    // The copy reads from the source's position and writes at the target's, so the target ends as
    // "ab" plus the 614400-byte body, positioned at 2 + 614400.
    ASSERT_EQ(_lseeki64(from, 5, SEEK_SET), 5);
    EXPECT_EQ(kor::CopyDescriptorData(from, to), 0);
    EXPECT_EQ(_lseeki64(to, 0, SEEK_CUR), static_cast<long long>(2 + big.size()));
    _close(from);
    _close(to);
    EXPECT_EQ(kortest::ReadFile(Path("to")), "ab" + big);
}

// The name is removed only while it is still the file held open: a link to that file,
// or another file put in its place, stays.
TEST_F(IoTest, RemoveIfSameFileLeavesANameThatWasTakenOver)
{
    struct Case {
        const char* what;
        // Changes what the name refers to between the open and the removal.
        void (*swap)(const std::string& name, const std::string& other);
        bool removed;
    } cases[] = {
        {"unchanged", [](const std::string&, const std::string&) {}, true},
        {"replaced by a link to it",
         [](const std::string& name, const std::string& other) {
             ASSERT_EQ(rename(name.c_str(), other.c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0);
         },
         false},
        {"replaced by another file",
         [](const std::string& name, const std::string&) {
             ASSERT_EQ(unlink(name.c_str()), 0);
             std::ofstream(name) << "other";
         },
         false},
        {"gone", [](const std::string& name, const std::string&) { ASSERT_EQ(unlink(name.c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Path("work");
        const std::string other = Path("moved");
        m_folder.WriteFile("work", "mine");
        int fd = -1;
        ASSERT_EQ(_wsopen_s(&fd, WPath("work").c_str(), _O_RDONLY, _SH_DENYNO, 0), 0);
        c.swap(name, other);
        EXPECT_EQ(kor::RemoveIfSameFile(WPath("work").c_str(), fd), c.removed);
        _close(fd);
        std::error_code ec;
        // symlink_status counts a link by itself, so a name left as a link counts as existing.
        EXPECT_EQ(fs::exists(fs::symlink_status(name, ec)), !c.removed && std::string(c.what) != "gone");
        // Where the file was moved aside, it still holds its own contents.
        if (fs::exists(other)) {
            EXPECT_EQ(kortest::ReadFile(other), "mine");
        }
        // Both names are cleared so the next case starts afresh.
        fs::remove(name, ec);
        fs::remove(other, ec);
    }
}

} // namespace
