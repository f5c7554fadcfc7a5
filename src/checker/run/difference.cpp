#include "checker/run/difference.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "checker/judge/boundary.h"
#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/run/memcheck_run.h"
#include "checker/run/output.h"
#include "checker/run/plan.h"
#include "checker/run/report.h"

namespace genref::checker {

namespace {

// Saved outputs are cut at this size.
constexpr std::size_t kSavedOutput = std::size_t{4} << 20;

bool isValid(const Reading& reading) { return reading.fault == Fault::None && !reading.allocationReport; }

// How the program's run ended, for actual.status.
std::string endingText(const runner::Outcome& o, const Verdict& v) {
    if (o.ending == runner::Ending::Exited) return std::to_string(o.status);
    if (o.ending == runner::Ending::Signaled) return runner::signalName(o.signal);
    return describe(v);
}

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

}  // namespace

Admissible admissibleLike(const std::string& text) {
    const Reading found = readForFaults(text);
    const bool valid = isValid(found);
    const bool rules = found.withinRules;
    return [valid, rules](const std::string& candidate) {
        const Reading c = readForFaults(candidate);
        return (!rules || c.withinRules) && isValid(c) == valid;
    };
}

std::string shrinkDifference(const RunContext& run, const KindOfDifference& d) {
    if (run.options.shrinkSeconds <= 0 || d.result.verdict.kind == DiffKind::CouldNotStart) return d.text;
    if (interrupted != 0) {
        std::fputs("  not shrunk: shrinking was stopped by Ctrl-C\n", stdout);
        return d.text;
    }
    if (run.progress) std::fprintf(stderr, "shrinking ...");
    std::fflush(stdout);
    ShrinkLimits limits;
    limits.seconds = run.options.shrinkSeconds;
    const Verdict target = d.result.verdict;
    limits.stopped = [] { return interrupted != 0; };
    if (run.progress) {
        limits.progress = [](int64_t tries, const std::string& current) {
            std::fprintf(stderr, "\r\033[Kshrinking: %s, %s now", counted(tries, "try", "tries").c_str(),
                         counted(static_cast<int64_t>(current.size()), "byte", "bytes").c_str());
        };
    }
    TryBound bound(run.options.seconds);
    const TryBatch stillDiffering = [&](const std::vector<std::string>& batch) {
        return run.oracle.stillDiffering(batch, target, &bound);
    };
    ShrinkResult s;
    {
        const CtrlCStopsShrinking stopper;
        s = shrink(d.text, stillDiffering, limits, admissibleLike(d.text));
    }
    if (run.progress) std::fprintf(stderr, "\r\033[K");
    std::fputs(shrunkLine(d.text.size(), s, interrupted != 0).c_str(), stdout);
    if (target.kind == DiffKind::TimeLimit) std::fputs(fitLines("  " + describeTryBound(bound) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return s.text;
}

std::vector<SavedFile> savedFiles(const KindOfDifference& d, const std::string& text, const Trial& t, const Verdict& v,
                                  const std::string& reportText) {
    const Expected& e = t.expected;
    const runner::Outcome& o = t.actual;
    return {
        {"instance.txt", text},
        {"original.txt", d.text},
        {"expected.out", e.out},
        {"expected.err", e.err},
        {"expected.status", std::to_string(e.status) + "\n"},
        {"actual.out", o.out.substr(0, kSavedOutput)},
        {"actual.err", o.err.substr(0, kSavedOutput)},
        {"actual.status", endingText(o, v) + "\n"},
        {"report.txt", reportText},
    };
}

namespace {

// The save of the shrunk case: none where it is the saved case it was read
// from, run again.
Saved saveOnce(const RunContext& run, const KindOfDifference& d, const std::string& kind,
               const std::vector<SavedFile>& files) {
    if (!d.result.savedCase.empty()) {
        bool ok = false;
        const std::string before = readFile((std::filesystem::path(d.result.savedCase) / "instance.txt").string(), &ok);
        if (ok && before == files.front().text) {
            Saved s;
            s.folder = d.result.savedCase;
            s.already = true;
            return s;
        }
    }
    return run.store.save(kind, files);
}

}  // namespace

HandledDifference handleDifference(const RunContext& run, const KindOfDifference& d, const std::string& heading,
                                   const std::string& kind) {
    const bool colour = run.options.colour;
    const std::string indent = "  ";
    const std::string tier = d.outsideRules ? outsideRulesLine(indent) : "";
    // Fitted before it is painted, so that the colour's codes do not count.
    const std::string kindOf = describe(d.result.verdict);
    std::string headline = fitLines(heading + ": " + kindOf);
    if (const std::size_t at = headline.rfind(kindOf); colour && at != std::string::npos) {
        headline.replace(at, kindOf.size(), painted(kindOf, Paint::Differs, true));
    }
    std::printf("\n%s\n%s", headline.c_str(), tier.c_str());
    const std::string text = shrinkDifference(run, d);
    const Trial t = run.oracle.trial(text);
    // A program that does not always answer alike: the difference it showed.
    const Verdict v = t.verdict.kind == DiffKind::None ? d.result.verdict : t.verdict;
    const std::string shown = shownInput(text, indent);
    // Under -m, a crash or a status that may come of a failed allocation: the
    // same input without the limit tells.
    std::optional<Verdict> unlimited;
    if (run.options.memoryMiB != 0 && (v.kind == DiffKind::Crash || v.kind == DiffKind::Status)) {
        unlimited = judge(t.expected, run.oracle.runProgram(text, t.expected.out.size(), 0, false));
    }
    // A wrong result: which wrong reading of the homework gives it, if one
    // does, for the report and --json alike.
    const std::optional<Cause> cause = v.kind == DiffKind::Output && t.expected.status == kStatusOk
                                           ? likelyCause(text, t.expected.out, t.actual.out)
                                           : std::nullopt;
    std::string details =
        describeRun(run.options, text, t.expected, t.actual, v, cause, indent, unlimited ? &*unlimited : nullptr);
    const std::optional<Boundary> boundary = findBoundary(
        text, v,
        [&](const std::string& cut) {
            const Trial c = run.oracle.trial(cut);
            return Tried{c.verdict, c.actual.cpuSeconds};
        },
        admissibleLike(text));
    if (boundary) details += indent + sentence(describeBoundary(*boundary, v)) + "\n";
    // -M, -A: what the tools find in the shrunk case, as a crash's likely cause.
    const MemcheckOfCase memcheck = memcheckOfCase(run, text, indent);
    details = fitLines(details + memcheck.lines);
    std::vector<SavedFile> files =
        savedFiles(d, text, t, v, d.result.label + ": " + describe(v) + "\n" + tier + shown + details);
    files.insert(files.end(), memcheck.files.begin(), memcheck.files.end());
    HandledDifference h{&d, v, text.size(), cause, {}, memcheck.findings};
    h.saved = saveOnce(run, d, kind, files);
    std::printf("%s%s%s", shown.c_str(), (colour ? colourDifferingBytes(details) : details).c_str(),
                savedLines(h.saved, run.options).c_str());
    std::fflush(stdout);
    return h;
}

}  // namespace genref::checker
