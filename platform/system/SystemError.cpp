/*
 * Translates errno values from this platform's calls into Windows error codes, and answers
 * FormatMessageW from a fixed table of texts. ErrorFromErrno is a pure mapping.
 * SetLastErrorFromErrno reads errno, so it must run straight after the failing call, before
 * anything else can change errno. FormatMessageW checks its flags, finds the code's text in
 * kMessages, appends "\r\n" unless a width is given, and copies the result into the caller's
 * buffer.
 */
#include "platform/system/SystemError.h"

#include <cerrno>
#include <cwchar>
#include <string>

namespace kor {

// Several errno values share one code (EACCES, EPERM and EISDIR all give ERROR_ACCESS_DENIED), so
// the mapping cannot be reversed. An errno not listed here, such as EAGAIN, falls to
// ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// The code that is returned is the same one stored as the last error, so a caller can branch on it
// without calling GetLastError.
DWORD SetLastErrorFromErrno()
{
    DWORD error = ErrorFromErrno(errno);
    SetLastError(error);
    return error;
}

} // namespace kor

namespace {

// The text points to a string literal that lasts for the whole program, so MessageFor can hand the
// pointer out without copying it.
struct MessageText {
    DWORD code;
    const wchar_t* text;
};

// The texts the user reads, in the user's terms; codes of other areas are given by number.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, L"The file or registry key does not exist."},
    {ERROR_PATH_NOT_FOUND, L"The folder does not exist."},
    {ERROR_TOO_MANY_OPEN_FILES, L"Too many files are open."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory is available."},
    {ERROR_NOT_SAME_DEVICE, L"The file cannot be moved to another drive."},
    {ERROR_NO_MORE_FILES, L"There are no more files."},
    {ERROR_WRITE_PROTECT, L"The drive is write-protected."},
    {ERROR_GEN_FAILURE, L"The system could not complete the operation."},
    {ERROR_SHARING_VIOLATION, L"The file is in use by another program."},
    {ERROR_LOCK_VIOLATION, L"The file is locked by another program."},
    {ERROR_HANDLE_DISK_FULL, L"The disk is full."},
    {ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {126, L"The module could not be found."},  // ERROR_MOD_NOT_FOUND
    {ERROR_DIR_NOT_EMPTY, L"The folder is not empty."},
    {ERROR_BAD_PATHNAME, L"The path is not valid."},
    {ERROR_BUSY, L"The resource is in use."},
    {ERROR_ALREADY_EXISTS, L"A file of that name already exists."},
    {193, L"The file is not a valid program or library."},  // ERROR_BAD_EXE_FORMAT
    {ERROR_FILENAME_EXCED_RANGE, L"The file name or path is too long."},
    {ERROR_DIRECTORY, L"The folder name is not valid: part of its path is not a folder."},
    {ERROR_MORE_DATA, L"More data is available."},
    {ERROR_MR_MID_NOT_FOUND, L"No text exists for this message number."},
    {ERROR_BADDB, L"The registry file is damaged or too large to read."},
    {ERROR_IO_DEVICE, L"The disk could not be read or written."},
    {1312, L"The logon session does not exist."},  // ERROR_NO_SUCH_LOGON_SESSION
    {ERROR_CANT_RESOLVE_FILENAME, L"The file name cannot be resolved: too many links."},
};

// A linear search in which the first entry with the code wins. A code missing from the table gives
// nullptr, which FormatMessageW reports as ERROR_MR_MID_NOT_FOUND.
const wchar_t* MessageFor(DWORD code)
{
    for (const MessageText& message : kMessages) {
        if (message.code == code)
            return message.text;
    }
    return nullptr;
}

} // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments)
{
    (void)source;    // only used with FORMAT_MESSAGE_FROM_STRING or FROM_HMODULE
    (void)arguments; // inserts are never expanded
    constexpr DWORD offered = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // A flag outside the offered three, such as FORMAT_MESSAGE_ALLOCATE_BUFFER, is rejected before
    // any lookup. So is a call that lacks FROM_SYSTEM or IGNORE_INSERTS.
    if ((flags & ~offered) != 0 || (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        (flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    (void)languageId; // the platform has one language
    const wchar_t* text = MessageFor(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::wstring message(text);
    // Any nonzero low byte only drops the line break; no wrapping at that width takes place.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0)
        message += L"\r\n";
    // size must also hold the terminator. For example, a 20-character text plus "\r\n" is 22
    // characters and needs a size of at least 23; with a size of 22 the call fails and the buffer
    // is left untouched.
    if (message.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The copy takes size() + 1 characters so that the terminator is copied too.
    std::wmemcpy(buffer, message.c_str(), message.size() + 1);
    return static_cast<DWORD>(message.size());
}
