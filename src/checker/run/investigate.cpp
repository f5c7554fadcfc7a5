#include "checker/run/investigate.h"

#include <signal.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "checker/judge/boundary.h"
#include "checker/judge/cause.h"
#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/judge/local_arrays.h"
#include "checker/run/files.h"
#include "checker/run/reproduce.h"
#include "checker/run/scheduler.h"

namespace genref::checker {

namespace {

bool isValid(const FirstFault& reading) { return reading.fault == Fault::None && !reading.allocationReport; }

// Ctrl-C while shrinking: the first stops the shrinking, and the case
// shrunk so far is run again, saved and shown as any other; the handler
// that was there before (the default, which ends the checker at once, or the
// one that first removes a compiled program) takes the next.
volatile std::sig_atomic_t interrupted = 0;
struct sigaction beforeShrinking {};

extern "C" void stopShrinking(int /*signal*/) {
    interrupted = 1;
    sigaction(SIGINT, &beforeShrinking, nullptr);
}

// Ctrl-C stops shrinking while one of these lives.
class CtrlCStopsShrinking {
public:
    CtrlCStopsShrinking() {
        struct sigaction a {};
        a.sa_handler = stopShrinking;
        a.sa_flags = SA_RESTART;
        sigemptyset(&a.sa_mask);
        sigaction(SIGINT, &a, &beforeShrinking);
    }
    ~CtrlCStopsShrinking() {
        if (interrupted == 0) sigaction(SIGINT, &beforeShrinking, nullptr);
    }
    CtrlCStopsShrinking(const CtrlCStopsShrinking&) = delete;
    CtrlCStopsShrinking& operator=(const CtrlCStopsShrinking&) = delete;
};

// Whether each candidate of the batch still shows the target's difference;
// tried on the run's workers (on one, up to the first that does), the
// answers the same at any number of them. A difference of time is tried
// under `bound` as it stands at the start of the batch, and the bound is
// told of the tries at its end. Where the kind may vary from run to run, a
// candidate fails only when it fails on each of kRunsPerTry runs: the first
// that failed once is run again, and where it passes once it counts as
// passing and the next is run again; those after the first that fails on
// every run are left untried.
std::vector<Answer> tryBatch(const Investigation& run, const Observation& target, const std::vector<std::string>& batch,
                             TryBound& bound) {
    const TryBound now = bound;
    std::vector<Answer> answers(batch.size(), Answer::Untried);
    std::vector<double> cpu(batch.size(), -1);  // -1: the program did not run
    const auto fails = [&](std::size_t i, double* seconds) {
        const Observation o = run.probe.run(batch[i], RunFor{Purpose::Try, &target, &now});
        if (seconds != nullptr && o.ran) *seconds = o.outcome.cpuSeconds;
        return run.probe.sameKind(target, o);
    };
    const auto answer = [&](std::size_t i) { answers[i] = fails(i, &cpu[i]) ? Answer::Fails : Answer::Passes; };
    if (run.options.jobs <= 1 || batch.size() <= 1) {
        for (std::size_t i = 0; i < batch.size() && (i == 0 || answers[i - 1] != Answer::Fails); ++i) answer(i);
    } else {
        runIndexed(
            batch.size(), run.options.jobs, [](uint64_t) { return true; }, [&](uint64_t i) { answer(i); });
    }
    if (mayVary(target.verdict)) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (answers[i] != Answer::Fails) continue;
            std::vector<char> again(kRunsPerTry - 1, 0);
            runIndexed(
                again.size(), run.options.jobs, [](uint64_t) { return true; },
                [&](uint64_t k) { again[k] = fails(i, nullptr) ? 1 : 0; });
            if (std::all_of(again.begin(), again.end(), [](char f) { return f != 0; })) {
                std::fill(answers.begin() + static_cast<std::ptrdiff_t>(i) + 1, answers.end(), Answer::Untried);
                break;
            }
            answers[i] = Answer::Passes;
        }
    }
    if (target.verdict.kind == DiffKind::TimeLimit) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (answers[i] != Answer::Untried) bound.tried(answers[i] == Answer::Passes, cpu[i]);
        }
    }
    return answers;
}

// The inputs the shrinker went through, newest first: where a case does not
// show its difference on every run, one of them may. The last few, within a
// bound of memory, and the input it started from, the largest, kept last
// for a case stepped up by a margin past the others.
class Steps {
public:
    void saw(const std::string& current) {
        if (!steps_.empty() && steps_.front() == current) return;
        steps_.insert(steps_.begin(), current);
        bytes_ += current.size();
        while (steps_.size() > 2 && (steps_.size() > kKept || bytes_ > kBytes)) {
            bytes_ -= steps_[steps_.size() - 2].size();
            steps_.erase(steps_.end() - 2);
        }
    }
    const std::vector<std::string>& newestFirst() const { return steps_; }

private:
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kBytes = std::size_t{256} << 20;
    std::vector<std::string> steps_;
    std::size_t bytes_ = 0;
};

// Whether shrinking is to stop: the caller's word, or Ctrl-C.
bool stopped(const Investigation& run) { return run.stop != nullptr ? run.stop->load() : interrupted != 0; }

