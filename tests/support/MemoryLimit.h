// Work that must meet a session with a memory limit (ulimit -v, as a desktop's memory limits
// give): in a child process (see ChildProcess.h), the address space may grow only so far
// beyond what the process holds when the limit is set, so an allocation past that fails there
// as it would for the user, and the test's own process keeps its memory.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace kortest {

// AddressSanitizer reserves terabytes of address space for its shadow memory at start, so
// no limit on the address space can be set where it runs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceCanBeLimited = false;
#else
inline constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
inline constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// What a test that needs a memory limit says when it is skipped.
inline constexpr const char* kNoAddressSpaceLimit =
    "AddressSanitizer reserves terabytes of address space, so no address-space limit can be set in this build: "
    "the out-of-memory cases are skipped";

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// The address space this process holds now (VmSize), in bytes; 0 when unknown.
inline std::size_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

// While it lives, this process's address space may grow by at most room bytes beyond what it
// held when the object was made; afterwards the limit is what it was. Meant for a child
// process: the limit holds for every thread of the process.
class ScopedMemoryRoom {
public:
    explicit ScopedMemoryRoom(std::size_t room)
    {
        const std::size_t inUse = AddressSpaceInUse();
        if (inUse == 0 || ::getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        rlimit lowered = m_old;
        lowered.rlim_cur = static_cast<rlim_t>(inUse + room);
        m_set = lowered.rlim_cur <= m_old.rlim_cur && ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~ScopedMemoryRoom()
    {
        if (m_set)
            ::setrlimit(RLIMIT_AS, &m_old);
    }
    ScopedMemoryRoom(const ScopedMemoryRoom&) = delete;
    ScopedMemoryRoom& operator=(const ScopedMemoryRoom&) = delete;

    // Whether the limit could be set.
    bool Set() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
};

} // namespace kortest
