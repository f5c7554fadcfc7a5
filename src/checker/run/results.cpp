/*
 * Collects the results of single instances into counts, kinds of difference, families, skip
 * reasons and figures. add() takes a lock, so results may come from several threads and in any
 * order; wherever a first instance is kept, the lowest index wins, not the earliest arrival. The
 * functions that read the tally take no lock and sort on the way out, so they belong after the
 * last add().
 */
#include "checker/run/results.h"

#include <algorithm>

namespace genref::checker {

void Tally::add(uint64_t k, InstanceResult r, const std::string& text) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (r.skipped) {
        ++counts_.skipped;
        const auto same =
            std::find_if(skips_.begin(), skips_.end(), [&](const SkipReason& s) { return s.reason == r.skipReason; });
        if (same == skips_.end()) {
            // Counts first, then compares: instance 7 followed by 3 for the same reason leaves a
            // count of 2 and a first of 3.
            skips_.push_back(SkipReason{r.skipReason, 1, k, r.label});
        } else if (++same->count, k < same->first) {
            same->first = k;
            same->label = r.label;
        }
        // A skipped instance is not checked, so it enters no other count, family or figure.
        return;
    }
    ++counts_.checked;
    if (r.outsideRules) ++counts_.outside;
    if (r.unfinished) ++counts_.unfinished;
    if (r.reachable) ++counts_.reachable;
    const int expected = r.verdict.expectedStatus;
    // Raises exactly one of the three counters, so together they equal `checked`.
    ++(expected == 0 ? counts_.valid : expected == kStatusBadInput ? counts_.bad : counts_.other);
    if (r.verdict.kind == DiffKind::CouldNotStart && k < couldNotStartAt_) {
        couldNotStartAt_ = k;
        // For a program that could not start, this field carries the start error.
        couldNotStart_ = r.skipReason;
    }
    if (r.verdict.kind != DiffKind::CouldNotStart) addFigures(k, r);
    addToFamily(k, r);
    // An empty kind means agreement.
    if (r.kind.empty()) return;
    ++counts_.differing;
    if (r.outsideRules) {
        ++counts_.outsideDiffering;
    } else {
        // Differences outside the rules are not offered as the first.
        first_.offer(k);
    }
    // Only the first instance of each kind is shrunk and saved, so only its
    // input is kept.
    const bool outside = r.outsideRules;
    const auto kind = std::find_if(kinds_.begin(), kinds_.end(),
                                   [&](const auto& d) { return d.name == r.kind && d.outsideRules == outside; });
    if (kind == kinds_.end()) {
        // Copied out because `r` itself is moved into the same new entry.
        std::string name = r.kind;
        const int rank = r.rank;
        kinds_.push_back(KindOfDifference{std::move(name), rank, outside, 1, k, std::move(r), text});
        return;
    }
    ++kind->count;
    if (k < kind->first) {
        kind->first = k;
        kind->result = std::move(r);
        kind->text = text;
    }
}

// Relies on the lock add() holds.
void Tally::addToFamily(uint64_t k, const InstanceResult& r) {
    auto f = std::find_if(families_.begin(), families_.end(), [&](const auto& c) { return c.name == r.family; });
    if (f == families_.end()) {
        families_.push_back(FamilyCounts{r.family, 0, 0, k, 0, ""});
        f = families_.end() - 1;
    }
    ++f->checked;
    f->firstInstance = std::min(f->firstInstance, k);
    if (r.kind.empty()) return;
    // The first difference is taken whatever its index, as the initial 0 would otherwise beat
    // every k.
    if (f->differing++ == 0 || k < f->firstDifference) {
        f->firstDifference = k;
        f->firstKind = r.kind;
    }
}

std::vector<FamilyCounts> Tally::families() const {
    std::vector<FamilyCounts> sorted = families_;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.firstInstance < b.firstInstance; });
    return sorted;
}

std::vector<SkipReason> Tally::skips() const {
    std::vector<SkipReason> sorted = skips_;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}

void Tally::addFigures(uint64_t k, const InstanceResult& r) {
    Figures& f = figures_;
    // Must be read before the push below.
    const bool firstOne = f.seconds.empty();
    f.seconds.push_back(r.seconds);
    f.referenceSeconds.push_back(r.referenceSeconds);
    f.memory.push_back(static_cast<double>(r.memory));
    f.referenceMemory.push_back(static_cast<double>(r.referenceMemory));
    // Ties go to the lower index, so arrival order does not decide the label.
    if (firstOne || r.seconds > f.slowestSeconds || (r.seconds == f.slowestSeconds && k < f.slowestIndex)) {
        f.slowestSeconds = r.seconds;
        f.slowestIndex = k;
        f.slowestLabel = r.label;
    }
    if (firstOne || r.memory > f.largestMemory || (r.memory == f.largestMemory && k < f.largestIndex)) {
        f.largestMemory = r.memory;
        f.largestIndex = k;
        f.largestLabel = r.label;
    }
}

// The pointers lead into kinds_, and a later add() may invalidate them.
std::vector<const KindOfDifference*> Tally::kinds() const {
    std::vector<const KindOfDifference*> sorted;
    for (const KindOfDifference& d : kinds_) sorted.push_back(&d);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->rank != b->rank ? a->rank < b->rank : a->first < b->first;
    });
    return sorted;
}

std::optional<std::string> Tally::couldNotStart() const {
    if (couldNotStartAt_ == FirstDifference::kNone) return std::nullopt;
    return couldNotStart_;
}

}  // namespace genref::checker
