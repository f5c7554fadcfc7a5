#include "checker/run/reproduce.h"

#include <algorithm>

namespace genref::checker {

namespace {

// The unit a whole expression is first cut by: factors of a lone product,
// else terms.
BoundaryUnit firstUnit(const std::string& text) {
    return boundaryCount(text, BoundaryUnit::Terms) == 1 ? BoundaryUnit::Factors : BoundaryUnit::Terms;
}

// Whether `a` and `b` have the same counts of every unit but `unit`; terms
// and factors, counted together, go as one.
bool sameShapeBut(const std::string& a, const std::string& b, BoundaryUnit unit) {
    const bool operands = unit == BoundaryUnit::Terms || unit == BoundaryUnit::Factors;
    for (const BoundaryUnit u :
         {BoundaryUnit::Terms, BoundaryUnit::Factors, BoundaryUnit::Rows, BoundaryUnit::Columns}) {
        const bool operand = u == BoundaryUnit::Terms || u == BoundaryUnit::Factors;
        if (u != unit && !(operands && operand) && boundaryCount(a, u) != boundaryCount(b, u)) return false;
    }
    return true;
}

// Where the difference spreads over a range of counts of `unit` (it shows
// on some runs from one count, on every run from a higher one), the case
// kept is cut past the range's top by as much again as the range is wide:
// the runs seen are not all there will be, and a case just past the top
// that a few runs saw may still pass on the next. `larger` are the inputs
// larger than the shrunk case, newest first, the first of them one that
// shows it on every run; the range is found in its cuts: the bottom, the
// smallest count that shows it on some run, bisected below the shrunk
// case's count (which does), the top, the smallest that shows it on every
// run, between the bottom and its own count (which does). The case kept is
// cut from the newest that reaches the count wanted.
std::optional<Settled> byCount(const std::string& shrunk, const std::vector<std::string>& larger, BoundaryUnit unit,
                               const RunsShowing& showing, const Admissible& admissible) {
    const std::string& nearest = larger.front();
    const int64_t from = boundaryCount(shrunk, unit);
    const int64_t top = boundaryCount(nearest, unit);
    if (from < 1 || top <= from) return std::nullopt;
    const auto failed = [&](int64_t k) {
        const std::string cut = boundaryCut(nearest, unit, k);
        return cut.empty() || (admissible != nullptr && !admissible(cut)) ? 0 : showing(cut, kCaseRuns);
    };
    int64_t none = 0;  // a count that shows it on no run (0: below every count)
    int64_t some = from;
    while (some - none > 1) {
        const int64_t mid = none + (some - none) / 2;
        (failed(mid) > 0 ? some : none) = mid;
    }
    int64_t low = none;
    int64_t high = top;
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        (failed(mid) == kCaseRuns ? high : low) = mid;
    }
    // Past the top by the margin, or as far as the inputs reach: a cut of
    // the newest that reaches that far, where `nearest` does not.
    // Only inputs of the same shape but for the count: a cut of another (a
    // product of more rows, cut by its columns) would be a case of another
    // boundary.
    std::vector<const std::string*> alike;
    int64_t most = 0;
    for (const std::string& step : larger) {
        if (!sameShapeBut(step, nearest, unit)) continue;
        alike.push_back(&step);
        most = std::max(most, boundaryCount(step, unit));
    }
    for (const int64_t k : {std::min(most, high + std::max<int64_t>(high - some, 1)), high}) {
        const std::string& reaches = **std::find_if(
            alike.begin(), alike.end(), [&](const std::string* step) { return boundaryCount(*step, unit) >= k; });
        const bool whole = boundaryCount(reaches, unit) == k;
        if (whole && &reaches == &nearest) break;
        const std::string kept = whole ? reaches : boundaryCut(reaches, unit, k);
        if (kept.empty() || (!whole && admissible != nullptr && !admissible(kept))) continue;
        if (showing(kept, kCaseRuns) == kCaseRuns) {
            Settled s{kept, {}};
            s.reproduction.unit = unit;
            s.reproduction.count = k;
            return s;
        }
    }
    Settled s{nearest, {}};
    s.reproduction.unit = unit;
    s.reproduction.count = top;
    return s;
}

// A case that showed the difference on every run of a first round may
// still vary: one that shows it on most runs passes a round of all now and
// then. It is run a second round, and the case one count smaller, by its
// first unit, once: where that shows it on some runs but not on all, the
// case is near a boundary that moves. The failures of the second round, or
// -1 where the smaller case varies.
int secondRound(const std::string& shrunk, const RunsShowing& showing, const Admissible& admissible) {
    const int failed = showing(shrunk, kCaseRuns);
    if (failed != kCaseRuns) return failed;
    const BoundaryUnit unit = firstUnit(shrunk);
    const int64_t count = boundaryCount(shrunk, unit);
    if (count < 2) return failed;
    const std::string below = boundaryCut(shrunk, unit, count - 1);
    if (below.empty() || (admissible != nullptr && !admissible(below))) return failed;
    const int belowFailed = showing(below, kCaseRuns);
    return belowFailed == 0 || belowFailed == kCaseRuns ? failed : -1;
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
    if (s.reproduction.failed == kCaseRuns) {
        const int again = secondRound(shrunk, showing, admissible);
        if (again == kCaseRuns) return s;
        if (again >= 0) s.reproduction.failed = again;
    }
    const auto larger = std::find_if(steps.begin(), steps.end(), [&](const std::string& step) {
        return step != shrunk && showing(step, kCaseRuns) == kCaseRuns;
    });
    if (larger == steps.end()) return s;
    const int shrunkFailed = s.reproduction.failed;
    s = Settled{*larger, {}};
    const std::vector<std::string> fromLarger(larger, steps.end());
    for (const BoundaryUnit unit : {firstUnit(shrunk), BoundaryUnit::Rows, BoundaryUnit::Columns}) {
        if (std::optional<Settled> cut = byCount(shrunk, fromLarger, unit, showing, admissible)) {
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
