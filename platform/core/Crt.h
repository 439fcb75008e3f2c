// C run-time functions of the Windows C library that glibc lacks.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<std::size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

template <typename T, std::size_t N>
constexpr std::size_t kor_countof(T (&)[N]) noexcept { return N; }
#define _countof(a) kor_countof(a)

// Decimal text to int: optional white space and sign, then digits up to the first other
// character. A number beyond the range of int gives INT_MAX, or INT_MIN when negative.
int _wtoi(const wchar_t* text);

// Copies src with its terminator into dest of size wchar_t units. On a null argument or
// too small a buffer dest becomes empty (when it can) and an error number is returned.
errno_t wcscpy_s(wchar_t* dest, std::size_t size, const wchar_t* src);

// Copies at most count characters of src and terminates. With count _TRUNCATE the copy is
// cut to size - 1 characters and STRUNCATE is returned when it had to be cut.
errno_t wcsncpy_s(wchar_t* dest, std::size_t size, const wchar_t* src, std::size_t count);

// Replaces the six trailing 'X' of nameTemplate (sizeInChars wide characters with its
// terminator) by letters and digits so that the path names no existing file. Linux differs
// from Windows here: the file is also created at once, empty, exclusively and readable and
// writable by its owner only (like mkstemp), so no other file or link can take the name
// before the caller uses it. Returns 0, or EINVAL for a malformed template, EEXIST when no
// free name was found, or the error of the creation; the buffer is then left unchanged.
errno_t _wmktemp_s(wchar_t* nameTemplate, std::size_t sizeInChars);
