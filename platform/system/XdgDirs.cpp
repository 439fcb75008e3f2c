/*
 * Finds the XDG configuration folders from the environment. A value that is unset, empty or not
 * absolute is skipped as if absent, and the fallback is used.
 */
#include "platform/system/XdgDirs.h"

#include <cstdlib>
#include <string_view>

namespace kor {
namespace {

// A lone "/" is kept, so that the root never becomes an empty path; "/a//" becomes "/a".
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::optional<std::string> UserConfigHome()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return WithoutTrailingSlashes(config);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return WithoutTrailingSlashes(home) + (std::string_view(home) == "/" ? ".config" : "/.config");
    return std::nullopt;
}

std::string SystemConfigDir()
{
    // For the value ":rel:/etc/x/", the empty entry and "rel" are skipped, and the answer is
    // "/etc/x".
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
        std::string_view rest(dirs);
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/')
                return WithoutTrailingSlashes(std::string(entry));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return "/etc/xdg";
}

} // namespace kor
