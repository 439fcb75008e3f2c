#include "platform/registry/HiveFile.h"

#include "platform/core/Memory.h"
#include "platform/core/NativeFiles.h"
#include "platform/system/XdgDirs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kor {

void (*g_hiveBeforeReplace)() = nullptr;
std::chrono::milliseconds g_hiveLockWait{10000};

namespace {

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

// A descriptor on a regular file, opened without blocking on a FIFO or a device (which are
// refused at once, as is anything else that is not a regular file) and blocking again after.
// -1 with the reason in error on failure.
int OpenRegular(const std::string& path, int flags, mode_t mode, struct stat& st, DWORD& error)
{
    const int fd = OpenRegularFile(path, flags, mode, &st);
    if (fd < 0) {
        // A link where none may be, or a file that is no regular one (EISDIR, EINVAL).
        const bool refused = errno == ELOOP || errno == EISDIR || errno == EINVAL;
        error = refused ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
    }
    return fd;
}

// The whole file; errno tells why when nothing. Offsets in a hive are 32 bits, so a file of
// 4 GiB or more is no hive (EFBIG).
std::optional<std::string> ReadAll(int fd, const struct stat& st)
{
    constexpr std::size_t kLimit = 0xFFFFFFFFu;
    if (static_cast<std::uint64_t>(st.st_size) >= kLimit) {
        errno = EFBIG;
        return std::nullopt;
    }
    // Read straight into the string; the file may still grow or shrink meanwhile.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    AdviseLargeBuffer(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() >= kLimit) {
                errno = EFBIG;
                return std::nullopt;
            }
            bytes.resize(std::min(bytes.size() * 2, kLimit));
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files that a rewrite cut short (a crash, a kill) left behind; only called under
// the hive's lock, when no other rewrite can be writing one.
void RemoveLeftovers(const std::string& folder, const std::string& prefix)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Gives the new file every extended attribute of the old one (a POSIX ACL is one). 0 or the
// errno of the step that failed. An attribute the new file cannot take (ENOTSUP where the hive
// had it) fails the rewrite: dropping an ACL silently would change who may use the settings.
int CopyAttributes(int from, int to)
{
    std::vector<char> names;
    while (true) {
        ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno; // no attributes on this filesystem, none to keep
        names.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(from, names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    std::vector<char> value, present;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(from, name, value.data(), value.size());
        }
        if (size < 0) {
            if (errno == ENODATA)
                continue; // gone meanwhile
            return errno;
        }
        value.resize(static_cast<std::size_t>(size));
        // The system may have given the new file the same attribute already (a security label).
        ssize_t had = ::fgetxattr(to, name, nullptr, 0);
        if (had == size) {
            present.resize(static_cast<std::size_t>(had));
            if (::fgetxattr(to, name, present.data(), present.size()) == had && present == value)
                continue;
        }
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

// Writes bytes to a fresh file beside the hive that takes everything of the hive but its text
// (mode, owner and group where this process may set them, extended attributes), and renames it
// over the hive.
DWORD ReplaceFile(const std::string& path, int hive, const struct stat& old, std::string_view bytes)
{
    const std::string folder = FolderOf(path);
    std::string prefix = ".";
    prefix += NameOf(path);
    prefix += ".tmp-";
    RemoveLeftovers(folder, prefix);

    std::string temp = folder + "/" + prefix + "XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.ok())
        return ErrorFromErrno(errno);
    auto fail = [&temp](int error) {
        ::unlink(temp.c_str());
        return ErrorFromErrno(error);
    };
    if (!WriteAll(out.get(), bytes))
        return fail(errno);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Keep the owner where allowed; a user who may not give a file away keeps what he may.
        if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM)
                return fail(errno);
            if (::fchown(out.get(), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
                return fail(errno);
        }
    }
    // The mode after the owner (a change of owner clears set-id bits) and before the
    // attributes (an ACL sets the group bits from its mask).
    if (::fchmod(out.get(), old.st_mode & 07777) != 0)
        return fail(errno);
    if (int error = CopyAttributes(hive, out.get()); error != 0)
        return fail(error);
    if (::fsync(out.get()) != 0)
        return fail(errno);
    if (::close(out.release()) != 0)
        return fail(errno);
    if (g_hiveBeforeReplace)
        g_hiveBeforeReplace();
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok())
        ::fsync(dir.get());
    return ERROR_SUCCESS;
}

// Takes the hive's lock, waiting at most g_hiveLockWait for another process to release it.
// The lock file is made 0600 when missing, never truncated, and never reached through a link.
DWORD TakeLock(const std::string& path, Fd& lock)
{
    struct stat st {};
    DWORD error = ERROR_SUCCESS;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    int fd = OpenRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, st, error);
    if (fd < 0 && error == ERROR_ACCESS_DENIED) {
        // Someone else's lock that this user may only read: reading is enough to lock it.
        DWORD readError = ERROR_SUCCESS;
        fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0, st, readError);
    }
    if (fd < 0)
        return error;
    Fd held(fd);
    const auto deadline = std::chrono::steady_clock::now() + g_hiveLockWait;
    while (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return ErrorFromErrno(errno);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ERROR_LOCK_VIOLATION;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
    lock = Fd(held.release());
    return ERROR_SUCCESS;
}

} // namespace

