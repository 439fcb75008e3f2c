// The most memory this process has held at once, and a way to start counting it afresh,
// so that a test can see what one piece of work costs at its peak.
#pragma once

#include <fstream>
#include <string>

namespace kortest {

// Sets the peak back to what the process holds now; false where the system does not allow it.
inline bool ResetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

// The peak resident size in KB since the start or the last reset; -1 when unknown.
inline long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace kortest
