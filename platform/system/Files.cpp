#include "platform/system/Files.h"

#include "platform/core/Io.h"
#include "platform/core/NativeFiles.h"
#include "platform/core/Utf.h"
#include "platform/system/Shell.h"
#include "platform/system/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace kor {
namespace {

// Windows compares file names by a Unicode upper-case table, not by the user's locale.
wchar_t FoldCase(wchar_t ch)
{
    if (ch < 0x80)
        return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode != static_cast<locale_t>(nullptr))
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(ch), unicode));
    return ch;
}

// The pattern's characters after the DOS rewriting of wildcards next to dots.
enum class Token { Literal, Star, DosStar, DosQuestion, DosDot };
struct PatternItem {
    Token token;
    wchar_t ch;
};

std::vector<PatternItem> CompilePattern(std::wstring_view pattern)
{
    std::vector<PatternItem> items;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        wchar_t ch = pattern[k];
        wchar_t next = k + 1 < pattern.size() ? pattern[k + 1] : L'\0';
        if (ch == L'?')
            items.push_back({Token::DosQuestion, ch});
        else if (ch == L'*')
            items.push_back({next == L'.' ? Token::DosStar : Token::Star, ch});
        else if (ch == L'.' && (next == L'?' || next == L'*' || k + 1 == pattern.size()))
            items.push_back({Token::DosDot, ch});
        else
            items.push_back({Token::Literal, FoldCase(ch)});
    }
    return items;
}

// One pattern matched against many names; the pattern is compiled and the table of
// partial results allocated once.
class PatternMatcher {
public:
    explicit PatternMatcher(std::wstring_view pattern) : m_items(CompilePattern(pattern))
    {
        // A star and then plain characters, as in "*.mof", asks only how the name ends. (A
        // star before a dot stops at the name's last dot, and the ending starts with one.)
        m_endingOnly = !m_items.empty() && (m_items[0].token == Token::Star || m_items[0].token == Token::DosStar) &&
                       std::all_of(m_items.begin() + 1, m_items.end(),
                                   [](const PatternItem& item) { return item.token == Token::Literal; });
    }

    bool Matches(std::wstring_view name)
    {
        if (m_endingOnly)
            return EndsWith(name);
        m_name = name;
        m_lastDot = name.rfind(L'.');
        m_memo.assign((m_items.size() + 1) * (name.size() + 1), -1);
        return Match(0, 0);
    }

private:
    bool EndsWith(std::wstring_view name) const
    {
        const std::size_t length = m_items.size() - 1;
        if (name.size() < length)
            return false;
        const std::wstring_view ending = name.substr(name.size() - length);
        for (std::size_t k = 0; k < length; ++k) {
            if (FoldCase(ending[k]) != m_items[k + 1].ch)
                return false;
        }
        return true;
    }

    bool Match(std::size_t j, std::size_t i)
    {
        signed char& memo = m_memo[j * (m_name.size() + 1) + i];
        if (memo < 0)
            memo = Compute(j, i) ? 1 : 0;
        return memo == 1;
    }

    bool Compute(std::size_t j, std::size_t i)
    {
        const std::size_t n = m_name.size();
        if (j == m_items.size())
            return i == n;
        const PatternItem& item = m_items[j];
        const bool atEnd = i == n;
        switch (item.token) {
        case Token::Star:
            return Match(j + 1, i) || (!atEnd && Match(j, i + 1));
        case Token::DosStar: // any run that stays before the name's last dot
            return Match(j + 1, i) ||
                   (!atEnd && (m_lastDot == std::wstring_view::npos || i < m_lastDot) && Match(j, i + 1));
        case Token::DosQuestion: // one character, or nothing at a dot or at the end
            if (atEnd || m_name[i] == L'.')
                return Match(j + 1, i);
            return Match(j + 1, i + 1);
        case Token::DosDot: // a dot, or nothing at the end
            if (atEnd)
                return Match(j + 1, i);
            return m_name[i] == L'.' && Match(j + 1, i + 1);
        case Token::Literal:
            return !atEnd && FoldCase(m_name[i]) == item.ch && Match(j + 1, i + 1);
        }
        return false;
    }

