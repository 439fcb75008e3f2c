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

// Deletes a key with all its subkeys. The key is looked for first: a key that is not in the
// hive needs no lock and no write, so nothing is created or changed then, even where nothing
// may be written. Otherwise the hive's lock (a ".lock" file beside it) is taken, the hive is
// looked at again under it, and the new text goes to a fresh file in the same folder that takes
// the hive's mode, owner, group and extended attributes (POSIX ACLs among them), is flushed to
// disk and renamed over the hive, so the hive is always either the old or the new one. When
// the fresh file cannot take all of them, the hive is left as it was. Only regular files are
// read or written, and a hive nobody may write to is left alone.
// ERROR_SUCCESS when the key was deleted; ERROR_FILE_NOT_FOUND when the hive or the key is not
// there; otherwise why it failed, with the file untouched: ERROR_ACCESS_DENIED (the hive or its
// lock is not a regular file, is write-protected or may not be read or replaced, or the new
// file may not be given the hive's owner, group or mode), ERROR_BADDB (the hive cannot be read
// whole or is beyond the registry's limits), ERROR_LOCK_VIOLATION (the lock was not obtained
// within the wait, see g_hiveLockWait), or what the system reported for the failing step
// (ERROR_WRITE_PROTECT, ERROR_HANDLE_DISK_FULL, ERROR_IO_DEVICE, ...).
// Memory that runs out raises std::bad_alloc, with the hive as it was and no new file left.
DWORD DeleteHiveKey(HKEY root, std::wstring_view subKey);

// How long a deletion waits for another process to release the hive's lock; while a
// SharedHiveLockWait lives, how long the deletions of this thread wait together.
extern std::chrono::milliseconds g_hiveLockWait;

// While it lives, the deletions made on this thread share one wait of g_hiveLockWait for locks
// that other processes hold: together they wait no longer than one deletion alone, so a caller
// that deletes several keys in one go is not held up once per key. One made while another
// lives on the thread joins that one's wait.
class SharedHiveLockWait {
public:
    SharedHiveLockWait() noexcept;
    ~SharedHiveLockWait();
    SharedHiveLockWait(const SharedHiveLockWait&) = delete;
    SharedHiveLockWait& operator=(const SharedHiveLockWait&) = delete;

    // How long the next deletion of this thread may wait for a lock: what is left of the
    // shared wait, or g_hiveLockWait when none lives.
    static std::chrono::steady_clock::duration Left() noexcept;
    // Counts a deletion's wait against the shared wait, if one lives.
    static void Spend(std::chrono::steady_clock::duration waited) noexcept;

private:
    std::chrono::steady_clock::duration m_left;
    bool m_joined; // another one lived when this was made: its wait is shared instead
};

// For tests of an interrupted rewrite: called once the new file is on disk, just before it
// replaces the hive. Null in normal use.
extern void (*g_hiveBeforeReplace)();

} // namespace kor
