#include "platform/system/Token.h"

#include "platform/system/KernelObjects.h"
#include "platform/system/Process.h"
#include "platform/core/Utf.h"
#include "platform/system/SystemError.h"

#include <acl/libacl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace kor {
namespace {

TokenFactsSource& FactsOverride()
{
    static TokenFactsSource facts;
    return facts;
}

TokenFacts CurrentFacts()
{
    if (FactsOverride())
        return FactsOverride()();
    TokenFacts facts;
    facts.elevated = IsSuperuser();
    return facts; // no linked token: Linux has no split administrator tokens
}

// What a token reports about itself, fixed when it is opened.
class TokenObject : public KernelObject {
public:
    TokenObject(bool elevationReadable, bool elevated) : m_elevationReadable(elevationReadable), m_elevated(elevated) {}

    bool m_elevationReadable;
    bool m_elevated;
    bool m_hasLinked = false;
    bool m_linkedElevationReadable = false;
    bool m_linkedElevated = false;
};

// The owner's login name, or the number of an owner that has none.
std::wstring OwnerName(uid_t uid)
{
    std::vector<char> buffer(4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found != nullptr ? FromNativePath(found->pw_name) : std::to_wstring(uid);
}

// The kernel follows at most this many links in one path; a walk that meets more gives up.
constexpr int kMaxLinksFollowed = 40;

// Whether users other than the superuser may add, rename or remove entries of a folder: its
// other write bit, its owning group's write bit for a group other than 0, or an access-control
// entry that grants writing to another user or group (within the entries' mask). An errno
// value when its access-control list cannot be read.
struct Writability {
    bool byOthers = false;
    int error = 0;
};
Writability WritableByOthers(const std::string& folder, const struct stat& st)
{
    Writability result;
    acl_t acl = ::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        if (errno != ENOTSUP && errno != ENOSYS) {
            result.error = errno;
            return result;
        }
        // A file system without access-control lists: the mode says it all.
        result.byOthers = (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
        return result;
    }
    bool otherWrite = false;
    bool groupWrite = false; // the owning group, or a named user or group other than the superuser's
    bool maskWrite = true;   // a list without a mask limits nothing
    acl_entry_t entry = nullptr;
    for (int at = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); at == 1;
         at = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t perms = nullptr;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &perms) != 0) {
            result.error = errno;
            break;
        }
        const bool write = ::acl_get_perm(perms, ACL_WRITE) == 1;
        switch (tag) {
        case ACL_OTHER:
            otherWrite = write;
            break;
        case ACL_MASK:
            maskWrite = write;
            break;
        case ACL_GROUP_OBJ:
            groupWrite = groupWrite || (write && st.st_gid != 0);
            break;
        case ACL_USER:
        case ACL_GROUP: {
            // Both qualifiers are numbers of the same size: a user's or a group's.
            void* qualifier = ::acl_get_qualifier(entry);
            if (qualifier == nullptr) {
                result.error = errno;
                break;
            }
            const bool other =
                tag == ACL_USER ? *static_cast<uid_t*>(qualifier) != 0 : *static_cast<gid_t*>(qualifier) != 0;
            ::acl_free(qualifier);
            groupWrite = groupWrite || (write && other);
            break;
        }
        default:
            break;
        }
        if (result.error != 0)
            break;
    }
    ::acl_free(acl);
    result.byOthers = otherWrite || (groupWrite && maskWrite);
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Puts the names of a path's components in front of those still to be walked; pending is
// walked from its back.
void PushComponents(std::vector<std::string>& pending, const std::string& path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

FolderHazard Hazard(FolderHazard::Kind kind, const std::string& path)
{
    FolderHazard hazard;
    hazard.kind = kind;
    hazard.path = FromNativePath(path);
    return hazard;
}

FolderHazard OtherOwner(const std::string& path, uid_t owner)
{
    FolderHazard hazard = Hazard(FolderHazard::Kind::OtherOwner, path);
    hazard.ownerName = OwnerName(owner);
    return hazard;
}

FolderHazard NotInspectable(const std::string& path, int errnoValue)
{
    FolderHazard hazard = Hazard(FolderHazard::Kind::NotInspectable, path);
    hazard.error = ErrorFromErrno(errnoValue);
    return hazard;
}

// One folder the walk enters, and whether others may write it.
struct EnteredFolder {
    std::optional<FolderHazard> hazard;
    bool writableByOthers = false;
};
// Looks at a folder reached on the walk (already known to be one, or "/"): it must belong to
// the superuser, and others may write it only when it has the sticky bit; whether they may is
// kept for the end of the walk, where the folder may be written by no other user at all.
// Nothing in a process file system can be judged so: any user makes /proc/<pid> by starting
// a process, and its links lead where their text does not say. It is told by its type, as it
// may be mounted anywhere.
EnteredFolder EnterFolder(const std::string& folder)
{
    EnteredFolder entered;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        entered.hazard = NotInspectable(folder, errno);
        return entered;
    }
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) {
        entered.hazard = NotInspectable(folder, errno);
        return entered;
    }
    if (fs.f_type == PROC_SUPER_MAGIC) {
        entered.hazard = NotInspectable(folder, ENOTSUP);
        return entered;
    }
    if (st.st_uid != 0) {
        entered.hazard = OtherOwner(folder, st.st_uid);
        return entered;
    }
    if (!S_ISDIR(st.st_mode)) {
        // Changed under the walk since it was looked at.
        entered.hazard = NotInspectable(folder, ENOTDIR);
        return entered;
    }
    const Writability writability = WritableByOthers(folder, st);
    if (writability.error != 0) {
        entered.hazard = NotInspectable(folder, writability.error);
        return entered;
    }
    entered.writableByOthers = writability.byOthers;
    if (writability.byOthers && (st.st_mode & S_ISVTX) == 0)
        entered.hazard = Hazard(FolderHazard::Kind::WritableByOthers, folder);
    return entered;
}

} // namespace

