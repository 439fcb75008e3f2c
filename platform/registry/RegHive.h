// One registry root kept as the text the registry editor exports and imports (a .reg file).
// The text is kept as the bytes that were read, and the parse records only where each section,
// key name and value stands in them, so everything a deletion does not touch is written back
// exactly as it was read: comments, blank lines, value spellings, line ends and encoding.
// Parsing, deleting and writing cost time and memory in proportion to the text.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

enum class HiveEncoding {
    Utf8,       // no byte-order mark; also what a new hive is written in
    Utf8Bom,
    Utf16LeBom, // what the registry editor writes
};

// What the registry can hold; a text beyond them is no hive Windows could load.
inline constexpr std::size_t kMaxKeyNameChars = 255;      // one part of a key path, in UTF-16 units
inline constexpr std::size_t kMaxValueNameChars = 16383;  // in UTF-16 units
inline constexpr std::size_t kMaxKeyDepth = 512;          // parts of a key path below the root

struct RegValue {
    std::wstring name;      // empty for the key's default value
    DWORD type = 0;         // REG_SZ, REG_DWORD, ...
    std::vector<BYTE> data; // as the registry holds it: strings in UTF-16LE with their terminator

    bool operator==(const RegValue&) const = default;
};

// A key as it stands once every section of the text has been applied in order.
struct RegKeyState {
    std::wstring path;            // below the root, as spelled where it was last created
    std::vector<RegValue> values; // in the order they were first set

    bool SameContent(const RegKeyState& other) const { return values == other.values; }
};

class RegHive {
public:
    // rootName is the root key the hive holds, such as L"HKEY_CURRENT_USER". No bytes at all
    // (a missing or empty file) make an empty hive. Nothing when any part of the text cannot be
    // understood, when a section names another root, or when a name or a path is beyond the
    // registry's limits.
    static std::optional<RegHive> Parse(std::string bytes, std::wstring_view rootName);

    // The key below the root, compared without regard to case; null when it does not exist.
    // The state is made when first asked for and lives as long as the hive.
    const RegKeyState* FindKey(std::wstring_view subKey) const;
    bool HasKey(std::wstring_view subKey) const;

    // Removes the key with every key below it. Every other key keeps its values, and every
    // line outside the removed sections stays as it was; the parent is kept even when only the
    // removed sections spoke of it. False (and no change) when the key does not exist, the
    // path is empty or malformed, or the new text would not hold exactly the other keys.
    // What FindKey handed out does not outlive a deletion that went as far as reading the new text.
    bool DeleteTree(std::wstring_view subKey);

    // The hive's bytes in the encoding it was read in.
    const std::string& Serialize() const noexcept { return m_bytes; }

    HiveEncoding Encoding() const noexcept { return m_encoding; }

    // How many keys the hive holds (the root counts when a section names it alone).
    std::size_t KeyCount() const noexcept { return m_keyCount; }

    // The path of every key below the root, spelled as FindKey spells it, parents before
    // their children; for checks that walk the whole hive.
    std::vector<std::wstring> KeyPaths() const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // A key path, interned: one name below its parent. Parents come before their children.
    struct Node {
        std::uint64_t foldedHash = 0; // of the folded name
        std::uint32_t parent = kNone;
        std::uint32_t nameAt = 0;     // where its name is spelled in the bytes
        std::uint32_t nameBytes = 0;
        std::uint32_t created = 0;    // section number that last named it or a key below it; 0 never
        std::uint32_t deleted = 0;    // section number of the last [-...] section naming it
        std::uint32_t valuesFrom = 0; // section number from which its value list counts
        std::uint32_t firstValue = kNone;
        std::uint32_t lastValue = kNone;
        std::uint32_t valueCount = 0; // records in its value list
        bool live = false;            // a key once the whole text is applied
    };
    struct Value {
        std::uint64_t foldedHash = 0; // of the folded name
        std::uint64_t content = 0;    // of the name as first spelled, the type and the data
        std::uint32_t node = 0;
        std::uint32_t section : 31 = 0; // section number that created it
        std::uint32_t removed : 1 = 0;  // by a "name"=- line
        std::uint32_t nameAt = 0;       // its name as spelled where it was created ('@' or quoted)
        std::uint32_t nameBytes = 0;
        std::uint32_t lineAt = 0;       // the line that last set it
        std::uint32_t next = kNone;
    };
    struct Section {
        std::uint32_t begin = 0; // its header line
        std::uint32_t end = 0;   // past its last line
        std::uint32_t node = 0;
        bool deletion = false;   // a [-...] section
    };
    struct Digest {
        std::uint64_t count = 0, sum = 0, mixed = 0;
        bool operator==(const Digest&) const = default;
    };
    class Builder;
    // Room that a parse may fill again instead of asking for fresh memory.
    struct Tables {
        std::vector<Node> nodes;
        std::vector<Value> values;
        std::vector<Section> sections;
        std::vector<std::uint32_t> children;
    };

    RegHive() = default;
    // Takes the bytes, and hands them back untouched when they make no hive.
    static std::optional<RegHive> Parse(std::string& bytes, std::wstring_view rootName, Tables room);
    std::uint32_t FindNode(std::wstring_view subKey) const;
    std::wstring NodeName(std::uint32_t node) const;
    std::wstring NodePath(std::uint32_t node) const;
    Digest KeysDigest(const std::vector<bool>* skip) const;
    std::wstring LineEnd() const;

    std::string m_bytes;
    std::wstring m_root;
    HiveEncoding m_encoding = HiveEncoding::Utf8;
    bool m_regedit4 = false; // REGEDIT4 keeps string data of hex(N) values as single bytes
    std::vector<Node> m_nodes;   // the root first
    std::vector<Value> m_values;
    std::vector<Section> m_sections;
    std::vector<std::uint32_t> m_children;    // open-addressed: node by parent and folded name
    std::vector<std::uint32_t> m_valueSlots;  // open-addressed: value by key and folded name
    std::size_t m_keyCount = 0;
    mutable std::map<std::uint32_t, RegKeyState> m_states; // what FindKey has handed out
};

// A key or value name folded for comparison the way the registry compares names.
std::wstring FoldName(std::wstring_view name);

// The parts of a key path between backslashes; nothing when a part is empty. An empty path
// gives no parts.
std::optional<std::vector<std::wstring>> SplitKeyPath(std::wstring_view path);

// The text of string data (UTF-16LE) up to its first null character.
std::wstring StringFromRegData(const std::vector<BYTE>& data);

} // namespace kor
