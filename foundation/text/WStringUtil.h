// Free functions on wide strings shared by the foundation classes: trimming, cutting,
// replacing and printf-style formatting. No state; characters compare exactly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Removes the leading run of spaces and tabs.
void TrimLeft(std::wstring& s);

// Removes the trailing run of spaces and tabs.
void TrimRight(std::wstring& s);

// Cuts s after its last character that is not in chars; s becomes empty when every
// character is in chars. An empty chars leaves s unchanged.
void TrimRightChars(std::wstring& s, const std::wstring& chars);

// The first n characters of s, or the whole of s when n is at least its length.
std::wstring Left(const std::wstring& s, std::size_t n);

// The characters from pos to the end. A pos below 0 or beyond the length raises
// std::out_of_range ("invalid string position").
std::wstring Mid(const std::wstring& s, int pos);

// Replaces every occurrence of what by with, left to right, never searching inserted
// text again. Returns the number of replacements; an empty what replaces nothing.
int ReplaceAll(std::wstring& s, const std::wstring& what, const std::wstring& with);

// Overwrites every ch in s by a space. Returns the number of characters overwritten.
int ReplaceCharWithSpace(std::wstring& s, wchar_t ch);

// The formatting functions take "%s" for a wide string and "%c" for a wide character:
// the format is rewritten to "%ls" and "%lc" before the C run time sees it.

// Formats into buf of count characters (terminator included). Returns the characters
// written without the terminator, or -1 when buf or fmt is null, the formatting fails
// or the output does not fit with its terminator (buf is then emptied when count > 0;
// an output of exactly count characters leaves its first count - 1 characters).
int FormatToBuffer(wchar_t* buf, std::size_t count, const wchar_t* fmt, ...);
int FormatToBufferV(wchar_t* buf, std::size_t count, const wchar_t* fmt, va_list args);

// The number of characters the formatted output needs without the terminator, or -1
// when fmt is null or the formatting fails. Writes nothing.
int GetFormattedLength(const wchar_t* fmt, ...);
int GetFormattedLengthV(const wchar_t* fmt, va_list args);

// fmt formatted with a and b as its first and second (string) arguments; the empty
// string for a null fmt, an empty output or any failure.
std::wstring FormatWString(const wchar_t* fmt, const std::wstring& a, const std::wstring& b);
