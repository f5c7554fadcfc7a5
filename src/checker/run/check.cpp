/*
 * Runs a whole check: makes the plan, tries each instance on worker threads, then reports from a
 * single thread. runCheck tests what can fail early and hands over to Check, whose runInstance
 * gets the expected result from the oracle, runs the program, judges the outcome and adds it to
 * the shared tally. Once the workers are done, run() finishes the export, prints the report,
 * starts the memory tools and writes the JSON summary. Failures of the checker travel as
 * exceptions up to runCheck, which turns them into kCheckUsage.
 */
#include "checker/run/check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/run/difference.h"
#include "checker/run/memcheck_run.h"
#include "checker/run/oracle.h"
#include "checker/run/output.h"
#include "checker/run/plan.h"
#include "checker/run/report.h"
#include "checker/run/results.h"
#include "checker/run/scheduler.h"
#include "checker/run/store.h"

namespace genref::checker {

namespace {

// Thrown where the checker cannot go on: what it could not do, in words.
struct CheckerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One run of the checker: the plan, the instances on the workers, and the
// end of the run.
class Check {
public:
    // Options and plan are kept by reference, so both must outlive this object; runCheck holds
    // them until run() returns.
    Check(const Options& o, const Plan& plan, const StartProgram& start)
        : options_(o),
          plan_(plan),
          oracle_(o, start),
          store_(o.saveDir, o.keepGoing),
          export_(o.exportDir, plan.size()) {}

    // Without a program this only exports: the instances still go through the oracle, but nothing
    // is judged and the result is kCheckAgrees. progress_ must be set before runAll, because the
    // workers read it.
    int run() {
        checking_ = !options_.program.empty();
        progress_ = isatty(2) != 0;
        if (checking_) {
            std::fputs(announcement(options_, plan_).c_str(), stdout);
            std::fflush(stdout);
        }
        runAll();
        if (!options_.exportDir.empty()) {
            const std::string why = export_.finish();
            // Thrown rather than returned, so that an incomplete export ends the run before any
            // report on the program.
            if (!why.empty()) throw CheckerFailure(why);
            std::fputs(exportedLine(plan_, options_, export_.bytes()).c_str(), stdout);
        }
        if (!checking_) return kCheckAgrees;
        const RunContext context{options_, oracle_, store_, progress_};
        std::vector<HandledDifference> handled;
        int status = report(context, tally_, plan_.size(), &handled);
        // A usage status from the report ends the run here, with no memory tools and no JSON
        // summary.
        if (status == kCheckUsage) return status;
        // -M, -A: without -k, a plain difference is the one shown.
        std::vector<MemoryToolResult> memory;
        if ((options_.memcheck || options_.sanitizers) && (status == kCheckAgrees || options_.keepGoing)) {
            // The maximum lets the memory tools raise the status but not lower it, so with -k a
            // plain difference found earlier is not hidden by a clean memory run.
            status = std::max(status, checkMemory(context, plan_, &memory));
        }
        if (options_.jsonFile.empty()) return status;
        const std::string why =
            writeFile(options_.jsonFile, jsonSummary(options_, tally_, plan_.size(), handled, status, memory));
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: could not write %s (--json): %s\n", options_.jsonFile.c_str(),
                         why.c_str());
            // An unwritten summary replaces the status of the check, since a script that relies on
            // the file must not take the run for complete.
            return kCheckUsage;
        }
        return status;
    }

private:
    // Ends the progress line, if there is one.
    void clearProgress() const {
        // The carriage return goes back to the start of the line and the escape sequence erases to
        // its end, so the next message starts on an empty line.
        if (progress_) std::fprintf(stderr, "\r\033[K");
    }

    void runAll() {
        // Guards the counter and the progress line together, so that counts appear in order and
        // two workers do not mix their output. The instance itself runs outside the lock, or the
        // workers would take turns.
        std::mutex lock;
        uint64_t finished = 0;
        // Without -k, nothing after the first difference is started (unless
        // every instance is to be written out with -x).
        const bool all = options_.keepGoing || !options_.exportDir.empty();
        // With a first difference at 40, instance 41 is not started but 12 still is: workers
        // finish out of order, and a lower index may yet turn out to differ.
        const auto start = [&](uint64_t k) { return all || k <= tally_.firstDifference(); };
        const auto task = [&](uint64_t k) {
            runInstance(k);
            const std::lock_guard<std::mutex> guard(lock);
            ++finished;
            if (progress_) {
                const Plan::Slot s = plan_.at(k);
                std::fprintf(stderr, "\r\033[K%llu/%llu %s", static_cast<unsigned long long>(finished),
                             static_cast<unsigned long long>(plan_.size()), s.family != nullptr ? s.family->name : "");
            }
        };
        // The progress line is cleared on the failing path as well, so that the error message does
        // not land behind it.
        try {
            runIndexed(plan_.size(), options_.jobs, start, task);
        } catch (...) {
            clearProgress();
            throw;
        }
        clearProgress();
    }

