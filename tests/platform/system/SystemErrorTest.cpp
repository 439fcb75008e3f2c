/*
 * Checks FormatMessageW over the system message table that SystemError.h provides. Every error
 * code the platform's calls set must have a distinct one-line text, and every errno value passed
 * through ErrorFromErrno must reach a code that has a text. Chosen codes must have exact wording,
 * and each refused request must return 0, set a specific last error and leave the buffer
 * untouched. TextOf wraps a successful call with a 512-character buffer and checks that the
 * returned length matches the terminated text.
 */
#include "platform/system/SystemError.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

namespace {

// Used by every successful call in this file; dropping FORMAT_MESSAGE_IGNORE_INSERTS is one of the
// requests that must be refused.
constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The text as a caller reads it, or nothing when the call failed.
std::wstring TextOf(DWORD code, DWORD flags = kFromSystem)
{
    wchar_t buffer[512];
    // Language 0 and no insert arguments; 512 characters leaves room for any text checked here.
    DWORD length = FormatMessageW(flags, nullptr, code, 0, buffer, 512, nullptr);
    if (length == 0)
        return std::wstring();
    // The returned length must not count the terminator.
    EXPECT_EQ(length, std::wcslen(buffer));
    return std::wstring(buffer, length);
}

// Every code this platform's calls set, and the ones the registry reports.
const DWORD kPlatformCodes[] = {
    ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_ALREADY_EXISTS,
    ERROR_FILE_EXISTS, ERROR_MORE_DATA, ERROR_NO_MORE_FILES, ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_SAME_DEVICE,
    ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION, ERROR_HANDLE_DISK_FULL, ERROR_NOT_SUPPORTED, ERROR_DIR_NOT_EMPTY,
    ERROR_BUSY, ERROR_IO_DEVICE, ERROR_CANT_RESOLVE_FILENAME, ERROR_GEN_FAILURE, ERROR_BAD_PATHNAME,
    ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY, ERROR_LOCK_VIOLATION, ERROR_DISK_FULL, ERROR_BADDB,
    ERROR_MR_MID_NOT_FOUND,
    126 /* ERROR_MOD_NOT_FOUND */, 193 /* ERROR_BAD_EXE_FORMAT */, 1312 /* ERROR_NO_SUCH_LOGON_SESSION */,
};

TEST(SystemErrorTest, EveryCodeThePlatformSetsHasItsOwnLine)
{
    std::set<std::wstring> seen;
    for (DWORD code : kPlatformCodes) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const std::wstring text = TextOf(code);
        // Longer than three characters, so the three-character tail read next lies within the
        // text.
        ASSERT_GT(text.size(), 3u);
        // One sentence and the line end, as the system's texts are.
        EXPECT_EQ(text.substr(text.size() - 3), L".\r\n");
        // The only '\n' is the last character, so each text is one line.
        EXPECT_EQ(text.find(L'\n'), text.size() - 1);
        // No two codes may share a text; the set holds every text seen so far.
        EXPECT_TRUE(seen.insert(text).second) << "the same text as another code";
    }
    // Whatever errno a call of this platform meets, its code has a text.
    for (int errnoValue = 0; errnoValue < 4096; ++errnoValue) {
        const DWORD code = kor::ErrorFromErrno(errnoValue);
        EXPECT_FALSE(TextOf(code).empty()) << "errno " << errnoValue << " gives code " << code;
    }
}

TEST(SystemErrorTest, ReasonsAreInTheUsersTerms)
{
    struct Case {
        DWORD code;
        const wchar_t* text;
    } cases[] = {
        {ERROR_HANDLE_DISK_FULL, L"The disk is full."},
        {ERROR_DISK_FULL, L"There is not enough space on the disk."},
        {ERROR_ACCESS_DENIED, L"Access is denied."},
        {ERROR_WRITE_PROTECT, L"The drive is write-protected."},
        {ERROR_BADDB, L"The registry file is damaged or too large to read."},
        {ERROR_LOCK_VIOLATION, L"The file is locked by another program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // The low byte set: the text without its line end.
        EXPECT_EQ(TextOf(c.code, kFromSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK), c.text);
        // Without the width mask, the same text ends in "\r\n".
        EXPECT_EQ(TextOf(c.code), std::wstring(c.text) + L"\r\n");
    }
}

TEST(SystemErrorTest, FailuresSayWhyAndWriteNothing)
{
    const std::wstring denied = L"Access is denied.";
    // Sizes count wide characters including the terminator, and "Access is denied." has 17. With
    // the line end dropped, 17 leaves no room for the terminator. With the line end kept, the text
    // needs 17 + 2 + 1 = 20, so 19 fails. Code 9999 has no text. A null buffer, expanding inserts,
    // allocating a buffer, or a text of the caller's are all refused as invalid parameters.
    struct Case {
        const char* name;
        DWORD flags;
        DWORD code;
        DWORD size;
        bool nullBuffer;
        DWORD error;
    } cases[] = {
        {"no text for the code", kFromSystem, 9999, 64, false, ERROR_MR_MID_NOT_FOUND},
        {"text and terminator do not fit", kFromSystem | 0xFF, ERROR_ACCESS_DENIED,
         static_cast<DWORD>(denied.size()), false, ERROR_INSUFFICIENT_BUFFER},
        {"line end does not fit", kFromSystem, ERROR_ACCESS_DENIED, static_cast<DWORD>(denied.size() + 2), false,
         ERROR_INSUFFICIENT_BUFFER},
        {"no buffer", kFromSystem, ERROR_ACCESS_DENIED, 64, true, ERROR_INVALID_PARAMETER},
        {"inserts would be expanded", FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, 64, false,
         ERROR_INVALID_PARAMETER},
        {"a buffer to allocate", kFromSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_ACCESS_DENIED, 64, false,
         ERROR_INVALID_PARAMETER},
        {"a text of the caller's", FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_ACCESS_DENIED,
         64, false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[64];
        std::wmemset(buffer, L'#', 64);
        // Cleared first, so the expected error cannot be left over from an earlier case.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, 0, c.nullBuffer ? nullptr : buffer, c.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        // The '#' fill must remain: a failing call writes nothing, not even a terminator.
        EXPECT_EQ(buffer[0], L'#');
    }

    // An exact fit: the text and its terminator fill the buffer.
    wchar_t exact[18];
    // 18 is 17 characters plus the terminator, the smallest buffer that succeeds once the line end
    // is dropped.
    ASSERT_EQ(sizeof exact / sizeof exact[0], denied.size() + 1);
    EXPECT_EQ(FormatMessageW(kFromSystem | 0xFF, nullptr, ERROR_ACCESS_DENIED, 0, exact, 18, nullptr), denied.size());
    EXPECT_EQ(std::wstring(exact), denied);
}

} // namespace