void SetTokenFactsForTesting(TokenFactsSource facts) { FactsOverride() = std::move(facts); }

bool IsSuperuser() { return geteuid() == 0; }

std::optional<FolderHazard> FindFolderHazard(std::wstring_view folder)
{
    const std::optional<std::string> native = ToNativePath(folder);
    if (!native || native->empty() || (*native)[0] != '/') {
        FolderHazard hazard;
        hazard.path = std::wstring(folder);
        hazard.error = ERROR_BAD_PATHNAME;
        return hazard;
    }
    std::vector<std::string> pending; // names still to walk, the next one last
    PushComponents(pending, *native);
    std::string current = "/";       // where the walk stands: a folder, reached without links
    EnteredFolder entered = EnterFolder(current);
    int linksFollowed = 0;
    // Parts below current that are not there yet. The start-up makes them as folders, so a
    // ".." after one leads back to where it would stand, and the path goes on from there:
    // the walk follows it to the folder that is used, not only to the nearest existing one.
    std::size_t missingParts = 0;
    while (!entered.hazard && !pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (missingParts > 0) {
            if (name == "..")
                --missingParts;
            else
                ++missingParts; // nothing is there below a part that is not there
            continue;
        }
        if (name == "..") {
            // Where the walk stands holds no link, so its parent is the folder above it.
            current = ParentPath(current);
            entered = EnterFolder(current);
            continue;
        }
        const std::string next = JoinPath(current, name);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return NotInspectable(next, errno);
            // Not there yet: made later in current, where another user who may write it
            // could put a link of his own first.
            if (entered.writableByOthers)
                return Hazard(FolderHazard::Kind::WritableByOthers, current);
            ++missingParts;
            continue;
        }
        if (st.st_uid != 0)
            return OtherOwner(next, st.st_uid);
        if (S_ISLNK(st.st_mode)) {
            // Links that lead round in a circle lead nowhere: every one of them was the
            // superuser's, in folders only the superuser may change, so nothing others can
            // change lies further; nothing can be made through them either.
            if (++linksFollowed > kMaxLinksFollowed)
                break;
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
            for (;;) {
                const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
                if (length < 0)
                    return NotInspectable(next, errno);
                if (static_cast<std::size_t>(length) < target.size()) {
                    target.resize(static_cast<std::size_t>(length));
                    break;
                }
                target.resize(target.size() * 2);
            }
            if (target.empty())
                return NotInspectable(next, ENOENT);
            PushComponents(pending, target);
            if (target[0] == '/') {
                current.assign(1, '/'); // not from a literal, of which GCC's Release build warns
                entered = EnterFolder(current);
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            break; // nothing can be made below a file: the walk ends at the folder that holds it
        current = next;
        entered = EnterFolder(current);
    }
    if (entered.hazard)
        return entered.hazard;
    if (entered.writableByOthers)
        return Hazard(FolderHazard::Kind::WritableByOthers, current);
    return std::nullopt;
}

} // namespace kor

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    (void)desiredAccess; // a token of this layer can only be queried
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    kor::TokenFacts facts = kor::CurrentFacts();
    if (!facts.canOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto object = std::make_unique<kor::TokenObject>(facts.elevationReadable, facts.elevated);
    object->m_hasLinked = facts.hasLinkedToken;
    object->m_linkedElevationReadable = facts.linkedElevationReadable;
    object->m_linkedElevated = facts.linkedElevated;
    *token = kor::RegisterHandle(std::move(object));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoLength,
                         DWORD* returnLength)
{
    const kor::TokenObject* object = kor::LookUpHandleAs<kor::TokenObject>(token);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (infoClass) {
    case TokenElevation:
        *returnLength = sizeof(TOKEN_ELEVATION);
        if (!object->m_elevationReadable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (info == nullptr || infoLength < sizeof(TOKEN_ELEVATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = object->m_elevated ? 1 : 0;
        return TRUE;
    case TokenLinkedToken: {
        *returnLength = sizeof(TOKEN_LINKED_TOKEN);
        if (!object->m_hasLinked) {
            SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
            return FALSE;
        }
        if (info == nullptr || infoLength < sizeof(TOKEN_LINKED_TOKEN)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        auto linked = std::make_unique<kor::TokenObject>(object->m_linkedElevationReadable, object->m_linkedElevated);
        static_cast<TOKEN_LINKED_TOKEN*>(info)->LinkedToken = kor::RegisterHandle(std::move(linked));
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
