#include "app/UtilEnvLoad.h"

#include "app/BuildEdition.h"
#include "app/KorUtilityApp.h"
#include "platform/system/Files.h"

namespace {

constexpr int kProductVersion = 27;
// Version numbers count from this year: version 26 is the file of 2021.
constexpr int kVersionYearOffset = 1995;
// The oldest version whose file is looked for under its year.
constexpr int kOldestYearVersion = 16;
// The last version of the maker's former name kept its file under the version number.
constexpr int kFormerMakerVersion = 15;

constexpr const wchar_t* kYearFileFormat = L"dizovez%4d.xml";
constexpr const wchar_t* kVersionFileFormat = L"dizovez%2d.xml";
constexpr const wchar_t* kMakerFolder = L"Tavrin Technology";
constexpr const wchar_t* kFormerMakerFolder = L"Tavrin Products";

} // namespace

CUtilEnvLoad::CUtilEnvLoad()
    : m_nVersion(kProductVersion)
{
    CString fileName;
    fileName.Format(kYearFileFormat, static_cast<int>(kor::build::kYear));
    m_strSettingsFile.Format(L"%s%s", theApp.m_szBaseDataDir, fileName.GetString());
}

CUtilEnvLoad::~CUtilEnvLoad() = default;

void CUtilEnvLoad::PrepareSettingsFile()
{
    if (FileExists(m_strSettingsFile))
        return;

    CString folder;
    folder.Format(L"%s", theApp.m_szBaseDataDir);

    // The years 2022 to 2024 never had files of their own.
    for (int version = m_nVersion - 1; version >= kOldestYearVersion; --version) {
        CString name;
        name.Format(kYearFileFormat, version + kVersionYearOffset);
        CString candidate = folder + name;
        if (FileExists(candidate)) {
            CopyFileW(candidate, m_strSettingsFile, FALSE);
            return;
        }
    }

    folder = FormerMakerFolderOf(folder);
    CString name;
    name.Format(kVersionFileFormat, kFormerMakerVersion);
    CString candidate = folder + name;
    if (FileExists(candidate))
        CopyFileW(candidate, m_strSettingsFile, FALSE);
}

CString CUtilEnvLoad::FormerMakerFolderOf(LPCWSTR baseFolder)
{
    CString folder(baseFolder);
    folder.Replace(kMakerFolder, kFormerMakerFolder);
    return folder;
}

BOOL CUtilEnvLoad::FileExists(LPCWSTR path)
{
    CString searched(path);
    CFileFind finder;
    BOOL found = finder.FindFile(searched);
    finder.Close();
    return found;
}
