// What the runner's sandbox costs: the start and end of one sandbox, and a
// run of a small program inside one against the same run through the
// process's own spawner, in turn. Prints the shortest and the median of each.
//   genref_sandbox_cost [PROGRAM [STARTS [RUNS]]]   (default /bin/true 20 500)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runner/runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s shortest %8.3f ms, median %8.3f ms (%zu)\n", what, ms.front(), ms[ms.size() / 2], ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    genref::runner::serveIfSandboxSpawner(argc, argv);
    genref::runner::ignoreSigpipe();
    genref::runner::startSpawner();
    const std::string program = argc > 1 ? argv[1] : "/bin/true";
    const int starts = argc > 2 ? std::atoi(argv[2]) : 20;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 500;
    genref::runner::SandboxPlan plan;
    plan.readOnly = {program};
    std::string why;
    std::vector<double> start;
    for (int i = 0; i < starts; ++i) {
        const Clock::time_point from = Clock::now();
        const std::unique_ptr<genref::runner::Sandbox> sandbox = genref::runner::Sandbox::start(plan, &why);
        if (sandbox == nullptr) {
            std::fprintf(stderr, "no sandbox: %s\n", why.c_str());
            return 1;
        }
        // Until its spawner serves: one run of the program.
        sandbox->run({program}, "", {});
        start.push_back(msSince(from));
    }
    const std::unique_ptr<genref::runner::Sandbox> sandbox = genref::runner::Sandbox::start(plan, &why);
    std::vector<double> inside;
    std::vector<double> outside;
    // In turn, so that the machine's load falls on both alike.
    for (int i = 0; i < runs; ++i) {
        Clock::time_point from = Clock::now();
        sandbox->run({program}, "", {});
        inside.push_back(msSince(from));
        from = Clock::now();
        genref::runner::run({program}, "", {});
        outside.push_back(msSince(from));
    }
    print("a sandbox's start, one run, its end", start);
    print("a run in the sandbox", inside);
    print("a run through the spawner, no sandbox", outside);
    return 0;
}
