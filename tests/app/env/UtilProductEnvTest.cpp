/*
 * Tests CUtilProductEnv against hive files written into kortest folders. It covers three jobs:
 * building a settings key path from an edition type, major version and tamber flag; deleting
 * settings and TamberManager keys from the user hive; and reading the 64-bit install folder from
 * the machine hive. Each test writes .reg-style text with EncodeHive, calls env, then reloads the
 * hive with kor::LoadHive to see what changed. The thread's last error tells the failures apart:
 * ERROR_FILE_NOT_FOUND for a key that is not there, ERROR_INVALID_PARAMETER for a request outside
 * an edition's range, and ERROR_BADDB for a hive that does not parse.
 */
#include "app/env/UtilProductEnv.h"

#include "platform/registry/HiveFixture.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using kor::HiveEncoding;
using kortest::EncodeHive;
using kortest::ReadBytes;
using kortest::WriteBytes;

namespace {

// Header line every hive text starts with, followed by the blank line that must come before the
// first section.
const std::wstring kHeader = L"Windows Registry Editor Version 5.00\n\n";
// Root of every user section; the checks look keys up below it without the HKEY_CURRENT_USER
// prefix.
const std::wstring kUser = L"HKEY_CURRENT_USER\\SOFTWARE\\Tavrin Technology";

// One section per key below the maker's root, each with a value naming its key.
std::wstring UserSections(std::initializer_list<const wchar_t*> keys)
{
    std::wstring text;
    // Two values per key, the first holding the key's own relative path, so a key that survives a
    // deletion can be checked as untouched by its value count and first value.
    for (const wchar_t* key : keys)
        text += L"[" + kUser + L"\\" + key + L"]\n\"Left\"=\"" + key + L"\"\n\"Size\"=dword:00000010\n\n";
    return text;
}

// Names of all entries in the folder holding the given file, used to see that a refused call makes
// or removes no file beside the hive.
std::vector<std::string> FolderEntries(const std::string& file)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        names.push_back(e.path().filename().string());
    return names;
}

// Fresh hive folders and a fresh CUtilProductEnv per test; the hives written through folders are
// the ones env and LoadHive read.
class UtilProductEnvTest : public testing::Test {
protected:
    kortest::HiveFolders folders;
    CUtilProductEnv env;
};

} // namespace

