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
#include <new>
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

// The SharedHiveLockWait of this thread; null when none lives.
thread_local SharedHiveLockWait* t_sharedWait = nullptr;

} // namespace

SharedHiveLockWait::SharedHiveLockWait() noexcept
    : m_left(g_hiveLockWait)
    , m_joined(t_sharedWait != nullptr)
{
    if (!m_joined)
        t_sharedWait = this;
}

SharedHiveLockWait::~SharedHiveLockWait()
{
    if (!m_joined)
        t_sharedWait = nullptr;
}

std::chrono::steady_clock::duration SharedHiveLockWait::Left() noexcept
{
    return t_sharedWait ? t_sharedWait->m_left : std::chrono::steady_clock::duration(g_hiveLockWait);
}

void SharedHiveLockWait::Spend(std::chrono::steady_clock::duration waited) noexcept
{
    if (t_sharedWait)
        t_sharedWait->m_left = std::max<std::chrono::steady_clock::duration>(t_sharedWait->m_left - waited, {});
}

namespace {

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

// CopyAttributes, with memory that runs out for the attributes' names or values as its
// error (ENOMEM), so that the new file it was copying them to is removed like after any
// other failure.
int CopyAttributesOrNoMemory(int from, int to) noexcept
{
    try {
        return CopyAttributes(from, to);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// Gives a new file the owner, group and permission bits asked for, and makes sure that it has
// them: where this process may not give them (another user's file, a group it is not in) or
// the system quietly leaves one out (a set-group-ID bit), the file is not what was asked for.
// What the file has already is not given again: some file systems refuse every chmod.
// 0 or an errno value (EPERM where the system said nothing).
int GiveOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != uid || now.st_gid != gid) && (::fchown(fd, uid, gid) != 0 || ::fstat(fd, &now) != 0))
        return errno;
    // The mode after the owner: a change of owner clears set-id bits.
    if ((now.st_mode & 07777) != mode && (::fchmod(fd, mode) != 0 || ::fstat(fd, &now) != 0))
        return errno;
    return now.st_uid == uid && now.st_gid == gid && (now.st_mode & 07777) == mode ? 0 : EPERM;
}

// Gives a new lock file the hive's owner and group and mode 0600. A file system that keeps
// modes of its own (vfat, exFAT, CIFS without Unix extensions) shows every file with the
// mount's mode, whatever chmod asks, or refuses chmod: there the lock file is accepted with
// the mode that the hive has, which lets nobody use it whom the hive does not let in. Its owner
// and group are the hive's in every case. 0 or an errno value.
int GiveLockOwnerAndMode(int fd, const struct stat& hive)
{
    const int error = GiveOwnerAndMode(fd, hive.st_uid, hive.st_gid, 0600);
    if (error != EPERM)
        return error;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    const mode_t mode = now.st_mode & 07777;
    const bool hivesOwner = now.st_uid == hive.st_uid && now.st_gid == hive.st_gid;
    // Where a file system keeps modes, a file of the hive's owner that this process could
    // give that owner always takes 0600: one that shows another mode has a fixed one.
    const bool keptOwnMode = mode != 0600 && mode == (hive.st_mode & 07777);
    return hivesOwner && keptOwnMode ? 0 : EPERM;
}

// Where a hive's new text and new lock files are made before they take their names, and where
// a rewrite cut short leaves them.
struct HiveTemps {
    explicit HiveTemps(const std::string& path) : folder(FolderOf(path))
    {
        name.append(".").append(NameOf(path)).append(".tmp-");
        prefix.append(folder).append("/").append(name);
    }
    std::string folder;
    std::string name;   // how their names begin
    std::string prefix; // the folder and that
};

// The permission bits a hive's new text file is made with: the hive's own, so that a file
// system that keeps the mode a file was made with and ignores chmod (bindfs --chmod-ignore)
// gives it the hive's mode. The group's and others' bits only where the new file takes the
// hive's group when it is made (this process's group, or the folder's where that has the
// set-group-ID bit): until its group is changed, no other group may open it.
mode_t NewHiveMode(const std::string& folder, const struct stat& old)
{
    gid_t group = ::getegid();
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0)
        group = st.st_gid;
    const mode_t mode = old.st_mode & 0777;
    return group == old.st_gid ? mode : mode & 0700;
}

