// Files: the framework's directory search, file removal and file exception, and the
// Win32 and C run-time copy and removal calls.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Exception.h"
#include "platform/core/Types.h"
#include "platform/system/SystemError.h"

#include <string_view>
#include <vector>

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

namespace kor {

// Whether a file name matches a search pattern as Windows matches it: '*' stands for any
// run of characters and '?' for one, with the old DOS rules for dots ("*.*" also matches
// a name without a dot, "*." only names without one, '?' also matches nothing before a dot
// or at the end); letters compare without regard to case.
bool MatchesFileNamePattern(std::wstring_view name, std::wstring_view pattern);

} // namespace kor

// A search of one folder. The last component of the name is either a plain name, which
// finds exactly the entry of that spelling (as every other call here takes a name), or a
// pattern with * and ?, matched as Windows matches it and without regard to case. Names
// that are not valid UTF-8 are found too (see kor::FromNativePath); "." and ".." are never
// returned. The entries are read when the search starts.
class CFileFind {
public:
    CFileFind() = default;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    virtual ~CFileFind();

    // Starts a search (null name: every entry of the current folder). FALSE when nothing
    // matches or the search cannot be made; like the framework, a name of MAX_PATH
    // characters or more finds nothing. GetLastError then tells why: ERROR_FILE_NOT_FOUND
    // when the folder holds nothing that matches, ERROR_PATH_NOT_FOUND when the folder (or
    // one on its path) is not there; anything else means the folder could not be searched
    // (ERROR_ACCESS_DENIED, ERROR_DIRECTORY for a path that runs through a file,
    // ERROR_CANT_RESOLVE_FILENAME for links that loop, ERROR_IO_DEVICE, ...), so whether
    // it holds a match is not known. No entry is current until FindNextFile.
    virtual BOOL FindFile(LPCWSTR name = nullptr, DWORD unused = 0);

    // Moves to the next entry and returns whether a further one follows; the entry moved
    // to is valid either way. FALSE with no entry moved to when none is left.
    virtual BOOL FindNextFile();

    void Close();

    // Whether the current entry has any of the FILE_ATTRIBUTE_ bits in mask.
    BOOL MatchesMask(DWORD mask) const;

    // The folder searched, a separator and the entry's name. The folder is made absolute.
    CString GetFilePath() const;
    CString GetFileName() const;

private:
    struct Entry {
        CString name;
        mutable DWORD attributes = 0; // 0 until known to be anything but a plain file
        mutable bool complete = false; // the read-only bit is known
    };
    const Entry* Current() const;

    CString m_root;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0; // index of the entry FindNextFile moves to
    bool m_open = false;
};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr);

    // The cause that goes with a Windows error code.
    static int OsErrorToException(LONG osError);

    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError; // a Windows error code
    CString m_strFileName;
};

class CFile {
public:
    // Deletes one file (never a folder, nor a read-only file: one that nobody may write to).
    // Throws CFileException with the cause and the path when it cannot.
    static void Remove(LPCWSTR fileName);
};

// Copies the contents of existing to newFile, replacing a file (or link) of that name unless
// failIfExists. Only a regular file is copied: a folder, FIFO or device as the source fails
// at once with ERROR_ACCESS_DENIED, without waiting or reading. The copy is written to a new
// file beside newFile that takes its name only when whole, so a failed copy leaves newFile
// as it was and nothing behind; with failIfExists a name that appears meanwhile is never
// replaced. FALSE on failure (GetLastError says why); a file is never copied onto itself.
// Like the search, it takes no path of MAX_PATH characters or more: either path that long
// fails with ERROR_FILENAME_EXCED_RANGE before anything is opened, made or replaced.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);

// Deletes one file, never a folder, nor a read-only one (as CFile::Remove). 0 on success,
// -1 with errno set on failure (EILSEQ for a name no file here can have).
int _wremove(LPCWSTR path);
