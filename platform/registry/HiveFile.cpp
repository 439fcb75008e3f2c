#include "platform/registry/HiveFile.h"

#include "platform/core/NativeFiles.h"
#include "platform/system/XdgDirs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor {

void (*g_hiveBeforeReplace)() = nullptr;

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
    int release() noexcept
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::optional<std::string> ReadAll(int fd)
{
    std::string bytes;
    char buf[65536];
    while (true) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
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

bool ReplaceFile(const std::string& path, const struct stat& old, std::string_view bytes)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = "." + NameOf(path) + ".tmp-";
    RemoveLeftovers(folder, prefix);

    std::string temp = folder + "/" + prefix + "XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.ok())
        return false;
    bool ok = WriteAll(out.get(), bytes) && ::fchmod(out.get(), old.st_mode & 07777) == 0;
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keep the owner where allowed; a user who may not chown still keeps the mode.
        if (::fchown(out.get(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(out.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    ok = ok && ::fsync(out.get()) == 0;
    ok = ::close(out.release()) == 0 && ok;
    if (ok && g_hiveBeforeReplace)
        g_hiveBeforeReplace();
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok())
        ::fsync(dir.get());
    return true;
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
    // A rewrite replaces the file whole, so reading needs no lock. Anything but a regular
    // file (a FIFO, a device) is refused at once instead of blocking or never ending.
    Fd in(OpenRegularFileForReading(*path));
    if (!in.ok()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return RegHive::Parse({}, HiveRootName(root));
        return std::nullopt;
    }
    std::optional<std::string> bytes = ReadAll(in.get());
    if (!bytes)
        return std::nullopt;
    return RegHive::Parse(*bytes, HiveRootName(root));
}

bool DeleteHiveKey(HKEY root, std::wstring_view subKey)
{
    std::optional<std::string> given = HiveFilePath(root);
    if (!given)
        return false;
    // Work on the file a link points to, so that the link stays a link.
    char resolved[PATH_MAX];
    if (::realpath(given->c_str(), resolved) == nullptr)
        return false; // no hive, so no key to delete
    const std::string path(resolved);
    // Only a regular file is a hive: nothing is made beside a device or FIFO in its place.
    struct stat found {};
    if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
        return false;

    Fd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.ok())
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }

    Fd in(OpenRegularFileForReading(path));
    if (!in.ok())
        return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return false;
    std::optional<std::string> bytes = ReadAll(in.get());
    if (!bytes)
        return false;
    std::optional<RegHive> hive = RegHive::Parse(*bytes, HiveRootName(root));
    if (!hive || !hive->DeleteTree(subKey))
        return false;
    return ReplaceFile(path, st, hive->Serialize());
    // The lock goes with its descriptor.
}

} // namespace kor
