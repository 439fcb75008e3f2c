// Fuzz target: reading a registry hive (.reg text, UTF-8 or UTF-16LE) from any bytes.
// Invariants checked, for a hive that parses:
// - Writing it unchanged gives back exactly the bytes read.
// - Every key below the root that the hive lists is found by its path as spelled, by the
//   path in capitals and by the path folded, with the same spelling and values; the count of
//   keys agrees with the list.
// - Every key's parent is a key as well (the root itself is listed only when a section
//   names it).
#include "HiveFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::optional<kor::RegHive> hive = kor::RegHive::Parse(bytes, kHiveRoot);
    if (!hive)
        return 0;
    KOR_FUZZ_CHECK(hive->Serialize() == bytes);
    const std::map<std::wstring, kor::RegKeyState> keys = KeyMap(*hive);
    // The root is counted besides when a section names it alone.
    KOR_FUZZ_CHECK(hive->KeyCount() == keys.size() || hive->KeyCount() == keys.size() + 1);
    for (const auto& [folded, key] : keys) {
        const kor::RegKeyState* found = hive->FindKey(key.path);
        KOR_FUZZ_CHECK(found != nullptr && found->path == key.path && found->SameContent(key));
        KOR_FUZZ_CHECK(hive->FindKey(folded) == found);
        std::wstring upper = key.path;
        for (wchar_t& c : upper)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        KOR_FUZZ_CHECK(hive->FindKey(upper) == found);
        KOR_FUZZ_CHECK(hive->HasKey(key.path));
        const std::size_t slash = folded.rfind(L'\\');
        if (slash != std::wstring::npos)
            KOR_FUZZ_CHECK(keys.count(folded.substr(0, slash)) == 1);
    }
    return 0;
}