    std::vector<PatternItem> m_items;
    bool m_endingOnly = false;
    std::wstring_view m_name;
    std::size_t m_lastDot = std::wstring_view::npos;
    std::vector<signed char> m_memo;
};

// As on Windows, the search and the copy take no path of MAX_PATH characters or more (it
// would not fit the buffer with its terminator): it is refused with ERROR_FILENAME_EXCED_RANGE
// before anything is looked at, so the two always agree on which paths are there.
bool RefuseOverlongPath(std::wstring_view path)
{
    if (path.size() < MAX_PATH)
        return false;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

bool HasWildcards(std::wstring_view name) { return name.find_first_of(L"*?") != std::wstring_view::npos; }

// The status of a folder entry: what a link points to, or the link itself when it leads
// nowhere (a listing shows such a link too).
bool StatEntry(int folder, const char* name, struct stat& info)
{
    return fstatat(folder, name, &info, 0) == 0 || fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

DWORD AttributesFromStatus(const struct stat& info, std::wstring_view name)
{
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == L'.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Why a folder could not be searched. A folder that is not there (nor any folder on its
// path) holds nothing; a path that runs through a file, or any other failure, means the
// folder could not be searched.
DWORD SearchErrorFromErrno(int error)
{
    if (error == ENOENT)
        return ERROR_PATH_NOT_FOUND;
    if (error == ENOTDIR)
        return ERROR_DIRECTORY;
    return ErrorFromErrno(error);
}

std::wstring CurrentFolder()
{
    std::string buffer(256, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return FromNativePath(buffer);
}

} // namespace

bool MatchesFileNamePattern(std::wstring_view name, std::wstring_view pattern)
{
    return PatternMatcher(pattern).Matches(name);
}

} // namespace kor

// ---- CFileFind

CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(LPCWSTR name, DWORD unused)
{
    (void)unused;
    Close();
    std::wstring path = name != nullptr ? std::wstring(name) : std::wstring(L"*");
    if (kor::RefuseOverlongPath(path))
        return FALSE;
    std::size_t slash = path.rfind(kor::kPathSeparator);
    std::wstring pattern = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::wstring root = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash == 0 ? 1 : slash);
    if (root.empty() || root[0] != kor::kPathSeparator) {
        std::wstring current = kor::CurrentFolder();
        root = root.empty() ? current : current + kor::kPathSeparator + root;
    }
    m_root = root;
    if (pattern.empty() || m_root.IsEmpty() || pattern == L"." || pattern == L"..") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::optional<std::string> nativeRoot = kor::ToNativePath(m_root.str());
    if (!nativeRoot) {
        SetLastError(ERROR_BAD_PATHNAME);
        return FALSE;
    }

    if (!kor::HasWildcards(pattern)) {
        // A plain name means that entry, spelled exactly so; no listing is needed.
        const std::optional<std::string> nativeName = kor::ToNativePath(pattern);
        if (!nativeName) {
            SetLastError(ERROR_BAD_PATHNAME);
            return FALSE;
        }
        struct stat info {};
        const std::string full = *nativeRoot + (nativeRoot->back() == '/' ? "" : "/") + *nativeName;
        if (!kor::StatEntry(AT_FDCWD, full.c_str(), info)) {
            const int error = errno;
            struct stat folder {};
            const bool inFolder = stat(nativeRoot->c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            SetLastError(error == ENOENT && inFolder ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                                     : kor::SearchErrorFromErrno(error));
            return FALSE;
        }
        m_entries.push_back({CString(pattern), kor::AttributesFromStatus(info, pattern), true});
        m_open = true;
        return TRUE;
    }

    DIR* dir = opendir(nativeRoot->c_str());
    if (dir == nullptr) {
        SetLastError(kor::SearchErrorFromErrno(errno));
        return FALSE;
    }
    kor::PatternMatcher matcher(pattern);
    for (;;) {
        // The end of the listing leaves errno alone; a failure to read it sets errno.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            const int error = errno;
            if (error == 0)
                break;
            closedir(dir);
            m_entries.clear();
            SetLastError(kor::ErrorFromErrno(error));
            return FALSE;
        }
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        std::wstring wide = kor::FromNativePath(raw);
        if (!matcher.Matches(wide))
            continue;
        // The listing tells files from folders; only a link, or a file system that does
        // not say, needs a look at the entry itself. The read-only bit is looked up when asked.
        Entry found{CString(std::move(wide)), 0, false};
        if (entry->d_type == DT_DIR) {
            found.attributes = FILE_ATTRIBUTE_DIRECTORY;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (kor::StatEntry(dirfd(dir), entry->d_name, info)) {
                found.attributes = kor::AttributesFromStatus(info, found.name.str());
                found.complete = true;
            }
        }
        if (!found.complete && raw[0] == '.')
            found.attributes |= FILE_ATTRIBUTE_HIDDEN;
        m_entries.push_back(std::move(found));
    }
    closedir(dir);
    if (m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Listed in name order without regard to case, as an NTFS folder lists them.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        const std::wstring& x = a.name.str();
        const std::wstring& y = b.name.str();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](wchar_t p, wchar_t q) {
            return kor::FoldCase(p) < kor::FoldCase(q);
        });
    });
    m_open = true;
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_open || m_next >= m_entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    ++m_next;
    return m_next < m_entries.size() ? TRUE : FALSE;
}

