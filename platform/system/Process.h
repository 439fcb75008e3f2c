// Process enumeration and process handles, over /proc.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <vector>

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000

// Fills ids (cb bytes) with the ids of the running processes, the numeric entries of /proc.
// *bytesReturned is what was written: when it equals cb there may be more processes.
BOOL K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* bytesReturned);

// Opens a process for querying and reading. It succeeds when the process's executable
// link (/proc/<pid>/exe) can be read, that is for the same user or a privileged one;
// other rights are not offered on this platform. Null on failure (GetLastError says why).
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// A process has one module here: its executable. cb is the size of modules in bytes;
// *needed is the size the whole list takes.
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, DWORD* needed);

// The file name of the module's executable without its folder (and without the kernel's
// " (deleted)" mark), cut to size - 1 characters and terminated. Returns the characters
// copied, 0 on failure. A null module means the executable. For a program run by Wine,
// whose executable is a Wine loader (named wine, wine64, wine-preloader or
// wine64-preloader), it is what Windows would give: the file name of the Windows program,
// the first argument of the command line cut at its last backslash or slash.
DWORD K32GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size);

// Closes a handle of this layer (process or access token). The current-process
// pseudo-handle may be closed and stays usable.
BOOL CloseHandle(HANDLE handle);

// A pseudo-handle that stands for the calling process; it needs no closing.
HANDLE GetCurrentProcess();

namespace kor {

// Replaces the listing of /proc by enumerate, which fills the ids and returns false to
// report a failure. An empty function restores the real listing. For tests.
using ProcessEnumerator = std::function<bool(std::vector<DWORD>& ids)>;
void SetProcessEnumeratorForTesting(ProcessEnumerator enumerate);

} // namespace kor
