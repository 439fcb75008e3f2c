// The framework's wide string class, over std::wstring. Lengths count wchar_t units.
#pragma once

#include "platform/core/Types.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const wchar_t* text) : m_str(text ? text : L"") {}
    CString(const wchar_t* text, int length) : m_str(text ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring()) {}
    CString(wchar_t ch, int repeat = 1) : m_str(static_cast<std::size_t>(repeat > 0 ? repeat : 0), ch) {}
    CString(const std::wstring& text) : m_str(text) {}
    CString(std::wstring&& text) noexcept : m_str(std::move(text)) {}
    CString(std::wstring_view text) : m_str(text) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const wchar_t* text) { m_str = text ? text : L""; return *this; }
    CString& operator=(wchar_t ch) { m_str.assign(1, ch); return *this; }

    operator LPCWSTR() const noexcept { return m_str.c_str(); }
    LPCWSTR GetString() const noexcept { return m_str.c_str(); }
    const std::wstring& str() const noexcept { return m_str; }

    int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const noexcept { return m_str.empty(); }
    void Empty() noexcept { m_str.clear(); }
    wchar_t GetAt(int index) const { return m_str.at(static_cast<std::size_t>(index)); }
    void SetAt(int index, wchar_t ch) { m_str.at(static_cast<std::size_t>(index)) = ch; }
    wchar_t operator[](int index) const { return GetAt(index); }

    CString& operator+=(const CString& other) { m_str += other.m_str; return *this; }
    CString& operator+=(const wchar_t* text) { if (text) m_str += text; return *this; }
    CString& operator+=(wchar_t ch) { m_str += ch; return *this; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const wchar_t* b) { CString r(a); r += b; return r; }
    friend CString operator+(const wchar_t* a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, wchar_t b) { CString r(a); r += b; return r; }
    friend CString operator+(wchar_t a, const CString& b) { CString r(a); r += b; return r; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.m_str == (b ? b : L""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    int Compare(const wchar_t* other) const;
    int CompareNoCase(const wchar_t* other) const;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    int Replace(const wchar_t* oldText, const wchar_t* newText);
    int Replace(wchar_t oldCh, wchar_t newCh);
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& MakeUpper();
    CString& MakeLower();

    // Gives a writable buffer of at least minLength characters plus a terminator;
    // ReleaseBuffer fixes the length (to the terminator when newLength is -1).
    wchar_t* GetBuffer(int minLength = 0);
    wchar_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // The framework's formatting of a wide build: %s and %c take wide arguments, %S and %C narrow ones.
    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);
    void AppendFormat(const wchar_t* format, ...);

    // Loads string id from the current resource module; a missing or empty string
    // gives FALSE and leaves the text as it was.
    BOOL LoadString(UINT id);

private:
    std::wstring m_str;
};

using CStringW = CString;

// The framework's message composition: rString becomes lpszFormat with each "%1" to "%9"
// replaced by the string of that number in rglpsz (nString of them). A number beyond them,
// and any other '%', stay as written; the strings put in are not searched again.
void AfxFormatStrings(CString& rString, LPCWSTR lpszFormat, LPCWSTR const* rglpsz, int nString);

// The same with string nIDS of the current resource module as the format; a missing or
// empty string leaves rString as it was.
inline void AfxFormatStrings(CString& rString, UINT nIDS, LPCWSTR const* rglpsz, int nString)
{
    CString strFormat;
    if (strFormat.LoadString(nIDS))
        AfxFormatStrings(rString, strFormat, rglpsz, nString);
}

inline void AfxFormatString1(CString& rString, UINT nIDS, LPCWSTR lpsz1)
{
    AfxFormatStrings(rString, nIDS, &lpsz1, 1);
}

inline void AfxFormatString2(CString& rString, UINT nIDS, LPCWSTR lpsz1, LPCWSTR lpsz2)
{
    LPCWSTR strings[] = {lpsz1, lpsz2};
    AfxFormatStrings(rString, nIDS, strings, 2);
}
