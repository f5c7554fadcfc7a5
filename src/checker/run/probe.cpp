#include "checker/run/probe.h"

#include <algorithm>

namespace genref::checker {

const ProbeWords& PlainProbe::words() const {
    static const ProbeWords kWords{"", "", "", "", "-t"};
    return kWords;
}

namespace {

// How a run of the -r reference ended, where it gave no answer.
std::string referenceEnding(const runner::Outcome& o) {
    switch (o.ending) {
        case runner::Ending::Signaled: return "was killed by " + runner::signalName(o.signal);
        case runner::Ending::CouldNotStart: return "could not be started: " + o.startError;
        case runner::Ending::OutputLimit:
            return "wrote more than " + std::to_string(kInProcessOutputLimit >> 20) + " MiB to standard output";
        case runner::Ending::TimeLimit:
        case runner::Ending::ResourceLimit: return "was stopped: " + o.limitWords;
        case runner::Ending::Exited: break;
    }
    return "did not end normally";
}

}  // namespace

Expected PlainProbe::expect(std::string_view text) const {
    if (options_.reference.empty()) return solveInProcess(text);
    const runner::Outcome o = start_({options_.reference}, text, forReference(options_));
    Expected e;
    if (o.ending != runner::Ending::Exited) {
        e.skipped = true;
        e.skipReason = "the reference program (-r) " + referenceEnding(o);
        return e;
    }
    e.out = o.out;
    e.err = o.err;
    e.status = o.status;
    e.seconds = o.wallSeconds;
    e.memory = o.peakMemoryBytes;
    return e;
}

runner::Outcome PlainProbe::runProgram(std::string_view text, const runner::Limits& limits) const {
    return start_(options_.program, text, limits);
}

Observation PlainProbe::run(std::string_view text, const RunFor& how) const {
    Observation o;
    const DiffKind target = how.target != nullptr ? how.target->verdict.kind : DiffKind::None;
    if (how.purpose == Purpose::Try && target == DiffKind::Crash) {
        o.outcome = runProgram(text, forSolution(options_, kOutputNotAsked));
        o.verdict = judge(Expected{}, o.outcome);
        return o;
    }
    o.expected = expect(text);
    if (o.expected.skipped || options_.program.empty()) {
        o.ran = false;
        o.verdict.expectedStatus = o.expected.status;
        return o;
    }
    if (how.purpose == Purpose::Try && target == DiffKind::TimeLimit && how.bound != nullptr) {
        o.outcome = runProgram(text, forShrinkTry(options_, how.bound->seconds(o.expected.seconds)));
        o.verdict = judge(Expected{}, o.outcome);
        return o;
    }
    runner::Limits limits = forSolution(options_, o.expected.out.size());
    if (!how.memoryLimit) limits.memoryBytes = 0;
    // A small input: a first bound far above every small run so far, so
    // that a program that never ends on it is not waited for to the limit.
    const bool small = first_.applies(text.size(), o.expected.seconds);
    const double bound = small ? std::min(limits.seconds, first_.seconds()) : limits.seconds;
    limits.seconds = bound;
    o.outcome = runProgram(text, limits);
    if (small && (o.outcome.ending == runner::Ending::Exited || o.outcome.ending == runner::Ending::Signaled)) {
        first_.ended(o.outcome.cpuSeconds);
    }
    // Stopped there: over the time limit where the bound settles it; else
    // (a slower small run has ended meanwhile) run again under the bound as
    // it is now, and where too few small runs are known to tell, with the
    // whole limit.
    while (limits.seconds < options_.seconds && o.outcome.ending == runner::Ending::TimeLimit &&
           o.outcome.limit == runner::Limit::CpuTime) {
        if (first_.settles(limits.seconds)) {
            o.stoppedAt = limits.seconds;
            break;
        }
        limits.seconds = first_.known() ? std::min(options_.seconds, first_.seconds()) : options_.seconds;
        o.outcome = runProgram(text, limits);
    }
    o.verdict = judge(o.expected, o.outcome);
    return o;
}

bool PlainProbe::sameKind(const Observation& target, const Observation& o) const {
    return sameDifference(o.verdict, target.verdict);
}

std::optional<Kind> PlainProbe::kindOf(const Observation& o) const {
    if (o.verdict.kind == DiffKind::None) return std::nullopt;
    return Kind{describe(o.verdict), 0};
}

}  // namespace genref::checker
