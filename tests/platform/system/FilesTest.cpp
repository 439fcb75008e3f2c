/*
 * Tests the file helpers that mimic Windows on POSIX: name-pattern matching, CFileFind searches,
 * CFile::Remove and its CFileException, _wremove and CopyFileW. Most tests build entries in a
 * kortest::TempFolder that is fresh for each test, then compare names, error codes and what is
 * left on disk. CFileFind is driven as the framework expects. FindFile starts a search, and each
 * FindNextFile makes the next entry current, returning whether yet another follows. Paths of
 * MAX_PATH characters or more, names that are not UTF-8, links, FIFOs and devices each get their
 * own cases.
 */
#include "platform/system/Files.h"

#include "platform/core/Utf.h"
#include "platform/system/SystemTestSupport.h"
#include "support/UnusualFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(FileNamePattern, MatchesAsWindowsDoes)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* pattern;
        bool matches;
    } cases[] = {
        {L"a.mof", L"*.mof", true},
        {L"A.MOF", L"*.mof", true},
        {L".mof", L"*.mof", true},
        {L"x.y.mof", L"*.mof", true},
        {L"a.mofx", L"*.mof", false},
        {L"amof", L"*.mof", false},
        {L"a.mof.bak", L"*.mof", false},
        {L"mof", L"*.mof", false},
        {L"a.b.mof", L"*.B.MOF", true},
        {L"ab.mof", L"*.b.mof", false},
        {L"xAbC", L"*abc", true},
        {L"abc", L"*abc", true},
        {L"bc", L"*abc", false},
        {L"a.mof", L"*", true},
        {L"keep.korx", L"keep.korx", true},
        {L"KEEP.Korx", L"keep.korx", true},
        {L"keep.korx2", L"keep.korx", false},
        {L"xkeep.korx", L"keep.korx", false},
        {L"\u00e9t\u00e9.txt", L"\u00c9T\u00c9.TXT", true},
        {L"noext", L"*.*", true},
        {L"a.b.c", L"*.*", true},
        {L"noext", L"*.", true},
        {L"has.ext", L"*.", false},
        {L"anything", L"*", true},
        {L"abc", L"a?c", true},
        {L"ac", L"a?c", false},
        {L"abbc", L"a?c", false},
        {L"a.txt", L"a?.txt", true},
        {L"ab.txt", L"a?.txt", true},
        {L"abc.txt", L"a?.txt", false},
        {L"a", L"??", true},
        {L"abc", L"??", false},
        {L"report2025.xml", L"report*.xml", true},
        {L"report.xml", L"report*.xml", true},
        {L"report.xml.old", L"report*.xml", false},
        {L"a*b", L"a*b", true},
        {L"axxb", L"a*b", true},
        {L"axxbx", L"a*b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kor::ToUtf8(c.name) << " against " << kor::ToUtf8(c.pattern));
        // The name is always the last part of a path, never a path itself.
        EXPECT_EQ(kor::MatchesFileNamePattern(c.name, c.pattern), c.matches);
    }
}

