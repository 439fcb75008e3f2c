#include "app/env/CoreCheck.h"

#include "platform/core/Collections.h"
#include "platform/core/Crt.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr INT_PTR kInitialIds = 1024;
// The listing is asked again with a doubled array until it returns fewer ids than the
// array holds, so that every running process is examined. The bound only guards against
// a listing that never reports fewer; it lies far above any number of processes a system runs.
constexpr INT_PTR kMaxIds = INT_PTR{1} << 22;
// A listing that fails does not mend itself a moment later; after two failures the check
// stops asking rather than hold up the program. It then examines the ids of the last full
// listing, if one came back before, and otherwise finds nothing.
constexpr int kMaxFailedListings = 2;

const wchar_t kCoreProgram[] = L"dizovez.exe";
const wchar_t kUnknownName[] = L"<unknown>";

} // namespace

BOOL IsCoreNotRunning()
{
    CArray<DWORD, DWORD> ids;
    ids.SetSize(kInitialIds);
    int failedListings = 0;
    INT_PTR lastFullListing = -1;
    for (;;) {
        DWORD bytes = 0;
        const DWORD capacity = static_cast<DWORD>(ids.GetSize() * sizeof(DWORD));
        if (K32EnumProcesses(ids.GetData(), capacity, &bytes)) {
            const INT_PTR count = static_cast<INT_PTR>(bytes / sizeof(DWORD));
            if (count < ids.GetSize() || ids.GetSize() >= kMaxIds) {
                ids.SetSize(std::min(count, ids.GetSize()));
                break;
            }
            lastFullListing = count;
        } else if (++failedListings >= kMaxFailedListings) {
            if (lastFullListing < 0)
                return TRUE;
            ids.SetSize(lastFullListing);
            break;
        }
        ids.SetSize(ids.GetSize() * 2);
    }

    wchar_t name[MAX_PATH];
    for (INT_PTR i = 0; i < ids.GetSize(); ++i) {
        std::fill(std::begin(name), std::end(name), L'\0');
        wcscpy_s(name, _countof(name), kUnknownName);

        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (process == nullptr)
            continue;
        HMODULE module = nullptr;
        DWORD needed = 0;
        if (K32EnumProcessModules(process, &module, sizeof(module), &needed))
            K32GetModuleBaseNameW(process, module, name, _countof(name));
        const bool isCore = std::wcsstr(name, kCoreProgram) != nullptr;
        CloseHandle(process);
        if (isCore)
            return FALSE;
    }
    return TRUE;
}
