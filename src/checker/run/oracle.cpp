/*
 * Runs the program and the reference on one input and judges the pair, then repeats that
 * comparison for the candidates that shrinking proposes. A trial asks the reference first, because
 * the size of its answer sets how much output the program may write. A candidate is kept when its
 * fresh verdict matches a target verdict, and a batch of candidates is tried under one frozen copy
 * of the time bound, so no answer depends on which worker ends first.
 */
#include "checker/run/oracle.h"

#include <algorithm>

#include "checker/run/report.h"
#include "checker/run/scheduler.h"

namespace genref::checker {

Expected Oracle::expect(std::string_view text) const {
    if (options_.reference.empty()) return solveInProcess(text);
    const runner::Outcome o = start_({options_.reference}, text, forReference());
    Expected e;
    if (o.ending != runner::Ending::Exited) {
        e.skipped = true;
        e.skipReason = "the reference program (-r) did not end normally on it";
        return e;
    }
    e.out = o.out;
    e.err = o.err;
    e.status = o.status;
    e.seconds = o.wallSeconds;
    e.memory = o.peakMemoryBytes;
    return e;
}

runner::Outcome Oracle::runProgram(std::string_view text, uint64_t expectedOutput, double seconds,
                                   bool memoryLimit) const {
    // A positive `seconds` picks the limits of a shrink try, and `expectedOutput` then plays no
    // part.
    runner::Limits limits = seconds > 0 ? forShrinkTry(options_, seconds) : forSolution(options_, expectedOutput);
    if (!memoryLimit) limits.memoryBytes = 0;
    return start_(options_.program, text, limits);
}

Trial Oracle::trial(std::string_view text) const {
    Trial t;
    t.expected = expect(text);
    t.actual = runProgram(text, t.expected.out.size());
    t.verdict = judge(t.expected, t.actual);
    return t;
}

bool Oracle::stillDiffers(const std::string& text, const Verdict& target, const TryBound& bound,
                          double* cpuSeconds) const {
    // A crash or a run past the time limit is that whatever the reference
    // says: no need to ask it, but for how long it takes, which sets how
    // long a try of a difference of time may run.
    if (target.kind == DiffKind::Crash) {
        const runner::Outcome o = runProgram(text, kOutputNotAsked);
        *cpuSeconds = o.cpuSeconds;
        return sameDifference(judge(Expected{}, o), target);
    }
    const Expected e = expect(text);
    // Without a reference answer there is nothing to differ from, so the candidate counts as
    // passing and `cpuSeconds` keeps the caller's value.
    if (e.skipped) return false;
    const bool time = target.kind == DiffKind::TimeLimit;
    const runner::Outcome o =
        time ? runProgram(text, kOutputNotAsked, bound.seconds(e.seconds)) : runProgram(text, e.out.size());
    *cpuSeconds = o.cpuSeconds;
    return sameDifference(judge(time ? Expected{} : e, o), target);
}

std::vector<Answer> Oracle::stillDiffering(const std::vector<std::string>& batch, const Verdict& target,
                                           TryBound* bound) const {
    TryBound own(options_.seconds);
    TryBound& b = bound != nullptr ? *bound : own;
    const TryBound now = b;
    std::vector<Answer> answers(batch.size(), Answer::Untried);
    std::vector<double> cpu(batch.size(), -1);  // -1: the program did not run
    const auto answer = [&](std::size_t i) {
        // Each call writes only element i of the two vectors, so workers need no lock.
        answers[i] = stillDiffers(batch[i], target, now, &cpu[i]) ? Answer::Fails : Answer::Passes;
    };
    if (options_.jobs <= 1 || batch.size() <= 1) {
        // If the second of four candidates fails, the answers are Passes, Fails, Untried, Untried.
        for (std::size_t i = 0; i < batch.size() && (i == 0 || answers[i - 1] != Answer::Fails); ++i) answer(i);
    } else {
        runIndexed(
            batch.size(), options_.jobs, [](uint64_t) { return true; }, [&](uint64_t i) { answer(i); });
    }
    if (target.kind == DiffKind::TimeLimit) {
        // The bound learns in index order, after all tries are done. A candidate skipped for want
        // of a reference answer is reported as passed with -1.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (answers[i] != Answer::Untried) b.tried(answers[i] == Answer::Passes, cpu[i]);
        }
    }
    return answers;
}

}  // namespace genref::checker
