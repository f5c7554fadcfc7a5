// A run of the checker whose runner fails: wherever that happens (on a
// worker, while shrinking, in the -r reference), the run ends with one line
// that says the checker failed, and status 2, instead of an abort or a
// verdict on the program.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "checker/reference/reference.h"
#include "checker/run/check.h"

namespace {

using genref::checker::Options;
using genref::runner::Ending;
using genref::runner::Outcome;

// What the program gives on an input: the reference's answer (it agrees),
// or exit status 7 (it differs).
Outcome agreeing(std::string_view input) {
    const genref::checker::Expected e = genref::checker::solveInProcess(input);
    Outcome o;
    o.ending = Ending::Exited;
    o.status = e.status;
    o.out = e.out;
    o.err = e.err;
    return o;
}

Outcome differing(std::string_view) {
    Outcome o;
    o.ending = Ending::Exited;
    o.status = 7;
    return o;
}

TEST(Run, TheRunnersFailureIsTheCheckersFailure) {
    struct Case {
        const char* name;
        int jobs;
        bool reference;                                    // -r: the reference is a program too
        std::function<Outcome(std::string_view)> program;  // until the failure
        int failingCall;                                   // the run that throws, counted from 1
        std::function<void()> fail;
    };
    const auto runnerFailure = []() { throw std::runtime_error("genref::runner::run: the spawner is gone"); };
    const auto systemError = []() {
        throw std::system_error(EBADF, std::generic_category(), "genref::runner::run: poll");
    };
    const Case cases[] = {
        {"on an instance, one worker", 1, false, agreeing, 5, runnerFailure},
        {"on an instance, eight workers", 8, false, agreeing, 40, systemError},
        {"while shrinking", 1, false, differing, 3, runnerFailure},
        {"while shrinking, four workers", 4, false, differing, 6, systemError},
        {"in the -r reference", 4, true, agreeing, 9, []() { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.program = {"/bin/true"};
        o.families = {"mandatory"};
        o.randomCount = 100;
        o.seed = 1;
        o.jobs = c.jobs;
        if (c.reference) o.reference = "/bin/true";
        std::atomic<int> calls{0};
        const auto start = [&](const std::vector<std::string>& argv, std::string_view input,
                               const genref::runner::Limits&) {
            if (++calls == c.failingCall) c.fail();
            return c.reference && argv[0] == o.reference ? agreeing(input) : c.program(input);
        };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = genref::checker::runCheck(o, start);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << out << err;
        EXPECT_EQ(err.rfind("qelmora5-hw05-check: the checker itself failed, not the program under check: ", 0), 0u)
            << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(out.find("saved in"), std::string::npos) << out;
        EXPECT_EQ(out.find(" agree ("), std::string::npos) << out;
    }
}

}  // namespace
