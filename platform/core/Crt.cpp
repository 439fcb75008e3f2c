#include "platform/core/Crt.h"
#include "platform/core/Io.h"
#include "platform/core/Utf.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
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

namespace {

// Six characters for a unique name: from the kernel's random source, or mixed from the clock,
// the process and a counter when that source is unavailable.
void FillUniqueChars(char (&out)[6])
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;
    unsigned char random[6];
    if (getrandom(random, sizeof(random), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(random))) {
        static std::atomic<unsigned long long> counter{0};
        unsigned long long mix = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        mix ^= static_cast<unsigned long long>(getpid()) << 32;
        mix += 0x9E3779B97F4A7C15ull * ++counter;
        for (unsigned char& r : random) {
            mix ^= mix >> 29;
            mix *= 0xBF58476D1CE4E5B9ull;
            r = static_cast<unsigned char>(mix >> 56);
        }
    }
    for (int i = 0; i < 6; ++i)
        out[i] = kAlphabet[random[i] % kAlphabetSize];
}

} // namespace

errno_t _wmktemp_s(wchar_t* nameTemplate, std::size_t sizeInChars)
{
    int fd = -1;
    const errno_t result = kor::CreateUniqueFile(nameTemplate, sizeInChars, &fd);
    if (result == 0)
        close(fd);
    return result;
}

errno_t kor::CreateUniqueFile(wchar_t* nameTemplate, std::size_t sizeInChars, int* fd)
{
    if (nameTemplate == nullptr || sizeInChars == 0 || fd == nullptr)
        return EINVAL;
    const std::size_t length = wcsnlen(nameTemplate, sizeInChars);
    if (length == sizeInChars || length < 6)
        return EINVAL;
    for (std::size_t i = length - 6; i < length; ++i) {
        if (nameTemplate[i] != L'X')
            return EINVAL;
    }
    const std::string prefix = kor::ToUtf8(std::wstring_view(nameTemplate, length - 6));

    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char unique[6];
        FillUniqueChars(unique);
        const std::string path = prefix + std::string(unique, sizeof(unique));
        const int created = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        if (created < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        for (int i = 0; i < 6; ++i)
            nameTemplate[length - 6 + i] = static_cast<wchar_t>(unique[i]);
        *fd = created;
        return 0;
    }
    return EEXIST;
}