// The top folder mixes letter cases and holds a folder named like a file. It also has an entry
// whose extension only starts with "mof", and a subfolder whose file must not be found by a search
// of the top folder.
class FileFindTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder.WriteFile("a.mof");
        m_folder.WriteFile("B.MOF");
        // A folder that matches "*.mof" is listed like a file but flagged as a folder.
        m_folder.MakeFolder("c.mof");
        // This also creates "sub". Only "sub" itself shows up in the top folder, never d.mof.
        m_folder.WriteFile("sub/d.mof");
        m_folder.WriteFile("keep.korx");
        m_folder.WriteFile("x.mofx");
    }

    struct Found {
        std::wstring name;
        std::wstring path;
        bool folder;
    };

    // Runs the framework's usual loop and collects every entry it visits.
    static std::vector<Found> Search(const std::wstring& what, BOOL* started = nullptr)
    {
        std::vector<Found> found;
        CFileFind finder;
        // A TRUE result only means there is something to visit. No entry is current until
        // FindNextFile.
        BOOL more = finder.FindFile(what.c_str());
        if (started != nullptr)
            *started = more;
        while (more) {
            // FindNextFile makes an entry current and returns whether another follows. The entry
            // is read after the call even when it returns FALSE, which is how the last entry is
            // collected.
            more = finder.FindNextFile();
            found.push_back({finder.GetFileName().str(), finder.GetFilePath().str(),
                             finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
        return found;
    }

    // Each test gets its own folder, so the SetUp entries start from a known state.
    kortest::TempFolder m_folder;
};

TEST_F(FileFindTest, SearchesOneFolderByNameOrPattern)
{
    struct Case {
        const char* what;
        std::wstring search;
        std::vector<std::wstring> names; // in the order listed
        std::vector<bool> folders;
    } cases[] = {
        {"pattern", m_folder.WPath("*.mof"), {L"a.mof", L"B.MOF", L"c.mof"}, {false, false, true}},
        {"exact name", m_folder.WPath("keep.korx"), {L"keep.korx"}, {false}},
        // A plain name is the name as the file system spells it; only a pattern ignores case.
        {"exact name in other case", m_folder.WPath("KEEP.KORX"), {}, {}},
        {"exact name in capitals as spelled", m_folder.WPath("B.MOF"), {L"B.MOF"}, {false}},
        {"exact name in small letters, spelled in capitals", m_folder.WPath("b.mof"), {}, {}},
        {"pattern in other case", m_folder.WPath("*.MOF"), {L"a.mof", L"B.MOF", L"c.mof"}, {false, false, true}},
        {"pattern with ? in other case", m_folder.WPath("KEEP.KOR?"), {L"keep.korx"}, {false}},
        {"a folder by name", m_folder.WPath("c.mof"), {L"c.mof"}, {true}},
        {"everything", m_folder.WPath("*"),
         {L"a.mof", L"B.MOF", L"c.mof", L"keep.korx", L"sub", L"x.mofx"},
         {false, false, true, false, true, false}},
        {"nothing matches", m_folder.WPath("*.txt"), {}, {}},
        {"missing name", m_folder.WPath("absent.korx"), {}, {}},
        {"missing folder", m_folder.WPath("absent/*.mof"), {}, {}},
        {"a file as the folder", m_folder.WPath("keep.korx/*"), {}, {}},
        {"nothing after the separator", m_folder.WPath("sub/"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value -1 is never a result, so a Search that did not store one fails the check for
        // the cases that expect nothing.
        BOOL started = -1;
        std::vector<Found> found = Search(c.search, &started);
        EXPECT_EQ(started != 0, !c.names.empty());
        ASSERT_EQ(found.size(), c.names.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].name, c.names[i]);
            // Every path is the searched folder, one '/' and the entry name.
            EXPECT_EQ(found[i].path, m_folder.WPath() + L"/" + c.names[i]);
            EXPECT_EQ(found[i].folder, c.folders[i]);
        }
    }
}

TEST_F(FileFindTest, AFailedSearchSaysWhetherNothingIsThereOrTheFolderCouldNotBeSearched)
{
    // The link points to a name that does not exist.
    std::filesystem::create_symlink("absent", m_folder.Path("dangling"));
    // The link points to itself, so resolving it never ends.
    std::filesystem::create_symlink("loop", m_folder.Path("loop"));
    // One component alone is MAX_PATH characters, so the whole path is well over the limit.
    const std::wstring overlong = m_folder.WPath(std::string(MAX_PATH, 'o') + "/*.mof");
    struct Case {
        const char* what;
        std::wstring search;
        DWORD error;
    } cases[] = {
        // Nothing is there: no entry matches, or there is no such folder.
        {"no name matches", m_folder.WPath("*.txt"), ERROR_FILE_NOT_FOUND},
        {"no such name", m_folder.WPath("absent.korx"), ERROR_FILE_NOT_FOUND},
        {"no such folder, pattern", m_folder.WPath("absent/*.mof"), ERROR_PATH_NOT_FOUND},
        {"no such folder, name", m_folder.WPath("absent/keep.korx"), ERROR_PATH_NOT_FOUND},
        {"no folder on the way", m_folder.WPath("absent/deeper/*.mof"), ERROR_PATH_NOT_FOUND},
        {"a link to no folder", m_folder.WPath("dangling/*.mof"), ERROR_PATH_NOT_FOUND},
        // The folder cannot be searched.
        {"a file as the folder, pattern", m_folder.WPath("keep.korx/*.mof"), ERROR_DIRECTORY},
        {"a file as the folder, name", m_folder.WPath("keep.korx/keep.korx"), ERROR_DIRECTORY},
        {"a file on the way", m_folder.WPath("keep.korx/sub/*.mof"), ERROR_DIRECTORY},
        {"links that loop, pattern", m_folder.WPath("loop/*.mof"), ERROR_CANT_RESOLVE_FILENAME},
        {"links that loop, name", m_folder.WPath("loop/keep.korx"), ERROR_CANT_RESOLVE_FILENAME},
        {"a path of MAX_PATH characters or more", overlong, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileFind finder;
        // Clearing the error first keeps a code left by an earlier case from passing the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(finder.FindFile(c.search.c_str()));
        EXPECT_EQ(GetLastError(), c.error);
        // A failed start leaves nothing to step to.
        EXPECT_FALSE(finder.FindNextFile());
    }
}

TEST_F(FileFindTest, EntriesAreValidOnlyBetweenStartAndClose)
{
    CFileFind finder;
    // Before any search there is nothing to step to.
    EXPECT_FALSE(finder.FindNextFile());
    ASSERT_TRUE(finder.FindFile(m_folder.WPath("keep.korx").c_str()));
    EXPECT_TRUE(finder.GetFileName().IsEmpty()) << "an entry is current before FindNextFile";
    // With no current entry, no attribute bit matches, even with all of them asked for.
    EXPECT_FALSE(finder.MatchesMask(~0u));
    EXPECT_FALSE(finder.FindNextFile()); // the only entry: valid, and none follows
    EXPECT_EQ(finder.GetFileName(), L"keep.korx");
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), L"keep.korx");
    // Close drops the current entry as well as the search.
    finder.Close();
    EXPECT_TRUE(finder.GetFilePath().IsEmpty());
    EXPECT_FALSE(finder.FindNextFile());

    // The same object starts a new search, and a new search ends the previous one.
    ASSERT_TRUE(finder.FindFile(m_folder.WPath("*.mof").c_str()));
    EXPECT_TRUE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), L"a.mof");
    // The second FindFile replaces the unfinished "*.mof" search. Only x.mofx matches, so the
    // first FindNextFile already returns FALSE.
    ASSERT_TRUE(finder.FindFile(m_folder.WPath("x.*").c_str()));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), L"x.mofx");
}

