/*
 * Tests CKorFile, which opens a target file through an owner-only working copy named korf- plus
 * six characters in TMPDIR. Reading copies the target in and converts its UTF-8 text like a
 * text-mode file. Writing goes to the copy and reaches the target only at Close, which copies it
 * back with the target's permissions and removes the copy. Without a usable TMPDIR the target is
 * opened directly. Further tests cover failed opens and writes, a second Open, non-regular
 * targets, and links planted at the copy's name through the WorkingCopyStep hook.
 */
#include "foundation/file/KorFile.h"

#include "platform/core/Utf.h"
#include "support/SmallDisk.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Read mode; kWrite truncates, so a write starts from empty text.
const auto kRead = std::ios_base::in;
const auto kWrite = std::ios_base::out | std::ios_base::trunc;

// Each test gets its own temporary folder (TMPDIR points at root/tmp) and a folder for the
// files it opens (root/data), so working copies can be counted.
class KorFileTest : public testing::Test {
protected:
    // Both folders exist before TMPDIR points at tmp, so a test's first Open already finds its
    // temporary folder.
    void SetUp() override
    {
        fs::create_directory(m_root / "tmp");
        fs::create_directory(m_root / "data");
        m_tmpdir.emplace("TMPDIR", (m_root / "tmp").string());
    }

    // Changes TMPDIR for the rest of one test, after SetUp pointed it at tmp.
    static void SetTmpdir(const fs::path& folder) { setenv("TMPDIR", folder.c_str(), 1); }

    fs::path DataPath(const std::string& name) const { return m_root / "data" / name; }
    static std::wstring Wide(const fs::path& path) { return kor::FromUtf8(path.string()); }

    static void WriteBytes(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios_base::binary | std::ios_base::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // An ASSERT in a helper only leaves the helper, but a failed write still fails the test.
        ASSERT_TRUE(out.good());
    }

