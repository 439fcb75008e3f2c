#include "platform/system/Files.h"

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
#include <cwchar>
#include <string>

namespace kor {
namespace {

// Windows compares file names by a Unicode upper-case table, not by the user's locale.
wchar_t FoldCase(wchar_t ch)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode != static_cast<locale_t>(nullptr))
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(ch), unicode));
    return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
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

class PatternMatcher {
public:
    PatternMatcher(std::wstring_view name, std::vector<PatternItem> items)
        : m_name(name), m_items(std::move(items)), m_lastDot(name.rfind(L'.')),
          m_memo((m_items.size() + 1) * (name.size() + 1), -1)
    {
    }

    bool Match(std::size_t j, std::size_t i)
    {
        signed char& memo = m_memo[j * (m_name.size() + 1) + i];
        if (memo < 0)
            memo = Compute(j, i) ? 1 : 0;
        return memo == 1;
    }

private:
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

    std::wstring_view m_name;
    std::vector<PatternItem> m_items;
    std::size_t m_lastDot;
    std::vector<signed char> m_memo;
};

DWORD AttributesOf(int folder, const char* name, const std::wstring& wideName)
{
    struct stat info {};
    if (fstatat(folder, name, &info, 0) != 0 && fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return FILE_ATTRIBUTE_NORMAL;
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!wideName.empty() && wideName[0] == L'.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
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
    return FromUtf8(buffer);
}

} // namespace

bool MatchesFileNamePattern(std::wstring_view name, std::wstring_view pattern)
{
    PatternMatcher matcher(name, CompilePattern(pattern));
    return matcher.Match(0, 0);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

} // namespace kor

// ---- CFileFind

CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(LPCWSTR name, DWORD unused)
{
    (void)unused;
    Close();
    std::wstring path = name != nullptr ? std::wstring(name) : std::wstring(L"*");
    if (path.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::size_t slash = path.rfind(kor::kPathSeparator);
    std::wstring pattern = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::wstring root = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash == 0 ? 1 : slash);
    if (root.empty() || root[0] != kor::kPathSeparator) {
        std::wstring current = kor::CurrentFolder();
        root = root.empty() ? current : current + kor::kPathSeparator + root;
    }
    m_root = root;
    if (pattern.empty() || m_root.IsEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    DIR* dir = opendir(kor::ToUtf8(m_root.str()).c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : kor::ErrorFromErrno(errno));
        return FALSE;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        std::wstring wide = kor::FromUtf8(raw);
        // A name that is not valid UTF-8 cannot be handed back as a usable path.
        if (kor::ToUtf8(wide) != raw || !kor::MatchesFileNamePattern(wide, pattern))
            continue;
        m_entries.push_back({CString(wide), kor::AttributesOf(dirfd(dir), entry->d_name, wide)});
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
    return (entry != nullptr && (entry->attributes & mask) != 0) ? TRUE : FALSE;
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
    CString path = m_root;
    if (path.IsEmpty() || path[path.GetLength() - 1] != kor::kPathSeparator)
        path += kor::kPathSeparator;
    return path + entry->name;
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
int UnlinkUnlessReadOnly(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return -1;
    }
    return unlink(path.c_str()) == 0 ? 0 : -1;
}

} // namespace

// ---- CFile

void CFile::Remove(LPCWSTR fileName)
{
    if (fileName == nullptr || fileName[0] == L'\0')
        throw CFileException(CFileException::badPath, ERROR_INVALID_PARAMETER, fileName);
    if (UnlinkUnlessReadOnly(kor::ToUtf8(fileName)) != 0) {
        LONG error = static_cast<LONG>(kor::ErrorFromErrno(errno));
        throw CFileException(CFileException::OsErrorToException(error), error, fileName);
    }
}

// ---- copying and removal

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CopyContents(int in, int out)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

} // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    if (existingFileName == nullptr || newFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string source = kor::ToUtf8(existingFileName);
    std::string target = kor::ToUtf8(newFileName);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        kor::SetLastErrorFromErrno();
        return FALSE;
    }
    struct stat from {};
    struct stat to {};
    if (fstat(in, &from) != 0) {
        kor::SetLastErrorFromErrno();
        close(in);
        return FALSE;
    }
    if (S_ISDIR(from.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Opening the target for writing would empty the source when both are one file.
    if (stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        close(in);
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = open(target.c_str(), flags, from.st_mode & 0777);
    if (out < 0) {
        DWORD error = errno == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : kor::ErrorFromErrno(errno);
        close(in);
        SetLastError(error);
        return FALSE;
    }
    bool copied = CopyContents(in, out);
    int copyError = errno;
    close(in);
    if (close(out) != 0 && copied) {
        copied = false;
        copyError = errno;
    }
    if (!copied) {
        SetLastError(kor::ErrorFromErrno(copyError));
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
    return UnlinkUnlessReadOnly(kor::ToUtf8(path));
}
