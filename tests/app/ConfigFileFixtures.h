// Helpers of the tests that give the program user configuration files and folders.
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace kortest {

// A configuration file whose "SaveEachVantel" is saveEachVantel and which carries a
// marker of its own, so a copy can be told from the file it came from.
inline std::string ConfigText(const std::string& saveEachVantel, const std::string& marker)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n  <Common>\r\n    <SaveEachVantel>" +
           saveEachVantel + "</SaveEachVantel>\r\n  </Common>\r\n  <Origin>\r\n    <Marker>" + marker +
           "</Marker>\r\n  </Origin>\r\n</config>\r\n";
}

// A path of exactly length characters below folder (which must be at least two shorter),
// made of parts of at most 100 characters.
inline std::string PathOfLength(const std::string& folder, std::size_t length)
{
    std::string path = folder;
    while (path.size() < length) {
        const std::size_t left = length - path.size();
        std::size_t part = std::min<std::size_t>(left, 101);
        if (left - part == 1)
            --part;   // never leave room for a lone separator
        path += '/';
        path.append(part - 1, 'd');
    }
    return path;
}

// Every path below folder, relative to it, except those below the skipped subfolder.
inline std::set<std::string> FolderTree(const std::string& folder, const std::string& skipped = {})
{
    namespace fs = std::filesystem;
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string path = it->path().lexically_relative(folder).string();
        if (skipped.empty() || (path != skipped && path.rfind(skipped + "/", 0) != 0))
            paths.insert(std::move(path));
    }
    return paths;
}

inline bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace kortest