    // Gives nullopt for a missing path and for anything that is not a regular file, so a folder
    // target reads as absent.
    static std::optional<std::string> ReadBytes(const fs::path& path)
    {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return std::nullopt;
        std::ifstream in(path, std::ios_base::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Files of the working-copy form "korf-" plus six characters in the temporary folder.
    std::vector<fs::path> WorkingCopies() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_root / "tmp")) {
            const std::string name = entry.path().filename().string();
            // 11 is the five-character prefix plus six; rfind at position 0 is a prefix test.
            if (name.size() == 11 && name.rfind("korf-", 0) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    static mode_t Mode(const fs::path& path)
    {
        struct stat st{};
        // lstat reports a link itself rather than what it points to; the 07777 mask keeps the
        // permission and special bits without the file type.
        EXPECT_EQ(lstat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // TMPDIR gets its value back before the folder goes.
    kortest::TempFolder m_folder{"kor-file"};
    fs::path m_root = m_folder.Folder();
    // Optional so SetUp can create it once tmp exists.
    std::optional<kortest::ScopedEnv> m_tmpdir;
};

// Null and empty paths, and a missing file opened for reading, fail without leaving a working
// copy. Calls on the unopened file then do nothing: ReadAll returns 0 and empties its string,
// while WriteString and Close touch no file.
TEST_F(KorFileTest, BadPathsOpenNothing)
{
    WriteBytes(DataPath("t.xml"), "x");
    CKorFile file;
    EXPECT_FALSE(file.Open(nullptr, kRead));
    EXPECT_FALSE(file.Open(L"", kWrite));
    EXPECT_FALSE(file.OpenForRead(nullptr));
    EXPECT_FALSE(file.OpenForRead(Wide(DataPath("missing.xml")).c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(WorkingCopies().empty());

    std::wstring text = L"stale";
    EXPECT_EQ(file.ReadAll(text), 0u);
    EXPECT_EQ(text, L"");
    file.WriteString(L"ignored");
    file.Close();
    EXPECT_EQ(ReadBytes(DataPath("t.xml")), "x");
    EXPECT_FALSE(fs::exists(DataPath("missing.xml")));
}

TEST_F(KorFileTest, ReadingGoesThroughAnOwnerOnlyWorkingCopy)
{
    const fs::path target = DataPath("dizovez2025.xml");
    const std::string bytes = "<config>\r\n</config>\r\n";
    WriteBytes(target, bytes);
    // The target is readable by others, unlike its 0600 copy.
    fs::permissions(target, fs::perms(0644));

    CKorFile file;
    ASSERT_TRUE(file.OpenForRead(Wide(target).c_str()));
    EXPECT_EQ(file.GetPath(), Wide(target));
    const std::vector<fs::path> copies = WorkingCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Wide(copies[0]), file.GetTempPath());
    EXPECT_EQ(Mode(copies[0]), static_cast<mode_t>(0600));
    EXPECT_EQ(ReadBytes(copies[0]), bytes);

    const std::wstring expected = L"<config>\n</config>\n";
    std::wstring text;
    // The count is of wide characters after CR LF became LF: 19, not the 21 bytes on disk.
    EXPECT_EQ(file.ReadAll(text), expected.size());
    EXPECT_EQ(text, expected);
    file.Close();

    // Close removes the copy and clears both paths, and the target keeps its bytes and mode.
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(file.GetTempPath(), L"");
    EXPECT_EQ(file.GetPath(), L"");
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_EQ(Mode(target), static_cast<mode_t>(0644));
}

// Only a CR directly before LF is dropped, so a lone CR stays and CR CR LF gives CR LF. Ctrl-Z or
// NUL ends the text, and the UTF-8 byte-order mark is kept as U+FEFF. The 70000 bytes check that
// long input is read whole.
TEST_F(KorFileTest, ReadingTranslatesLikeATextModeFile)
{
    struct Case {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"a\r\nb\r\n", L"a\nb\n"},
        {"a\rb\n", L"a\rb\n"},
        {"a\r\r\nb", L"a\r\nb"},
        {"ab\x1A" "cd\r\n", L"ab"},
        {"\x1A" "cd", L""},
        {std::string("ab\0cd", 5), L"ab"},
        {"\xEF\xBB\xBF<config/>", L"\uFEFF<config/>"},
        {"\xF0\x9F\x98\x80\r\n\xC3\xA9", L"\U0001F600\n\u00e9"},
        {std::string(70000, 'z') + "\r\n", std::wstring(70000, L'z') + L"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        const fs::path target = DataPath("read.xml");
        WriteBytes(target, c.bytes);
        CKorFile file;
        ASSERT_TRUE(file.OpenForRead(Wide(target).c_str()));
        std::wstring text = L"stale";
        EXPECT_EQ(file.ReadAll(text), c.text.size());
        EXPECT_EQ(text, c.text);
        file.Close();
        // Each pass closes its file, so no copy builds up in tmp across cases.
        EXPECT_TRUE(WorkingCopies().empty());
        EXPECT_EQ(ReadBytes(target), c.bytes);
    }
}

// Each LF is written as CR LF, and null and empty pieces add nothing. The name with non-ASCII
// letters shows that a UTF-8 path works.
TEST_F(KorFileTest, WritingReachesTheTargetOnlyAtClose)
{
    struct Case {
        const char* name;
        std::vector<const wchar_t*> pieces;
        std::string bytes;
    } cases[] = {
        {"a.xml", {L"a\n"}, "a\r\n"},
        {"b.xml", {L"<config>", L"\n", L"</config>\n"}, "<config>\r\n</config>\r\n"},
        {"c.xml", {nullptr, L"", L"x", L""}, "x"},
        {"d\xC3\xA4t\xE2\x82\xAC.xml", {L"\U0001F600\u00e9\n"}, "\xF0\x9F\x98\x80\xC3\xA9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = DataPath(c.name);
        WriteBytes(target, "old content");
        fs::permissions(target, fs::perms(0640));
        {
            CKorFile file;
            ASSERT_TRUE(file.Open(Wide(target).c_str(), kWrite));
            ASSERT_EQ(WorkingCopies().size(), 1u);
            EXPECT_EQ(Mode(WorkingCopies()[0]), static_cast<mode_t>(0600));
            for (const wchar_t* piece : c.pieces)
                file.WriteString(piece);
            // Until Close the target holds its old bytes, though the mode truncates.
            EXPECT_EQ(ReadBytes(target), "old content");
            file.Close();
        }
        EXPECT_EQ(ReadBytes(target), c.bytes);
        EXPECT_EQ(Mode(target), static_cast<mode_t>(0640)); // the copy back keeps the target's access
        EXPECT_TRUE(WorkingCopies().empty());

        // What was written reads back as it was given.
        std::wstring expected;
        // Reading back turns CR LF into LF again, giving the joined pieces.
        for (const wchar_t* piece : c.pieces)
            expected += piece ? piece : L"";
        CKorFile reader;
        ASSERT_TRUE(reader.OpenForRead(Wide(target).c_str()));
        std::wstring text;
        reader.ReadAll(text);
        EXPECT_EQ(text, expected);
    }
}

// A write mode that never receives text leaves an existing target as it was despite trunc and
// creates no missing one; the copy is still removed.
TEST_F(KorFileTest, NothingWrittenLeavesTheTargetAlone)
{
    const fs::path existing = DataPath("existing.xml");
    const fs::path missing = DataPath("missing.xml");
    WriteBytes(existing, "keep me");
    // A value that is no Unicode character does not convert, so it writes nothing either.
    std::wstring unconvertible = L"x";
    // 0x110000 lies beyond Unicode, so the whole string converts to nothing.
    unconvertible += static_cast<wchar_t>(0x110000);
    for (const fs::path& target : {existing, missing}) {
        SCOPED_TRACE(target.filename().string());
        CKorFile file;
        ASSERT_TRUE(file.Open(Wide(target).c_str(), kWrite));
        file.WriteString(L"");
        file.WriteString(nullptr);
        file.WriteString(unconvertible.c_str());
        file.Close();
        EXPECT_TRUE(WorkingCopies().empty());
    }
    EXPECT_EQ(ReadBytes(existing), "keep me");
    EXPECT_FALSE(fs::exists(missing));
}

// Without trunc the copy starts as the target's text. Plain out on a missing target creates it,
// app adds after the old text, and in|out overwrites from the start, so the 5 bytes of new\r\n
// replace abcde and fghij stays.
TEST_F(KorFileTest, OtherWritingModesStartFromTheTarget)
{
    struct Case {
        std::ios_base::openmode mode;
        std::optional<std::string> before;
        std::string bytes;
    } cases[] = {
        {std::ios_base::out, std::nullopt, "new\r\n"},
        {std::ios_base::out | std::ios_base::app, "old\r\n", "old\r\nnew\r\n"},
        {std::ios_base::in | std::ios_base::out, "abcdefghij", "new\r\nfghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const fs::path target = DataPath("mode.xml");
        fs::remove(target);
        if (c.before)
            WriteBytes(target, *c.before);
        CKorFile file;
        ASSERT_TRUE(file.Open(Wide(target).c_str(), c.mode));
        EXPECT_EQ(WorkingCopies().size(), 1u);
        file.WriteString(L"new\n");
        // ReadBytes gives nullopt for the missing target, so this also checks that nothing is
        // created before Close.
        EXPECT_EQ(ReadBytes(target), c.before);
        file.Close();
        EXPECT_EQ(ReadBytes(target), c.bytes);
        EXPECT_TRUE(WorkingCopies().empty());
    }
}

// With binary set, LF, CR LF and Ctrl-Z pass through unchanged both ways, and Ctrl-Z does not end
// the reading.
TEST_F(KorFileTest, BinaryModeIsNotTranslated)
{
    const fs::path target = DataPath("bin.xml");
    CKorFile writer;
    ASSERT_TRUE(writer.Open(Wide(target).c_str(), kWrite | std::ios_base::binary));
    writer.WriteString(L"a\nb\r\n\x1A" L"c");
    writer.Close();
    EXPECT_EQ(ReadBytes(target), "a\nb\r\n\x1A" "c");

    CKorFile reader;
    ASSERT_TRUE(reader.Open(Wide(target).c_str(), kRead | std::ios_base::binary));
    std::wstring text;
    const std::wstring expected = L"a\nb\r\n\x1A" L"c";
    EXPECT_EQ(reader.ReadAll(text), expected.size());
    EXPECT_EQ(text, expected);
}

// A TMPDIR that does not exist or is a plain file makes the file open the target itself. There is
// then no copy path, reading translates as before, and a write mode truncates at Open.
TEST_F(KorFileTest, WithoutATemporaryFolderTheTargetIsUsedDirectly)
{
    const fs::path notAFolder = m_root / "plain-file";
    WriteBytes(notAFolder, "");
    for (const fs::path& tmp : {m_root / "no-such-folder", notAFolder}) {
        SCOPED_TRACE(tmp.string());
        SetTmpdir(tmp);
        const fs::path target = DataPath("direct.xml");
        WriteBytes(target, "one\r\ntwo");

        CKorFile reader;
        ASSERT_TRUE(reader.OpenForRead(Wide(target).c_str()));
        EXPECT_EQ(reader.GetTempPath(), L"");
        std::wstring text;
        EXPECT_EQ(reader.ReadAll(text), std::wstring(L"one\ntwo").size());
        EXPECT_EQ(text, L"one\ntwo");
        reader.Close();
        EXPECT_EQ(ReadBytes(target), "one\r\ntwo");

        CKorFile writer;
        ASSERT_TRUE(writer.Open(Wide(target).c_str(), kWrite));
        EXPECT_EQ(ReadBytes(target), "");   // truncated at once
        writer.WriteString(L"n\n");
        writer.Close();
        EXPECT_EQ(ReadBytes(target), "n\r\n");
    }
    // The missing folder is not created and the plain file is not written.
    EXPECT_FALSE(fs::exists(m_root / "no-such-folder"));
    EXPECT_EQ(ReadBytes(notAFolder), "");
}

TEST_F(KorFileTest, FailedOpensRemoveTheirWorkingCopy)
{
    const fs::path existing = DataPath("existing.xml");
    WriteBytes(existing, "text");

    CKorFile badMode;
    // in with trunc is a combination std::basic_filebuf::open rejects; the failed open leaves no
    // copy and an empty copy path.
    EXPECT_FALSE(badMode.Open(Wide(existing).c_str(), std::ios_base::in | std::ios_base::trunc));
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(badMode.GetTempPath(), L"");

    CKorFile missing;
    // A missing target fails both OpenWorkingCopy and Open in read mode, without a copy left.
    EXPECT_FALSE(missing.OpenWorkingCopy(Wide(DataPath("missing.xml")), kRead));
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(missing.GetTempPath(), L"");
    EXPECT_FALSE(missing.Open(Wide(DataPath("missing.xml")).c_str(), kRead));
    EXPECT_TRUE(WorkingCopies().empty());

    // A folder cannot be copied: no working copy stays behind and nothing reads from it.
    fs::create_directory(DataPath("folder.xml"));
    CKorFile folder;
    // Its result is not checked; what matters is that no copy is left and ReadAll gives nothing.
    folder.OpenForRead(Wide(DataPath("folder.xml")).c_str());
    EXPECT_TRUE(WorkingCopies().empty());
    std::wstring text = L"stale";
    EXPECT_EQ(folder.ReadAll(text), 0u);
    EXPECT_EQ(text, L"");
    folder.Close();
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_TRUE(fs::is_directory(DataPath("folder.xml")));
}

// While a file is open, Open and OpenForRead of another file both fail, leaving the first file,
// its single copy and the other target as they were.
TEST_F(KorFileTest, ASecondOpenIsRefused)
{
    WriteBytes(DataPath("first.xml"), "first");
    WriteBytes(DataPath("second.xml"), "second");
    CKorFile file;
    ASSERT_TRUE(file.OpenForRead(Wide(DataPath("first.xml")).c_str()));
    EXPECT_FALSE(file.Open(Wide(DataPath("second.xml")).c_str(), kWrite));
    EXPECT_FALSE(file.OpenForRead(Wide(DataPath("second.xml")).c_str()));
    EXPECT_EQ(WorkingCopies().size(), 1u);
    EXPECT_EQ(file.GetPath(), Wide(DataPath("first.xml")));
    std::wstring text;
    file.ReadAll(text);
    EXPECT_EQ(text, L"first");
    file.Close();
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(ReadBytes(DataPath("second.xml")), "second");
}

// When the copy cannot be copied back, Close still closes the file and clears the copy path, but
// keeps the copy with the written text in it.
TEST_F(KorFileTest, TextThatCannotBeCopiedBackIsKept)
{
    // The target's folder vanishes while the file is open, then the target is a folder.
    fs::create_directory(DataPath("sub"));
    const fs::path vanishing = DataPath("sub") / "settings.xml";
    const fs::path folderTarget = DataPath("folder-target");
    fs::create_directory(folderTarget);
    struct Case {
        fs::path target;
        bool removeParent;
    } cases[] = {{vanishing, true}, {folderTarget, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        CKorFile file;
        ASSERT_TRUE(file.Open(Wide(c.target).c_str(), kWrite));
        file.WriteString(L"<config>\n");
        if (c.removeParent)
            fs::remove_all(c.target.parent_path());
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetTempPath(), L"");
        // Neither case leaves a regular file at the target: its folder is gone, or the target is a
        // folder.
        EXPECT_FALSE(fs::is_regular_file(c.target));

        const std::vector<fs::path> copies = WorkingCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadBytes(copies[0]), "<config>\r\n");
        // Removed here, since the file no longer reports the copy's path.
        fs::remove(copies[0]);
    }
}

// A write to the working copy that fails part way, at a file-size limit or on a full disk,
// leaves cut-short text there: closing leaves the target as it was and removes the copy.
TEST_F(KorFileTest, AFailedWriteLeavesTheTargetAsItWas)
{
    // 5000 bytes of numbered CR LF lines, cut to exactly 5000, so a partial copy back would differ
    // in size.
    std::string original;
    for (int i = 0; original.size() < 5000; ++i)
        original += "line " + std::to_string(i) + "\r\n";
    original.resize(5000);
    // 30000 wide w give 30000 bytes, more than both the 20000-byte limit and the 16 KiB disk.
    const std::wstring text(30000, L'w');
    const fs::path target = DataPath("settings.xml");
    // Whether the target still holds the original text; the message says what it holds.
    auto unchanged = [&]() -> testing::AssertionResult {
        const std::optional<std::string> now = ReadBytes(target);
        if (now == original)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the target holds " << (now ? now->size() : 0) << " bytes, not the "
                                           << original.size() << " it had";
    };

    // Limited to 20,000 bytes per file, with the signal for it ignored, a write fails with
    // EFBIG; the limit is set in a child process so that it holds for nothing else.
    WriteBytes(target, original);
    // Exit codes 2 and 3 mark a failed setrlimit or an Open without a working copy. The parent
    // then checks the outcome in the files, which the child shares.
    EXPECT_EXIT(
        {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = 20000;
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                std::_Exit(2);
            CKorFile file;
            if (!file.Open(Wide(target).c_str(), kWrite) || file.GetTempPath().empty())
                std::_Exit(3);
            file.WriteString(text.c_str());
            file.Close();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(WorkingCopies().empty());

    // The temporary folder on a small disk that fills up during the write.
    WriteBytes(target, original);
    {
        // A 16 KiB tmpfs over tmp, so the working copy fills it.
        kortest::SmallDisk disk((m_root / "tmp").string(), 16 * 1024);
        if (!disk.Mounted()) {
            std::cout << "case skipped, a full disk: a small tmpfs cannot be mounted here (it needs root)\n";
            // Returning here also skips the final write check below.
            return;
        }
        CKorFile file;
        ASSERT_TRUE(file.Open(Wide(target).c_str(), kWrite));
        ASSERT_FALSE(file.GetTempPath().empty());
        file.WriteString(text.c_str());
        // No space left shows that the write really ran into the full disk.
        EXPECT_EQ(fs::space(m_root / "tmp").available, 0u);
        file.Close();
        EXPECT_TRUE(WorkingCopies().empty());
    }
    EXPECT_TRUE(unchanged());

    // Nothing else changed: a write that succeeds still replaces the target.
    CKorFile file;
    ASSERT_TRUE(file.Open(Wide(target).c_str(), kWrite));
    file.WriteString(L"new");
    file.Close();
    EXPECT_EQ(ReadBytes(target), "new");
}

// In a shared temporary folder without the sticky bit anyone may replace the working
// copy's name by a link to a file of the victim's between two steps. The file works
// through the descriptor it created, so the link is never followed: the victim's file
// keeps its text, the reader sees the target's text and the writer's text reaches the
// target.
struct PlantedLink {
    // Static so the hook, a static member function, can reach them: s_step picks the step to plant
    // at, s_victim the link's target, and s_planted counts the plants.
    static inline CKorFile::WorkingCopyStep s_step{};
    static inline fs::path s_victim;
    static inline int s_planted = 0;

    static void Plant(const fs::path& name)
    {
        // The copy's name is replaced by a link to the victim. An ASSERT here only leaves Plant,
        // so s_planted tells the test whether the plant happened.
        ASSERT_EQ(unlink(name.c_str()), 0);
        ASSERT_EQ(symlink(s_victim.c_str(), name.c_str()), 0);
        ++s_planted;
    }
    static void Hook(CKorFile::WorkingCopyStep step, const std::wstring& workingCopy)
    {
        // Plants only at the chosen step.
        if (step == s_step)
            Plant(kor::ToUtf8(workingCopy));
    }
};

TEST_F(KorFileTest, ALinkPlantedAtTheWorkingCopysNameIsNeverFollowed)
{
    using Step = CKorFile::WorkingCopyStep;
    fs::permissions(m_root / "tmp", fs::perms(0777));   // shared, without the sticky bit
    const fs::path victim = m_root / "victim.txt";
    const std::string victimText = "the victim's own text";
    PlantedLink::s_victim = victim;

    struct Case {
        const char* what;
        std::ios_base::openmode mode;
        std::optional<Step> step;   // none: planted between Open and Close
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"read, link before the copy in", kRead, Step::Created, "<config>real</config>\r\n", ""},
        {"read, link after the copy in", kRead, Step::Filled, "<config>real</config>\r\n", ""},
        {"read, link while open", kRead, std::nullopt, "<config>real</config>\r\n", ""},
        {"write, link on the new copy", kWrite, Step::Created, "old", "<config/>\r\n"},
        {"write, link while open", kWrite, std::nullopt, "old", "<config/>\r\n"},
        {"write, link before the copy back", kWrite, Step::CopyingBack, "old", "<config/>\r\n"},
        {"write to a missing target, link on the new copy", std::ios_base::out, Step::Created, std::nullopt,
         "<config/>\r\n"},
        {"append, link after the copy in", std::ios_base::out | std::ios_base::app, Step::Filled, "old\r\n",
         "old\r\n<config/>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = DataPath("dizovez2025.xml");
        fs::remove(target);
        if (c.before)
            WriteBytes(target, *c.before);
        WriteBytes(victim, victimText);
        PlantedLink::s_planted = 0;
        if (c.step) {
            PlantedLink::s_step = *c.step;
            CKorFile::SetWorkingCopyHook(&PlantedLink::Hook);
        }
        {
            CKorFile file;
            const bool opened = file.Open(Wide(target).c_str(), c.mode);
            // Cleared right after Open so later steps plant nothing; CopyingBack is armed again
            // just before Close.
            CKorFile::SetWorkingCopyHook(nullptr);
            ASSERT_TRUE(opened);
            ASSERT_NE(file.GetTempPath(), L"");
            if (!c.step) {
                // Without a step, the link replaces the copy between Open and Close.
                PlantedLink::Plant(kor::ToUtf8(file.GetTempPath()));
            }
            if (c.mode & std::ios_base::in) {
                std::wstring text;
                file.ReadAll(text);
                // The reader sees the target's text, not the victim's, even when the link came
                // after the copy in.
                EXPECT_EQ(text, L"<config>real</config>\n");
            } else {
                file.WriteString(L"<config/>\n");
            }
            if (c.step == Step::CopyingBack)
                CKorFile::SetWorkingCopyHook(&PlantedLink::Hook);
            file.Close();
            CKorFile::SetWorkingCopyHook(nullptr);
        }
        // Exactly one link was planted, so the step under test was reached.
        EXPECT_EQ(PlantedLink::s_planted, 1);
        EXPECT_EQ(ReadBytes(victim), victimText);
        // A read leaves the target with its old text; a write puts the new text there despite the
        // link.
        EXPECT_EQ(ReadBytes(target), c.before && (c.mode & std::ios_base::in) ? c.before : std::optional(c.after));
        // Only the planted link is left: it is not the file's own, so it is not removed.
        const std::vector<fs::path> left = WorkingCopies();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(fs::is_symlink(left[0]));
        // Removed by hand so the next case starts with an empty tmp.
        fs::remove(left[0]);
    }
}

// A target that is no regular file is refused at once when it is to be read: a FIFO with
// no writer would block the reading, a device would never end.
TEST_F(KorFileTest, OnlyARegularFileIsRead)
{
    const fs::path fifo = DataPath("dizovez2019.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = DataPath("dizovez2020.xml");
    // A link to /dev/zero, which would read without end, is refused as well.
    fs::create_symlink("/dev/zero", device);
    for (const fs::path& target : {fifo, device}) {
        SCOPED_TRACE(target.string());
        CKorFile file;
        EXPECT_FALSE(file.OpenForRead(Wide(target).c_str()));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(WorkingCopies().empty());
        std::wstring text = L"stale";
        EXPECT_EQ(file.ReadAll(text), 0u);
        EXPECT_EQ(text, L"");
    }
}

} // namespace
