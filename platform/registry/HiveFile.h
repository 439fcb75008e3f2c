// Where each registry root is kept on this platform, and the safe way to change it.
// HKEY_CURRENT_USER lives in <user config home>/winreg/HKEY_CURRENT_USER.reg and
// HKEY_LOCAL_MACHINE in <system config dir>/winreg/HKEY_LOCAL_MACHINE.reg.
#pragma once

#include "platform/registry/RegHive.h"
#include "platform/registry/Registry.h"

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
// the read to the replacement; the new text goes to a fresh file in the same folder, is
// flushed to disk and renamed over the hive with the hive's permissions, so the hive is always
// either the old or the new one. False, with the file untouched, when the key does not exist,
// the hive is missing or cannot be parsed whole, or any step of the rewrite fails.
bool DeleteHiveKey(HKEY root, std::wstring_view subKey);

// For tests of an interrupted rewrite: called once the new file is on disk, just before it
// replaces the hive. Null in normal use.
extern void (*g_hiveBeforeReplace)();

} // namespace kor
