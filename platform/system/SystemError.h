// Windows error codes for the errno values of this platform's calls, and the system's
// text for each code.
#pragma once

#include "platform/core/Types.h"

#include <cstdarg>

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
#define ERROR_DIRECTORY 267L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_DISK_FULL 112L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_BADDB 1009L

#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000

// The system's text for an error code into buffer (size characters with the terminator);
// returns the characters written without the terminator. Only FORMAT_MESSAGE_FROM_SYSTEM
// with FORMAT_MESSAGE_IGNORE_INSERTS is offered, in the one language the platform has.
// As on Windows the text ends in "\r\n" unless the low byte (FORMAT_MESSAGE_MAX_WIDTH_MASK)
// is set; lines are never wrapped at a width here, as no text is longer than one line.
// 0 on failure: ERROR_MR_MID_NOT_FOUND for a code without a text, ERROR_INSUFFICIENT_BUFFER
// when the text does not fit (nothing is written then), ERROR_INVALID_PARAMETER otherwise.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);

namespace kor {

DWORD ErrorFromErrno(int errnoValue);

// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno();

} // namespace kor
