#include "checker/run/oracle.h"

#include "checker/run/scheduler.h"

namespace genref::checker {

Expected Oracle::expect(std::string_view text) const {
    if (options_.reference.empty()) return solveInProcess(text);
    runner::Limits limits;
    limits.seconds = 600;
    limits.outputCap = kInProcessOutputLimit;
    const runner::Outcome o = start_({options_.reference}, text, limits);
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
    runner::Limits limits;
    limits.seconds = seconds > 0 ? seconds : options_.seconds;
    limits.memoryBytes = memoryLimit ? options_.memoryMiB << 20 : 0;
    limits.outputCap = 2 * expectedOutput + (uint64_t{1} << 20);
    return start_(options_.program, text, limits);
}

Trial Oracle::trial(std::string_view text) const {
    Trial t;
    t.expected = expect(text);
    t.actual = runProgram(text, t.expected.out.size());
    t.verdict = judge(t.expected, t.actual);
    return t;
}

double Oracle::shrinkTrySeconds(double referenceSeconds) const {
    return std::min(options_.seconds, std::max(kShrinkTrySeconds, kShrinkTryFactor * referenceSeconds));
}

bool Oracle::stillDiffers(const std::string& text, const Verdict& target) const {
    // A crash or a run past the time limit is that whatever the reference
    // says: no need to ask it, but for how long it takes, which sets how
    // long a try of a difference of time may run.
    if (target.kind == DiffKind::Crash) {
        return sameDifference(judge(Expected{}, runProgram(text, uint64_t{32} << 20)), target);
    }
    if (target.kind == DiffKind::TimeLimit) {
        const Expected e = expect(text);
        if (e.skipped) return false;
        const double seconds = shrinkTrySeconds(e.seconds);
        return sameDifference(judge(Expected{}, runProgram(text, uint64_t{32} << 20, seconds)), target);
    }
    const Expected e = expect(text);
    if (e.skipped) return false;
    return sameDifference(judge(e, runProgram(text, e.out.size())), target);
}

std::vector<Answer> Oracle::stillDiffering(const std::vector<std::string>& batch, const Verdict& target) const {
    std::vector<Answer> answers(batch.size(), Answer::Untried);
    const auto answer = [&](std::size_t i) {
        answers[i] = stillDiffers(batch[i], target) ? Answer::Fails : Answer::Passes;
    };
    if (options_.jobs <= 1 || batch.size() <= 1) {
        for (std::size_t i = 0; i < batch.size() && (i == 0 || answers[i - 1] != Answer::Fails); ++i) answer(i);
        return answers;
    }
    runIndexed(
        batch.size(), options_.jobs, [](uint64_t) { return true; }, [&](uint64_t i) { answer(i); });
    return answers;
}

}  // namespace genref::checker
