// Where each registry root is kept on this platform, and the safe way to change it.
// HKEY_CURRENT_USER lives in <user config home>/winreg/HKEY_CURRENT_USER.reg and
// HKEY_LOCAL_MACHINE in <system config dir>/winreg/HKEY_LOCAL_MACHINE.reg.
#pragma once

#include "platform/registry/RegHive.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemError.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kor {

// The root key's name as the .reg text spells it; empty for a root this platform does not keep.
std::wstring_view HiveRootName(HKEY root);

// The file of a root key; nothing when the root is not kept or its folder cannot be determined.
std::optional<std::string> HiveFilePath(HKEY root);

// The root's hive as it stands now. A missing file is an empty hive; nothing when the file
// cannot be read or parsed whole.
std::optional<RegHive> LoadHive(HKEY root);

// Deletes a key with all its subkeys. The hive's lock (a ".lock" file beside it) is held from
// the read to the replacement; the new text goes to a fresh file in the same folder that takes
// the hive's mode, owner, group and extended attributes (POSIX ACLs among them), is flushed to
// disk and renamed over the hive, so the hive is always either the old or the new one. Only
// regular files are read or written, and a hive nobody may write to is left alone.
// ERROR_SUCCESS when the key was deleted; ERROR_FILE_NOT_FOUND when the hive or the key is not
// there; otherwise why it failed, with the file untouched: ERROR_ACCESS_DENIED (the hive or its
// lock is not a regular file, is write-protected or may not be read or replaced), ERROR_BADDB
// (the hive cannot be read whole or is beyond the registry's limits), ERROR_LOCK_VIOLATION (the
// lock was not obtained within g_hiveLockWait), or what the system reported for the failing step
// (ERROR_HANDLE_DISK_FULL, ERROR_IO_DEVICE, ...).
DWORD DeleteHiveKey(HKEY root, std::wstring_view subKey);

// How long a deletion waits for another process to release the hive's lock.
extern std::chrono::milliseconds g_hiveLockWait;

// For tests of an interrupted rewrite: called once the new file is on disk, just before it
// replaces the hive. Null in normal use.
extern void (*g_hiveBeforeReplace)();

} // namespace kor
