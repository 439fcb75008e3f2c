/*
 * Windows C run-time calls built on glibc and POSIX: decimal parsing that saturates, bounded
 * wide-string copies and unique temporary file names. _wmktemp_s relies on the wide
 * kor::CreateUniqueFile, which in turn relies on the native kor::CreateUniqueFile. The wide one
 * checks the template and converts its prefix to a native path. The native one creates the file,
 * and the wide one then writes the six chosen characters back.
 */
#include "platform/core/Crt.h"
#include "platform/core/Io.h"
#include "platform/core/NativeFiles.h"
#include "platform/core/Utf.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

int _wtoi(const wchar_t* text)
{
    if (text == nullptr)
        return 0;
    while (std::iswspace(static_cast<wint_t>(*text)))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-')
        negative = (*text++ == L'-');
    // Out-of-range numbers stop at INT_MAX or INT_MIN, as the Windows C run time's do; once
    // past the limit the value stops growing, so no number of digits can wrap it.
    constexpr unsigned long long kLimit = static_cast<unsigned long long>(INT_MAX) + 1;
    unsigned long long value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        // Digits are added only while value is at most kLimit, so it stays below about ten times
        // kLimit and cannot wrap.
        if (value <= kLimit)
            value = value * 10 + static_cast<unsigned>(*text - L'0');
    }
    // A negative number may reach kLimit itself: "-2147483648" gives INT_MIN without error, while
    // "2147483648" exceeds kLimit - 1 and gives INT_MAX with errno set to ERANGE. errno is left
    // alone on success.
    const unsigned long long largest = negative ? kLimit : kLimit - 1;
    if (value > largest) {
        errno = ERANGE;
        return negative ? INT_MIN : INT_MAX;
    }
    // Negating in unsigned arithmetic avoids the signed overflow that negating 2147483648 as an
    // int would cause.
    return negative ? static_cast<int>(0ull - value) : static_cast<int>(value);
}

errno_t wcscpy_s(wchar_t* dest, std::size_t size, const wchar_t* src)
{
    if (dest == nullptr || size == 0)
        return EINVAL;
    if (src == nullptr) {
        dest[0] = L'\0';
        return EINVAL;
    }
    std::size_t n = std::wcslen(src);
    // The copy needs n + 1 units: with size 4, "abcd" is refused with ERANGE and dest left empty.
    if (n >= size) {
        dest[0] = L'\0';
        return ERANGE;
    }
    std::wmemcpy(dest, src, n + 1);
    return 0;
}

errno_t wcsncpy_s(wchar_t* dest, std::size_t size, const wchar_t* src, std::size_t count)
{
    if (dest == nullptr || size == 0)
        return EINVAL;
    if (src == nullptr) {
        dest[0] = L'\0';
        return EINVAL;
    }
    std::size_t n = 0;
    // src is read only up to count characters or its terminator, whichever comes first.
    while (n < count && src[n] != L'\0')
        ++n;
    if (count == _TRUNCATE) {
        // _TRUNCATE is the largest size_t, so n is the whole length; with size 4, "abcdef" becomes
        // "abc" and STRUNCATE is returned.
        if (n >= size) {
            std::wmemcpy(dest, src, size - 1);
            dest[size - 1] = L'\0';
            return STRUNCATE;
        }
    } else if (n >= size) {
        dest[0] = L'\0';
        return ERANGE;
    }
    std::wmemcpy(dest, src, n);
    dest[n] = L'\0';
    return 0;
}

errno_t _wmktemp_s(wchar_t* nameTemplate, std::size_t sizeInChars)
{
    int fd = -1;
    const errno_t result = kor::CreateUniqueFile(nameTemplate, sizeInChars, &fd);
    // The caller gets only the name, so the descriptor is closed and the empty file stays on disk.
    if (result == 0)
        close(fd);
    return result;
}

errno_t kor::CreateUniqueFile(wchar_t* nameTemplate, std::size_t sizeInChars, int* fd, std::string* nativeName)
{
    if (nameTemplate == nullptr || sizeInChars == 0 || fd == nullptr)
        return EINVAL;
    const std::size_t length = wcsnlen(nameTemplate, sizeInChars);
    // A length equal to sizeInChars means no terminator lies within the buffer.
    if (length == sizeInChars || length < 6)
        return EINVAL;
    for (std::size_t i = length - 6; i < length; ++i) {
        if (nameTemplate[i] != L'X')
            return EINVAL;
    }
    const std::optional<std::string> prefix = kor::ToNativePath(std::wstring_view(nameTemplate, length - 6));
    if (!prefix)
        return EINVAL;
    std::string made;
    const int created = kor::CreateUniqueFile(*prefix, S_IRUSR | S_IWUSR, made);
    if (created < 0)
        return errno;
    // The six characters after the native prefix are the chosen ones; each byte widens to one
    // wchar_t.
    for (int i = 0; i < 6; ++i)
        nameTemplate[length - 6 + i] = static_cast<wchar_t>(made[prefix->size() + static_cast<std::size_t>(i)]);
    *fd = created;
    if (nativeName != nullptr)
        nativeName->swap(made);
    return 0;
}
