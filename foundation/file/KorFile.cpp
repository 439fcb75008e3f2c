#include "foundation/file/KorFile.h"

#include "platform/core/Crt.h"
#include "platform/core/Io.h"
#include "platform/core/Memory.h"
#include "platform/core/Utf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kUtf8CodePage = 65001;
constexpr char kCtrlZ = '\x1A';

CKorFile::WorkingCopyHook g_workingCopyHook = nullptr;

void AfterStep(CKorFile::WorkingCopyStep step, const std::wstring& workingCopy)
{
    if (g_workingCopyHook != nullptr)
        g_workingCopyHook(step, workingCopy);
}

// The file system's own name; an empty path, which no operation finds, for a name no file
// can have.
fs::path ToFsPath(const std::wstring& path)
{
    const std::optional<std::string> native = kor::ToNativePath(path);
    return native ? fs::path(*native) : fs::path();
}

// What a file stream opened with a mode may do, after the standard's table of modes
// (the fopen modes r, w, a, r+, w+, a+); an invalid combination opens nothing.
struct StreamAccess {
    bool valid = false;
    bool read = false;
    bool write = false;
    bool truncate = false;
    bool append = false;
};

StreamAccess AccessOf(std::ios_base::openmode mode)
{
    using std::ios_base;
    const ios_base::openmode m = mode & (ios_base::in | ios_base::out | ios_base::trunc | ios_base::app);
    StreamAccess a;
    a.valid = true;
    if (m == ios_base::out || m == (ios_base::out | ios_base::trunc)) {
        a.write = a.truncate = true;
    } else if (m == (ios_base::out | ios_base::app) || m == ios_base::app) {
        a.write = a.append = true;
    } else if (m == ios_base::in) {
        a.read = true;
    } else if (m == (ios_base::in | ios_base::out)) {
        a.read = a.write = true;
    } else if (m == (ios_base::in | ios_base::out | ios_base::trunc)) {
        a.read = a.write = a.truncate = true;
    } else if (m == (ios_base::in | ios_base::out | ios_base::app) || m == (ios_base::in | ios_base::app)) {
        a.read = a.write = a.append = true;
    } else {
        a.valid = false;
    }
    return a;
}

// The _wsopen_s flags of a stream's access: a writing stream creates a missing file,
// except the read-and-update one.
int OpenFlags(const StreamAccess& a)
{
    int flags = _O_BINARY;
    flags |= a.read && a.write ? _O_RDWR : a.write ? _O_WRONLY : _O_RDONLY;
    if (a.truncate || a.append || (a.write && !a.read))
        flags |= _O_CREAT;
    if (a.truncate)
        flags |= _O_TRUNC;
    if (a.append)
        flags |= _O_APPEND;
    return flags;
}

