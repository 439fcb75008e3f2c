/*
 * Expands %NAME% references for ExpandEnvironmentStringsW: Expand scans left to right, replacing
 * each pair of percent signs whose name is set in the environment with that value and copying
 * everything else through. The exported function then copies the result out, terminator included,
 * only when it fits.
 */
#include "platform/system/Environment.h"

#include "platform/core/Utf.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::wstring Expand(std::wstring_view text)
{
    std::wstring out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find(L'%', pos);
        if (open == std::wstring_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        // A lone percent sign with no partner, as in "50%", is copied along with the rest of the
        // text.
        std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::wstring_view name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(kor::ToUtf8(name).c_str());
        if (value != nullptr)
            out.append(kor::FromNativePath(value)); // often a path: every byte kept
        else
            out.append(text.substr(open, close - open + 1));
        // Scanning resumes past the closing sign, so in "%A%B%" with A unset, the sign that closes
        // A never opens B.
        pos = close + 1;
    }
    return out;
}

} // namespace

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (source == nullptr || (destination == nullptr && size != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring expanded = Expand(source);
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (needed > size) {
        if (size > 0)
            destination[0] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return needed;
    }
    expanded.copy(destination, expanded.size());
    destination[expanded.size()] = L'\0';
    return needed;
}
