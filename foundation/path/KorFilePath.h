// Where Windows keeps the per-user copy of a file that a process without elevation wrote
// into a protected system folder (file virtualisation into the VirtualStore folder).
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

#include <string>

// One path, with the Windows rules for its root name and its VirtualStore form.
class CKorFilePath {
public:
    CKorFilePath() = default;
    virtual ~CKorFilePath() = default;

    // Stores path less one pair of surrounding double quotes; false, with nothing stored,
    // when path is null or nothing remains.
    bool SetPath(const wchar_t* path);

    const std::wstring& GetPath() const { return m_strPath; }

    // The drive ("C:"), the server of a network path ("\\server") or the device prefix
    // ("\\?", "\\.", "\??") that begins the path; empty when it has none.
    std::wstring GetRootName() const;

    // The path with its root name replaced by "%LOCALAPPDATA%" and the VirtualStore
    // folder, not yet expanded; the path itself when it has no root name.
    void GetVirtualStorePath(std::wstring& out) const;

private:
    std::wstring m_strPath;
};

// Maps a path under the program-files, common application-data or Windows folder to its
// per-user VirtualStore copy, for a process whose writes there are virtualised.
class CKorFilePathChecker {
public:
    // Reads the elevation of the process token (and of its linked token) once.
    CKorFilePathChecker();
    virtual ~CKorFilePathChecker() = default;

    // TRUE when path was replaced by its per-user copy; otherwise path is unchanged.
    BOOL GetVirtualStorePath(CString& path) const;

private:
    enum : int {
        kElevationRead = 0x1,
        kElevated = 0x2,
        kLinkedElevated = 0x4,
    };
    int m_nTokenFlags = 0;
};
