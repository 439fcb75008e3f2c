// Windows error codes for the errno values of this platform's calls.
#pragma once

#include "platform/core/Types.h"

#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_IO_DEVICE 1117L
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#define ERROR_GEN_FAILURE 31L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_BADDB 1009L

namespace kor {

DWORD ErrorFromErrno(int errnoValue);

// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno();

} // namespace kor