TEST_F(FileFindTest, PathsOfMaxPathCharactersOrMoreFindNothing)
{
    // The +1 counts the '/' between the folder and the name.
    const std::size_t folderLength = m_folder.WPath().size() + 1;
    // This keeps the names below at least 10 characters, which the "**…ff" patterns need.
    ASSERT_LT(folderLength + 10, static_cast<std::size_t>(MAX_PATH));
    // For example, a folder path of 40 characters gives folderLength 41. Then fits has 218
    // characters and a full path of 259 (MAX_PATH - 1), while tooLong's path is 260.
    const std::string fits(MAX_PATH - 1 - folderLength, 'f');
    const std::string tooLong(MAX_PATH - folderLength, 'g');
    m_folder.WriteFile(fits);
    m_folder.WriteFile(tooLong);
    ASSERT_EQ(m_folder.WPath(fits).size(), static_cast<std::size_t>(MAX_PATH - 1));

    EXPECT_EQ(Search(m_folder.WPath(fits)).size(), 1u);
    EXPECT_TRUE(Search(m_folder.WPath(tooLong)).empty());
    // A pattern at the limit finds nothing even though it would match.
    EXPECT_TRUE(Search(m_folder.WPath(std::string(tooLong.size() - 2, '*') + "ff")).empty());
    // One character shorter, the same pattern finds the "fits" file only, since tooLong's name is
    // all 'g'.
    EXPECT_EQ(Search(m_folder.WPath(std::string(fits.size() - 2, '*') + "ff")).size(), 1u);
}