std::wstring_view HiveRootName(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    return {};
}

std::optional<std::string> HiveFilePath(HKEY root)
{
    if (root == HKEY_CURRENT_USER) {
        std::optional<std::string> home = UserConfigHome();
        if (!home)
            return std::nullopt;
        return *home + "/winreg/HKEY_CURRENT_USER.reg";
    }
    if (root == HKEY_LOCAL_MACHINE)
        return SystemConfigDir() + "/winreg/HKEY_LOCAL_MACHINE.reg";
    return std::nullopt;
}

std::optional<RegHive> LoadHive(HKEY root)
{
    std::optional<std::string> path = HiveFilePath(root);
    if (!path)
        return std::nullopt;
    // A rewrite replaces the file whole, so reading needs no lock.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? RegHive::Parse({}, HiveRootName(root)) : std::nullopt;
    DWORD error = ERROR_SUCCESS;
    Fd in(S_ISREG(st.st_mode) ? OpenRegular(*path, O_RDONLY, 0, st, error) : -1);
    if (!in.ok())
        return std::nullopt;
    std::optional<std::string> bytes = ReadAll(in.get(), st);
    if (!bytes)
        return std::nullopt;
    return RegHive::Parse(std::move(*bytes), HiveRootName(root));
}

DWORD DeleteHiveKey(HKEY root, std::wstring_view subKey)
{
    std::optional<std::string> given = HiveFilePath(root);
    if (!given)
        return ERROR_PATH_NOT_FOUND; // no folder for the hive: where the key is cannot be told
    // Work on the file a link points to, so that the link stays a link.
    char resolved[PATH_MAX];
    if (::realpath(given->c_str(), resolved) == nullptr)
        return (errno == ENOENT || errno == ENOTDIR) ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    const std::string path(resolved);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED; // never opened: a FIFO or a device could block or answer

    Fd lock;
    if (DWORD error = TakeLock(path + ".lock", lock); error != ERROR_SUCCESS)
        return error;

    DWORD error = ERROR_SUCCESS;
    Fd in(OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0, st, error));
    if (!in.ok())
        return error;
    std::optional<std::string> bytes = ReadAll(in.get(), st);
    if (!bytes)
        return errno == EFBIG ? ERROR_BADDB : ErrorFromErrno(errno);
    std::optional<RegHive> hive = RegHive::Parse(std::move(*bytes), HiveRootName(root));
    if (!hive)
        return ERROR_BADDB;
    if (!hive->HasKey(subKey))
        return ERROR_FILE_NOT_FOUND;
    // Like a work file that nobody may write to, a hive that nobody may write to stays as it is,
    // whoever asks.
    if (IsWriteProtected(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (!hive->DeleteTree(subKey))
        return ERROR_BADDB;
    return ReplaceFile(path, in.get(), st, hive->Serialize());
    // The lock goes with its descriptor.
}

} // namespace kor
