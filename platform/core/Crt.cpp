#include "platform/core/Crt.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

int _wtoi(const wchar_t* text)
{
    if (text == nullptr)
        return 0;
    while (std::iswspace(static_cast<wint_t>(*text)))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-')
        negative = (*text++ == L'-');
    // Accumulate in a wide type and wrap like the C run time's int conversion of an overlong number.
    unsigned long long value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text)
        value = value * 10 + static_cast<unsigned>(*text - L'0');
    unsigned int bits = static_cast<unsigned int>(value);
    if (negative)
        bits = 0u - bits;
    return static_cast<int>(bits);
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
    while (n < count && src[n] != L'\0')
        ++n;
    if (count == _TRUNCATE) {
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