TEST_F(FileFindTest, RelativeSearchReportsAbsolutePaths)
{
    // The working folder is put back before any ASSERT can return early and leave the process
    // inside the temporary folder.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path());
    std::vector<Found> plain = Search(L"keep.korx");
    std::vector<Found> below = Search(L"sub/*.mof");
    std::filesystem::current_path(before);
    ASSERT_EQ(plain.size(), 1u);
    // A relative search still reports the full path.
    EXPECT_EQ(plain[0].path, m_folder.WPath("keep.korx"));
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].path, m_folder.WPath("sub/d.mof"));
}

// Names that are not valid UTF-8: each bad byte is one escape code point in the wide name.
TEST(FileFindNames, NamesThatAreNotUtf8AreFoundAndRemoved)
{
    kortest::TempFolder folder("kor-names");
    // The folder searched has such a name too.
    const std::string data = folder.Path("data\xff\xfe");
    // The parent's name has bytes that are not UTF-8, so the escapes must hold across every
    // component of a path.
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    struct Entry {
        std::string name;
        bool isFolder;
        bool matchesPattern;
    } entries[] = {
        {"caf\xe9.mof", false, true},          // Latin-1
        {"\x80\x81.MOF", false, true},        // lone continuation bytes, capital extension
        {"\xed\xb3\xa9.mof", false, true},   // an encoded surrogate
        {"plain.mof", false, true},
        {"dir\xc0.mof", true, true},           // a folder, never deleted
        {"note\xf5.txt", false, false},
    };
    for (const Entry& e : entries) {
        const std::string path = data + "/" + e.name;
        if (e.isFolder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else
            std::ofstream(path, std::ios::binary) << e.name;
    }
    // Bytes that do not decode become escape code points in the wide path.
    const std::wstring wideData = kor::FromNativePath(data);

    // Every matching entry is listed under a path that names it.
    std::vector<std::wstring> files;
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile((wideData + L"/*.mof").c_str()));
    BOOL more;
    std::size_t listed = 0;
    // FindFile succeeded, so there is at least one entry, and each pass counts the one just made
    // current.
    do {
        more = finder.FindNextFile();
        ++listed;
        // Turning the reported path back into bytes must give a name lstat can find, which shows
        // the escapes round-trip.
        const std::optional<std::string> native = kor::ToNativePath(finder.GetFilePath().str());
        ASSERT_TRUE(native.has_value());
        struct stat info {};
        EXPECT_EQ(::lstat(native->c_str(), &info), 0) << *native;
        EXPECT_EQ(S_ISDIR(info.st_mode), finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != 0) << *native;
        if (!finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(finder.GetFilePath().str());
    } while (more);
    finder.Close();
    // Five entries end in .mof: four files and the folder. The .txt entry is left out.
    EXPECT_EQ(listed, 5u);
    ASSERT_EQ(files.size(), 4u);

    // A plain name finds its entry, spelled exactly so.
    for (const Entry& e : entries) {
        SCOPED_TRACE(testing::Message() << "entry " << testing::PrintToString(e.name));
        CFileFind exact;
        ASSERT_TRUE(exact.FindFile((wideData + L"/" + kor::FromNativePath(e.name)).c_str()));
        // The result is ignored, because the only entry is current whether or not another follows.
        exact.FindNextFile();
        EXPECT_EQ(exact.GetFileName().str(), kor::FromNativePath(e.name));
    }

    for (const std::wstring& file : files)
        EXPECT_EQ(_wremove(file.c_str()), 0);
    // The .txt file is removed through the escaped wide name too, here by CFile::Remove.
    CFile::Remove((wideData + L"/" + kor::FromNativePath("note\xf5.txt")).c_str());
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator(data))
        left.push_back(item.path().filename().string());
    // Every file went, and only the folder remains.
    EXPECT_EQ(left, std::vector<std::string>{"dir\xc0.mof"});
}

TEST(FileFindNames, NamesNoFileCanHaveAreRefused)
{
    kortest::TempFolder folder("kor-names");
    folder.WriteFile("a.mof");
    // A surrogate outside the escapes names nothing here; it must not stand for another name.
    const std::wstring badName = folder.WPath() + L"/a" + static_cast<wchar_t>(0xD800) + L".mof";
    CFileFind finder;
    EXPECT_FALSE(finder.FindFile(badName.c_str()));
    // Each operation must refuse such a name rather than map it to some other file.
    EXPECT_EQ(_wremove(badName.c_str()), -1);
    EXPECT_FALSE(CopyFileW(folder.WPath("a.mof").c_str(), badName.c_str(), FALSE));
    // CopyFileW must neither create nor overwrite anything under another name, and it says why.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_THROW(CFile::Remove(badName.c_str()), CFileException);
    // The folder still holds only its own file, so nothing was created under a substitute name.
    EXPECT_EQ(kortest::FolderEntries(folder.Path()), std::vector<std::string>{"a.mof"});
}

