// The most memory this process has held at once, and a way to start counting it afresh,
// so that a test can see what some work costs at its peak.
#pragma once

#include <fstream>
#include <functional>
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

// How much work raised the peak above what the process held when it began, in KB; -1
// where the peak cannot be reset.
inline long PeakGrowthKb(const std::function<void()>& work)
{
    const long before = ResetPeakResident() ? PeakResidentKb() : -1;
    work();
    return before > 0 ? PeakResidentKb() - before : -1;
}

} // namespace kortest
