// The in-process reference on inputs it does not take on: what it began is
// released, so that a run of many such inputs holds no more than one.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "checker/reference/reference.h"

namespace {

// A 16384 x 16384 product of zeros: a 1 GiB result (the largest array
// taken on) whose output passes the 256 MiB limit inside the printing.
// Six of them under an address space of 4 GB, one after another and all at
// once: each is skipped for its output. None ends in the allocation report,
// which one would once three results were left behind, or when it ran out
// of room beside the others.
TEST(Reference, AnOutputPastTheLimitReleasesTheResult) {
#if GENREF_SANITIZED
    GTEST_SKIP() << "an address-space limit does not work with the address sanitizer";
#else
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "all at once" : "one after another");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{rlim_t{4000000} * 1024, rlim_t{4000000} * 1024};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
            std::atomic<int> wrong{0};
            const auto one = [&wrong](int i) {
                const genref::checker::Expected e = genref::checker::solveInProcess("16384 0 * 0 16384");
                if (!e.skipped || e.skipReason.find("an output larger than 256 MiB") == std::string::npos) {
                    int none = 0;
                    wrong.compare_exchange_strong(none, i);
                }
            };
            std::vector<std::thread> threads;
            for (int i = 1; i <= 6; ++i) {
                if (atOnce) {
                    threads.emplace_back(one, i);
                } else {
                    one(i);
                }
            }
            for (std::thread& t : threads) t.join();
            _exit(wrong.load());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "input " << WEXITSTATUS(status) << " was not skipped for its output";
    }
#endif
}

}  // namespace
