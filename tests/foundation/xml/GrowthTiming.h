// Tells work whose time grows with its input from work whose time grows with the square of
// it, without a fixed time limit: the same work is timed on a small and on a large input,
// and the ratio of the two times is what a test checks. The time is the process's own CPU
// time, which other processes on a busy machine do not add to; and each size is run at
// least twice and the fastest run counts, since a first run pays for fresh memory and
// anything else running can only slow a run down.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

// The CPU time that one run of work takes, in seconds.
inline double CpuSeconds(const std::function<void()>& work)
{
    std::clock_t start = std::clock();
    work();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

struct Growth {
    double small = std::numeric_limits<double>::infinity();   // fastest run on the small input
    double large = std::numeric_limits<double>::infinity();   // fastest run on the large input
    double Ratio() const { return large / std::max(small, 1e-6); }
};

// Times small and large in turn, two or three times, keeping the fastest run of each; the
// third time only when the ratio is not yet below limit.
inline Growth MeasureGrowth(const std::function<void()>& small, const std::function<void()>& large, double limit)
{
    Growth growth;
    for (int run = 1; run <= 3; ++run) {
        growth.small = std::min(growth.small, CpuSeconds(small));
        growth.large = std::min(growth.large, CpuSeconds(large));
        if (run >= 2 && growth.Ratio() < limit)
            break;
    }
    return growth;
}
