/*
 * Implements the span's checked little-endian accessors and the reader built on them. Each reader
 * method first asks Take whether its bytes remain; once a check fails m_ok stays false, later
 * reads return zero or empty, and the position stops moving, so a caller can read a whole record
 * and test Ok once. String and NameOrOrdinalField read UTF-16 units through U16 and turn them into
 * wide strings with WideFromUtf16.
 */
#include "platform/resources/ByteReader.h"

namespace kor::res {

bool ByteSpan::Sub(std::uint64_t offset, std::uint64_t length, ByteSpan& out) const
{
    if (!FitsIn(offset, length, size)) {
        out = ByteSpan();
        return false;
    }
    out.data = data + offset;
    out.size = static_cast<std::size_t>(length);
    return true;
}

bool ByteSpan::U16At(std::uint64_t offset, std::uint16_t& out) const
{
    if (!FitsIn(offset, 2, size))
        return false;
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    out = static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
    return true;
}

bool ByteSpan::U32At(std::uint64_t offset, std::uint32_t& out) const
{
    if (!FitsIn(offset, 4, size))
        return false;
    out = static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
          (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
    return true;
}

std::wstring WideFromUtf16(const std::uint16_t* units, std::size_t count)
{
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = units[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += L'\uFFFD';
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

bool ByteReader::Take(std::size_t count)
{
    // Failure is sticky: once m_ok is false every later Take refuses, even for a count that would
    // fit. Take only checks; each caller advances m_pos itself.
    if (!m_ok || !FitsIn(m_pos, count, m_bytes.size)) {
        m_ok = false;
        return false;
    }
    return true;
}

std::uint8_t ByteReader::U8()
{
    if (!Take(1))
        return 0;
    return m_bytes.data[m_pos++];
}

std::uint16_t ByteReader::U16()
{
    std::uint16_t v = 0;
    if (!Take(2))
        return 0;
    // Take has already checked these two bytes, so U16At cannot fail here.
    m_bytes.U16At(m_pos, v);
    m_pos += 2;
    return v;
}

std::uint32_t ByteReader::U32()
{
    std::uint32_t v = 0;
    if (!Take(4))
        return 0;
    m_bytes.U32At(m_pos, v);
    m_pos += 4;
    return v;
}

void ByteReader::Skip(std::size_t count)
{
    if (Take(count))
        m_pos += count;
}

void ByteReader::Align(std::size_t alignment)
{
    // Position 6 with alignment 4 leaves rest 2 and skips 2 bytes to reach 8.
    std::size_t rest = m_pos % alignment;
    if (rest != 0)
        Skip(alignment - rest);
}

std::vector<std::uint8_t> ByteReader::Bytes(std::size_t count)
{
    if (!Take(count))
        return {};
    std::vector<std::uint8_t> out(m_bytes.data + m_pos, m_bytes.data + m_pos + count);
    m_pos += count;
    return out;
}

std::wstring ByteReader::String()
{
    std::vector<std::uint16_t> units;
    for (;;) {
        std::uint16_t u = U16();
        // A string with no terminator before the end fails the reader and yields an empty string.
        if (!m_ok)
            return {};
        if (u == 0)
            break;
        units.push_back(u);
    }
    return WideFromUtf16(units.data(), units.size());
}

ByteReader::NameOrOrdinal ByteReader::NameOrOrdinalField()
{
    NameOrOrdinal out;
    std::uint16_t first = 0;
    // Peeks at the first unit without moving, so the string branch can read it again as the
    // string's first character.
    if (!m_ok || !m_bytes.U16At(m_pos, first)) {
        m_ok = false;
        return out;
    }
    if (first == 0) {
        // Consumes the lone zero; the field stays empty and not an ordinal.
        U16();
    } else if (first == 0xFFFF) {
        U16();
        out.isOrdinal = true;
        out.ordinal = U16();
    } else {
        out.text = String();
    }
    return out;
}

} // namespace kor::res
