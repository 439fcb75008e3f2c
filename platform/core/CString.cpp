/*
 * Carries CString's out-of-line members over its std::wstring m_str, plus AfxFormatStrings.
 * Searches give -1 when nothing is found or the start lies outside the text. Substring calls give
 * an empty string, without throwing, for a count below 1 or a start past the end. Formatting first
 * rewrites the format for glibc's wide printf, then retries vswprintf in a buffer that doubles
 * until the text fits.
 */
#include "platform/core/CString.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

bool IsSpace(wchar_t ch) { return std::iswspace(static_cast<wint_t>(ch)) != 0; }

// Turns the framework's wide conventions into glibc's: a bare %s / %c takes a wide
// argument there, a %S / %C a narrow one.
std::wstring ToGlibcFormat(const wchar_t* format)
{
    std::wstring out;
    // Each '%' is copied, then its flags and width, its length letters and its conversion: "%-5s"
    // becomes "%-5ls", "%S" becomes "%s", "%hs" becomes "%s", and "%ls" stays as written.
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        // "%%" is copied whole, so its second '%' never starts a specifier.
        if (*p == L'%') {
            out += *p;
            continue;
        }
        while (*p != L'\0' && std::wcschr(L"-+ #0123456789.*", *p) != nullptr)
            out += *p++;
        std::wstring length;
        while (*p != L'\0' && std::wcschr(L"hlLqjzt", *p) != nullptr)
            length += *p++;
        // A format ending inside a specifier keeps what was copied and drops any length letters
        // read; a lone trailing '%' stays as it is.
        if (*p == L'\0')
            break;
        wchar_t conv = *p;
        if ((conv == L's' || conv == L'c') && length.empty())
            out += L'l';
        else if ((conv == L'S' || conv == L'C') && length.empty())
            conv = (conv == L'S') ? L's' : L'c';
        else if ((conv == L's' || conv == L'c') && length == L"h")
            length.clear();
        out += length;
        out += conv;
    }
    return out;
}

} // namespace

int CString::Compare(const wchar_t* other) const
{
    // A null other compares as the empty string.
    return std::wcscmp(m_str.c_str(), other ? other : L"");
}

