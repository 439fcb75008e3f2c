// One registry root kept as the text the registry editor exports and imports (a .reg file).
// The text is held line by line so that everything a deletion does not touch is written back
// exactly as it was read: comments, blank lines, value spellings, line ends and encoding.
#pragma once

#include "platform/core/Types.h"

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

struct RegValue {
    std::wstring name;      // empty for the key's default value
    DWORD type = 0;         // REG_SZ, REG_DWORD, ...
    std::vector<BYTE> data; // as the registry holds it: strings in UTF-16LE with their terminator

    bool operator==(const RegValue&) const = default;
};

// A key as it stands once every section of the text has been applied in order.
struct RegKeyState {
    std::wstring path;            // below the root, as first spelled in the text
    std::vector<RegValue> values; // in the order they were first set

    bool SameContent(const RegKeyState& other) const { return values == other.values; }
};

class RegHive {
public:
    // rootName is the root key the hive holds, such as L"HKEY_CURRENT_USER". No bytes at all
    // (a missing or empty file) make an empty hive. Nothing when any part of the text cannot be
    // understood or when a section names another root.
    static std::optional<RegHive> Parse(std::string_view bytes, std::wstring_view rootName);

    // The key below the root, compared without regard to case; null when it does not exist.
    const RegKeyState* FindKey(std::wstring_view subKey) const;

    // Removes the key with every key below it. Every other key keeps its values, and every
    // line outside the removed sections stays as it was; the parent is kept even when only the
    // removed sections spoke of it. False (and no change) when the key does not exist or the
    // path is empty or malformed.
    bool DeleteTree(std::wstring_view subKey);

    // The hive's bytes in the encoding it was read in.
    std::string Serialize() const;

    HiveEncoding Encoding() const noexcept { return m_encoding; }

    // Every key, by its case-folded path.
    const std::map<std::wstring, RegKeyState>& Keys() const noexcept { return m_keys; }

private:
    struct Line {
        std::wstring text;
        std::wstring end; // L"\r\n", L"\n" or empty for a last line without one
    };
    struct Section {
        std::size_t firstLine = 0;
        std::size_t endLine = 0; // one past its last line
        bool deletion = false;   // a [-...] section
        std::wstring foldedPath;
    };

    RegHive() = default;
    bool Build();
    std::wstring LineEnd() const;

    std::wstring m_root;
    HiveEncoding m_encoding = HiveEncoding::Utf8;
    bool m_regedit4 = false; // REGEDIT4 keeps string data of hex(N) values as single bytes
    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
    std::map<std::wstring, RegKeyState> m_keys;
};

// A key or value name folded for comparison the way the registry compares names.
std::wstring FoldName(std::wstring_view name);

// The parts of a key path between backslashes; nothing when a part is empty. An empty path
// gives no parts.
std::optional<std::vector<std::wstring>> SplitKeyPath(std::wstring_view path);

// The text of string data (UTF-16LE) up to its first null character.
std::wstring StringFromRegData(const std::vector<BYTE>& data);

} // namespace kor
