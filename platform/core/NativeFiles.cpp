#include "platform/core/NativeFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor {
namespace {

// Six characters for a unique name: from the kernel's random source, or mixed from the clock,
// the process and a counter when that source is unavailable.
void FillUniqueChars(char (&out)[6])
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;
    unsigned char random[6];
    if (getrandom(random, sizeof(random), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(random))) {
        static std::atomic<unsigned long long> counter{0};
        unsigned long long mix = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        mix ^= static_cast<unsigned long long>(getpid()) << 32;
        mix += 0x9E3779B97F4A7C15ull * ++counter;
        for (unsigned char& r : random) {
            mix ^= mix >> 29;
            mix *= 0xBF58476D1CE4E5B9ull;
            r = static_cast<unsigned char>(mix >> 56);
        }
    }
    for (int i = 0; i < 6; ++i)
        out[i] = kAlphabet[random[i] % kAlphabetSize];
}

int RefuseKind(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

} // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode, struct stat* st)
{
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = RefuseKind(info.st_mode);
    if (error == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            error = errno;
        else if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if (st != nullptr)
        *st = info;
    return fd;
}

int OpenRegularFileForReading(const std::string& path)
{
    // Looking first keeps devices from being opened at all (an open alone can act on some);
    // the check of the descriptor covers a name that changed in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = RefuseKind(info.st_mode);
        return -1;
    }
    return OpenRegularFile(path, O_RDONLY, 0);
}

int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string& path)
{
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char unique[6];
        FillUniqueChars(unique);
        std::string candidate = prefix + std::string(unique, sizeof(unique));
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without that kind of rename: a new link fails where a name exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace kor
