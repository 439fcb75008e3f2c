// Allocations through operator new that fail on purpose, so that a test can make each
// allocation of a piece of work fail in turn and see that the work never ends the program,
// loses nothing and leaves nothing behind. One source file of a test program defines
// KORTEST_DEFINE_FAILING_NEW before it includes this header: that file replaces the global
// operator new and delete of the program, which pass every request to malloc and free until
// a test arms a failure, in a child process (SweepAllocationFailures): the count is the
// process's, whatever thread allocates.
#pragma once

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

namespace kortest {

struct AllocationFailures {
    std::atomic<bool> armed{false};
    std::atomic<bool> fromThenOn{false};
    std::atomic<std::size_t> failAt{0};  // the allocation, counted from 1, that fails first
    std::atomic<std::size_t> counted{0}; // allocations asked for since the failure was armed
};

inline AllocationFailures& TheAllocationFailures()
{
    static AllocationFailures failures;
    return failures;
}

// From now on the allocation numbered failAt (the first is 1) fails, and with fromThenOn every
// one after it too.
inline void ArmAllocationFailure(std::size_t failAt, bool fromThenOn)
{
    AllocationFailures& f = TheAllocationFailures();
    f.armed = false;
    f.counted = 0;
    f.failAt = failAt;
    f.fromThenOn = fromThenOn;
    f.armed = true;
}

// Allocations succeed again. How many were asked for while it was armed.
inline std::size_t DisarmAllocationFailure()
{
    AllocationFailures& f = TheAllocationFailures();
    f.armed = false;
    return f.counted;
}

// Whether the allocation asked for now must fail.
inline bool NextAllocationFails()
{
    AllocationFailures& f = TheAllocationFailures();
    if (!f.armed)
        return false;
    const std::size_t number = ++f.counted;
    return number == f.failAt || (f.fromThenOn && number > f.failAt);
}

// The descriptors this process has open.
inline std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it)
        ++count;
    return count;
}

// The stretch of one run of a sweep in which allocations fail: the work arms it just before
// what is tried and disarms it right after, so that its own set-up and checks allocate freely.
class AllocationFailurePlan {
public:
    AllocationFailurePlan(std::size_t failAt, bool fromThenOn) : m_failAt(failAt), m_fromThenOn(fromThenOn) {}
    void Arm()
    {
        m_descriptors = OpenDescriptors();
        ArmAllocationFailure(m_failAt, m_fromThenOn);
    }
    void Disarm() { m_allocations = DisarmAllocationFailure(); }

    std::size_t Allocations() const { return m_allocations; }
    std::size_t DescriptorsBefore() const { return m_descriptors; }

private:
    std::size_t m_failAt;
    bool m_fromThenOn;
    std::size_t m_allocations = 0;
    std::size_t m_descriptors = 0;
};

// Runs work (Outcome work(AllocationFailurePlan&), an outcome of plain data) in a child
// process once for each allocation made between the plan's Arm and Disarm: first with that
// one allocation failing, then with every one from it on failing, each from the first until
// a run that no failure reached. check(outcome, failed) judges each run; failed tells whether
// an allocation was made to fail in it. The test fails where the child ends without an answer
// (the work ended the program), where the work left a descriptor open, or where no
// allocation was made to fail at all; the sweep stops at the first failure.
template <class Work, class Check>
void SweepAllocationFailures(Work work, Check check)
{
    using Outcome = decltype(work(std::declval<AllocationFailurePlan&>()));
    struct Run {
        Outcome outcome;
        std::size_t allocations;
        long descriptorsGained;
    };
    for (const bool fromThenOn : {false, true}) {
        std::size_t failAt = 1;
        for (bool reached = true; reached; ++failAt) {
            SCOPED_TRACE(testing::Message() << (fromThenOn ? "every allocation from " : "allocation ") << failAt);
            const std::optional<Run> run = ValueFromChild([&] {
                AllocationFailurePlan plan(failAt, fromThenOn);
                Run result{};
                result.outcome = work(plan);
                result.allocations = plan.Allocations();
                result.descriptorsGained =
                    static_cast<long>(OpenDescriptors()) - static_cast<long>(plan.DescriptorsBefore());
                return result;
            });
            ASSERT_TRUE(run.has_value()) << "the work ended the program";
            reached = run->allocations >= failAt;
            check(run->outcome, reached);
            EXPECT_EQ(run->descriptorsGained, 0) << "descriptors left open";
            if (testing::Test::HasFailure())
                return;
        }
        EXPECT_GT(failAt, 2u) << "no allocation of the work was made to fail";
    }
}

} // namespace kortest

#ifdef KORTEST_DEFINE_FAILING_NEW

// Kept out of line: GCC, seeing a delete inlined as free() of a pointer from new, would warn of
// a mismatch that is none, as both are these.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (kortest::NextAllocationFails())
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (kortest::NextAllocationFails())
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#endif