int CString::CompareNoCase(const wchar_t* other) const
{
    return wcscasecmp(m_str.c_str(), other ? other : L"");
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    // substr clamps the count, so "abc".Left(10) gives "abc".
    return CString(m_str.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    // The count is clamped before the start is computed: "abcdef".Right(2) takes from index 4 and
    // gives "ef"; Right(10) gives the whole text.
    std::size_t n = std::min(m_str.size(), static_cast<std::size_t>(count));
    return CString(m_str.substr(m_str.size() - n));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    // A negative start counts as 0 without shortening count, so "abcdef".Mid(-2, 3) gives "abc".
    if (first < 0)
        first = 0;
    // Returning empty for a start at or past the end also keeps substr from throwing out_of_range.
    if (count < 0 || static_cast<std::size_t>(first) >= m_str.size())
        return CString();
    return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Find(wchar_t ch, int start) const
{
    if (start < 0 || static_cast<std::size_t>(start) > m_str.size())
        return -1;
    std::size_t at = m_str.find(ch, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* sub, int start) const
{
    if (sub == nullptr || start < 0 || static_cast<std::size_t>(start) > m_str.size())
        return -1;
    std::size_t at = m_str.find(sub, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const
{
    std::size_t at = m_str.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(const wchar_t* oldText, const wchar_t* newText)
{
    // An empty pattern is refused with 0, since it would match at every position without advancing
    // pos and the loop would never end.
    if (oldText == nullptr || *oldText == L'\0')
        return 0;
    std::wstring from(oldText);
    std::wstring to(newText ? newText : L"");
    std::wstring result;
    int count = 0;
    std::size_t pos = 0;
    // Matches are taken left to right without overlap: replacing "aa" by "b" in "aaa" matches at
    // 0, resumes at 2, and gives "ba" with a count of 1. A null newText deletes each match.
    for (;;) {
        std::size_t at = m_str.find(from, pos);
        if (at == std::wstring::npos)
            break;
        result.append(m_str, pos, at - pos);
        result += to;
        pos = at + from.size();
        ++count;
    }
    // The text is rebuilt only when something matched; otherwise m_str is untouched.
    if (count > 0) {
        result.append(m_str, pos, std::wstring::npos);
        m_str.swap(result);
    }
    return count;
}

int CString::Replace(wchar_t oldCh, wchar_t newCh)
{
    // Every occurrence counts, even when oldCh equals newCh and nothing changes.
    int count = 0;
    for (wchar_t& ch : m_str) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

CString& CString::Trim()
{
    // Spaces are what iswspace reports in the current locale, so an all-space text becomes empty.
    return TrimRight().TrimLeft();
}

CString& CString::TrimLeft()
{
    std::size_t i = 0;
    while (i < m_str.size() && IsSpace(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    std::size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::MakeUpper()
{
    for (wchar_t& ch : m_str)
        ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    return *this;
}

CString& CString::MakeLower()
{
    for (wchar_t& ch : m_str)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return *this;
}

wchar_t* CString::GetBuffer(int minLength)
{
    // The buffer holds max(length, minLength) characters plus a terminator slot, with the old text
    // at its start: "ab".GetBuffer(5) leaves m_str six units long, "ab" followed by zeros. Until
    // ReleaseBuffer, GetLength counts that whole buffer.
    std::size_t want = std::max(m_str.size(), static_cast<std::size_t>(minLength > 0 ? minLength : 0));
    std::size_t old = m_str.size();
    m_str.resize(want + 1, L'\0');
    m_str[old] = L'\0';
    return m_str.data();
}

wchar_t* CString::GetBufferSetLength(int length)
{
    std::size_t n = static_cast<std::size_t>(length > 0 ? length : 0);
    m_str.resize(n + 1, L'\0');
    m_str[n] = L'\0';
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative newLength measures up to the first '\0', so after "ab".GetBuffer(5) a plain
    // ReleaseBuffer() gives length 2. The min keeps a larger newLength from growing the text.
    std::size_t n = newLength < 0 ? std::wcslen(m_str.c_str()) : static_cast<std::size_t>(newLength);
    m_str.resize(std::min(n, m_str.size()));
}

void CString::FormatV(const wchar_t* format, va_list args)
{
    if (format == nullptr) {
        m_str.clear();
        return;
    }
    std::wstring fmt = ToGlibcFormat(format);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each try uses a fresh copy of args, because vswprintf consumes the list it is given and
        // a retry must start from the first argument again.
        va_copy(copy, args);
        int n = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), copy);
        va_end(copy);
        // n equal to the buffer size leaves no room for the terminator and counts as too short.
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size()) {
            m_str.assign(buffer.data(), static_cast<std::size_t>(n));
            return;
        }
        // glibc reports -1 both for a short buffer and for an unconvertible argument.
        if (buffer.size() >= (std::size_t{1} << 24)) {
            m_str.clear();
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void CString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const wchar_t* format, ...)
{
    // FormatV replaces the whole text it works on, so the new part is formatted into a temporary
    // and appended; a failed format appends nothing and keeps the existing text.
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    m_str += more.m_str;
}

void AfxFormatStrings(CString& rString, LPCWSTR lpszFormat, LPCWSTR const* rglpsz, int nString)
{
    std::wstring out;
    for (const wchar_t* p = lpszFormat ? lpszFormat : L""; *p != L'\0'; ++p) {
        // The digit after '%' picks a zero-based entry, so "%1" is index 0. "%0", a '%' before a
        // non-digit, and a number beyond nString are copied as written: "%1 of %3" with strings
        // {"a", "b"} gives "a of %3".
        const int index = (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'9') ? p[1] - L'1' : -1;
        if (index < 0 || index >= nString) {
            out += *p;
            continue;
        }
        // A null entry inserts nothing but still consumes its "%n".
        if (rglpsz[index] != nullptr)
            out += rglpsz[index];
        ++p;
    }
    // The result is built apart and assigned only at the end, so lpszFormat may point into
    // rString's own text.
    rString = out;
}