// Copies the whole file named from (a regular file only) into the descriptor to, at its
// position. False when from cannot be opened or the copy fails.
bool CopyFileIntoDescriptor(const std::wstring& from, int to)
{
    int in = -1;
    if (_wsopen_s(&in, from.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0)
        return false;
    const bool copied = kor::CopyDescriptorData(in, to) == 0;
    _close(in);
    return copied;
}

// Replaces the contents of the file named to by everything the descriptor from holds.
// The target stays the same file, so it keeps its own access.
bool CopyDescriptorIntoFile(int from, const std::wstring& to)
{
    if (_lseeki64(from, 0, SEEK_SET) != 0)
        return false;
    int out = -1;
    if (_wsopen_s(&out, to.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return false;
    const bool copied = kor::CopyDescriptorData(from, out) == 0;
    return _close(out) == 0 && copied;
}

// Everything from the descriptor's position to its end, read in one go into a buffer of
// the size the file has (and on in chunks should it have grown meanwhile).
std::string ReadToEnd(int fd)
{
    std::string bytes;
    const long long length = _filelengthi64(fd);
    const long long position = _lseeki64(fd, 0, SEEK_CUR);
    if (length > position && position >= 0) {
        const std::size_t expected = static_cast<std::size_t>(length - position);
        bytes.reserve(expected);
        kor::AdviseLargeBuffer(bytes.data(), bytes.capacity());
        bytes.resize(expected);
    }
    std::size_t used = 0;
    char probe[4096];
    for (;;) {
        int got;
        if (used < bytes.size()) {
            const std::size_t room = std::min<std::size_t>(bytes.size() - used, 1u << 30);
            got = _read(fd, bytes.data() + used, static_cast<unsigned int>(room));
        } else {
            // The expected size is read: a small read tells the end from a grown file.
            got = _read(fd, probe, sizeof(probe));
            if (got > 0)
                bytes.replace(used, std::string::npos, probe, static_cast<std::size_t>(got));
        }
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

// The output form of text-mode writing: each LF becomes CR LF.
std::string ToTextModeBytes(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

// The input form of text-mode reading, made in place: a Ctrl-Z byte ends the input and
// CR LF becomes LF.
void FromTextModeBytes(std::string& bytes)
{
    const std::size_t end = bytes.find(kCtrlZ);
    if (end != std::string::npos)
        bytes.resize(end);
    char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t write = 0;
    std::size_t read = 0;
    while (read < size) {
        const void* cr = std::memchr(data + read, '\r', size - read);
        std::size_t stop = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : size;
        // A CR that is not followed by LF is kept, with the text after it.
        if (stop < size && !(stop + 1 < size && data[stop + 1] == '\n'))
            ++stop;
        if (write != read)
            std::memmove(data + write, data + read, stop - read);
        write += stop - read;
        read = stop;
        if (read < size && data[read] == '\r')
            ++read;   // the CR of a CR LF goes; its LF starts the next run
    }
    bytes.resize(write);
}

} // namespace

bool MakeUniqueFileName(const std::wstring& nameTemplate, std::wstring& path, int& fd, std::string& nativePath)
{
    // The name is made in a string of its own, so that once the file exists it is handed
    // over by swapping, with no memory to be found.
    std::wstring made(nameTemplate.c_str());
    std::string native;
    int created = -1;
    if (kor::CreateUniqueFile(made.data(), made.size() + 1, &created, &native) != 0)
        return false;
    path.swap(made);
    nativePath.swap(native);
    fd = created;
    return true;
}

bool MakeTempFilePath(std::wstring& path, int& fd, std::string& nativePath)
{
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec)
        return false;
    const fs::path nameTemplate = folder / "korf-XXXXXX";
    return MakeUniqueFileName(kor::FromNativePath(nameTemplate.native()), path, fd, nativePath);
}

void CKorFile::SetWorkingCopyHook(WorkingCopyHook hook)
{
    g_workingCopyHook = hook;
}

CKorFile::CKorFile()
    : m_nCodePage(kUtf8CodePage)
    , m_pConverter(nullptr)
    , m_nFd(-1)
    , m_bCommitPending(false)
    , m_bWriteFailed(false)
    , m_bTextMode(true)
    , m_bCanRead(false)
    , m_bCanWrite(false)
    , m_bAppend(false)
{
}

CKorFile::~CKorFile()
{
    Close();
    delete m_pConverter;
}

bool CKorFile::Open(const wchar_t* path, std::ios_base::openmode mode)
{
    if (path == nullptr || *path == L'\0')
        return false;
    // One opening per object: a second one would lose track of the first working copy.
    if (IsOpen())
        return false;

    auto* converter = new CKorCharConverter;
    converter->SetCodePage(m_nCodePage);
    delete m_pConverter;
    m_pConverter = converter;

    m_strPath.clear();
    m_bTextMode = (mode & std::ios_base::binary) == 0;

    bool opened = false;
    if ((mode & std::ios_base::trunc) != 0) {
        if (MakeTempFilePath(m_strTempPath, m_nFd, m_strTempNativePath)) {
            AfterStep(WorkingCopyStep::Created, m_strTempPath);
            opened = OpenStream(m_nFd, mode);
        }
    } else {
        opened = OpenWorkingCopy(path, mode);
    }

    if (!opened) {
        RemoveWorkingCopy();
        const StreamAccess access = AccessOf(mode);
        int fd = -1;
        if (!access.valid || _wsopen_s(&fd, path, OpenFlags(access), _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
            return false;
        if (!OpenStream(fd, mode)) {
            _close(fd);
            return false;
        }
    }
    m_strPath = path;
    return true;
}

bool CKorFile::OpenForRead(const wchar_t* path)
{
    if (path == nullptr)
        return false;
    std::error_code ec;
    if (!fs::exists(ToFsPath(path), ec) || ec)
        return false;
    return Open(path, std::ios_base::in);
}

bool CKorFile::OpenWorkingCopy(const std::wstring& target, std::ios_base::openmode mode)
{
    if (!MakeTempFilePath(m_strTempPath, m_nFd, m_strTempNativePath))
        return false;
    AfterStep(WorkingCopyStep::Created, m_strTempPath);

    std::error_code ec;
    const bool exists = fs::exists(ToFsPath(target), ec);
    if (ec) {
        RemoveWorkingCopy();
        return false;
    }
    if (exists) {
        if (!CopyFileIntoDescriptor(target, m_nFd) || _lseeki64(m_nFd, 0, SEEK_SET) != 0) {
            RemoveWorkingCopy();
            return false;
        }
    } else if ((mode & std::ios_base::in) != 0) {
        // Nothing to read: the working copy made for it goes again.
        RemoveWorkingCopy();
        return false;
    }
    // A write without reading to a missing target starts from the empty working copy.
    AfterStep(WorkingCopyStep::Filled, m_strTempPath);

    if (!OpenStream(m_nFd, mode)) {
        RemoveWorkingCopy();
        return false;
    }
    return true;
}

bool CKorFile::OpenStream(int fd, std::ios_base::openmode mode)
{
    const StreamAccess access = AccessOf(mode);
    if (!access.valid)
        return false;
    if (access.truncate && _chsize_s(fd, 0) != 0)
        return false;
    const int origin = (mode & std::ios_base::ate) != 0 ? SEEK_END : SEEK_SET;
    if (_lseeki64(fd, 0, origin) < 0)
        return false;
    m_nFd = fd;
    m_bCanRead = access.read;
    m_bCanWrite = access.write;
    m_bAppend = access.append;
    return true;
}

std::size_t CKorFile::ReadAll(std::wstring& text)
{
    std::string bytes;
    if (IsOpen() && m_bCanRead)
        bytes = ReadToEnd(m_nFd);
    if (m_bTextMode)
        FromTextModeBytes(bytes);
    text = m_pConverter != nullptr ? m_pConverter->ToWide(bytes) : std::wstring();
    return text.size();
}

void CKorFile::WriteString(const wchar_t* text)
{
    if (text == nullptr || *text == L'\0' || m_pConverter == nullptr)
        return;
    std::string bytes = m_pConverter->ToMultiByte(text);
    if (bytes.empty() || !IsOpen())
        return;
    if (m_bTextMode)
        bytes = ToTextModeBytes(bytes);
    m_bCommitPending = true;
    // Like a stream's insertion, a failed write is not reported; it is remembered, so the
    // text it cut short never reaches the target.
    if (!m_bCanWrite || (m_bAppend && _lseeki64(m_nFd, 0, SEEK_END) < 0)) {
        m_bWriteFailed = true;
        return;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const unsigned int piece = static_cast<unsigned int>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (_write(m_nFd, bytes.data() + done, piece) != static_cast<int>(piece)) {
            m_bWriteFailed = true;
            break;
        }
        done += piece;
    }
}

void CKorFile::Close()
{
    if (!IsOpen())
        return;

    bool keepWorkingCopy = false;
    if (m_bCommitPending) {
        m_bCommitPending = false;
        // A working copy that cannot be copied back holds the only copy of the written
        // text: it stays in the temporary folder rather than being deleted. The copy reads
        // the held descriptor, so whatever now bears the working copy's name is not used.
        if (!m_strTempPath.empty() && !m_bWriteFailed) {
            AfterStep(WorkingCopyStep::CopyingBack, m_strTempPath);
            // Memory that runs out before the target is opened leaves the target as it was;
            // nothing may leave here, as the destructor closes through here.
            try {
                keepWorkingCopy = !CopyDescriptorIntoFile(m_nFd, m_strPath);
            } catch (const std::bad_alloc&) {
                keepWorkingCopy = true;
            }
        }
    }
    if (keepWorkingCopy) {
        m_strTempPath.clear();
        m_strTempNativePath.clear();
    }
    RemoveWorkingCopy();
    CloseStream();

    m_strPath.clear();
    m_strTempPath.clear();
    m_bCommitPending = false;
    m_bWriteFailed = false;
}

void CKorFile::CloseStream() noexcept
{
    if (m_nFd >= 0)
        _close(m_nFd);
    m_nFd = -1;
    m_bCanRead = m_bCanWrite = m_bAppend = false;
}

void CKorFile::RemoveWorkingCopy() noexcept
{
    if (m_strTempNativePath.empty())
        return;
    // Only while the name is still the file made for it: a link or another file put in
    // its place in a shared folder stays untouched.
    kor::RemoveIfSameFile(m_strTempNativePath.c_str(), m_nFd);
    m_strTempPath.clear();
    m_strTempNativePath.clear();
    CloseStream();
}
