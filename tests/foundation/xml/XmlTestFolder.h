// A fixture that gives each test its own folder and its own temporary folder (TMPDIR),
// so the working copies that CKorFile makes stay inside the test and can be counted.
#pragma once

#include "platform/core/Utf.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class XmlTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_tmp);
        std::filesystem::create_directory(m_data);
        m_tmpDir.emplace("TMPDIR", m_tmp.string());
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

    // TMPDIR gets its value back before the folder goes.
    kortest::TempFolder m_folder{"korxml-test"};
    std::filesystem::path m_root = m_folder.Folder();
    std::filesystem::path m_tmp = m_root / "tmp";
    std::filesystem::path m_data = m_root / "data";
    std::optional<kortest::ScopedEnv> m_tmpDir;
};
