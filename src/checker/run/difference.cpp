#include "checker/run/difference.h"

#include <cstdio>

#include "checker/judge/explain.h"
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
    if (run.progress) std::fprintf(stderr, "shrinking ...");
    std::fflush(stdout);
    ShrinkLimits limits;
    limits.seconds = run.options.shrinkSeconds;
    const Verdict target = d.result.verdict;
    const TryBatch stillDiffering = [&](const std::vector<std::string>& batch) {
        return run.oracle.stillDiffering(batch, target);
    };
    const ShrinkResult s = shrink(d.text, stillDiffering, limits, admissibleLike(d.text));
    if (run.progress) std::fprintf(stderr, "\r\033[K");
    std::fputs(shrunkLine(d.text.size(), s).c_str(), stdout);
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

void handleDifference(const RunContext& run, const KindOfDifference& d, const std::string& heading,
                      const std::string& kind) {
    std::printf("\n%s: %s\n", heading.c_str(), describe(d.result.verdict).c_str());
    const std::string text = shrinkDifference(run, d);
    const Trial t = run.oracle.trial(text);
    // A program that does not always answer alike: the difference it showed.
    const Verdict v = t.verdict.kind == DiffKind::None ? d.result.verdict : t.verdict;
    const std::string indent = "  ";
    const std::string shown = shownInput(text, indent);
    const std::string details = describeRun(run.options, text, t.expected, t.actual, v, indent);
    const Saved saved =
        run.store.save(kind, savedFiles(d, text, t, v, d.result.label + ": " + describe(v) + "\n" + shown + details));
    std::printf("%s%s%s", shown.c_str(), details.c_str(), savedLines(saved, run.options).c_str());
    std::fflush(stdout);
}

}  // namespace genref::checker
