// Fuzz target: deleting a key with its tree from a registry hive read from any bytes.
// The input's first two bytes choose the key: one of the hive's keys, the chosen key's path
// in capitals, or a path made of the following bytes (which may name no key); the rest is
// the hive.
// Invariants checked:
// - Deleting a key that the hive holds succeeds; the written result parses, and holds
//   exactly the other keys, spelled the same (where a path passes through an ancestor of
//   the removed key, that part may change its case, see SameSpelling) and with the same
//   values, and not one key of the removed tree.
// - A deletion that fails changes nothing: the hive writes the same bytes as before.
// - A path that names no key fails.
#include "HiveFuzzSupport.h"

#include "platform/core/Utf.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    if (size < 2)
        return 0;
    const unsigned how = data[0] % 3;
    const unsigned which = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::wstring path;
    if (how == 2) {
        // "<path>\n<hive>"
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return 0;
        path = kor::FromUtf8(std::string(rest.substr(0, nl)));
        rest.remove_prefix(nl + 1);
    }
    std::optional<kor::RegHive> hive = kor::RegHive::Parse(std::string(rest), kHiveRoot);
    if (!hive)
        return 0;
    const std::map<std::wstring, kor::RegKeyState> before = KeyMap(*hive);
    const std::string bytesBefore = hive->Serialize();
    if (how != 2) {
        if (before.empty())
            return 0;
        auto chosen = std::next(before.begin(), static_cast<std::ptrdiff_t>(which % before.size()));
        path = chosen->second.path;
        if (how == 1) {
            for (wchar_t& c : path)
                c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        }
    }
    const kor::RegKeyState* target = hive->FindKey(path);
    const bool exists = target != nullptr;
    const std::wstring top = exists ? kor::FoldName(target->path) : std::wstring();

    const bool deleted = hive->DeleteTree(path);
    if (!deleted) {
        KOR_FUZZ_CHECK(!exists);
        KOR_FUZZ_CHECK(hive->Serialize() == bytesBefore);
        return 0;
    }
    KOR_FUZZ_CHECK(exists);
    std::map<std::wstring, kor::RegKeyState> expected;
    for (const auto& [folded, key] : before) {
        if (!InTree(folded, top))
            expected.emplace(folded, key);
    }
    KOR_FUZZ_CHECK(SameKeys(KeyMap(*hive), expected, top));
    std::optional<kor::RegHive> written = kor::RegHive::Parse(hive->Serialize(), kHiveRoot);
    KOR_FUZZ_CHECK(written.has_value());
    KOR_FUZZ_CHECK(SameKeys(KeyMap(*written), expected, top));
    return 0;
}
