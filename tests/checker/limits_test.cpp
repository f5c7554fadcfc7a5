// The limits of each program the checker starts: what a run of the
// solution may take, and a try of shrinking a difference of time, whose
// bound is lowered once a smaller input ran fast and whose wall clock fits
// that bound.
#include "checker/run/limits.h"

#include <gtest/gtest.h>

namespace genref::checker {
namespace {

TEST(Limits, EachRunGetsTheRunsLimitsOrItsOwn) {
    Options o;
    o.seconds = 2;
    o.memoryMiB = 64;
    const runner::Limits solution = forSolution(o, 1000);
    EXPECT_DOUBLE_EQ(solution.seconds, 2);
    EXPECT_DOUBLE_EQ(solution.wallSeconds, 22);  // a program that waits: 20 s more than its CPU time
    EXPECT_EQ(solution.memoryBytes, uint64_t{64} << 20);
    EXPECT_EQ(solution.outputCap, 2000 + (uint64_t{1} << 20));
    // The descriptors of the homework's machine; the idle bound only where
    // the caller asks for it.
    EXPECT_EQ(solution.openFiles, 1024u);
    EXPECT_EQ(solution.idleSeconds, 0);
    EXPECT_EQ(withIdleBound(solution).idleSeconds, kIdleSeconds);
    EXPECT_EQ(withIdleBound(solution).wallSeconds, solution.wallSeconds);
    // A try of shrinking a difference of time stops at its bound, and one that
    // waits soon after it, not 20 s later.
    const runner::Limits tryOf = forShrinkTry(o, 0.25);
    EXPECT_DOUBLE_EQ(tryOf.seconds, 0.25);
    EXPECT_DOUBLE_EQ(tryOf.wallSeconds, 5.25);
    EXPECT_EQ(tryOf.memoryBytes, solution.memoryBytes);
    EXPECT_EQ(forShrinkTry(o, 2).wallSeconds, 7);
    // The tools' runs are slower, and the sanitizers' take no -m: their
    // shadow memory is terabytes of address space.
    EXPECT_DOUBLE_EQ(forMemcheck(o).seconds, 105);
    EXPECT_EQ(forMemcheck(o).memoryBytes, uint64_t{264} << 20);
    EXPECT_DOUBLE_EQ(forSanitizers(o).seconds, 6);
    EXPECT_EQ(forSanitizers(o).memoryBytes, 0u);
    // The -r reference is held to -t, never below the default 10 s.
    EXPECT_DOUBLE_EQ(forReference(o).seconds, 10);
    o.seconds = 100;
    EXPECT_DOUBLE_EQ(forReference(o).seconds, 100);
    EXPECT_DOUBLE_EQ(forReference(o).wallSeconds, 300);
    o.memoryMiB = 0;
    EXPECT_EQ(forSolution(o, 0).memoryBytes, 0u);
    EXPECT_EQ(forMemcheck(o).memoryBytes, 0u);
    // Every run has a wall-clock bound beyond its CPU time.
    for (const runner::Limits& l :
         {forSolution(o, 0), forShrinkTry(o, 1), forMemcheck(o), forSanitizers(o), forReference(o), forCompiler()}) {
        EXPECT_GT(l.seconds, 0);
        EXPECT_GT(l.wallSeconds, l.seconds);
    }
}

// The time limit of each try of shrinking a difference of time: far above
// the reference's time, never above the run's limit, and lower once a try
// has shown that the program answers a smaller input quickly (the report's
// words on it are rendered in render_test).
TEST(TryBound, IsLoweredOnlyOnceASmallerInputRanFast) {
    TryBound b(10);
    EXPECT_DOUBLE_EQ(b.seconds(0.001), 1);
    EXPECT_DOUBLE_EQ(b.seconds(0.05), 5);
    EXPECT_DOUBLE_EQ(b.seconds(0.5), 10);
    // None of these shows a fast answer: a try that failed, one that did
    // not run, one that passed slowly.
    b.tried(false, 0.001);
    b.tried(true, -1);
    b.tried(true, 0.2);
    EXPECT_DOUBLE_EQ(b.seconds(0.001), 1);
    EXPECT_EQ(b.loweredAfter(), 0);
    b.tried(true, 0.01);
    EXPECT_DOUBLE_EQ(b.seconds(0.001), 0.25);
    EXPECT_DOUBLE_EQ(b.seconds(0.05), 5);
    // Lowered once, after the fourth try, for the first fast one.
    b.tried(true, 0.001);
    EXPECT_EQ(b.loweredAfter(), 4);
    EXPECT_DOUBLE_EQ(b.fastest(), 0.01);
    // A run's limit below the bounds is the bound.
    TryBound tight(0.2);
    EXPECT_DOUBLE_EQ(tight.seconds(0.001), 0.2);
    tight.tried(true, 0.001);
    EXPECT_DOUBLE_EQ(tight.seconds(0.001), 0.2);
}

}  // namespace
}  // namespace genref::checker
