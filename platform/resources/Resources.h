// The resource library: loading a Windows resource DLL (a PE file) and reading its
// string tables, dialog templates and icons by number.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <string>
#include <vector>

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

// Loads a resource library. A bare file name is looked for in the program's own folder
// only (never the current folder or a search path); a path is used as given. The file
// is read and checked whole: a missing, truncated or malformed file gives null, with
// GetLastError ERROR_MOD_NOT_FOUND or ERROR_BAD_EXE_FORMAT. Loading the same file again
// gives the same handle and counts a reference; FreeLibrary drops one.
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);

// The module from which templates, strings and icons are loaded.
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetResourceHandle();

namespace kor {

// Where LoadLibraryW looks for bare names; the folder of /proc/self/exe unless a test set it.
std::wstring ProgramFolder();
void SetProgramFolderForTesting(const std::wstring& folder); // empty restores the default

struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    WORD classAtom = 0;          // 0x80 button, 0x81 edit, 0x82 static, ...; 0 when named
    std::wstring className;      // e.g. "SysTabControl32" when classAtom is 0
    bool titleIsOrdinal = false;
    WORD titleOrdinal = 0;       // a resource number as title (icons in statics)
    std::wstring title;
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    bool extended = false;       // DLGTEMPLATEEX or the classic DLGTEMPLATE
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::wstring menu;           // empty when none; "#n" when given by number
    std::wstring windowClass;    // empty when the default dialog class; "#n" when by number
    std::wstring title;
    bool hasFont = false;        // DS_SETFONT / DS_SHELLFONT
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::wstring typeface;
    std::vector<DialogItemTemplate> items;
};

// One image of an icon group, decoded to 32-bit ARGB pixels (0xAARRGGBB), rows top-down.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Each gives false when the module is null, the resource is missing or its data malformed.
// Class names come as the library stores them: windres writes them in capitals, and window
// class names compare without regard to case. LoadIconImage decodes the one image of the
// icon that best serves size x size pixels (the exact size, else the nearest larger, else
// the largest), passing over images stored as PNG or that cannot be decoded.
bool LoadDialogTemplate(HINSTANCE module, UINT id, DialogTemplate& out);
bool LoadStringResource(HINSTANCE module, UINT id, std::wstring& out); // false also when empty
bool LoadIconImage(HINSTANCE module, UINT id, int size, IconImage& out);

} // namespace kor
