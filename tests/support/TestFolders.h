// Temporary folders and environment overrides shared by the tests of every area, so each
// test works in a folder of its own and leaves the environment as it found it.
#pragma once

#include "platform/core/Utf.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace kortest {

// A fresh folder "<prefix>-XXXXXX" under TMPDIR (or /tmp when TMPDIR names no absolute
// folder), removed with everything in it when the object ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kor-test")
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string((tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Folders a test made read-only must become writable again to be emptied.
        for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_path, ignored);
    }

    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& relative) const { return m_path + "/" + relative; }
    std::filesystem::path Folder() const { return m_path; }
    std::wstring WPath(const std::string& relative = std::string()) const
    {
        return kor::FromUtf8(relative.empty() ? m_path : Path(relative));
    }

    // Writes content to a file below the folder, making the folders on its way.
    void WriteFile(const std::string& relative, const std::string& content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::ofstream out(Path(relative), std::ios::binary);
        out << content;
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }

private:
    std::string m_path;
};

// Sets (or with nothing, unsets) an environment variable for the life of the object and
// gives it its earlier value, or takes it away, at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : ScopedEnv(name)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Only remembers the variable, for a test that may change it on its own.
    explicit ScopedEnv(const char* name) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kortest