// The input shrunk as far as -T allows, keeping the target's difference;
// `steps` told of the inputs it went through.
Shrinking shrinkCase(const Investigation& run, const Found& found, const Observation& target, Steps& steps) {
    Shrinking s;
    if (run.options.shrinkSeconds <= 0 || found.verdict.kind == DiffKind::CouldNotStart) return s;
    if (stopped(run)) {
        s.state = Shrinking::State::StoppedBefore;
        return s;
    }
    run.progress.show("shrinking ...");
    ShrinkLimits limits;
    limits.seconds = run.options.shrinkSeconds;
    limits.stopped = [&run] { return stopped(run); };
    limits.progress = [&run, &steps](int64_t tries, const std::string& current) {
        steps.saw(current);
        if (!run.progress.shown()) return;
        run.progress.show("shrinking: " + counted(tries, "try", "tries") + ", " +
                          counted(static_cast<int64_t>(current.size()), "byte", "bytes") + " now");
    };
    TryBound bound(run.options.seconds);
    const TryBatch batch = [&](const std::vector<std::string>& candidates) {
        return tryBatch(run, target, candidates, bound);
    };
    if (run.stop != nullptr) {
        s.result = shrink(found.text, batch, limits, admissibleLike(found.text));
    } else {
        const CtrlCStopsShrinking stopper;
        s.result = shrink(found.text, batch, limits, admissibleLike(found.text));
    }
    run.progress.clear();
    s.state = Shrinking::State::Shrunk;
    s.interrupted = stopped(run);
    if (target.verdict.kind == DiffKind::TimeLimit) s.bound = bound;
    return s;
}

// A run as the models of a wrong reading see it: the input, the
// reference's answer and the program's.
Evidence evidenceOf(std::string_view text, const Observation& o) {
    return {
        text, {o.expected.status, o.expected.out, o.expected.err}, {o.outcome.status, o.outcome.out, o.outcome.err}};
}

// The original instance of a difference: the one it was found on, or for a
// saved case read again (-i), the original saved beside it.
std::string originalOf(const Found& found) {
    if (found.savedCase.empty()) return found.text;
    bool ok = false;
    std::string original = readFile((std::filesystem::path(found.savedCase) / "original.txt").string(), &ok);
    return ok ? original : found.text;
}

// A wrong answer: the models that give the program's answer on the case,
// then those of them that give it on the original instance too, run again
// for that (the case itself where it was not shrunk).
void checkModels(const Investigation& run, Finding& f) {
    const Verdict& v = f.verdict;
    if (v.kind != DiffKind::Output && v.kind != DiffKind::Status && v.kind != DiffKind::Message) return;
    if (f.run.expected.skipped || f.run.outcome.ending != runner::Ending::Exited) return;
    f.models = checkCase(evidenceOf(f.text, f.run));
    if (!f.models->reproducedOnCase()) return;
    const std::string original = originalOf(f.found);
    if (original == f.text) {
        checkOriginal(*f.models, evidenceOf(f.text, f.run));
    } else {
        const Observation o = run.probe.run(original, RunFor{Purpose::Case});
        if (!o.expected.skipped && o.outcome.ending == runner::Ending::Exited) {
            checkOriginal(*f.models, evidenceOf(original, o));
        }
    }
    f.cause = f.models->cause;
}

// The most bytes of a case whose nearest passing input is looked for: its
// changes are tried one by one, and a larger case's difference is one of
// size, which the boundary tells.
constexpr std::size_t kNearestCaseBytes = 8 << 10;

// A wrong answer that no boundary explains: the nearest passing input, its
// tries on the run's workers. A candidate outside the homework's rules, where
// the case is within them, counts for nothing. Where the case is a valid
// input, so does at first one that the reference rejects: that both reject
// an input near the case tells little of why the case fails. Only where no
// valid one passes is the search made again with them, and the pair found
// so is said to be one.
void findNearest(const Investigation& run, Finding& f) {
    const Verdict& v = f.verdict;
    if (v.kind != DiffKind::Output && v.kind != DiffKind::Status && v.kind != DiffKind::Message) return;
    if (f.boundary || f.text.size() > kNearestCaseBytes || f.run.outcome.ending != runner::Ending::Exited) return;
    run.progress.show("looking for the nearest input that passes ...");
    Observation target;
    target.verdict = v;
    const bool rules = readForFaults(f.text).withinRules;
    const bool valid = v.expectedStatus == 0;
    std::mutex lock;
    std::set<std::string> rejected;  // candidates that passed as bad input
    const auto tryTexts = [&](bool badCounts) -> TryTexts {
        return [&, badCounts](const std::vector<std::string>& texts) {
            std::vector<TryResult> results(texts.size(), TryResult::Other);
            runIndexed(
                texts.size(), run.options.jobs, [](uint64_t) { return true; },
                [&](uint64_t i) {
                    if (rules && !readForFaults(texts[i]).withinRules) return;
                    const Observation o = run.probe.run(texts[i], RunFor{Purpose::Try, &target});
                    if (o.verdict.kind == DiffKind::None) {
                        if (valid && o.expected.status != 0) {
                            if (!badCounts) return;
                            const std::scoped_lock held(lock);
                            rejected.insert(texts[i]);
                        }
                        results[i] = TryResult::Passes;
                    } else if (run.probe.sameKind(target, o)) {
                        results[i] = TryResult::Fails;
                    }
                });
            return results;
        };
    };
    f.nearest = nearestPassing(f.text, v, tryTexts(false));
    if (!f.nearest && valid) {
        f.nearest = nearestPassing(f.text, v, tryTexts(true));
        if (f.nearest) f.nearest->passingIsBadInput = rejected.count(f.nearest->passing) != 0;
    }
    run.progress.clear();
}

