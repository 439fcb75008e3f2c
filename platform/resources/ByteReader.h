// Bounds-checked little-endian reading of untrusted bytes (the resource library's file).
// Every read checks the remaining length first; a failed read leaves the reader failed,
// so a parser can read a whole record and test once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::res {

// A view of bytes owned elsewhere.
struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // The part [offset, offset + length), or an empty, invalid span when it does not fit.
    bool Sub(std::uint64_t offset, std::uint64_t length, ByteSpan& out) const;
    bool U16At(std::uint64_t offset, std::uint16_t& out) const;
    bool U32At(std::uint64_t offset, std::uint32_t& out) const;
};

// Whether [offset, offset + length) lies inside a buffer of size bytes, without overflow.
constexpr bool FitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// UTF-16 code units to a wide string; a lone surrogate becomes U+FFFD.
std::wstring WideFromUtf16(const std::uint16_t* units, std::size_t count);

class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_ok; }
    std::size_t Position() const { return m_pos; }

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    void Skip(std::size_t count);
    // Moves on to the next multiple of alignment, counted from the start of the bytes.
    void Align(std::size_t alignment);
    std::vector<std::uint8_t> Bytes(std::size_t count);
    // A zero-terminated UTF-16 string; the terminator is consumed.
    std::wstring String();

    // A resource's "string or ordinal" field: 0 alone is nothing, 0xFFFF is followed
    // by a number, anything else starts a zero-terminated string.
    struct NameOrOrdinal {
        bool isOrdinal = false;
        std::uint16_t ordinal = 0;
        std::wstring text;
    };
    NameOrOrdinal NameOrOrdinalField();

private:
    bool Take(std::size_t count);

    ByteSpan m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace kor::res