void CFileFind::Close()
{
    m_entries.clear();
    m_root.Empty();
    m_next = 0;
    m_open = false;
}

const CFileFind::Entry* CFileFind::Current() const
{
    return (m_open && m_next > 0) ? &m_entries[m_next - 1] : nullptr;
}

BOOL CFileFind::MatchesMask(DWORD mask) const
{
    const Entry* entry = Current();
    if (entry == nullptr)
        return FALSE;
    // The read-only bit, and with it whether the entry is plain, needs the entry's status.
    constexpr DWORD kNeedsStatus = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL;
    if ((mask & kNeedsStatus) != 0 && !entry->complete) {
        struct stat info {};
        const std::optional<std::string> path = kor::ToNativePath(GetFilePath().str());
        if (path && kor::StatEntry(AT_FDCWD, path->c_str(), info))
            entry->attributes = kor::AttributesFromStatus(info, entry->name.str());
        entry->complete = true;
    }
    const DWORD attributes = entry->attributes == 0 ? FILE_ATTRIBUTE_NORMAL : entry->attributes;
    return (attributes & mask) != 0 ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const
{
    const Entry* entry = Current();
    return entry != nullptr ? entry->name : CString();
}

CString CFileFind::GetFilePath() const
{
    const Entry* entry = Current();
    if (entry == nullptr)
        return CString();
    const std::wstring& root = m_root.str();
    std::wstring path;
    path.reserve(root.size() + 1 + entry->name.str().size());
    path += root;
    if (path.empty() || path.back() != kor::kPathSeparator)
        path += kor::kPathSeparator;
    path += entry->name.str();
    return CString(std::move(path));
}

// ---- CFileException

CFileException::CFileException(int cause, LONG osError, LPCWSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
}

int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CANT_RESOLVE_FILENAME: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return sharingViolation;
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_IO_DEVICE: return hardIO;
    default: return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext) const
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer == nullptr || maxChars == 0)
        return FALSE;
    // Each text names the cause and then the file: {before the file, after the file}.
    struct Text {
        const wchar_t* before;
        const wchar_t* after;
    };
    Text text{L"An unexpected error occurred with ", L"."};
    switch (m_cause) {
    case fileNotFound: text = {L"The file was not found: ", L"."}; break;
    case badPath: text = {L"The path is not valid: ", L"."}; break;
    case tooManyOpenFiles: text = {L"Too many files are open to use ", L"."}; break;
    case accessDenied: text = {L"Access was denied to ", L"."}; break;
    case invalidFile: text = {L"An invalid file handle was used for ", L"."}; break;
    case removeCurrentDir: text = {L"The current folder cannot be removed: ", L"."}; break;
    case directoryFull: text = {L"The folder is full; no file could be created for ", L"."}; break;
    case badSeek: text = {L"A position could not be set in ", L"."}; break;
    case hardIO: text = {L"A hardware error occurred while using ", L"."}; break;
    case sharingViolation: text = {L"The file is in use by another program: ", L"."}; break;
    case lockViolation: text = {L"The file is locked: ", L"."}; break;
    case diskFull: text = {L"The disk is full; nothing more could be written to ", L"."}; break;
    case endOfFile: text = {L"The end of the file was reached unexpectedly in ", L"."}; break;
    default: break;
    }
    std::wstring file = m_strFileName.IsEmpty() ? std::wstring(L"an unnamed file") : L"\"" + m_strFileName.str() + L"\"";
    std::wstring message = text.before + file + text.after;
    std::size_t length = std::min<std::size_t>(message.size(), maxChars - 1);
    std::wmemcpy(buffer, message.c_str(), length);
    buffer[length] = L'\0';
    return TRUE;
}

