// The configuration step on its own: where the user data folders end up, which older
// configuration file is brought into place, and what the step makes of the file it reads.
#include "AppTestSupport.h"
#include "ConfigFileFixtures.h"

#include "app/BuildEdition.h"
#include "app/UtilEnvLoad.h"
#include "platform/core/Crt.h"
#include "support/UnusualFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace kortest {
namespace {

namespace fs = std::filesystem;

// Runs in the current folder given, and goes back to the old one.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder()
    {
        std::error_code ec;
        fs::current_path(m_old, ec);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    fs::path m_old;
};

class UserConfigStep : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::make_unique<TempFolder>("kor-usercfg");
        fs::create_directories(Root() + "/home");
        fs::create_directories(Root() + "/tmp");
        m_env.push_back(std::make_unique<ScopedEnv>("HOME", Root() + "/home"));
        m_env.push_back(std::make_unique<ScopedEnv>("TMPDIR", Root() + "/tmp"));
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", Root() + "/sysconfig"));
        UseConfigHome("config");
    }

    void TearDown() override
    {
        ResetApplicationObject();
        m_env.clear();
        m_root.reset();
    }

    const std::string& Root() const { return m_root->Path(); }

    // Points the application-data folder at a fresh folder below the test's root.
    void UseConfigHome(const std::string& name)
    {
        m_configHome = Root() + "/" + name;
        fs::create_directories(m_configHome);
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_configHome));
    }

    std::string Base() const { return m_configHome + "/Tavrin Technology/KORVEX/"; }
    std::string FormerBase() const { return m_configHome + "/Tavrin Products/KORVEX/"; }
    std::string SettingsFile() const { return Base() + "dizovez2025.xml"; }
    std::string EditionFolder() const { return Base() + "Pell"; }

    // The step as the start-up runs it: on a fresh application object with the edition set.
    BOOL RunStep()
    {
        ResetApplicationObject();
        theApp.m_strEdition = kor::build::kEditionName;
        return theApp.LoadUserConfig();
    }

    static std::string DataDir() { return Narrow(theApp.m_strDataDir.str()); }
    static std::string BaseDataDir() { return Narrow(theApp.m_szBaseDataDir); }

    std::unique_ptr<TempFolder> m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::string m_configHome;
};

