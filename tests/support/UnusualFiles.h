// Guards for tests that hand the code FIFOs and devices in place of files: should the code
// wait on a FIFO or copy a device without end, the test ends with a failure instead of
// hanging or filling the disk. And what such a test expects left in a folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kortest {

// The names in a folder (not below it), sorted: what a test expects to be left there.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While it lives, no file of this process may grow beyond limit bytes: a write past it
// fails (EFBIG) instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t limit)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_saved = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_saved) {
            rlimit lowered = m_old;
            lowered.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &lowered);
        }
    }
    ~ScopedFileSizeLimit()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    bool m_saved = false;
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Should a reader still wait on the FIFO after the grace period, opens and closes its
// writing end (again and again), which gives that reader an end of file; Unblocked() then
// says so.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo, std::chrono::seconds grace = std::chrono::seconds(30))
        : m_fifo(std::move(fifo)), m_thread([this, grace] { Watch(grace); })
    {
    }
    ~FifoWatchdog() { Stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the watch; true when a reader had to be let go.
    bool Unblocked()
    {
        Stop();
        return m_unblocked;
    }

private:
    void Watch(std::chrono::seconds grace)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, grace, [this] { return m_stop; }))
            return;
        // Without a reader this open fails at once; with one, the close ends its wait.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; })) {
            const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                m_unblocked = true;
            }
        }
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_unblocked = false;
    std::thread m_thread;
};

// Puts at path a FIFO (kind "fifo") or a link to kind (a device such as "/dev/zero"). For a
// FIFO it gives the watchdog that guards it; for a link, nothing.
inline std::unique_ptr<FifoWatchdog> PlaceSpecialFile(const std::string& path, const std::string& kind)
{
    if (kind == "fifo") {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed for " + path);
        return std::make_unique<FifoWatchdog>(path);
    }
    std::filesystem::create_symlink(kind, path);
    return nullptr;
}

} // namespace kortest