class FileRemovalTest : public testing::Test {
protected:
    kortest::TempFolder m_folder;
};

TEST_F(FileRemovalTest, RemoveDeletesOneFileOrThrowsWithCauseAndPath)
{
    m_folder.WriteFile("keep.korx");
    m_folder.MakeFolder("folder.korx");
    m_folder.WriteFile("plain.txt");
    m_folder.WriteFile("locked.korx");
    // On POSIX, deleting a file depends on the folder's write permission, not the file's mode.
    // This case expects the file's read-only mode to be honoured as Windows does.
    chmod(m_folder.Path("locked.korx").c_str(), 0444);
    struct Case {
        const char* what;
        std::wstring path;
        int cause; // none: deleted
    } cases[] = {
        {"a file", m_folder.WPath("keep.korx"), CFileException::none},
        {"missing", m_folder.WPath("absent.korx"), CFileException::fileNotFound},
        {"in a missing folder", m_folder.WPath("absent/keep.korx"), CFileException::fileNotFound},
        {"a folder of that name", m_folder.WPath("folder.korx"), CFileException::accessDenied},
        {"a read-only file", m_folder.WPath("locked.korx"), CFileException::accessDenied},
        {"below a file", m_folder.WPath("plain.txt/keep.korx"), CFileException::badPath},
    };
    // For each failure, this keeps the message text up to the path, so the causes can be compared
    // apart from the file names.
    std::vector<std::wstring> messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            CFile::Remove(c.path.c_str());
            EXPECT_EQ(c.cause, CFileException::none) << "no exception";
            EXPECT_FALSE(std::filesystem::exists(kor::ToUtf8(c.path)));
        } catch (const CException& e) {
            // Remove must throw a CFileException, not merely some CException.
            const auto* fileError = dynamic_cast<const CFileException*>(&e);
            ASSERT_NE(fileError, nullptr);
            EXPECT_EQ(fileError->m_cause, c.cause);
            EXPECT_EQ(fileError->m_strFileName, c.path.c_str());
            wchar_t text[512];
            // The value 77 shows that GetErrorMessage overwrites the help context with 0.
            UINT help = 77;
            ASSERT_TRUE(e.GetErrorMessage(text, 512, &help));
            EXPECT_EQ(help, 0u);
            EXPECT_NE(std::wstring(text).find(c.path), std::wstring::npos) << "the message names no file";
            // Only the part before the path is kept, because the path differs from case to case.
            messages.push_back(std::wstring(text).substr(0, std::wstring(text).find(c.path)));
        }
    }
    // Failed removals left the folder and the read-only file in place.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path("folder.korx")));
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path("locked.korx")));
    // The causes read differently.
    std::sort(messages.begin(), messages.end());
    // Five cases throw, with causes fileNotFound twice, accessDenied twice and badPath once. Three
    // distinct texts therefore show that one cause always reads the same and different causes read
    // differently.
    EXPECT_EQ(std::unique(messages.begin(), messages.end()) - messages.begin(), 3);
}

TEST_F(FileRemovalTest, ErrorMessageIsCutToTheBuffer)
{
    const CFileException error(CFileException::accessDenied, ERROR_ACCESS_DENIED, L"/some/file");
    wchar_t full[256];
    ASSERT_TRUE(error.GetErrorMessage(full, 256));
    wchar_t cut[11];
    std::fill(std::begin(cut), std::end(cut), L'#');
    // The maximum of 10 includes the terminator, so 9 characters are copied. The guard at index 10
    // must be untouched.
    ASSERT_TRUE(error.GetErrorMessage(cut, 10));
    EXPECT_EQ(std::wstring(cut), std::wstring(full).substr(0, 9));
    EXPECT_EQ(cut[10], L'#');
    // A zero maximum or a null buffer gets no message and returns FALSE.
    EXPECT_FALSE(error.GetErrorMessage(cut, 0));
    EXPECT_FALSE(error.GetErrorMessage(nullptr, 10));
}

