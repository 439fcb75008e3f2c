// LoadLibraryW / FreeLibrary for resource libraries, the framework's resource handle,
// and the program folder in which bare library names are looked for.
#include "platform/resources/ModuleImage.h"
#include "platform/resources/Resources.h"

#include "platform/core/NativeFiles.h"
#include "platform/core/Utf.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A resource library is small; a larger file is refused rather than read into memory.
constexpr std::uintmax_t kMaxLibrarySize = 64u * 1024 * 1024;

struct LoadedModule {
    std::shared_ptr<const kor::res::PeImage> image;
    std::string key; // the file's canonical path: loading it again shares the module
    int references = 0;
};

struct ModuleTable {
    std::mutex mutex;
    std::map<UINT_PTR, LoadedModule> modules;
    // Handles are never reused, so a stale handle can never reach a later module.
    UINT_PTR nextHandle = 0x10000000;
    std::wstring programFolderOverride;
    HINSTANCE resourceHandle = nullptr;
};

ModuleTable& Table()
{
    static ModuleTable table;
    return table;
}

HINSTANCE ToHandle(UINT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }
UINT_PTR FromHandle(HINSTANCE handle) { return reinterpret_cast<UINT_PTR>(handle); }

// The module already loaded from the file with this key, with one more reference; null
// when there is none. The table's lock must be held.
HMODULE ShareLoaded(const std::string& key)
{
    for (auto& [handle, module] : Table().modules) {
        if (module.key == key) {
            ++module.references;
            SetLastError(ERROR_SUCCESS);
            return ToHandle(handle);
        }
    }
    return nullptr;
}

std::wstring DefaultProgramFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return kor::FromNativePath(exe.parent_path().string());
}

bool ReadWholeFile(const fs::path& path, std::vector<std::uint8_t>& bytes)
{
    // Only a regular file: a FIFO or device in its place must not hold up the start.
    const int fd = kor::OpenRegularFileForReading(path.string());
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) <= kMaxLibrarySize;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // A file that changed size while being read is taken as it was read.
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

namespace kor {

std::wstring ProgramFolder()
{
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (!Table().programFolderOverride.empty())
            return Table().programFolderOverride;
    }
    return DefaultProgramFolder();
}

void SetProgramFolderForTesting(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().programFolderOverride = folder;
}

namespace res {

std::shared_ptr<const PeImage> ImageOf(HINSTANCE module)
{
    if (module == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().modules.find(FromHandle(module));
    return it == Table().modules.end() ? nullptr : it->second.image;
}

} // namespace res
} // namespace kor

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (fileName == nullptr || *fileName == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::wstring name(fileName);
    const std::optional<std::string> nativeName = kor::ToNativePath(name);
    if (!nativeName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    fs::path path;
    if (name.find(L'/') != std::wstring::npos) {
        path = fs::path(*nativeName);
    } else {
        // A bare name: the program's own folder only. The system's wider search (current
        // folder, PATH) would let a planted file in a writable folder be loaded instead.
        const std::wstring folder = kor::ProgramFolder();
        if (folder.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        const std::optional<std::string> nativeFolder = kor::ToNativePath(folder);
        if (!nativeFolder) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        path = fs::path(*nativeFolder) / *nativeName;
    }

    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string key = canonical.string();
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (HMODULE shared = ShareLoaded(key))
            return shared;
    }

    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(canonical, bytes)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::optional<kor::res::PeImage> image = kor::res::PeImage::Parse(std::move(bytes));
    if (!image) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }

    std::lock_guard<std::mutex> lock(Table().mutex);
    // Another thread may have loaded the same file meanwhile.
    if (HMODULE shared = ShareLoaded(key))
        return shared;
    const UINT_PTR handle = Table().nextHandle;
    Table().nextHandle += 0x10000;
    LoadedModule& module = Table().modules[handle];
    module.image = std::make_shared<const kor::res::PeImage>(std::move(*image));
    module.key = key;
    module.references = 1;
    SetLastError(ERROR_SUCCESS);
    return ToHandle(handle);
}

BOOL FreeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().modules.find(FromHandle(module));
    if (module == nullptr || it == Table().modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--it->second.references == 0)
        Table().modules.erase(it);
    return TRUE;
}

void AfxSetResourceHandle(HINSTANCE module)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().resourceHandle = module;
}

HINSTANCE AfxGetResourceHandle()
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    return Table().resourceHandle;
}
