// A small file system of its own (tmpfs) mounted on a test's folder, to make a disk fill up
// or turn read-only under the code being tested. Mounting needs the privilege to mount;
// without it Mounted() is false and the test says what it skipped.
#pragma once

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>

namespace kortest {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t bytes) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }

    bool Mounted() const { return m_mounted; }

    // Writes a filler file until the disk is full; true when it filled up.
    bool Fill() const
    {
        std::ofstream out(m_folder + "/filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            out.flush();
        return std::filesystem::space(m_folder).available == 0;
    }

    // Nothing on the disk can be created, changed or deleted any more.
    bool MakeReadOnly() const
    {
        return ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace kortest
