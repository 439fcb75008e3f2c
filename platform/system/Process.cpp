#include "platform/system/Process.h"

#include "platform/core/Utf.h"
#include "platform/system/KernelObjects.h"
#include "platform/system/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kor {
namespace {

ProcessEnumerator& EnumeratorOverride()
{
    static ProcessEnumerator enumerate;
    return enumerate;
}

bool ListProc(std::vector<DWORD>& ids)
{
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        return false;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        unsigned long long id = std::strtoull(name, nullptr, 10);
        if (id > 0 && id <= 0xFFFFFFFFull)
            ids.push_back(static_cast<DWORD>(id));
    }
    int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

// The executable of a process, as its /proc link names it; nothing when it cannot be read.
std::optional<std::string> ExecutableOf(DWORD processId)
{
    std::string link = "/proc/" + std::to_string(processId) + "/exe";
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

class ProcessObject : public KernelObject {
public:
    ProcessObject(DWORD id, DWORD access, std::string executable)
        : m_id(id), m_access(access), m_executable(std::move(executable))
    {
    }
    DWORD Id() const { return m_id; }
    DWORD Access() const { return m_access; }
    const std::string& Executable() const { return m_executable; }

private:
    DWORD m_id;
    DWORD m_access;
    std::string m_executable;
};

// The handle's process, opened with all of the rights in needed; the current-process
// pseudo-handle has every right. Sets the last error and gives nothing otherwise.
std::optional<ProcessObject> ProcessFor(HANDLE process, DWORD needed)
{
    if (process == CurrentProcessPseudoHandle()) {
        DWORD self = static_cast<DWORD>(getpid());
        std::optional<std::string> executable = ExecutableOf(self);
        if (!executable) {
            SetLastErrorFromErrno();
            return std::nullopt;
        }
        return ProcessObject(self, needed, *executable);
    }
    const ProcessObject* object = LookUpHandleAs<ProcessObject>(process);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    if ((object->Access() & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return *object;
}

// Wine runs a Windows program in a process whose executable is one of its loaders, known
// by their file names; any other name, whatever its folder, is not Wine's loader.
bool IsWineLoader(std::string_view fileName)
{
    return fileName == "wine" || fileName == "wine64" || fileName == "wine-preloader" ||
           fileName == "wine64-preloader";
}

// The first argument of a process's command line (up to its first NUL); nothing when it
// cannot be read or is empty. Wine puts the Windows program's path there. The read is
// bounded: no Windows path is longer than 32767 characters.
std::optional<std::string> FirstArgumentOf(DWORD processId)
{
    const std::string path = "/proc/" + std::to_string(processId) + "/cmdline";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr std::size_t kMaxBytes = 4 * 32768;
    std::string first;
    char chunk[4096];
    bool ended = false;
    while (!ended && first.size() < kMaxBytes) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const char* end = static_cast<const char*>(std::memchr(chunk, '\0', static_cast<std::size_t>(got)));
        ended = end != nullptr;
        first.append(chunk, ended ? static_cast<std::size_t>(end - chunk) : static_cast<std::size_t>(got));
    }
    close(fd);
    if (first.empty() || (!ended && first.size() >= kMaxBytes))
        return std::nullopt;
    return first;
}

// The one module of a process stands for its executable.
HMODULE MainModule() { return reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(0x400000)); }

} // namespace

void SetProcessEnumeratorForTesting(ProcessEnumerator enumerate) { EnumeratorOverride() = std::move(enumerate); }

} // namespace kor

BOOL K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* bytesReturned)
{
    if (bytesReturned == nullptr || (ids == nullptr && cb != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<DWORD> all;
    bool listed = kor::EnumeratorOverride() ? kor::EnumeratorOverride()(all) : kor::ListProc(all);
    if (!listed) {
        if (kor::EnumeratorOverride())
            SetLastError(ERROR_GEN_FAILURE);
        else
            kor::SetLastErrorFromErrno();
        return FALSE;
    }
    std::size_t count = std::min<std::size_t>(all.size(), cb / sizeof(DWORD));
    std::copy_n(all.begin(), count, ids);
    *bytesReturned = static_cast<DWORD>(count * sizeof(DWORD));
    return TRUE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    (void)inheritHandle; // no child process inherits anything from this layer
    constexpr DWORD offered = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;
    if (processId == 0 || desiredAccess == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((desiredAccess & ~offered) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::optional<std::string> executable = kor::ExecutableOf(processId);
    if (!executable) {
        // A process that does not exist reads as an invalid id, as on Windows.
        if (errno == ENOENT && access(("/proc/" + std::to_string(processId)).c_str(), F_OK) != 0)
            SetLastError(ERROR_INVALID_PARAMETER);
        else
            kor::SetLastErrorFromErrno();
        return nullptr;
    }
    return kor::RegisterHandle(std::make_unique<kor::ProcessObject>(processId, desiredAccess, *executable));
}

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, DWORD* needed)
{
    if (needed == nullptr || (modules == nullptr && cb != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!kor::ProcessFor(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ))
        return FALSE;
    if (cb >= sizeof(HMODULE))
        modules[0] = kor::MainModule();
    *needed = sizeof(HMODULE);
    return TRUE;
}

DWORD K32GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size)
{
    if (baseName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (module != nullptr && module != kor::MainModule()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::optional<kor::ProcessObject> object =
        kor::ProcessFor(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    if (!object)
        return 0;
    std::string_view path = object->Executable();
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    // Under Wine the module is the Windows program named by the command line, whose path
    // may use either separator.
    std::optional<std::string> windowsPath;
    if (kor::IsWineLoader(path))
        windowsPath = kor::FirstArgumentOf(object->Id());
    if (windowsPath) {
        path = *windowsPath;
        std::size_t separator = path.find_last_of("\\/");
        if (separator != std::string_view::npos)
            path.remove_prefix(separator + 1);
    }
    std::wstring name = kor::FromUtf8(path);
    std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::copy_n(name.begin(), copied, baseName);
    baseName[copied] = L'\0';
    return static_cast<DWORD>(copied);
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == kor::CurrentProcessPseudoHandle())
        return TRUE;
    if (!kor::ReleaseHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() { return kor::CurrentProcessPseudoHandle(); }
