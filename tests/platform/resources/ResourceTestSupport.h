// Shared helpers of the resource tests: the built resource library, whole-file reading
// and writing, and a little-endian byte writer for crafted data.
#pragma once

#include "platform/core/Utf.h"
#include "platform/resources/Resources.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace restest {

namespace fs = std::filesystem;

// The folder holding the built zadezir.dll: KOR_BIN_DIR under CTest, else bin/ beside tests/.
inline fs::path BinDir()
{
    if (const char* dir = std::getenv("KOR_BIN_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// The source tree, for the resource script and the icon the library was built from.
inline fs::path SourceDir()
{
    if (const char* data = std::getenv("KOR_TEST_DATA"); data != nullptr && *data != '\0')
        return fs::path(data).parent_path().parent_path();
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::wstring Wide(const fs::path& path) { return kor::FromUtf8(path.string()); }

// Little-endian writer for crafted resource data.
class Bytes {
public:
    Bytes& U8(std::uint8_t v) { m_data.push_back(v); return *this; }
    Bytes& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
    Bytes& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
    // UTF-16 with a terminator; characters beyond the BMP become surrogate pairs.
    Bytes& Str(const std::wstring& text)
    {
        for (wchar_t ch : text) {
            auto c = static_cast<std::uint32_t>(ch);
            if (c >= 0x10000) {
                U16(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
                U16(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                U16(static_cast<std::uint16_t>(c));
            }
        }
        return U16(0);
    }
    Bytes& Align(std::size_t n)
    {
        while (m_data.size() % n != 0)
            U8(0);
        return *this;
    }
    std::size_t Size() const { return m_data.size(); }
    const std::vector<std::uint8_t>& Data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

} // namespace restest