TEST_F(FileRemovalTest, WremoveDeletesFilesButNeverFolders)
{
    m_folder.WriteFile("a.mof");
    m_folder.MakeFolder("empty.mof");
    m_folder.WriteFile("locked.mof");
    chmod(m_folder.Path("locked.mof").c_str(), 0444);
    // Like Remove, _wremove honours the read-only mode and sets errno to EACCES.
    EXPECT_EQ(_wremove(m_folder.WPath("locked.mof").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path("locked.mof")));
    EXPECT_EQ(_wremove(m_folder.WPath("a.mof").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("a.mof")));
    // An empty folder is refused too; errno is not checked here.
    EXPECT_EQ(_wremove(m_folder.WPath("empty.mof").c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path("empty.mof")));
    // Resetting errno makes sure ENOENT comes from this call.
    errno = 0;
    EXPECT_EQ(_wremove(m_folder.WPath("a.mof").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileRemovalTest, CopyFileCopiesAndReplacesWhenTold)
{
    // The bytes repeat every 256 and include zeros, so a copy that stops at a zero byte or
    // truncates differs from the source.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    struct Case {
        const char* what;
        bool targetExists;
        BOOL failIfExists;
        bool copied;
        DWORD error;
    } cases[] = {
        {"new target", false, FALSE, true, 0},
        {"new target, fail if exists", false, TRUE, true, 0},
        {"replaced", true, FALSE, true, 0},
        {"kept", true, TRUE, false, ERROR_FILE_EXISTS},
    };
    // Each case gets its own target, so an earlier copy cannot look like a result of this one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = "target" + std::to_string(n++) + ".xml";
        m_folder.WriteFile("source.xml", big);
        if (c.targetExists)
            m_folder.WriteFile(target, std::string(300000, 'o'));
        const std::string before = kortest::ReadFile(m_folder.Path(target));
        BOOL result = CopyFileW(m_folder.WPath("source.xml").c_str(), m_folder.WPath(target).c_str(), c.failIfExists);
        EXPECT_EQ(result != 0, c.copied);
        if (c.copied) {
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing both long strings
            // in full.
            EXPECT_TRUE(kortest::ReadFile(m_folder.Path(target)) == big);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_TRUE(kortest::ReadFile(m_folder.Path(target)) == before);
        }
    }
}

