// A text file whose bytes are UTF-8 and whose reading and writing go through a working
// copy in the user's temporary folder. Opening copies the target to the working copy (a
// truncating open starts an empty one); closing copies the working copy back over the
// target only when text was written, then deletes it.
#pragma once

#include "foundation/charconv/KorCharConverter.h"

#include <cstdint>
#include <fstream>
#include <ios>
#include <string>

// Makes a unique path from nameTemplate, whose text ends in "XXXXXX", and creates that file
// at once, empty and readable by its owner only, so nothing can take its place before it
// is used. False, with path unchanged, when no such file can be made.
bool MakeUniqueFileName(const std::wstring& nameTemplate, std::wstring& path);

// A new working-copy file "korf-" plus six characters in the user's temporary folder.
bool MakeTempFilePath(std::wstring& path);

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
    // so the written text is not lost.
    void Close();

    // Makes the working copy of target and opens the stream on it.
    bool OpenWorkingCopy(const std::wstring& target, std::ios_base::openmode mode);

    const std::wstring& GetPath() const { return m_strPath; }
    const std::wstring& GetTempPath() const { return m_strTempPath; }
    bool IsOpen() const { return m_stream.is_open(); }

private:
    void RemoveWorkingCopy();

    std::int32_t m_nCodePage;
    CKorCharConverter* m_pConverter;
    std::fstream m_stream;
    std::wstring m_strPath;
    std::wstring m_strTempPath;
    bool m_bCommitPending;
    // Linux streams have no text mode: unless the caller asks for binary, the file itself
    // writes LF as CR LF and reads CR LF as LF, with a Ctrl-Z byte ending the input.
    bool m_bTextMode;
};
