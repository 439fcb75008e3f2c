// Access tokens: only what tells whether the process runs with elevated rights; and whose
// files and folders this process works in.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080

#define ERROR_NO_SUCH_LOGON_SESSION 1312L

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenLinkedToken = 19,
    TokenElevation = 20,
};

struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
};

struct TOKEN_LINKED_TOKEN {
    HANDLE LinkedToken;
};

// Opens the access token of the current process (GetCurrentProcess() or a handle of it);
// tokens of other processes are not offered here. Close the token with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);

// TokenElevation: elevated when the effective user is root. TokenLinkedToken fails with
// ERROR_NO_SUCH_LOGON_SESSION: this platform has no split administrator tokens. The
// linked token a test presents must be closed by the caller.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoLength,
                         DWORD* returnLength);

namespace kor {

// What the token queries report, so that a test can present every combination.
struct TokenFacts {
    bool canOpen = true;
    bool elevationReadable = true;
    bool elevated = false;
    bool hasLinkedToken = false;
    bool linkedElevationReadable = true;
    bool linkedElevated = false;
};

// Makes OpenProcessToken and GetTokenInformation report what facts returns instead of
// the real process. An empty function restores the real answers.
using TokenFactsSource = std::function<TokenFacts()>;
void SetTokenFactsForTesting(TokenFactsSource facts);

// Whether the effective user of this process is the superuser, whom no file's permissions stop.
bool IsSuperuser();

// What would let a user other than the superuser change where a folder leads.
struct FolderHazard {
    enum class Kind {
        OtherOwner,       // an entry on the way, a link or a folder, belongs to another user
        WritableByOthers, // other users may add, rename or remove entries of a folder on the way
        NotInspectable,   // an entry on the way could not be looked at
    };
    Kind kind = Kind::NotInspectable;
    std::wstring path;           // the entry, with the links before it followed
    std::wstring ownerName;      // OtherOwner: the owner's login name, or number when it has none
    DWORD error = ERROR_SUCCESS; // NotInspectable: why
};
// Walks an absolute folder path from "/", as written and through every link to what it leads
// to, up to the folder or, where it does not exist yet, the nearest folder above it that does.
// A part that is not there yet ends nothing: a ".." after it leads back to the folder before
// it, as it will once the part is made, and the walk goes on from there (a file on the way, or
// a link past the 40th followed, as the kernel gives up there, ends the walk at the folder
// that holds it). Nothing when only the superuser can change where it leads: every entry on
// the way, links included, belongs to the superuser, and no other user may write a folder on
// the way, except a folder above that has the sticky bit (others cannot rename or remove the
// superuser's entries in it); the folder where the walk ends, and a folder in which a part is
// not there yet, may be written by no other user at all. Others may write a folder through
// its other or group write bits (a group other than the superuser's group 0), or an
// access-control entry of another user or group. Otherwise the first hazard met; a path that
// is not absolute and an entry that cannot be looked at (any error but a missing one) are
// NotInspectable, and so, with ERROR_NOT_SUPPORTED, is the first folder on the way that lies in
// a process file system (procfs, wherever it is mounted), before anything in it is looked at.
std::optional<FolderHazard> FindFolderHazard(std::wstring_view folder);

} // namespace kor
