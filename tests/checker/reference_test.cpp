// The in-process reference on inputs it does not take on: what it began is
// released, so that a run of many such inputs holds no more than one.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "checker/reference/reference.h"

namespace {

// A 16384 x 16384 product of zeros: a 1 GiB result (the largest array
// taken on) whose output passes the 256 MiB limit inside the printing.
// Six of them, one after another, under an address space of 4 GB: each is
// skipped for its output, none ends in the allocation report, which it
// would once three results were left behind.
TEST(Reference, AnOutputPastTheLimitReleasesTheResult) {
#if GENREF_SANITIZED
    GTEST_SKIP() << "an address-space limit does not work with the address sanitizer";
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t{4000000} * 1024, rlim_t{4000000} * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        for (int i = 1; i <= 6; ++i) {
            const genref::checker::Expected e = genref::checker::solveInProcess("16384 0 * 0 16384");
            if (!e.skipped || e.skipReason.find("an output larger than 256 MiB") == std::string::npos) _exit(i);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "input " << WEXITSTATUS(status) << " was not skipped for its output";
#endif
}

}  // namespace
