// Tells work whose time grows with its input from work whose time grows with the square of
// it, without a fixed time limit: the same work is timed on a small and on a large input,
// and the ratio of the two times is what a test checks. So that the ratio shows the work's
// growth and nothing else, in every build and on a busy machine:
// - only the work is timed: each run's input is made before the clock starts and dropped
//   after it stops, so copying or freeing the input does not count;
// - both inputs are far larger than the processor's caches (the small one at least
//   kGrowthSmallBytes), so the small run does not enjoy a cache that the large one misses;
// - memory that the work frees stays with the process for its next run (where the C library
//   allows it): otherwise large blocks go back to the system at once and every run of the
//   large input pays the system for fresh pages, which the small one, served from memory
//   kept, does not, and the ratio shows the allocator rather than the work;
// - the time is the process's own CPU time, which other processes do not add to, and the
//   fastest of several runs counts, since anything else running can only slow a run down.
// With a step of kGrowthStep, work in one pass gives a ratio of about 8 and work that grows
// with the square of its input 64 or more; kGrowthLimit lies between them with room on both
// sides.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <string_view>

// The least size of the small input's working set.
constexpr std::size_t kGrowthSmallBytes = std::size_t{8} << 20;
// How many times larger the large input is than the small one.
constexpr std::size_t kGrowthStep = 8;
// The ratio that the large run's time must stay below.
constexpr double kGrowthLimit = 32.0;
// For work that builds tables of its own several times the size of its input (a document's
// tree and indexes), inputs large enough for those to leave the caches would make the test
// slow in a sanitizer build. A wider step instead: linear work gives about 16, up to 40 when
// the small run's tables fit in a cache; work that grows with the square gives 256.
constexpr std::size_t kWideGrowthStep = 16;
constexpr double kWideGrowthLimit = 96.0;

// Units of unitBytes each that make a small input of at least kGrowthSmallBytes.
constexpr std::size_t GrowthSmallCount(std::size_t unitBytes)
{
    return (kGrowthSmallBytes + unitBytes - 1) / unitBytes;
}

// count copies of unit, made by doubling so that building a large input stays quick in
// every build.
inline std::wstring Repeated(std::wstring_view unit, std::size_t count)
{
    std::wstring text;
    if (count == 0)
        return text;
    text.reserve(unit.size() * count);
    text.append(unit);
    while (text.size() < unit.size() * count)
        text.append(text, 0, std::min(text.size(), unit.size() * count - text.size()));
    return text;
}

// Keeps freed memory in the process for reuse: no block of its own mapping, no trimming.
inline void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

// The CPU time of one run of work on a fresh input from prepare, in seconds.
template <class Prepare, class Work>
double CpuSecondsOf(const Prepare& prepare, const Work& work)
{
    auto input = prepare();
    const std::clock_t start = std::clock();
    work(input);
    const std::clock_t stop = std::clock();
    return static_cast<double>(stop - start) / CLOCKS_PER_SEC;
}

struct Growth {
    double small = std::numeric_limits<double>::infinity();   // fastest run on the small input
    double large = std::numeric_limits<double>::infinity();   // fastest run on the large input
    double Ratio() const { return large / std::max(small, 1e-6); }
};

// Times work on inputs from prepareSmall and prepareLarge in turn, at least twice and at most
// five times each, keeping the fastest run of each; it stops early once the ratio is below
// limit.
template <class PrepareSmall, class PrepareLarge, class Work>
Growth MeasureGrowth(const PrepareSmall& prepareSmall, const PrepareLarge& prepareLarge, const Work& work,
                     double limit = kGrowthLimit)
{
    KeepFreedMemoryForReuse();
    Growth growth;
    for (int run = 1; run <= 5; ++run) {
        growth.small = std::min(growth.small, CpuSecondsOf(prepareSmall, work));
        growth.large = std::min(growth.large, CpuSecondsOf(prepareLarge, work));
        if (run >= 2 && growth.Ratio() < limit)
            break;
    }
    return growth;
}
