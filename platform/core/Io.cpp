/*
 * Windows low-level file calls on POSIX descriptors, with helpers that copy one descriptor's data
 * into another and delete a path only when it still names an open file. Wide paths go through
 * kor::ToNativePath, and one that cannot be converted fails with EINVAL. Reads and writes are
 * retried after EINTR and move at most kMaxTransfer bytes per system call.
 */
#include "platform/core/Io.h"

#include "platform/core/NativeFiles.h"
#include "platform/core/Utf.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read or write call moves at most this much, a size every kernel takes whole.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

int ToNativeFlags(int oflag)
{
    // O_CLOEXEC is always set, so descriptors are not inherited by programs the process executes.
    int flags = O_CLOEXEC;
    // Only the flags below pass; any access mode other than write-only or read-write opens
    // read-only.
    switch (oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY:
        flags |= O_WRONLY;
        break;
    case _O_RDWR:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (oflag & _O_APPEND)
        flags |= O_APPEND;
    if (oflag & _O_CREAT)
        flags |= O_CREAT;
    if (oflag & _O_TRUNC)
        flags |= O_TRUNC;
    if (oflag & _O_EXCL)
        flags |= O_EXCL;
    return flags;
}

} // namespace

errno_t _wsopen_s(int* fd, const wchar_t* path, int oflag, int /*shflag*/, int pmode)
{
    if (fd == nullptr)
        return EINVAL;
    *fd = -1;
    if (path == nullptr)
        return EINVAL;
    // Each Windows permission bit grants that access to owner, group and others alike, and the
    // process umask applies at creation: _S_IREAD | _S_IWRITE gives 0666. The share flag has no
    // effect.
    const mode_t mode = ((pmode & _S_IREAD) ? 0444 : 0) | ((pmode & _S_IWRITE) ? 0222 : 0);
    const std::optional<std::string> native = kor::ToNativePath(path);
    if (!native)
        return EINVAL;

    const int opened = kor::OpenRegularFile(*native, ToNativeFlags(oflag), mode);
    if (opened < 0)
        return errno == EINVAL ? EACCES : errno;
    *fd = opened;
    return 0;
}

int _read(int fd, void* buffer, unsigned int count)
{
    for (;;) {
        // One call that may return fewer bytes than asked; the cap at kMaxTransfer keeps the count
        // within int.
        const ssize_t got = read(fd, buffer, std::min<std::size_t>(count, kMaxTransfer));
        if (got >= 0 || errno != EINTR)
            return static_cast<int>(got);
    }
}

int _write(int fd, const void* buffer, unsigned int count)
{
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    // Short writes are continued until all count bytes are out; any error but EINTR gives -1, even
    // after partial output.
    while (done < count) {
        const ssize_t put = write(fd, bytes + done, std::min<std::size_t>(count - done, kMaxTransfer));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<int>(done);
}

int _close(int fd)
{
    return close(fd) == 0 ? 0 : -1;
}

long long _lseeki64(int fd, long long offset, int origin)
{
    return static_cast<long long>(lseek(fd, static_cast<off_t>(offset), origin));
}

long long _filelengthi64(int fd)
{
    // The size comes from fstat, so the file position does not move; -1 on failure.
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

errno_t _chsize_s(int fd, long long size)
{
    if (size < 0)
        return EINVAL;
    // ftruncate cuts the file or extends it with zero bytes.
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

errno_t kor::CopyDescriptorData(int from, int to) noexcept
{
    // Within the kernel where the file systems allow it, else through a buffer.
    for (;;) {
        // Null offsets make copy_file_range use and advance both descriptors' current positions,
        // so the buffered copy below resumes where a failed kernel copy stopped.
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, kMaxTransfer, 0);
        if (copied == 0)
            return 0;
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // These errors mean the kernel cannot copy between this pair, so the loop falls back
            // to reading and writing; any other error is returned.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return errno;
            break;
        }
    }
    constexpr std::size_t kChunk = 256 * 1024;
    const std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunk]);
    if (!chunk)
        return ENOMEM;
    for (;;) {
        const int got = _read(from, chunk.get(), static_cast<unsigned int>(kChunk));
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        // _write returns -1 after any failure; errno is passed on when set, else EIO.
        if (_write(to, chunk.get(), static_cast<unsigned int>(got)) != got)
            return errno != 0 ? errno : EIO;
    }
}

bool kor::RemoveIfSameFile(const wchar_t* path, int fd)
{
    if (path == nullptr)
        return false;
    const std::optional<std::string> native = kor::ToNativePath(path);
    return native && RemoveIfSameFile(native->c_str(), fd);
}

bool kor::RemoveIfSameFile(const char* nativePath, int fd) noexcept
{
    if (nativePath == nullptr)
        return false;
    struct stat named {};
    struct stat held {};
    // lstat does not follow a symbolic link, so a link at the path is not a regular file and is
    // never removed.
    if (lstat(nativePath, &named) != 0 || fstat(fd, &held) != 0)
        return false;
    // The name is unlinked only when it is on the same device and inode as the open descriptor.
    if (!S_ISREG(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return false;
    return unlink(nativePath) == 0;
}