// Writes bytes to a fresh file beside the hive that takes everything of the hive but its text
// (mode, owner, group and extended attributes), and renames it over the hive. When the fresh
// file cannot take all of them, the hive stays as it is: a new hive that, say, the user's own
// group may read instead of the hive's would change who may read the settings.
DWORD ReplaceFile(const std::string& path, const HiveTemps& temps, int hive, const struct stat& old,
                  std::string_view bytes)
{
    RemoveLeftovers(temps.folder, temps.name);

    std::string temp;
    Fd out(CreateUniqueFile(temps.prefix, NewHiveMode(temps.folder, old), temp));
    if (!out.ok())
        return ErrorFromErrno(errno);
    auto fail = [&temp](int error) {
        ::unlink(temp.c_str());
        return ErrorFromErrno(error);
    };
    if (!WriteAll(out.get(), bytes))
        return fail(errno);
    // The owner and mode before the attributes (an ACL sets the group bits from its mask).
    if (int error = GiveOwnerAndMode(out.get(), old.st_uid, old.st_gid, old.st_mode & 07777); error != 0)
        return fail(error);
    if (int error = CopyAttributesOrNoMemory(hive, out.get()); error != 0)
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
    Fd dir(::open(temps.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok())
        ::fsync(dir.get());
    return ERROR_SUCCESS;
}

// Opens a lock file that is there, for reading and writing where this process may: NFS
// emulates an exclusive lock of the whole file by a byte-range lock, which needs a descriptor
// open for writing. Where writing is refused (a lock file this user may only read, a read-only
// file system) it is opened for reading, which serves everywhere else. Never created,
// truncated or reached through a link. The descriptor, or -1 with the reason in error.
int OpenExistingLock(const std::string& path, struct stat& st, DWORD& error)
{
    const int fd = OpenRegular(path, O_RDWR | O_NOFOLLOW, 0, st, error);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS))
        return fd;
    return OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0, st, error);
}

// Puts a new lock file where none is. It is made whole under a temporary name, with the
// hive's owner and group and mode 0600 (GiveLockOwnerAndMode), before it takes its name: it
// never stands there in a form that the hive's owner could not use (the superuser's, say).
// A file system that can neither rename without replacing nor link (exFAT, vfat) has no way to
// do that; there the file is made exclusively under its own name, and removed again should it
// not take the owner and mode that the temporary one took. 0 or an errno value: EEXIST when
// another process's lock file took the name first, ENOENT when a rewrite removed the temporary
// file as a leftover.
int MakeLock(const std::string& path, const HiveTemps& temps, const struct stat& hive)
{
    std::string temp;
    Fd made(CreateUniqueFile(temps.prefix, 0600, temp));
    if (!made.ok())
        return errno;
    if (int error = GiveLockOwnerAndMode(made.get(), hive); error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    const int renamed = RenameNoReplace(temp, path);
    if (renamed == 0)
        return 0;
    ::unlink(temp.c_str());
    if (renamed != EPERM && renamed != ENOSYS && renamed != ENOTSUP)
        return renamed;
    Fd inPlace(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!inPlace.ok())
        return errno;
    if (int error = GiveLockOwnerAndMode(inPlace.get(), hive); error != 0) {
        ::unlink(path.c_str());
        return error;
    }
    return 0;
}

// Opens the hive's lock file (OpenExistingLock), making it when missing (MakeLock). A new
// one is opened by its name once it has it, like any other: on a file system that names
// files by path (FUSE) the descriptor of the temporary name may lock another node than the
// one that others open by the lock's name. A FIFO or a folder in its place is refused.
DWORD OpenLock(const std::string& path, const HiveTemps& temps, const struct stat& hive, Fd& lock)
{
    constexpr int kAttempts = 100; // another process that makes or removes it at the same time
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return ERROR_ACCESS_DENIED;
            DWORD error = ERROR_SUCCESS;
            const int fd = OpenExistingLock(path, st, error);
            if (fd >= 0) {
                lock = Fd(fd);
                return ERROR_SUCCESS;
            }
            if (error != ERROR_FILE_NOT_FOUND)
                return error;
            continue; // gone meanwhile
        }
        if (errno != ENOENT)
            return ErrorFromErrno(errno);
        // Once made, it is opened by its name on the next round; so it is when another
        // process's took the name first, or a rewrite removed ours as a leftover.
        if (int failure = MakeLock(path, temps, hive); failure != 0 && failure != EEXIST && failure != ENOENT)
            return ErrorFromErrno(failure);
    }
    return ERROR_ACCESS_DENIED;
}

