// The registry as the system's code sees it: root keys, value types and the framework's
// settings store. Each root lives in one .reg text file (see HiveFile.h for where).
#pragma once

#include "platform/core/Types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(UINT_PTR)(LONG_PTR)(LONG)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(UINT_PTR)(LONG_PTR)(LONG)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(UINT_PTR)(LONG_PTR)(LONG)0x80000002)
#define HKEY_USERS ((HKEY)(UINT_PTR)(LONG_PTR)(LONG)0x80000003)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#include "platform/registry/SettingsStore.h"
