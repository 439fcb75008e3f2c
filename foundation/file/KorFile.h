// A text file whose bytes are UTF-8 and whose reading and writing go through a working
// copy in the user's temporary folder. Opening copies the target to the working copy (a
// truncating open starts an empty one); closing copies the working copy back over the
// target only when text was written, then deletes it.
#pragma once

#include "foundation/charconv/KorCharConverter.h"

#include <cstdint>
#include <ios>
#include <string>

// Makes a unique path from nameTemplate, whose text ends in "XXXXXX", and creates that file
// at once, empty and readable by its owner only, so nothing can take its place before it
// is used; fd receives the open file, through which alone it is then used, and nativePath
// the file system's name of it, with which it can be removed without memory. False, with
// path, fd and nativePath unchanged, when no such file can be made. Memory that runs out
// throws before the file is made, never after.
bool MakeUniqueFileName(const std::wstring& nameTemplate, std::wstring& path, int& fd, std::string& nativePath);

// A new working-copy file "korf-" plus six characters in the user's temporary folder,
// open as fd.
bool MakeTempFilePath(std::wstring& path, int& fd, std::string& nativePath);

class CKorFile {
public:
    CKorFile();
    CKorFile(const CKorFile&) = delete;
    CKorFile& operator=(const CKorFile&) = delete;
    virtual ~CKorFile();

    // Opens path with exactly the given mode, through a working copy when one can be made,
    // else on the target itself. False for a null or empty path, an already open file, or
    // when the stream cannot be opened.
    bool Open(const wchar_t* path, std::ios_base::openmode mode);

    // Opens an existing file for reading; false when it does not exist.
    bool OpenForRead(const wchar_t* path);

    // Reads everything from the stream's position to its end as wide text and returns its
    // length; an empty text when the file is not open or its bytes do not convert.
    std::size_t ReadAll(std::wstring& text);

    // Writes text as UTF-8, nothing added. Nothing happens for null or empty text or a
    // closed file.
    void WriteString(const wchar_t* text);

    // Closes the stream; copies the working copy over the target when text was written,
    // and deletes the working copy. A working copy that cannot be copied back is kept,
    // so the written text is not lost. Once a write to the working copy has failed, what
    // it holds is cut short: the target stays as it was and the working copy goes.
    void Close();

    // Makes the working copy of target and opens the stream on it.
    bool OpenWorkingCopy(const std::wstring& target, std::ios_base::openmode mode);

    const std::wstring& GetPath() const { return m_strPath; }
    const std::wstring& GetTempPath() const { return m_strTempPath; }
    bool IsOpen() const { return m_nFd >= 0; }

    // The points between the steps on a working copy, for tests that act on its name
    // there: made (empty), filled from the target, and about to be copied back.
    enum class WorkingCopyStep { Created, Filled, CopyingBack };
    using WorkingCopyHook = void (*)(WorkingCopyStep step, const std::wstring& workingCopy);
    static void SetWorkingCopyHook(WorkingCopyHook hook);

private:
    bool OpenStream(int fd, std::ios_base::openmode mode);
    void CloseStream() noexcept;
    void RemoveWorkingCopy() noexcept;

    std::int32_t m_nCodePage;
    CKorCharConverter* m_pConverter;
    // The stream: the descriptor of the working copy, held from its exclusive creation
    // to the end, so its name is never opened again; or of the target after a fallback.
    int m_nFd;
    std::wstring m_strPath;
    std::wstring m_strTempPath;
    // The working copy's name as the file system has it, kept from its creation so that
    // removing it needs no memory: it goes also when memory has run out.
    std::string m_strTempNativePath;
    bool m_bCommitPending;
    // A write did not reach the working copy whole (a full disk, a file-size limit).
    bool m_bWriteFailed;
    // Linux streams have no text mode: unless the caller asks for binary, the file itself
    // writes LF as CR LF and reads CR LF as LF, with a Ctrl-Z byte ending the input.
    bool m_bTextMode;
    // What the caller's open mode allows, as a file stream in that mode would.
    bool m_bCanRead;
    bool m_bCanWrite;
    bool m_bAppend;
};