// The type selects the edition segment, and tamber adds a segment for some types only, while types
// 2 and 3 ignore it. The major version is written with a fixed .0 minor, and no range check is
// made here: type 7 with major -2 gives a path ending in -2.0, which deletion refuses. Types 5, 6,
// 8 and -1 return FALSE and leave the out parameter as it was.
TEST_F(UtilProductEnvTest, SettingsKeyPathFollowsEditionTamberAndVersion)
{
    struct Case {
        int type;
        int major;
        BOOL tamber;
        BOOL ok;
        const wchar_t* path;
    } cases[] = {
        {4, 14, FALSE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\14.0"},
        {4, 14, TRUE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\Pell\\Tamber\\14.0"},
        {0, 0, FALSE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\MERIK\\0.0"},
        {1, 27, TRUE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\VERDAN\\Tamber\\27.0"},
        {2, 9, TRUE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\OSKEL\\9.0"},
        {3, 5, TRUE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\DRAVO\\5.0"},
        {3, 5, FALSE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\DRAVO\\5.0"},
        {7, 99, TRUE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\HB6\\Tamber\\99.0"},
        {7, -2, FALSE, TRUE, L"SOFTWARE\\Tavrin Technology\\dizovez\\HB6\\-2.0"},
        {5, 14, FALSE, FALSE, L"kept"},
        {6, 14, TRUE, FALSE, L"kept"},
        {8, 14, FALSE, FALSE, L"kept"},
        {-1, 14, FALSE, FALSE, L"kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " major " << c.major << " tamber " << c.tamber);
        // Starts non-empty so the refused types can show that the path is left alone.
        CString path(L"kept");
        EXPECT_EQ(env.GetSettingsKeyPath(path, c.type, c.major, c.tamber), c.ok);
        EXPECT_EQ(path, c.path);
    }
}

// The clean page's three deletions for this build (Pell, 14.0) against a real hive.
TEST_F(UtilProductEnvTest, DeletesThisBuildsKeysWithTheirSubtreesOnly)
{
    // Keys inside and outside the three targets: the 14.0 subtrees, the parents they hang from, an
    // older version, another edition's 14.0, TamberManager versions 3.0 and 2.0, and a 14.0 key
    // under a different root.
    const std::wstring text =
        kHeader + L"; the user's settings\n\n" +
        UserSections({L"dizovez\\Pell", L"dizovez\\Pell\\14.0", L"dizovez\\Pell\\14.0\\Window\\Main",
                      L"dizovez\\Pell\\14.0\\Recent", L"dizovez\\Pell\\13.0", L"dizovez\\Pell\\Tamber",
                      L"dizovez\\Pell\\Tamber\\14.0", L"dizovez\\Pell\\Tamber\\14.0\\Grid", L"dizovez\\Pell\\Tamber\\13.0",
                      L"dizovez\\MERIK\\14.0", L"TamberManager\\Pell\\3.0", L"TamberManager\\Pell\\3.0\\Layout",
                      L"TamberManager\\Pell\\2.0", L"TamberManager\\HB6\\3.0", L"KORVEX Pell\\14.0"});
    // Both encodings are run, so the reloaded hive can show that a rewrite keeps the file's
    // encoding.
    for (HiveEncoding encoding : {HiveEncoding::Utf16LeBom, HiveEncoding::Utf8}) {
        SCOPED_TRACE(kortest::EncodingName(encoding));
        WriteBytes(folders.UserHive(), EncodeHive(text, encoding));

        EXPECT_TRUE(env.DeleteSettingsKey(4, 14, FALSE));
        EXPECT_TRUE(env.DeleteSettingsKey(4, 14, TRUE));
        // For type 4 the TamberManager key removed is its 3.0 version, whatever the settings
        // version; 2.0 and other editions' keys stay.
        EXPECT_TRUE(env.DeleteTamberManagerKey(4));

        std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
        ASSERT_TRUE(hive.has_value());
        EXPECT_EQ(hive->Encoding(), encoding);
        const std::wstring root = L"SOFTWARE\\Tavrin Technology\\";
        // The Window key has no section of its own and exists only as the parent of Window\Main,
        // yet it goes with the subtree too.
        for (const wchar_t* gone : {L"dizovez\\Pell\\14.0", L"dizovez\\Pell\\14.0\\Window", L"dizovez\\Pell\\14.0\\Window\\Main",
                                    L"dizovez\\Pell\\14.0\\Recent", L"dizovez\\Pell\\Tamber\\14.0",
                                    L"dizovez\\Pell\\Tamber\\14.0\\Grid", L"TamberManager\\Pell\\3.0",
                                    L"TamberManager\\Pell\\3.0\\Layout"}) {
            SCOPED_TRACE(kor::ToUtf8(gone));
            EXPECT_EQ(hive->FindKey(root + gone), nullptr);
        }
        // Parents and siblings of the deleted keys stay, each with both values and the first still
        // naming its key.
        for (const wchar_t* kept : {L"dizovez\\Pell", L"dizovez\\Pell\\13.0", L"dizovez\\Pell\\Tamber",
                                    L"dizovez\\Pell\\Tamber\\13.0", L"dizovez\\MERIK\\14.0", L"TamberManager\\Pell\\2.0",
                                    L"TamberManager\\HB6\\3.0", L"KORVEX Pell\\14.0"}) {
            SCOPED_TRACE(kor::ToUtf8(kept));
            const kor::RegKeyState* key = hive->FindKey(root + kept);
            ASSERT_NE(key, nullptr);
            ASSERT_EQ(key->values.size(), 2u);
            EXPECT_EQ(kor::StringFromRegData(key->values[0].data), kept);
        }
        // The TamberManager parent stays although one of its versions went.
        EXPECT_NE(hive->FindKey(L"SOFTWARE\\Tavrin Technology\\TamberManager\\Pell"), nullptr);

        // Nothing is left to delete: all three report it and the file stays as it is.
        const std::string after = ReadBytes(folders.UserHive());
        // A key that is not there is told apart from a failure by the last error.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(env.DeleteSettingsKey(4, 14, FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(env.DeleteSettingsKey(4, 14, TRUE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(env.DeleteTamberManagerKey(4));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // A call that finds nothing rewrites nothing, so the bytes still match those read before
        // the three calls.
        EXPECT_EQ(ReadBytes(folders.UserHive()), after);
    }
}

// Each edition accepts majors only within its own range. The ends reached here are 27 for types 0,
// 2 and 3, 1 as the lowest for types 1 and 4, and 7 for type 7; RefusalsTouchNoFile tries the
// values just past them.
TEST_F(UtilProductEnvTest, DeletionAcceptsEachEditionsVersionRange)
{
    WriteBytes(folders.UserHive(),
               EncodeHive(kHeader + UserSections({L"dizovez\\MERIK\\27.0", L"dizovez\\VERDAN\\Tamber\\1.0",
                                                  L"dizovez\\OSKEL\\27.0", L"dizovez\\DRAVO\\27.0", L"dizovez\\Pell\\1.0",
                                                  L"dizovez\\HB6\\7.0", L"dizovez\\HB6\\Tamber\\7.0",
                                                  L"TamberManager\\MERIK\\3.0", L"TamberManager\\VERDAN\\3.0",
                                                  L"TamberManager\\HB6\\3.0"}),
                          HiveEncoding::Utf8));
    struct Case {
        int type;
        int major;
        BOOL tamber;
        const wchar_t* key;
    } cases[] = {
        {0, 27, FALSE, L"dizovez\\MERIK\\27.0"}, {1, 1, TRUE, L"dizovez\\VERDAN\\Tamber\\1.0"},
        {2, 27, FALSE, L"dizovez\\OSKEL\\27.0"}, {3, 27, FALSE, L"dizovez\\DRAVO\\27.0"},
        {4, 1, FALSE, L"dizovez\\Pell\\1.0"},    {7, 7, FALSE, L"dizovez\\HB6\\7.0"},
        {7, 7, TRUE, L"dizovez\\HB6\\Tamber\\7.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kor::ToUtf8(c.key));
        EXPECT_TRUE(env.DeleteSettingsKey(c.type, c.major, c.tamber));
        // Reloaded after every call so each deletion is checked on its own.
        std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
        ASSERT_TRUE(hive.has_value());
        EXPECT_EQ(hive->FindKey(std::wstring(L"SOFTWARE\\Tavrin Technology\\") + c.key), nullptr);
    }
    // Types 0, 1 and 7 also have a TamberManager key; only type 7's removal is checked afterwards.
    for (int type : {0, 1, 7}) {
        SCOPED_TRACE(testing::Message() << "TamberManager of type " << type);
        EXPECT_TRUE(env.DeleteTamberManagerKey(type));
    }
    std::optional<kor::RegHive> hive = kor::LoadHive(HKEY_CURRENT_USER);
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(hive->FindKey(L"SOFTWARE\\Tavrin Technology\\TamberManager\\HB6\\3.0"), nullptr);
}

// Every refused request has a key in the hive that it would reach; none is touched, and no
// file is made or changed.
TEST_F(UtilProductEnvTest, RefusalsTouchNoFile)
{
    const std::string bytes = EncodeHive(
        kHeader + UserSections({L"dizovez\\Pell\\15.0", L"dizovez\\Pell\\0.0", L"dizovez\\Pell\\-1.0",
                                L"dizovez\\Pell\\Tamber\\15.0", L"dizovez\\MERIK\\28.0", L"dizovez\\VERDAN\\0.0",
                                L"dizovez\\OSKEL\\28.0", L"dizovez\\DRAVO\\28.0", L"dizovez\\DRAVO\\5.0",
                                L"dizovez\\OSKEL\\5.0", L"dizovez\\HB6\\8.0", L"TamberManager\\OSKEL\\3.0",
                                L"TamberManager\\DRAVO\\3.0"}),
        HiveEncoding::Utf16LeBom);
    WriteBytes(folders.UserHive(), bytes);
    // Listing taken once the hive exists, to compare with after every refusal.
    const std::vector<std::string> entries = FolderEntries(folders.UserHive());
    // A key the edition does not have counts as not there; any other refusal is a request
    // that cannot be carried out.
    constexpr DWORD kNotThere = ERROR_FILE_NOT_FOUND;
    constexpr DWORD kRefused = ERROR_INVALID_PARAMETER;
    // Types 2 and 3 have no tamber settings key and no TamberManager key, so those requests report
    // not found rather than refused.
    struct Case {
        int type;
        int major;
        BOOL tamber;
        DWORD error;
    } settings[] = {
        {4, 15, FALSE, kRefused}, {4, 0, FALSE, kRefused},  {4, -1, FALSE, kRefused}, {4, 15, TRUE, kRefused},
        {0, 28, FALSE, kRefused}, {1, 0, FALSE, kRefused},  {2, 28, FALSE, kRefused}, {3, 28, FALSE, kRefused},
        {7, 8, FALSE, kRefused},  {5, 14, FALSE, kRefused}, {6, 14, FALSE, kRefused}, {8, 14, FALSE, kRefused},
        {-1, 14, FALSE, kRefused}, {3, 5, TRUE, kNotThere}, {2, 5, TRUE, kNotThere},
    };
    for (const Case& c : settings) {
        SCOPED_TRACE(testing::Message() << "settings of type " << c.type << " major " << c.major << " tamber " << c.tamber);
        // Cleared first, so the expected error must come from the call itself.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(env.DeleteSettingsKey(c.type, c.major, c.tamber));
        EXPECT_EQ(GetLastError(), c.error);
    }
    struct ManagerCase {
        int type;
        DWORD error;
    } managers[] = {{2, kNotThere}, {3, kNotThere}, {5, kRefused}, {6, kRefused}, {8, kRefused}, {-1, kRefused}};
    for (const ManagerCase& c : managers) {
        SCOPED_TRACE(testing::Message() << "TamberManager of type " << c.type);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(env.DeleteTamberManagerKey(c.type));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Neither the hive's bytes nor the folder listing change: no rewrite happens and no file is
    // added or removed beside it.
    EXPECT_EQ(ReadBytes(folders.UserHive()), bytes);
    EXPECT_EQ(FolderEntries(folders.UserHive()), entries);
}

// Each deletion returns TRUE with ERROR_SUCCESS when its key is there, and FALSE with ERROR_BADDB
// when the hive text has an unclosed section header and does not parse.
TEST_F(UtilProductEnvTest, DeletionsPassOnTheStoresResult)
{
    struct Case {
        const char* name;
        std::string hive;
        BOOL deleted;
        DWORD error;
    } cases[] = {
        {"keys there", EncodeHive(kHeader + UserSections({L"dizovez\\Pell\\14.0", L"dizovez\\Pell\\Tamber\\14.0",
                                                          L"TamberManager\\Pell\\3.0"}),
                                  HiveEncoding::Utf8),
         TRUE, ERROR_SUCCESS},
        {"damaged hive", "[HKEY_CURRENT_USER\\SOFTWARE\nnot a registry file", FALSE, ERROR_BADDB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Call {
            const char* what;
            std::function<BOOL()> run;
        } calls[] = {
            {"core", [&] { return env.DeleteSettingsKey(4, 14, FALSE); }},
            {"Tamber", [&] { return env.DeleteSettingsKey(4, 14, TRUE); }},
            {"TamberManager", [&] { return env.DeleteTamberManagerKey(4); }},
        };
        // Written once per case; the three calls delete three different keys, so in the keys-there
        // case each finds its own.
        WriteBytes(folders.UserHive(), c.hive);
        for (const Call& call : calls) {
            SCOPED_TRACE(call.what);
            // A value unlike both expected errors, so a success must set ERROR_SUCCESS rather than
            // leave the last error alone.
            SetLastError(0xDEAD);
            EXPECT_EQ(call.run(), c.deleted);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

// The folder comes only from the machine hive's InstallDir64 value at major.minor under the
// edition's root; the InstallDir value and the user hive are never used.
TEST_F(UtilProductEnvTest, InstallDirComesFromTheMachineHive)
{
    WriteBytes(folders.MachineHive(),
               EncodeHive(kHeader +
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX Pell\\14.0]\n"
                              L"\"InstallDir\"=\"not this one\"\n"
                              L"\"InstallDir64\"=\"C:\\\\Program Files\\\\Tavrin\\\\KORVEX Pell\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX Pell\\0.0]\n\"InstallDir64\"=\"zero\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX Pell\\14.-1]\n\"InstallDir64\"=\"minus\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX DemoData\\14.0]\n\"InstallDir64\"=\"demo\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\Sabrel\\2.5]\n\"InstallDir64\"=\"sabrel\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX\\MERIK\\9.1]\n\"InstallDir64\"=\"merik\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX\\VERDAN\\9.1]\n\"InstallDir64\"=\"verdan\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX\\OSKEL\\9.1]\n\"InstallDir64\"=\"oskel\"\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX\\DRAVO\\9.1]\n"
                              L"\"InstallDir64\"=hex(2):25,00,50,00,46,00,25,00,5c,00,44,00,00,00\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX HB6\\7.0]\n\"InstallDir64\"=dword:00000001\n\n"
                              L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin Technology\\KORVEX HB6\\6.0]\n\"InstallDir\"=\"32-bit only\"\n",
                          HiveEncoding::Utf16LeBom));
    // The same key under the user's root must not be read.
    WriteBytes(folders.UserHive(), EncodeHive(kHeader + L"[HKEY_CURRENT_USER\\SOFTWARE\\Tavrin Technology\\KORVEX Pell\\13.0]\n"
                                                        L"\"InstallDir64\"=\"user\"\n",
                                              HiveEncoding::Utf8));
    // For type 7 at 7.0 and 6.0 the key is found but holds no usable string, and the call returns
    // FALSE with the folder emptied. A missing key or a refused version returns FALSE and leaves
    // the folder alone. Keys 0.0 and 14.-1 exist, so major 0 and minor -1 are refused before any
    // lookup. Type 3's expandable string comes back with its reference unexpanded.
    struct Case {
        int type;
        int major;
        int minor;
        BOOL ok;
        const wchar_t* dir;
    } cases[] = {
        {4, 14, 0, TRUE, L"C:\\Program Files\\Tavrin\\KORVEX Pell"},
        {5, 14, 0, TRUE, L"demo"},
        {6, 2, 5, TRUE, L"sabrel"},
        {0, 9, 1, TRUE, L"merik"},
        {1, 9, 1, TRUE, L"verdan"},
        {2, 9, 1, TRUE, L"oskel"},
        {3, 9, 1, TRUE, L"%PF%\\D"},
        {7, 7, 0, FALSE, L""},           // stored as a number
        {7, 6, 0, FALSE, L""},           // only the 32-bit value
        {4, 14, 1, FALSE, L"unchanged"}, // no such key
        {4, 13, 0, FALSE, L"unchanged"}, // only under the user's root
        {4, 0, 0, FALSE, L"unchanged"},
        {4, 14, -1, FALSE, L"unchanged"},
        {8, 14, 0, FALSE, L"unchanged"},
        {-1, 14, 0, FALSE, L"unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " version " << c.major << "." << c.minor);
        // The non-empty start value tells a cleared folder from an untouched one.
        CString dir(L"unchanged");
        EXPECT_EQ(env.GetInstallDir(c.type, c.major, c.minor, dir), c.ok);
        EXPECT_EQ(dir, c.dir);
    }
}
