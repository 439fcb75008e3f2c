// Shared by the fuzz targets: a check that turns a broken invariant into a finding, and a
// folder of this process's own for targets whose interface reads files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace korfuzz {

// Reports the broken invariant and aborts: libFuzzer keeps the input as a finding.
[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "==kor-fuzz== invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define KOR_FUZZ_CHECK(condition)                                    \
    do {                                                             \
        if (!(condition))                                            \
            ::korfuzz::Fail(#condition, __FILE__, __LINE__);         \
    } while (0)

// "kor-fuzz-<pid>" under TMPDIR (or /tmp when TMPDIR names no absolute folder), made at
// first use. Every process of a parallel run has its own; scripts/fuzz.sh runs the targets
// with a TMPDIR of its own and removes it afterwards.
inline const std::filesystem::path& ProcessFolder()
{
    static const std::filesystem::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path path = std::string((tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp");
        path /= "kor-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Writes bytes to the file name in the process folder, replacing it; its path.
inline std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = ProcessFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// The number of entries in a folder.
inline std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace korfuzz