// ---- deleting one file

namespace {

// Windows refuses to delete a file that carries the read-only attribute, whoever asks.
// Here a regular file that nobody may write to stands for it (the superuser included),
// so a protected keep file or work file stays, as it does there.
int UnlinkUnlessReadOnly(LPCWSTR path)
{
    const std::optional<std::string> native = kor::ToNativePath(path);
    if (!native) {
        errno = EILSEQ;
        return -1;
    }
    struct stat st {};
    if (lstat(native->c_str(), &st) == 0 && S_ISREG(st.st_mode) && kor::IsWriteProtected(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return unlink(native->c_str()) == 0 ? 0 : -1;
}

DWORD FileErrorFromErrno(int error)
{
    return error == EILSEQ ? static_cast<DWORD>(ERROR_BAD_PATHNAME) : kor::ErrorFromErrno(error);
}

} // namespace

// ---- CFile

void CFile::Remove(LPCWSTR fileName)
{
    if (fileName == nullptr || fileName[0] == L'\0')
        throw CFileException(CFileException::badPath, ERROR_INVALID_PARAMETER, fileName);
    if (UnlinkUnlessReadOnly(fileName) != 0) {
        LONG error = static_cast<LONG>(FileErrorFromErrno(errno));
        throw CFileException(CFileException::OsErrorToException(error), error, fileName);
    }
}

// ---- copying and removal

namespace {

// Puts the finished copy at target: over what is there, or, with noReplace, only where
// nothing is (never replacing a file that appeared meanwhile). 0 or an errno value.
int PublishCopy(const std::string& temp, const std::string& target, bool noReplace)
{
    if (!noReplace)
        return rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    return kor::RenameNoReplace(temp, target);
}

} // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    if (existingFileName == nullptr || newFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A path the search cannot find is not copied from or onto either: an existing file
    // beyond the limit counts as missing to the search, and must not be replaced.
    if (kor::RefuseOverlongPath(existingFileName) || kor::RefuseOverlongPath(newFileName))
        return FALSE;
    const std::optional<std::string> source = kor::ToNativePath(existingFileName);
    const std::optional<std::string> target = kor::ToNativePath(newFileName);
    if (!source || !target || target->empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return FALSE;
    }
    // Only a regular file is copied: a FIFO or device would block the copy or never end it.
    kor::Fd in(kor::OpenRegularFileForReading(*source));
    if (!in.ok()) {
        SetLastError(errno == EISDIR || errno == EINVAL ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                                                        : kor::ErrorFromErrno(errno));
        return FALSE;
    }
    struct stat from {};
    struct stat to {};
    if (fstat(in.get(), &from) != 0) {
        kor::SetLastErrorFromErrno();
        return FALSE;
    }
    // Windows refuses to copy a file onto itself.
    if (stat(target->c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (failIfExists && lstat(target->c_str(), &to) == 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }

    // The copy is made in a new file beside the target and takes the target's name only
    // once it is whole, so a failed copy leaves the target as it was and nothing behind.
    const std::size_t slash = target->rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target->substr(0, slash + 1);
    std::string temp;
    kor::Fd out(kor::CreateUniqueFile(folder + (slash == std::string::npos ? "/" : "") + ".korcopy-",
                                      from.st_mode & 0777, temp));
    if (!out.ok()) {
        kor::SetLastErrorFromErrno();
        return FALSE;
    }
    int error = kor::CopyDescriptorData(in.get(), out.get());
    bool copied = error == 0;
    if (close(out.release()) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (copied)
        error = PublishCopy(temp, *target, failIfExists != FALSE);
    if (!copied || error != 0) {
        unlink(temp.c_str());
        SetLastError(error == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : kor::ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

int _wremove(LPCWSTR path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return UnlinkUnlessReadOnly(path);
}
