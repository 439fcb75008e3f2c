// The Windows base types and constants the system's code is written against.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using HRESULT = std::int32_t;
using errno_t = int;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The Windows limit on a path's length in characters; buffers sized by it can be too small for a
// Linux path.
#define MAX_PATH 260

// Opaque handles: each is a distinct pointer type, as in the Windows headers.
#define KOR_DECLARE_HANDLE(name) \
    struct name##__;             \
    using name = name##__*
// Each handle is a pointer to its own incomplete struct, so passing an HDC where an HWND is
// expected fails to compile.
KOR_DECLARE_HANDLE(HWND);
KOR_DECLARE_HANDLE(HINSTANCE);
KOR_DECLARE_HANDLE(HICON);
KOR_DECLARE_HANDLE(HMENU);
KOR_DECLARE_HANDLE(HDC);
KOR_DECLARE_HANDLE(HKEY);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HANDLE = void*;

// An HRESULT fails when its sign bit is set: E_FAIL read as a signed 32-bit value is negative, so
// FAILED(E_FAIL) is true.
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// For example, 0x00050003 gives LOWORD 3 and HIWORD 5.
#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
// A resource ID travels as a pointer whose value fits in 16 bits; IS_INTRESOURCE tells it from a
// real string pointer because its upper bits are all zero.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((UINT_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((UINT_PTR)(r)) >> 16) == 0)

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

// Error codes a caller may see from GetLastError.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILE_EXISTS 80L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_FILES 18L

DWORD GetLastError();
void SetLastError(DWORD error);
