// Where this platform keeps per-user and system-wide configuration (the XDG base folders).
#pragma once

#include <optional>
#include <string>

namespace kor {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when $HOME is absolute;
// nothing when neither gives an absolute path. No trailing separator.
std::optional<std::string> UserConfigHome();

// The first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg. No trailing separator.
std::string SystemConfigDir();

} // namespace kor