TEST_F(UserConfigStep, ResultAndFoldersFollowTheFileRead)
{
    enum class Kind { None, File, Folder };
    struct Case {
        const char* name;
        Kind kind;
        std::string bytes;
        BOOL result;
        bool editionFolder;   // m_strDataDir ends in the edition and the folder was made
    } cases[] = {
        {"no file", Kind::None, "", TRUE, true},
        {"empty file", Kind::File, "", TRUE, true},
        {"key absent", Kind::File, "<config><Other><Key>0</Key></Other></config>", TRUE, true},
        {"key empty", Kind::File, "<config><Common><SaveEachVantel></SaveEachVantel></Common></config>", TRUE, true},
        {"key 1", Kind::File, ConfigText("1", "one"), TRUE, true},
        {"key 1 with trailing text", Kind::File, ConfigText("1st", "one"), TRUE, true},
        {"key 0", Kind::File, ConfigText("0", "zero"), TRUE, false},
        {"key 2", Kind::File, ConfigText("2", "two"), TRUE, false},
        {"key without a number", Kind::File, ConfigText("yes", "text"), TRUE, false},
        {"other root", Kind::File, "<settings><Common><SaveEachVantel>0</SaveEachVantel></Common></settings>", TRUE,
         true},
        {"repeated section, first says 0", Kind::File,
         "<config><Common><SaveEachVantel>0</SaveEachVantel></Common>"
         "<Common><SaveEachVantel>1</SaveEachVantel></Common></config>",
         TRUE, false},
        {"unterminated comment", Kind::File,
         "<config><Common><SaveEachVantel>1</SaveEachVantel></Common><!-- left open</config>", FALSE, false},
        {"nested comment", Kind::File, "<config><!-- a <!-- b --><Common><SaveEachVantel>1</SaveEachVantel></Common></config>",
         FALSE, false},
        {"content without text", Kind::File, std::string("\0<config/>", 10), FALSE, false},
        {"folder of the file's name", Kind::Folder, "", TRUE, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome("case" + std::to_string(index++));
        if (c.kind == Kind::File)
            WriteFile(SettingsFile(), c.bytes);
        if (c.kind == Kind::Folder)
            fs::create_directories(SettingsFile());

        EXPECT_EQ(RunStep(), c.result);
        EXPECT_EQ(BaseDataDir(), Base());
        EXPECT_EQ(DataDir(), c.editionFolder ? EditionFolder() + "/" : Base());
        EXPECT_EQ(IsFolder(EditionFolder()), c.editionFolder);
        // The base folder is only ever made as the edition folder's parent.
        EXPECT_EQ(IsFolder(Base()), c.kind != Kind::None || c.editionFolder);
        if (c.kind == Kind::File) {
            EXPECT_EQ(ReadFile(SettingsFile()), c.bytes);
        } else if (c.kind == Kind::Folder) {
            EXPECT_TRUE(IsFolder(SettingsFile()));
        }
        // The working copy of the file is gone.
        EXPECT_TRUE(FolderTree(Root() + "/tmp").empty());
    }
}

TEST_F(UserConfigStep, MissingFileIsTakenFromTheNewestOlderOne)
{
    struct File {
        std::string path;   // below the application-data folder
        std::string marker;
    };
    struct Case {
        const char* name;
        std::vector<File> files;   // each says "SaveEachVantel" 0
        bool baseExists;
        const char* copiedFrom;    // the marker of the file copied, or null
    } cases[] = {
        {"2019 and 2016", {{"Tavrin Technology/KORVEX/dizovez2019.xml", "2019"},
                           {"Tavrin Technology/KORVEX/dizovez2016.xml", "2016"}}, true, "2019"},
        {"2021 is the newest looked for", {{"Tavrin Technology/KORVEX/dizovez2021.xml", "2021"},
                                           {"Tavrin Technology/KORVEX/dizovez2020.xml", "2020"}}, true, "2021"},
        {"2022 to 2024 are not looked for", {{"Tavrin Technology/KORVEX/dizovez2024.xml", "2024"},
                                             {"Tavrin Technology/KORVEX/dizovez2023.xml", "2023"},
                                             {"Tavrin Technology/KORVEX/dizovez2022.xml", "2022"}}, true, nullptr},
        {"2011 is the oldest looked for", {{"Tavrin Technology/KORVEX/dizovez2011.xml", "2011"}}, true, "2011"},
        {"2010 is too old", {{"Tavrin Technology/KORVEX/dizovez2010.xml", "2010"}}, true, nullptr},
        {"old maker folder's 15", {{"Tavrin Products/KORVEX/dizovez15.xml", "15"}}, true, "15"},
        {"a year beats the old maker folder", {{"Tavrin Products/KORVEX/dizovez15.xml", "15"},
                                               {"Tavrin Technology/KORVEX/dizovez2011.xml", "2011"}}, true, "2011"},
        {"15 only counts in the old maker folder", {{"Tavrin Technology/KORVEX/dizovez15.xml", "15"}}, true, nullptr},
        {"years only count in the base folder", {{"Tavrin Products/KORVEX/dizovez2019.xml", "2019"}}, true, nullptr},
        // A folder found first ends the search even though it cannot be copied.
        {"folder named like 2019", {{"Tavrin Technology/KORVEX/dizovez2019.xml/", ""},
                                    {"Tavrin Technology/KORVEX/dizovez2016.xml", "2016"}}, true, nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome("case" + std::to_string(index++));
        if (c.baseExists)
            fs::create_directories(Base());
        for (const File& file : c.files) {
            if (file.path.back() == '/')
                fs::create_directories(m_configHome + "/" + file.path);
            else
                WriteFile(m_configHome + "/" + file.path, ConfigText("0", file.marker));
        }

        EXPECT_TRUE(RunStep());
        if (c.copiedFrom != nullptr) {
            EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", c.copiedFrom));
            // The copy is what was read: its 0 keeps the data in the base folder.
            EXPECT_EQ(DataDir(), Base());
            EXPECT_FALSE(IsFolder(EditionFolder()));
        } else {
            EXPECT_FALSE(Exists(SettingsFile()));
            EXPECT_EQ(DataDir(), EditionFolder() + "/");
            EXPECT_TRUE(IsFolder(EditionFolder()));
        }
        for (const File& file : c.files) {
            if (file.path.back() != '/') {
                EXPECT_EQ(ReadFile(m_configHome + "/" + file.path), ConfigText("0", file.marker)) << file.path;
            }
        }
    }
}

TEST_F(UserConfigStep, FileNamesCountOnlyInTheirExactSpelling)
{
    // A configuration name spelled otherwise is another file, as the copy and the read take
    // it: it is neither the current file nor an older one to copy.
    struct Case {
        const char* name;
        std::vector<std::string> files;   // below the base folder; "SaveEachVantel" 0, marked by name
        const char* copiedFrom;           // the file whose copy becomes the current file, or null
    } cases[] = {
        {"capital 2021 beside 2019", {"DIZOVEZ2021.XML", "dizovez2019.xml"}, "dizovez2019.xml"},
        {"capital 2021 alone", {"DIZOVEZ2021.XML"}, nullptr},
        {"mixed-case 2025 alone is not the current file", {"Dizovez2025.xml"}, nullptr},
        {"mixed-case 2025 beside 2019", {"Dizovez2025.xml", "dizovez2019.xml"}, "dizovez2019.xml"},
        {"capital extension", {"dizovez2019.XML", "dizovez2016.xml"}, "dizovez2016.xml"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome("case" + std::to_string(index++));
        for (const std::string& file : c.files)
            WriteFile(Base() + file, ConfigText("0", file));

        EXPECT_TRUE(RunStep());
        if (c.copiedFrom != nullptr) {
            EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", c.copiedFrom));
            EXPECT_EQ(DataDir(), Base());
        } else {
            // Nothing copied and nothing read: the default keeps the data in the edition folder.
            EXPECT_FALSE(Exists(SettingsFile()));
            EXPECT_EQ(DataDir(), EditionFolder() + "/");
        }
        for (const std::string& file : c.files)
            EXPECT_EQ(ReadFile(Base() + file), ConfigText("0", file)) << file;
    }
}

TEST_F(UserConfigStep, OlderFileThatIsNoRegularFileIsNotCopied)
{
    // A FIFO or a device where an older file is looked for: found, so the search ends, but
    // the copy refuses it at once; the step goes on as without an older file and leaves no
    // current file, whole or partial.
    ScopedFileSizeLimit limit(1 << 20);
    struct Case {
        const char* name;
        std::string path;       // below the application-data folder
        const char* kind;       // "fifo", or the target of a link
    } cases[] = {
        {"FIFO as 2019", "Tavrin Technology/KORVEX/dizovez2019.xml", "fifo"},
        {"link to /dev/zero as 2021", "Tavrin Technology/KORVEX/dizovez2021.xml", "/dev/zero"},
        {"link to /dev/null as 2011", "Tavrin Technology/KORVEX/dizovez2011.xml", "/dev/null"},
        {"FIFO as the old maker's 15", "Tavrin Products/KORVEX/dizovez15.xml", "fifo"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome("case" + std::to_string(index++));
        fs::create_directories(Base());
        const std::string path = m_configHome + "/" + c.path;
        fs::create_directories(fs::path(path).parent_path());
        const std::unique_ptr<FifoWatchdog> watchdog = PlaceSpecialFile(path, c.kind);

        EXPECT_TRUE(RunStep());
        if (watchdog) {
            EXPECT_FALSE(watchdog->Unblocked()) << "the step waited on the FIFO";
        }
        EXPECT_FALSE(Exists(SettingsFile()));
        EXPECT_EQ(DataDir(), EditionFolder() + "/");
        // Beside the edition folder only what was there: no copy, whole or cut short.
        std::vector<std::string> expected{"Pell"};
        if (fs::path(path).parent_path() == fs::path(Base()).parent_path())
            expected.push_back(fs::path(path).filename().string());
        EXPECT_EQ(FolderEntries(Base()), expected);
    }
}

TEST_F(UserConfigStep, ApplicationDataFolderNamedByBytesThatAreNotUtf8)
{
    // The edition folder is made below the folder exactly as the environment names it.
    UseConfigHome("conf\xff\xe9ig");
    ASSERT_TRUE(RunStep());
    EXPECT_EQ(DataDir(), EditionFolder() + "/");
    EXPECT_TRUE(IsFolder(EditionFolder()));
    EXPECT_EQ(FolderEntries(Root()), (std::vector<std::string>{"config", "conf\xff\xe9ig", "home", "tmp"}));
}

TEST_F(UserConfigStep, OldMakerFileArrivesOnTheStartAfterTheBaseFolderWasMade)
{
    const std::string old = FormerBase() + "dizovez15.xml";
    WriteFile(old, ConfigText("0", "15"));

    // No base folder yet: the copy fails without a word, the missing file reads as the
    // default, and making the edition folder makes the base folder too.
    EXPECT_TRUE(RunStep());
    EXPECT_FALSE(Exists(SettingsFile()));
    EXPECT_EQ(DataDir(), EditionFolder() + "/");
    EXPECT_TRUE(IsFolder(EditionFolder()));

    EXPECT_TRUE(RunStep());
    EXPECT_EQ(ReadFile(SettingsFile()), ConfigText("0", "15"));
    EXPECT_EQ(DataDir(), Base());
    EXPECT_EQ(ReadFile(old), ConfigText("0", "15"));
}

TEST_F(UserConfigStep, ExistingFileIsOnlyRead)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"own layout", ConfigText("1", "kept")},
        // Nothing the program would write itself: no declaration, LF ends, a comment, entities.
        {"foreign layout", "<config>\n<!-- by hand -->\n<Common><SaveEachVantel>0</SaveEachVantel>"
                           "<Note>a &amp; b</Note></Common>\n</config>"},
        {"unterminated comment", "<config><!-- open"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome("case" + std::to_string(index++));
        WriteFile(SettingsFile(), c.bytes);
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(30);
        fs::last_write_time(SettingsFile(), past);
        const std::set<std::string> before = FolderTree(Base());

        RunStep();

        EXPECT_EQ(ReadFile(SettingsFile()), c.bytes);
        EXPECT_EQ(fs::last_write_time(SettingsFile()), past);
        // Besides the edition folder nothing appears beside the file.
        std::set<std::string> after = FolderTree(Base());
        after.erase("Pell");
        EXPECT_EQ(after, before);
    }
}

TEST_F(UserConfigStep, UndeterminedApplicationDataFolderLeavesBothFoldersEmpty)
{
    struct Case {
        const char* name;
        const char* configHome;   // null: unset
        const char* home;
    } cases[] = {
        {"both unset", nullptr, nullptr},
        {"both relative", "config", "home"},
        {"relative and unset", "config", nullptr},
        {"both empty", "", ""},
    };
    // Relative folders would land here if the step used them.
    ScopedCurrentFolder here(Root());
    // A file that would be copied and read if any folder were used.
    WriteFile(Root() + "/config/Tavrin Technology/KORVEX/dizovez2019.xml", ConfigText("0", "2019"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ScopedEnv>> env;
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", c.configHome ? c.configHome : ""));
        env.push_back(std::make_unique<ScopedEnv>("HOME", c.home ? c.home : ""));
        if (c.configHome == nullptr)
            ::unsetenv("XDG_CONFIG_HOME");
        if (c.home == nullptr)
            ::unsetenv("HOME");
        const std::set<std::string> before = FolderTree(Root());

        EXPECT_FALSE(RunStep());
        EXPECT_TRUE(theApp.m_strDataDir.IsEmpty());
        EXPECT_EQ(theApp.m_szBaseDataDir[0], L'\0');
        EXPECT_EQ(FolderTree(Root()), before);
    }
}

TEST_F(UserConfigStep, LongApplicationDataPathCutsOnlyTheBaseFolder)
{
    struct Case {
        const char* name;
        std::size_t length;        // of the application-data folder
        const char* fileAtCutPath; // "SaveEachVantel" of a file where the cut path names it, or null
        bool olderFileInCutFolder; // a 2019 file in the folder the cut path ends in
        bool editionFolder;
    } cases[] = {
        {"233: the base folder just fits", 233, nullptr, false, true},
        {"234: the trailing separator is cut", 234, nullptr, false, true},
        {"237: cut inside the product folder's name", 237, nullptr, false, true},
        {"240: the product folder is cut off", 240, nullptr, false, true},
        {"240: the file is read under the cut path", 240, "0", false, false},
        {"240: older files are never found", 240, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder holder("kor-long");
        ASSERT_LT(holder.Path().size() + 2, c.length);
        const std::string appData = PathOfLength(holder.Path(), c.length);
        ASSERT_EQ(appData.size(), c.length);
        fs::create_directories(appData);
        ScopedEnv configHome("XDG_CONFIG_HOME", appData);
        const std::string full = appData + "/Tavrin Technology/KORVEX/";
        const std::string cut = full.substr(0, std::min<std::size_t>(full.size(), MAX_PATH - 1));
        if (c.fileAtCutPath != nullptr)
            WriteFile(cut + "dizovez2025.xml", ConfigText(c.fileAtCutPath, "cut"));
        const std::string cutFolder = cut.substr(0, cut.rfind('/') + 1);
        if (c.olderFileInCutFolder)
            WriteFile(cutFolder + "dizovez2019.xml", ConfigText("0", "2019"));

        EXPECT_TRUE(RunStep());
        EXPECT_EQ(BaseDataDir(), cut);
        EXPECT_EQ(DataDir(), c.editionFolder ? full + "Pell/" : full);
        EXPECT_EQ(IsFolder(full + "Pell"), c.editionFolder);
        if (c.olderFileInCutFolder) {
            EXPECT_FALSE(Exists(cut + "dizovez2025.xml"));
            EXPECT_FALSE(Exists(full + "dizovez2025.xml"));
        }
    }
}

TEST_F(UserConfigStep, CurrentFileIsNeverReplacedWhereItsPathReachesTheLimit)
{
    // The current file's path is the application-data folder plus 41 characters, so from 219
    // on it has MAX_PATH characters or more and the search never finds it; up to 222 the old
    // maker's file, four characters shorter, is still found. The copy must then refuse the
    // overlong target as the search does, so the file that is there stays as it is. Where
    // the current file is missing, the old one is copied as long as both paths fit.
    const std::string current = ConfigText("1", "current");
    const std::string old = ConfigText("0", "old");
    for (std::size_t length = 217; length <= 224; ++length) {
        for (const bool currentThere : {true, false}) {
            SCOPED_TRACE("application-data folder of " + std::to_string(length) + " characters, current file " +
                         (currentThere ? "there" : "missing"));
            const std::string appData =
                PathOfLength(Root() + "/case" + std::to_string(length) + (currentThere ? "c" : "m"), length);
            ASSERT_EQ(appData.size(), length);
            ScopedEnv configHome("XDG_CONFIG_HOME", appData);
            const std::string base = appData + "/Tavrin Technology/KORVEX/";
            const std::string settings = base + "dizovez2025.xml";
            const std::string former = appData + "/Tavrin Products/KORVEX/dizovez15.xml";
            ASSERT_EQ(settings.size(), length + 41);
            ASSERT_EQ(former.size(), length + 37);
            fs::create_directories(base);
            if (currentThere)
                WriteFile(settings, current);
            WriteFile(former, old);
            struct stat before {};
            if (currentThere) {
                ASSERT_EQ(::stat(settings.c_str(), &before), 0);
            }

            EXPECT_TRUE(RunStep());

            EXPECT_EQ(ReadFile(former), old);
            EXPECT_TRUE(FolderTree(Root() + "/tmp").empty());
            if (currentThere) {
                EXPECT_EQ(ReadFile(settings), current);
                struct stat after {};
                ASSERT_EQ(::stat(settings.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "another file took the current one's place";
                // Its 1 puts the work files in the edition folder; no copy is left beside it.
                EXPECT_EQ(DataDir(), base + "Pell/");
                EXPECT_EQ(FolderTree(base), (std::set<std::string>{"Pell", "dizovez2025.xml"}));
            } else if (settings.size() < MAX_PATH) {
                // The copy's 0 keeps the work files in the base folder.
                EXPECT_EQ(ReadFile(settings), old);
                EXPECT_EQ(DataDir(), base);
                EXPECT_EQ(FolderTree(base), (std::set<std::string>{"dizovez2025.xml"}));
            } else {
                // Nothing copied and nothing read: the default edition folder, and nothing else.
                EXPECT_EQ(DataDir(), base + "Pell/");
                EXPECT_EQ(FolderTree(base), (std::set<std::string>{"Pell"}));
            }
        }
    }
}

TEST(UtilEnvLoad, ComposesTheFileNameFromTheBaseFolder)
{
    struct Case {
        const wchar_t* base;
        const wchar_t* file;
    } cases[] = {
        {L"/u/.config/Tavrin Technology/KORVEX/", L"/u/.config/Tavrin Technology/KORVEX/dizovez2025.xml"},
        {L"", L"dizovez2025.xml"},
        // A cut base folder is taken as it stands.
        {L"/u/.config/Tavrin Technology/KOR", L"/u/.config/Tavrin Technology/KORdizovez2025.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.base));
        ResetApplicationObject();
        wcsncpy_s(theApp.m_szBaseDataDir, MAX_PATH, c.base, _TRUNCATE);
        CUtilEnvLoad envLoad;
        EXPECT_EQ(envLoad.m_nVersion, 27);
        EXPECT_EQ(envLoad.m_strSettingsFile.str(), c.file);
    }
    ResetApplicationObject();
}

TEST_F(UserConfigStep, FileExistsFindsFilesAndFoldersButNoOverlongPath)
{
    WriteFile(Root() + "/file.xml", "x");
    fs::create_directories(Root() + "/folder.xml");
    const std::string longFolder = PathOfLength(Root(), 250);
    WriteFile(longFolder + "/" + std::string(8, 'f'), "x");   // 259 characters: found
    WriteFile(longFolder + "/" + std::string(9, 'f'), "x");   // 260 characters: never found
    struct Case {
        std::string path;
        BOOL found;
    } cases[] = {
        {Root() + "/file.xml", TRUE},
        {Root() + "/folder.xml", TRUE},
        {Root() + "/missing.xml", FALSE},
        {longFolder + "/" + std::string(8, 'f'), TRUE},
        {longFolder + "/" + std::string(9, 'f'), FALSE},
    };
    CUtilEnvLoad envLoad;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(envLoad.FileExists(Wide(c.path).c_str()), c.found);
    }
}

} // namespace
} // namespace kortest
