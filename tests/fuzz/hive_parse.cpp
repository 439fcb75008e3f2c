// Fuzz target: reading a registry hive (.reg text, UTF-8 or UTF-16LE) from any bytes.
// Invariants checked, for a hive that parses:
// - Writing it unchanged gives back exactly the bytes read.
// - Every key below the root is found by its path as spelled, by the path in capitals and
//   by the path folded, and the key found is the one the hive lists.
// - Every key's parent is a key as well (the root itself is listed only when a section
//   names it).
#include "HiveFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cwctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<kor::RegHive> hive = kor::RegHive::Parse(bytes, kHiveRoot);
    if (!hive)
        return 0;
    KOR_FUZZ_CHECK(hive->Serialize() == bytes);
    for (const auto& [folded, key] : hive->Keys()) {
        if (folded.empty()) {
            KOR_FUZZ_CHECK(key.path.empty());   // the root's own values
            continue;
        }
        KOR_FUZZ_CHECK(hive->FindKey(key.path) == &key);
        KOR_FUZZ_CHECK(hive->FindKey(folded) == &key);
        std::wstring upper = key.path;
        for (wchar_t& c : upper)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        KOR_FUZZ_CHECK(hive->FindKey(upper) == &key);
        const std::size_t slash = folded.rfind(L'\\');
        if (slash != std::wstring::npos)
            KOR_FUZZ_CHECK(hive->Keys().count(folded.substr(0, slash)) == 1);
    }
    return 0;
}
