#include "foundation/text/WStringUtil.h"

#include <cerrno>
#include <cwchar>
#include <memory>
#include <stdexcept>

namespace {

const wchar_t kBlanks[] = L" \t";

// Replaces every exact occurrence of from (two characters) by to, scanning on just after
// the inserted text.
void RewriteConversion(std::wstring& fmt, const wchar_t* from, const wchar_t* to)
{
    const std::size_t toLength = std::wcslen(to);
    std::size_t pos = 0;
    while ((pos = fmt.find(from, pos)) != std::wstring::npos) {
        fmt.replace(pos, std::wcslen(from), to);
        pos += toLength;
    }
}

// The format as the C run time's wide formatting reads it: bare "%s" and "%c" become the
// explicit wide conversions, since glibc's bare ones take narrow arguments.
std::wstring RewriteFormat(const wchar_t* fmt)
{
    std::wstring rewritten(fmt);
    RewriteConversion(rewritten, L"%s", L"%ls");
    RewriteConversion(rewritten, L"%c", L"%lc");
    return rewritten;
}

// glibc has no wide call that only counts, so the output is formatted into a scratch buffer
// that doubles until it holds the whole output. An output that does not fit leaves errno
// alone; a real formatting error sets it, and then growing would not help. Outputs beyond
// kMaxSize characters are counted as a failure rather than grown into without end.
int CountFormatted(const std::wstring& fmt, va_list args)
{
    constexpr std::size_t kLocalSize = 512;
    constexpr std::size_t kMaxSize = std::size_t{1} << 26;
    wchar_t local[kLocalSize];
    std::unique_ptr<wchar_t[]> heap;
    wchar_t* buf = local;
    std::size_t size = kLocalSize;
    for (;;) {
        va_list pass;
        va_copy(pass, args);
        const int savedErrno = errno;
        errno = 0;
        const int n = std::vswprintf(buf, size, fmt.c_str(), pass);
        const int formatErrno = errno;
        errno = savedErrno;
        va_end(pass);
        if (n >= 0)
            return n;
        if (formatErrno != 0 || size >= kMaxSize)
            return -1;
        size *= 2;
        heap.reset(new wchar_t[size]);
        buf = heap.get();
    }
}

} // namespace

void TrimLeft(std::wstring& s)
{
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::wstring::npos)
        s.clear();
    else
        s.erase(0, first);
}

void TrimRight(std::wstring& s)
{
    TrimRightChars(s, kBlanks);
}

void TrimRightChars(std::wstring& s, const std::wstring& chars)
{
    if (chars.empty())
        return;
    const std::size_t last = s.find_last_not_of(chars);
    if (last == std::wstring::npos)
        s.clear();
    else
        s.erase(last + 1);
}

std::wstring Left(const std::wstring& s, std::size_t n)
{
    return n >= s.size() ? s : s.substr(0, n);
}

std::wstring Mid(const std::wstring& s, int pos)
{
    if (pos < 0 || static_cast<std::size_t>(pos) > s.size())
        throw std::out_of_range("invalid string position");
    return s.substr(static_cast<std::size_t>(pos));
}

int ReplaceAll(std::wstring& s, const std::wstring& what, const std::wstring& with)
{
    if (what.empty())
        return 0;
    int count = 0;
    std::size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::wstring::npos) {
        s.replace(pos, what.size(), with);
        pos += with.size();
        ++count;
    }
    return count;
}

int ReplaceCharWithSpace(std::wstring& s, wchar_t ch)
{
    int count = 0;
    for (wchar_t& c : s) {
        if (c == ch) {
            c = L' ';
            ++count;
        }
    }
    return count;
}

int GetFormattedLengthV(const wchar_t* fmt, va_list args)
{
    if (fmt == nullptr)
        return -1;
    return CountFormatted(RewriteFormat(fmt), args);
}

int GetFormattedLength(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = GetFormattedLengthV(fmt, args);
    va_end(args);
    return n;
}

int FormatToBufferV(wchar_t* buf, std::size_t count, const wchar_t* fmt, va_list args)
{
    if (buf == nullptr || fmt == nullptr)
        return -1;
    const std::wstring rewritten = RewriteFormat(fmt);

    // The count reads the arguments from a copy, so the write below reads them afresh.
    va_list countPass;
    va_copy(countPass, args);
    const int needed = CountFormatted(rewritten, countPass);
    va_end(countPass);

    if (needed < 0 || static_cast<std::size_t>(needed) > count) {
        if (count > 0)
            buf[0] = L'\0';
        return -1;
    }
    if (count == 0)
        return -1;

    va_list writePass;
    va_copy(writePass, args);
    const int written = std::vswprintf(buf, count, rewritten.c_str(), writePass);
    va_end(writePass);
    if (written < 0) {
        // glibc leaves an output that filled the buffer unterminated; keep what fits.
        buf[count - 1] = L'\0';
        return -1;
    }
    return written;
}

int FormatToBuffer(wchar_t* buf, std::size_t count, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = FormatToBufferV(buf, count, fmt, args);
    va_end(args);
    return n;
}

std::wstring FormatWString(const wchar_t* fmt, const std::wstring& a, const std::wstring& b)
{
    std::wstring result;
    if (fmt == nullptr)
        return result;
    const int n = GetFormattedLength(fmt, a.c_str(), b.c_str());
    if (n <= 0)
        return result;
    result.assign(static_cast<std::size_t>(n), L'\0');
    // data() has room for n characters and the terminator.
    if (FormatToBuffer(result.data(), static_cast<std::size_t>(n) + 1, fmt, a.c_str(), b.c_str()) <= 0)
        result.clear();
    return result;
}
