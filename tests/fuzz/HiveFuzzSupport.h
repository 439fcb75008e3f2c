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

// Every key below the root by its folded path, with its spelling and values.
inline std::map<std::wstring, kor::RegKeyState> KeyMap(const kor::RegHive& hive)
{
    std::map<std::wstring, kor::RegKeyState> keys;
    for (const std::wstring& path : hive.KeyPaths()) {
        const kor::RegKeyState* key = hive.FindKey(path);
        KOR_FUZZ_CHECK(key != nullptr);
        KOR_FUZZ_CHECK(keys.emplace(kor::FoldName(path), *key).second);
    }
    return keys;
}

// Whether path b spells path a, but for the case of the parts that name an ancestor of the
// key of folded path top: a key is spelled as the section that names it, and when a removed
// section was the one spelling an ancestor so, the next one names it in its own case.
inline bool SameSpelling(const std::wstring& a, const std::wstring& b, const std::wstring& top)
{
    if (a.size() != b.size())
        return false;
    std::size_t begin = 0;
    while (begin <= a.size()) {
        std::size_t end = a.find(L'\\', begin);
        if (end == std::wstring::npos)
            end = a.size();
        if (end < b.size() && b[end] != L'\\')
            return false;
        const std::wstring prefix = kor::FoldName(std::wstring_view(a).substr(0, end));
        const bool ancestor = !top.empty() && prefix != top && InTree(top, prefix);
        const std::wstring_view pa = std::wstring_view(a).substr(begin, end - begin);
        const std::wstring_view pb = std::wstring_view(b).substr(begin, end - begin);
        if (ancestor ? kor::FoldName(pa) != kor::FoldName(pb) : pa != pb)
            return false;
        begin = end + 1;
    }
    return true;
}

// Two key sets hold the same keys, spelled the same (see SameSpelling), with the same values.
inline bool SameKeys(const std::map<std::wstring, kor::RegKeyState>& a, const std::map<std::wstring, kor::RegKeyState>& b,
                     const std::wstring& top = std::wstring())
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !i->second.SameContent(j->second) || !SameSpelling(j->second.path, i->second.path, top))
            return false;
    }
    return true;
}

} // namespace korfuzz