// Takes the hive's lock, waiting for another process to release it for at most what is left
// of the wait (SharedHiveLockWait).
DWORD TakeLock(const std::string& path, const HiveTemps& temps, const struct stat& hive, Fd& lock)
{
    Fd held;
    if (DWORD error = OpenLock(path, temps, hive, held); error != ERROR_SUCCESS)
        return error;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + SharedHiveLockWait::Left();
    DWORD result = ERROR_SUCCESS;
    while (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            result = ErrorFromErrno(errno);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result = ERROR_LOCK_VIOLATION;
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
    SharedHiveLockWait::Spend(std::chrono::steady_clock::now() - start);
    if (result == ERROR_SUCCESS)
        lock = std::move(held);
    return result;
}

// The hive as read for a deletion, with the descriptor it was read through and the file's
// status when it was opened.
struct HiveRead {
    Fd fd;
    struct stat st {};
    std::optional<RegHive> hive;
};

// Reads the hive for the deletion of subKey. ERROR_SUCCESS when the key is there and may be
// deleted; else ERROR_FILE_NOT_FOUND (the key is not there), ERROR_ACCESS_DENIED (the hive is
// write-protected) or why the hive could not be read.
DWORD ReadHiveFor(const std::string& path, HKEY root, std::wstring_view subKey, HiveRead& read)
{
    DWORD error = ERROR_SUCCESS;
    read.fd = Fd(OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0, read.st, error));
    if (!read.fd.ok())
        return error;
    std::optional<std::string> bytes = ReadAll(read.fd.get(), read.st);
    if (!bytes)
        return errno == EFBIG ? ERROR_BADDB : ErrorFromErrno(errno);
    read.hive = RegHive::Parse(std::move(*bytes), HiveRootName(root));
    if (!read.hive)
        return ERROR_BADDB;
    if (!read.hive->HasKey(subKey))
        return ERROR_FILE_NOT_FOUND;
    // Like a work file that nobody may write to, a hive that nobody may write to stays as it is,
    // whoever asks.
    if (IsWriteProtected(read.st.st_mode))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Whether a file's status is that of the same file, unchanged since: the same inode (a
// rewrite always makes a new one, and the old one stays while a descriptor holds it), with
// the same size, content time and status time.
bool SameFileUnchanged(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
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

    // The key is looked for before anything is locked or made: a key that is not there is
    // done, even where nothing may be written.
    HiveRead read;
    if (DWORD error = ReadHiveFor(path, root, subKey, read); error != ERROR_SUCCESS)
        return error;

    const HiveTemps temps(path);
    Fd lock;
    if (DWORD error = TakeLock(path + ".lock", temps, read.st, lock); error != ERROR_SUCCESS)
        return error;
    // Another deletion may have replaced the hive before the lock was ours: then it is read
    // again under the lock.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    if (!SameFileUnchanged(now, read.st)) {
        read = HiveRead();
        if (DWORD error = ReadHiveFor(path, root, subKey, read); error != ERROR_SUCCESS)
            return error;
    }
    if (!read.hive->DeleteTree(subKey))
        return ERROR_BADDB;
    return ReplaceFile(path, temps, read.fd.get(), read.st, read.hive->Serialize());
    // The lock goes with its descriptor.
}

} // namespace kor
