// Whether the product's core program ("dizovez.exe") is running.
#pragma once

#include "platform/core/Types.h"

// TRUE when no process that this user can open for querying and reading has a main module
// whose base name contains "dizovez.exe" (case-sensitive); also TRUE when the process list
// cannot be read. FALSE as soon as one matches.
BOOL IsCoreNotRunning();
