// The workers of a run: every index below the first difference runs at any
// number of workers, and a task that throws stops the run and reaches the
// caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "checker/run/scheduler.h"

namespace {

using genref::checker::FirstDifference;
using genref::checker::runIndexed;

TEST(Scheduler, EveryIndexBelowTheFirstDifferenceRunsAtAnyNumberOfWorkers) {
    for (const int jobs : {1, 3, 8, 64}) {
        SCOPED_TRACE(jobs);
        constexpr uint64_t kCount = 2000;
        std::vector<std::atomic<int>> ran(kCount);
        FirstDifference first;
        runIndexed(
            kCount, jobs, [&](uint64_t k) { return k <= first.get(); },
            [&](uint64_t k) {
                ++ran[k];
                if (k % 700 == 699) first.offer(k);  // 699, 1399, 2099
            });
        EXPECT_EQ(first.get(), 699u);
        for (uint64_t k = 0; k <= 699; ++k) ASSERT_EQ(ran[k].load(), 1) << k;
        for (uint64_t k = 700; k < kCount; ++k) ASSERT_LE(ran[k].load(), 1) << k;
    }
}

// Endless work but for a task that throws: the run ends, and the caller
// gets that exception.
TEST(Scheduler, ATaskThatThrowsStopsTheRun) {
    for (const int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        std::atomic<uint64_t> started{0};
        try {
            runIndexed(
                UINT64_MAX, jobs, [](uint64_t) { return true; },
                [&](uint64_t k) {
                    ++started;
                    if (k == 100) throw std::runtime_error("the runner failed");
                });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the runner failed");
        }
        EXPECT_GE(started.load(), 101u);
    }
}

}  // namespace
