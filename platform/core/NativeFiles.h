// Opening and creating files by their native (byte) names, safely: a read never waits on
// a FIFO or device, and a new file never takes over a name or link that is already there.
#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>

struct stat;

namespace kor {

// Owns an open descriptor and closes it when it goes, also as an exception unwinds.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const noexcept { return m_fd; }
    bool ok() const noexcept { return m_fd >= 0; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    int release() noexcept
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Whether a file's mode lets nobody write it. This stands for Windows' read-only attribute,
// which stops a deletion or a rewrite whoever asks, the superuser included.
inline bool IsWriteProtected(mode_t mode) { return (mode & 0222) == 0; }

// Opens path with the open flags (O_CLOEXEC is added) only when it is a regular file: it
// never blocks on a FIFO or device, and O_TRUNC takes effect only once the file is known to
// be regular. The descriptor, in blocking mode, with its status in st when asked for; or -1
// with errno: EISDIR for a folder, EINVAL for any other kind of file that is not regular,
// else the error of the opening.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, struct stat* st = nullptr);

// Opens path for reading when it is a regular file (links followed), never blocking: a
// FIFO, device, socket or folder is refused at once, before any data is read. The
// descriptor (close-on-exec, blocking reads) or -1 with errno: EISDIR for a folder,
// EINVAL for any other kind of file that is not regular, else the error of the opening.
int OpenRegularFileForReading(const std::string& path);

// Creates a new empty file named prefix followed by six letters or digits, exclusively
// (never through an existing name or link), for writing with mode (the process's umask
// applies). The descriptor and the name made, or -1 with errno (EEXIST when no free name
// was found).
int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string& path);

// Gives the file named from the name to as well, only where nothing of that name is: a file
// or link that is there, or appears meanwhile, is never replaced. Where the file system has
// no such rename, a new link does the same and the old name goes. 0 or an errno value
// (EEXIST when the name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

} // namespace kor
