// A fixture that gives each test its own folder and its own temporary folder (TMPDIR),
// so the working copies that CKorFile makes stay inside the test and can be counted.
#pragma once

#include "platform/core/Utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class XmlTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmpDir = old;
        std::string base = m_oldTmpDir.value_or("/tmp");
        std::string pattern = base + "/korxml-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_tmp = m_root / "tmp";
        m_data = m_root / "data";
        std::filesystem::create_directory(m_tmp);
        std::filesystem::create_directory(m_data);
        setenv("TMPDIR", m_tmp.c_str(), 1);
    }

    void TearDown() override
    {
        if (m_oldTmpDir)
            setenv("TMPDIR", m_oldTmpDir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ec);
    }

    std::filesystem::path DataPath(const std::string& name) const { return m_data / name; }

    static std::wstring Wide(const std::filesystem::path& path) { return kor::FromUtf8(path.string()); }

    // Writes bytes as they are and returns the file's wide path.
    std::wstring WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(DataPath(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Wide(DataPath(name));
    }

    static std::optional<std::string> ReadBytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Files left in the temporary folder (working copies that were not removed).
    std::size_t FilesInTmp() const
    {
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(m_tmp); it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    std::optional<std::string> m_oldTmpDir;
    std::filesystem::path m_root;
    std::filesystem::path m_tmp;
    std::filesystem::path m_data;
};
