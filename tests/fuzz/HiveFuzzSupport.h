// What the registry hive fuzz targets compare: the keys of a hive with their spelling and
// values, and the keys of a removed tree.
#pragma once

#include "FuzzSupport.h"

#include "platform/registry/RegHive.h"

#include <map>
#include <string>

namespace korfuzz {

inline constexpr std::wstring_view kHiveRoot = L"HKEY_CURRENT_USER";

// Whether the key of folded path key lies in the tree of the key of folded path top.
inline bool InTree(const std::wstring& key, const std::wstring& top)
{
    return key == top || (key.size() > top.size() && key.compare(0, top.size(), top) == 0 && key[top.size()] == L'\\');
}

// Two key sets hold the same keys, spelled the same, with the same values. The keys above
// top (the ancestors of a removed key) may change the case of their spelling: a key is
// spelled as the first section that names it, and that may have been a removed one.
inline bool SameKeys(const std::map<std::wstring, kor::RegKeyState>& a, const std::map<std::wstring, kor::RegKeyState>& b,
                     const std::wstring& top = std::wstring())
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !i->second.SameContent(j->second))
            return false;
        const bool above = !top.empty() && InTree(top, i->first) && top != i->first;
        if (above ? kor::FoldName(i->second.path) != kor::FoldName(j->second.path) : i->second.path != j->second.path)
            return false;
    }
    return true;
}

} // namespace korfuzz