// What explains a plain difference's case: the run without -m's limit, the
// wrong reading of the homework, the boundary of size, the memory tools.
void explainPlain(const Investigation& run, Finding& f) {
    const Verdict& v = f.verdict;
    // Under -m, a crash or a status that may come of a failed allocation:
    // the same input without the limit tells.
    if (run.options.memoryMiB != 0 && (v.kind == DiffKind::Crash || v.kind == DiffKind::Status)) {
        f.withoutMemoryLimit = run.probe.run(f.text, RunFor{Purpose::Case, nullptr, nullptr, false}).verdict;
    }
    checkModels(run, f);
    if (v.kind == DiffKind::Crash || v.kind == DiffKind::TimeLimit || v.kind == DiffKind::Status) {
        run.progress.show("looking for where the difference begins ...");
        f.boundary = findBoundary(
            f.text, v,
            [&](const std::string& cut) {
                const Observation c = run.probe.run(cut, RunFor{Purpose::Case});
                return Tried{c.verdict, c.outcome.cpuSeconds};
            },
            admissibleLike(f.text));
        if (f.boundary && v.kind == DiffKind::Crash && v.signal == SIGSEGV) {
            f.boundary->model = localArrayCause(f.boundary->passingCut, f.boundary->failingCut, stackBytes());
        }
        // Stepped up by this count to a case that shows it on every run.
        const Reproduction& r = f.reproduction;
        if (f.boundary && r.unit && *r.unit == f.boundary->unit && r.count > f.boundary->fails) {
            f.boundary->everyRunFrom = r.count;
        }
        run.progress.clear();
    }
    findNearest(run, f);
    for (const Probe* tool : run.tools) f.tools.push_back({tool->words(), tool->run(f.text, {Purpose::Case}).tool});
}

// A difference that may vary: the case run alone kCaseRuns times, and
// stepped back up where it did not show on every run. A difference of time
// is run under the bound its last tries had; one that was not shrunk, whose
// runs would each take the whole limit, is not run again.
void settle(const Investigation& run, const Observation& target, const Steps& steps, Finding& f) {
    if (*f.found.probe.name != '\0' || !mayVary(target.verdict)) return;
    const bool time = target.verdict.kind == DiffKind::TimeLimit;
    if (time && !f.shrinking.bound) return;
    const TryBound bound = time ? *f.shrinking.bound : TryBound(run.options.seconds);
    run.progress.show("running the case again ...");
    const RunsShowing showing = [&](const std::string& text, int runs) {
        std::vector<char> failed(static_cast<std::size_t>(runs), 0);
        runIndexed(
            failed.size(), run.options.jobs, [](uint64_t) { return true; },
            [&](uint64_t k) {
                failed[k] =
                    run.probe.sameKind(target, run.probe.run(text, RunFor{Purpose::Try, &target, &bound})) ? 1 : 0;
            });
        return static_cast<int>(std::count(failed.begin(), failed.end(), 1));
    };
    Settled s = settleCase(f.text, steps.newestFirst(), showing, admissibleLike(f.found.text));
    f.text = std::move(s.text);
    f.reproduction = s.reproduction;
    run.progress.clear();
}

}  // namespace

Admissible admissibleLike(const std::string& text) {
    const FirstFault found = readForFaults(text);
    const bool valid = isValid(found);
    const bool rules = found.withinRules;
    return [valid, rules](const std::string& candidate) {
        const FirstFault c = readForFaults(candidate);
        return (!rules || c.withinRules) && isValid(c) == valid;
    };
}

Finding investigate(const Investigation& run, const Found& found) {
    Finding f;
    f.found = found;
    f.command = run.probe.command();
    Observation target;
    target.verdict = found.verdict;
    target.tool.faults = found.faults;
    Steps steps;
    steps.saw(found.text);
    f.shrinking = shrinkCase(run, found, target, steps);
    f.text = f.shrinking.state == Shrinking::State::Shrunk ? f.shrinking.result.text : found.text;
    settle(run, target, steps, f);
    f.run = run.probe.run(f.text, RunFor{Purpose::Case});
    if (*found.probe.name != '\0') {
        // A program that does not always fault alike: the fault it showed.
        if (!run.probe.sameKind(target, f.run)) f.run.tool.faults = found.faults;
        return f;
    }
    // A program that does not always answer alike: the difference it showed.
    f.verdict = f.run.verdict.kind == DiffKind::None ? found.verdict : f.run.verdict;
    explainPlain(run, f);
    return f;
}

}  // namespace genref::checker
