#include "checker/run/reproduce.h"

#include <algorithm>

namespace genref::checker {

namespace {

// The smallest count of `unit` from which cuts of `larger` show the
// difference on every run, between the shrunk case's count (which does not)
// and `larger`'s own (which does), bisected; then as far again above it.
std::optional<Settled> byCount(const std::string& shrunk, const std::string& larger, BoundaryUnit unit,
                               const RunsShowing& showing, const Admissible& admissible) {
    const int64_t from = boundaryCount(shrunk, unit);
    const int64_t top = boundaryCount(larger, unit);
    if (from < 1 || top <= from) return std::nullopt;
    const auto everyRun = [&](int64_t k) {
        const std::string cut = boundaryCut(larger, unit, k);
        return !cut.empty() && (admissible == nullptr || admissible(cut)) && showing(cut, kCaseRuns) == kCaseRuns;
    };
    int64_t low = from;
    int64_t high = top;
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        (everyRun(mid) ? high : low) = mid;
    }
    // The runs seen are not all there will be: a margin as wide as the span
    // in which the difference showed on some runs only.
    for (const int64_t k : {std::min(top, high + (high - from)), high}) {
        if (k == top) break;
        if (everyRun(k)) {
            Settled s{boundaryCut(larger, unit, k), {}};
            s.reproduction.unit = unit;
            s.reproduction.count = k;
            return s;
        }
    }
    Settled s{larger, {}};
    s.reproduction.unit = unit;
    s.reproduction.count = top;
    return s;
}

}  // namespace

bool mayVary(const Verdict& v) {
    return v.kind == DiffKind::Crash || v.kind == DiffKind::TimeLimit || v.kind == DiffKind::OtherLimit;
}

Settled settleCase(const std::string& shrunk, const std::vector<std::string>& steps, const RunsShowing& showing,
                   const Admissible& admissible) {
    Settled s{shrunk, {}};
    s.reproduction.runs = kCaseRuns;
    s.reproduction.failed = showing(shrunk, kCaseRuns);
    if (s.reproduction.failed == kCaseRuns) return s;
    const auto larger = std::find_if(steps.begin(), steps.end(), [&](const std::string& step) {
        return step != shrunk && showing(step, kCaseRuns) == kCaseRuns;
    });
    if (larger == steps.end()) return s;
    const int shrunkFailed = s.reproduction.failed;
    s = Settled{*larger, {}};
    const bool product = boundaryCount(shrunk, BoundaryUnit::Terms) == 1;
    for (const BoundaryUnit unit :
         {product ? BoundaryUnit::Factors : BoundaryUnit::Terms, BoundaryUnit::Rows, BoundaryUnit::Columns}) {
        if (std::optional<Settled> cut = byCount(shrunk, *larger, unit, showing, admissible)) {
            s = std::move(*cut);
            break;
        }
    }
    s.reproduction.runs = kCaseRuns;
    s.reproduction.failed = kCaseRuns;
    s.reproduction.shrunkFailed = shrunkFailed;
    return s;
}

}  // namespace genref::checker
