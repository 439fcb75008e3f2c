// The process environment.
#pragma once

#include "platform/core/Types.h"

// Copies source into destination (size characters), each %NAME% replaced by the value of
// the environment variable NAME; a reference to an undefined variable is left as it
// stands. Returns the characters needed including the terminator: when that exceeds
// size nothing is expanded (destination is emptied when size allows). 0 on failure.
// Names are case-sensitive here, unlike on Windows.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