    // One instance, start to end, on a worker.
    void runInstance(uint64_t k) {
        InstanceResult r;
        bool ok = true;
        const Instance in = plan_.instance(k, options_.seed, &ok);
        r.label = plan_.label(k, in);
        r.family = plan_.sourceName(k);
        if (plan_.ofFiles()) r.savedCase = savedCaseOf(*plan_.at(k).path);
        const Family* family = plan_.at(k).family;
        // A generated instance is classed by its family's tier, one from a file by its text. A
        // file that could not be read has no text to test, so it is not classed as outside.
        r.outsideRules = family != nullptr ? family->tier == Tier::Strict : ok && !withinHomeworkRules(in.text);
        const Expected e = ok ? oracle_.expect(in.text) : Expected{};
        // An unreadable file or an input the oracle skips is recorded with its reason and ends
        // here: it is neither exported nor given to the program. `ok` chooses between the two
        // reasons.
        if (!ok || e.skipped) {
            r.skipped = true;
            r.skipReason = ok ? e.skipReason : "cannot read " + *plan_.at(k).path;
            tally_.add(k, std::move(r), "");
            return;
        }
        // Matters when nothing is checked: the verdict from judge() below replaces this one as a
        // whole.
        r.verdict.expectedStatus = e.status;
        r.referenceSeconds = e.seconds;
        r.referenceMemory = e.memory;
        if (!options_.exportDir.empty()) {
            const std::string why = export_.write(plan_.listed(k), in.text, e, plan_.sourceName(k), r.label);
            if (!why.empty()) throw CheckerFailure(why);
        }
        if (checking_) {
            const runner::Outcome o = oracle_.runProgram(in.text, e.out.size());
            r.verdict = judge(e, o);
            // The skip reason doubles as the place for the start error when the program could not
            // be started.
            if (r.verdict.kind == DiffKind::CouldNotStart) r.skipReason = o.startError;
            r.seconds = o.wallSeconds;
            r.memory = o.peakMemoryBytes;
        }
        tally_.add(k, std::move(r), in.text);
    }

    const Options& options_;
    const Plan& plan_;
    Oracle oracle_;
    Store store_;
    Export export_;
    Tally tally_;
    bool checking_ = false;
    bool progress_ = false;
};

// What must hold before a run starts; false after saying what does not.
bool readyToRun(const Options& options) {
    // An empty reference or program means that it was not asked for, so there is nothing to test.
    // For the program only the first word is tested, as the rest are its arguments.
    if (!options.reference.empty()) {
        const std::string why = runner::whyCannotRun(options.reference);
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: the reference (-r) %s\n", why.c_str());
            return false;
        }
    }
    if (!options.program.empty()) {
        const std::string why = runner::whyCannotRun(options.program[0]);
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: %s\n", why.c_str());
            return false;
        }
    }
    return true;
}

// The end of a run whose checker failed: one line, on no account a word
// on the program.
int checkerFailed(const std::exception& e) {
    // Flushes the buffered report first, so that on a shared terminal the failure line comes after
    // what was already printed.
    std::fflush(stdout);
    if (isatty(2) != 0) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "qelmora5-hw05-check: the checker itself failed, not the program under check: %s\n", e.what());
    return kCheckUsage;
}

}  // namespace

// The order goes from cheap to costly: the plan, then the executables, then the export folder, all
// before the first instance runs. The plan must stay here, as Check only refers to it.
int runCheck(const Options& options, const StartProgram& start) {
    runner::ignoreSigpipe();
    try {
        std::string error;
        const std::optional<Plan> plan = Plan::make(options, &error);
        if (!plan) {
            std::fprintf(stderr, "qelmora5-hw05-check: %s\n", error.c_str());
            return kCheckUsage;
        }
        if (!readyToRun(options)) return kCheckUsage;
        if (!options.exportDir.empty()) {
            // This object serves only to call prepare() and is gone before Check creates its own,
            // so a folder that cannot be used is reported before any work is done.
            Export probe(options.exportDir, plan->size());
            if (!probe.prepare(&error)) {
                std::fprintf(stderr, "qelmora5-hw05-check: %s\n", error.c_str());
                return kCheckUsage;
            }
        }
        return Check(options, *plan, start).run();
    } catch (const std::exception& e) {
        return checkerFailed(e);
    }
}

// Counts depend on the options: each family is asked for its count with the given randomCount, so
// the list shows the sizes for these settings.
void listFamilies(const Options& options) {
    for (const Family& f : allFamilies()) {
        std::printf("%-16s %-7s %7lld  %s\n", f.name, tierName(f.tier),
                    static_cast<long long>(f.count(options.randomCount)), f.summary);
    }
}

}  // namespace genref::checker