TEST_F(FileRemovalTest, CopyFileRefusesWhatCannotBeCopied)
{
    m_folder.WriteFile("source.xml", "content");
    m_folder.MakeFolder("folder");
    struct Case {
        const char* what;
        std::wstring source;
        std::wstring target;
        DWORD error;
    } cases[] = {
        {"missing source", m_folder.WPath("absent.xml"), m_folder.WPath("t1.xml"), ERROR_FILE_NOT_FOUND},
        {"source is a folder", m_folder.WPath("folder"), m_folder.WPath("t2.xml"), ERROR_ACCESS_DENIED},
        {"target is a folder", m_folder.WPath("source.xml"), m_folder.WPath("folder"), ERROR_ACCESS_DENIED},
        {"target folder missing", m_folder.WPath("source.xml"), m_folder.WPath("absent/t3.xml"), ERROR_FILE_NOT_FOUND},
        {"onto itself", m_folder.WPath("source.xml"), m_folder.WPath("source.xml"), ERROR_SHARING_VIOLATION},
        {"onto itself by another name", m_folder.WPath("source.xml"), m_folder.WPath("folder/../source.xml"),
         ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CopyFileW(c.source.c_str(), c.target.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // No refused copy touched the source or the folder.
    EXPECT_EQ(kortest::ReadFile(m_folder.Path("source.xml")), "content");
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path("folder")));
}

TEST_F(FileRemovalTest, CopyFileTakesNoPathOfMaxPathCharactersOrMore)
{
    // The search never finds such a path, so a file there counts as missing: the copy must
    // neither read from it nor replace it, and says why as the search does.
    const std::size_t folderLength = m_folder.WPath().size() + 1;
    ASSERT_LT(folderLength + 10, static_cast<std::size_t>(MAX_PATH));
    // The result is a name whose full path, separator included, is exactly pathLength characters.
    const auto nameFor = [&](char letter, std::size_t pathLength) {
        return std::string(pathLength - folderLength, letter);
    };
    const std::string source = nameFor('s', MAX_PATH - 1);
    const std::string longSource = nameFor('l', MAX_PATH);
    const std::string target = nameFor('t', MAX_PATH - 1);
    const std::string longTarget = nameFor('e', MAX_PATH);   // exists
    const std::string longNew = nameFor('n', MAX_PATH);      // does not
    ASSERT_EQ(m_folder.WPath(source).size(), static_cast<std::size_t>(MAX_PATH - 1));
    ASSERT_EQ(m_folder.WPath(longSource).size(), static_cast<std::size_t>(MAX_PATH));
    m_folder.WriteFile(source, "source text");
    m_folder.WriteFile(longSource, "long source text");
    m_folder.WriteFile(longTarget, "kept text");
    struct stat before {};
    // The inode is recorded so that a replacement by a new file is caught, even one with the same
    // text.
    ASSERT_EQ(::stat(m_folder.Path(longTarget).c_str(), &before), 0);
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        BOOL failIfExists;
        bool copied;
    } cases[] = {
        {"source too long", longSource, "new.xml", FALSE, false},
        {"existing target too long", source, longTarget, FALSE, false},
        {"existing target too long, fail if exists", source, longTarget, TRUE, false},
        {"new target too long", source, longNew, FALSE, false},
        {"both one under the limit", source, target, FALSE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error is cleared so that ERROR_FILENAME_EXCED_RANGE must come from this call.
        SetLastError(ERROR_SUCCESS);
        const BOOL result = CopyFileW(m_folder.WPath(c.from).c_str(), m_folder.WPath(c.to).c_str(), c.failIfExists);
        EXPECT_EQ(result != 0, c.copied);
        if (c.copied)
            EXPECT_EQ(kortest::ReadFile(m_folder.Path(c.to)), "source text");
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    }
    EXPECT_EQ(kortest::ReadFile(m_folder.Path(longTarget)), "kept text");
    struct stat after {};
    ASSERT_EQ(::stat(m_folder.Path(longTarget).c_str(), &after), 0);
    // The same inode means the existing over-long target was neither rewritten nor swapped for a
    // new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Nothing new but the one copy that fits; no unfinished copy either.
    std::vector<std::string> expected{source, longSource, target, longTarget};
    std::sort(expected.begin(), expected.end());
    // longNew is absent, and no partly written file remains under any name.
    EXPECT_EQ(kortest::FolderEntries(m_folder.Path()), expected);
}

// Sources that are not regular files are refused at once: a FIFO would block the copy, a
// device would never end it. Nothing is left in the target's folder.
TEST_F(FileRemovalTest, CopyFileRefusesFifosAndDevicesAtOnce)
{
    const std::string fifo = m_folder.Path("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to a device must be refused just as the device itself is.
    ASSERT_EQ(::symlink("/dev/zero", m_folder.Path("zero.xml").c_str()), 0);
    ASSERT_EQ(::symlink("pipe.xml", m_folder.Path("to-pipe.xml").c_str()), 0);
    m_folder.WriteFile("kept.xml", "old");
    // Should a device be copied after all, it fails at this size instead of filling the disk.
    kortest::ScopedFileSizeLimit limit(1 << 20);
    kortest::FifoWatchdog watchdog(fifo);
    struct Case {
        const char* what;
        std::wstring source;
        const char* target;
        BOOL failIfExists;
    } cases[] = {
        {"a FIFO", m_folder.WPath("pipe.xml"), "new1.xml", FALSE},
        {"a link to a FIFO", m_folder.WPath("to-pipe.xml"), "new2.xml", TRUE},
        {"a link to /dev/zero", m_folder.WPath("zero.xml"), "new3.xml", FALSE},
        {"/dev/zero", L"/dev/zero", "new4.xml", FALSE},
        {"/dev/null", L"/dev/null", "new5.xml", FALSE},
        {"a FIFO over an existing file", m_folder.WPath("pipe.xml"), "kept.xml", FALSE},
        {"/dev/zero over an existing file", L"/dev/zero", "kept.xml", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(CopyFileW(c.source.c_str(), m_folder.WPath(c.target).c_str(), c.failIfExists));
        // All of these sources are refused with ERROR_ACCESS_DENIED, whether through a link or
        // onto an existing file.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(watchdog.Unblocked()) << "a copy waited on the FIFO";
    EXPECT_EQ(kortest::ReadFile(m_folder.Path("kept.xml")), "old");
    // No target was created, and kept.xml still holds its old text.
    EXPECT_EQ(kortest::FolderEntries(m_folder.Path()),
              (std::vector<std::string>{"kept.xml", "pipe.xml", "to-pipe.xml", "zero.xml"}));
}

TEST_F(FileRemovalTest, FailedCopyLeavesNothingBehind)
{
    // At 300000 bytes, the source is three times the 100000-byte limit set below, so the copy
    // cannot finish.
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13);
    m_folder.WriteFile("source.xml", big);
    m_folder.WriteFile("existing.xml", "the old text");
    struct Case {
        const char* what;
        const char* target;
        const char* before; // the target's text before, or null when it does not exist
    } cases[] = {
        {"new target", "new.xml", nullptr},
        {"existing target", "existing.xml", "the old text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL copied;
        {
            // The copy's writes fail part of the way, as on a full disk.
            kortest::ScopedFileSizeLimit limit(100000);
            // The inner scope lifts the limit before the checks below read and list files.
            copied = CopyFileW(m_folder.WPath("source.xml").c_str(), m_folder.WPath(c.target).c_str(), FALSE);
        }
        EXPECT_FALSE(copied);
        // The failure must leave an error code set.
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        if (c.before != nullptr)
            EXPECT_EQ(kortest::ReadFile(m_folder.Path(c.target)), c.before);
        else
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_folder.Path(c.target))));
        // No partly written file is left under any name.
        EXPECT_EQ(kortest::FolderEntries(m_folder.Path()), (std::vector<std::string>{"existing.xml", "source.xml"}));
    }
}

TEST_F(FileRemovalTest, CopyReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    m_folder.WriteFile("source.xml", "new text");
    ::chmod(m_folder.Path("source.xml").c_str(), 0640);
    m_folder.WriteFile("elsewhere.txt", "not to be touched");
    ASSERT_EQ(::symlink("elsewhere.txt", m_folder.Path("linked.xml").c_str()), 0);
    ASSERT_EQ(::symlink("missing.txt", m_folder.Path("dangling.xml").c_str()), 0);
    struct Case {
        const char* what;
        const char* target;
        BOOL failIfExists;
        bool copied;
    } cases[] = {
        {"fail if exists: a link counts as existing", "linked.xml", TRUE, false},
        {"fail if exists: so does a dangling one", "dangling.xml", TRUE, false},
        {"replace: the link becomes the copy", "linked.xml", FALSE, true},
        {"replace: the dangling link too", "dangling.xml", FALSE, true},
    };
    // The fail-if-exists cases come first, while both links are still in place for the replacing
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CopyFileW(m_folder.WPath("source.xml").c_str(), m_folder.WPath(c.target).c_str(), c.failIfExists) != 0,
                  c.copied);
        struct stat info {};
        // lstat looks at the target name itself, so a link still there shows up as not a regular
        // file.
        ASSERT_EQ(::lstat(m_folder.Path(c.target).c_str(), &info), 0);
        EXPECT_EQ(S_ISREG(info.st_mode), c.copied);
        if (c.copied) {
            EXPECT_EQ(kortest::ReadFile(m_folder.Path(c.target)), "new text");
            EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(0640));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
        }
    }
    // Writing through the link would have changed elsewhere.txt, and replacing the dangling link
    // must not create missing.txt.
    EXPECT_EQ(kortest::ReadFile(m_folder.Path("elsewhere.txt")), "not to be touched");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("missing.txt")));
    EXPECT_EQ(kortest::FolderEntries(m_folder.Path()),
              (std::vector<std::string>{"dangling.xml", "elsewhere.txt", "linked.xml", "source.xml"}));
}

} // namespace
