// What an ordinary user meets: denied deletions, folders that cannot be made, processes of
// other users. Run in a child process that gives up root when it has it.
#include "platform/system/Files.h"
#include "platform/system/Process.h"
#include "platform/system/Shell.h"
#include "platform/system/Token.h"

#include "platform/system/SystemTestSupport.h"
#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using kortest::kNobody;

// Reports the failed condition on stderr and ends the process at once with code 1. Inside
// EXPECT_EXIT's child, std::_Exit skips destructors and exit handlers, so the exit code alone
// decides the result, which must be 0.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(1);
    }
}

class UnprivilegedTest : public testing::Test {
protected:
    // The folder and source.xml are opened to other users so the ordinary user can reach them, and
    // any refused copy is refused because of the target folder. keep.korx is written before locked
    // becomes 0555 because after that nobody but root can add entries there.
    void SetUp() override
    {
        chmod(m_folder.Path().c_str(), 0755);
        m_folder.WriteFile("locked/keep.korx");
        m_folder.WriteFile("source.xml", "content");
        chmod(m_folder.Path("source.xml").c_str(), 0644);
        chmod(m_folder.Path("locked").c_str(), 0555);
    }

    kortest::TempFolder m_folder;
};

TEST_F(UnprivilegedTest, DeniedOperationsFailAndSaySo)
{
    const std::wstring keep = m_folder.WPath("locked/keep.korx");
    const std::wstring deeper = m_folder.WPath("locked/new/deeper");
    const std::wstring copy = m_folder.WPath("locked/copy.xml");
    const std::wstring source = m_folder.WPath("source.xml");
    struct stat initInfo {};
    // Read in the parent, before root is given up. The check on process 1 runs only when /proc/1
    // can be stat'd and its owner is not kNobody.
    const bool initIsOtherUser = stat("/proc/1", &initInfo) == 0 && initInfo.st_uid != kNobody;
    // The block runs in a child process. It passes only by reaching std::_Exit(0); any failing
    // Check ends it with 1.
    EXPECT_EXIT(
        {
            Check(kortest::BecomeOrdinaryUser(), "give up root");
            bool threw = false;
            try {
                // Unlinking needs write permission on the containing folder, so removing a file
                // from the 0555 folder is refused.
                CFile::Remove(keep.c_str());
            } catch (const CException& e) {
                // The cast yields null for any CException that is not a CFileException. Check then
                // exits, so the next line never dereferences a null pointer.
                const auto* fileError = dynamic_cast<const CFileException*>(&e);
                Check(fileError != nullptr && fileError->m_cause == CFileException::accessDenied, "cause");
                Check(fileError->m_strFileName == keep.c_str(), "file name");
                threw = true;
            }
            Check(threw, "Remove threw");
            Check(std::filesystem::exists(kor::ToUtf8(keep)), "keep file stays");
            Check(_wremove(keep.c_str()) == -1, "_wremove refused");
            Check(SHCreateDirectoryExW(nullptr, deeper.c_str(), nullptr) == ERROR_ACCESS_DENIED, "create folder");
            Check(!CopyFileW(source.c_str(), copy.c_str(), FALSE) && GetLastError() == ERROR_ACCESS_DENIED, "copy");

            HANDLE token = nullptr;
            TOKEN_ELEVATION elevation{1};
            DWORD length = 0;
            Check(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length) &&
                      elevation.TokenIsElevated == 0,
                  "not elevated");
            CloseHandle(token);

            if (initIsOtherUser)
                Check(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 1) == nullptr,
                      "another user's process stays closed");
            HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
            Check(self != nullptr, "own process opens");
            CloseHandle(self);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A folder the user may enter but not list, and one the user may list but not enter: a
// search that needs what is refused fails with ERROR_ACCESS_DENIED, never with one of the
// codes that say nothing is there.
TEST_F(UnprivilegedTest, SearchesRefusedByAFoldersPermissionsSaySo)
{
    // Both folders get the same layout: a.mof and keep.korx at the top and sub/b.mof one level
    // down. Under root, each entry and the folder itself are handed to kNobody, so the modes below
    // are judged by that uid's owner bits.
    for (const char* folder : {"unlisted", "unentered"}) {
        m_folder.WriteFile(std::string(folder) + "/a.mof");
        m_folder.WriteFile(std::string(folder) + "/keep.korx");
        m_folder.WriteFile(std::string(folder) + "/sub/b.mof");
        if (geteuid() == 0) {
            // The recursive iterator yields every entry but not the folder it starts from, so that
            // folder is changed separately afterwards.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path(folder)))
                ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(lchown(m_folder.Path(folder).c_str(), kNobody, kNobody), 0);
        }
    }
    chmod(m_folder.Path("unlisted").c_str(), 0300);
    chmod(m_folder.Path("unentered").c_str(), 0600);
    // Each search pattern, whether FindFile should return TRUE, and the last error expected when
    // it does not.
    struct Case {
        const char* search;
        bool found;
        DWORD error;
    } cases[] = {
        {"unlisted/*.mof", false, ERROR_ACCESS_DENIED},
        {"unlisted/keep.korx", true, ERROR_SUCCESS},
        {"unlisted/sub/*.mof", true, ERROR_SUCCESS},
        {"unentered/keep.korx", false, ERROR_ACCESS_DENIED},
        {"unentered/*.mof", true, ERROR_SUCCESS},
        {"unentered/sub/*.mof", false, ERROR_ACCESS_DENIED},
    };
    const kortest::OrdinaryUserRun run = kortest::RunAsOrdinaryUser([&] {
        std::string results;
        for (const Case& c : cases) {
            CFileFind finder;
            // Reset before each search so an error left by the previous case cannot be read as
            // this one's.
            SetLastError(ERROR_SUCCESS);
            const BOOL found = finder.FindFile(m_folder.WPath(c.search).c_str());
            // A successful search prints ERROR_SUCCESS rather than whatever GetLastError holds, so
            // found lines match the table however the search leaves the error.
            results += std::string(c.search) + ": " + std::to_string(found) + " " +
                       std::to_string(found ? ERROR_SUCCESS : GetLastError()) + "\n";
        }
        return results;
    });
    // Modes are restored before the skip or assertions below can end the test, so both folders can
    // be read and entered again whatever follows.
    chmod(m_folder.Path("unlisted").c_str(), 0755);
    chmod(m_folder.Path("unentered").c_str(), 0755);
    if (run.noOrdinaryUser)
        GTEST_SKIP() << run.failure;
    ASSERT_TRUE(run.ran) << run.failure;
    std::string expected;
    // The expected text is built in the same format as the run's output. found is mapped to TRUE
    // or FALSE, so its digits match the BOOL that FindFile returned.
    for (const Case& c : cases)
        expected += std::string(c.search) + ": " + std::to_string(c.found ? TRUE : FALSE) + " " +
                    std::to_string(c.error) + "\n";
    // Comparing the whole text shows every differing search at once rather than only the first.
    EXPECT_EQ(run.output, expected) << "one line per search: whether it found anything, and the last error when not";
}

} // namespace
