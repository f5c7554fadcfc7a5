#include "checker/run/sample.h"

#include <algorithm>
#include <map>

#include "checker/run/scheduler.h"

namespace genref::checker {

namespace {

constexpr int64_t kPerFamily = 30;
constexpr uint64_t kFiles = 240;
// The medium instances: a few of each family between these sizes, from the
// families of at most kScannedCount instances (the fixed ones), whose
// instances are made once to learn their sizes.
constexpr std::size_t kMediumFrom = std::size_t{4} * 1024;
constexpr uint64_t kMediumPerFamily = 3;
constexpr int64_t kScannedCount = 200;

uint64_t mixed(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The families whose instances are small enough for memcheck's pace, of
// the homework's tier.
bool isSmallFamily(const Family& family) { return family.scale == Scale::Small && family.tier == Tier::Default; }

// A seeded choice of `wanted` distinct numbers below n, in order.
std::vector<uint64_t> seededChoice(uint64_t n, uint64_t wanted, uint64_t seed, uint64_t salt) {
    std::vector<uint64_t> chosen;
    if (n <= wanted) {
        for (uint64_t i = 0; i < n; ++i) chosen.push_back(i);
        return chosen;
    }
    for (uint64_t i = 0; chosen.size() < wanted; ++i) {
        const uint64_t k = mixed(seed ^ mixed(salt + i)) % n;
        if (std::find(chosen.begin(), chosen.end(), k) == chosen.end()) chosen.push_back(k);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Up to kMediumPerFamily medium instances of each family whose instances can
// all be made to learn their sizes, none already in `taken`.
std::vector<uint64_t> mediumInstances(const Plan& plan, uint64_t seed, int jobs, const std::vector<uint64_t>& taken) {
    std::vector<uint64_t> candidates;
    for (std::size_t f = 0; f < plan.families().size(); ++f) {
        const int64_t count = plan.families()[f].second;
        if (count > kScannedCount) continue;
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t k = plan.numberOf(f, i);
            if (std::find(taken.begin(), taken.end(), k) == taken.end()) candidates.push_back(k);
        }
    }
    std::vector<char> medium(candidates.size(), 0);
    runIndexed(
        candidates.size(), jobs, [](uint64_t) { return true; },
        [&](uint64_t i) {
            bool ok = true;
            const std::size_t size = plan.instance(candidates[i], seed, &ok).text.size();
            medium[i] = ok && size >= kMediumFrom && size <= kSampleLargestInput ? 1 : 0;
        });
    std::map<std::string_view, std::vector<uint64_t>> byFamily;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (medium[i] != 0) byFamily[plan.sourceName(candidates[i])].push_back(candidates[i]);
    }
    std::vector<uint64_t> chosen;
    for (const auto& [family, ks] : byFamily) {
        for (const uint64_t i : seededChoice(ks.size(), kMediumPerFamily, seed, ks.front())) chosen.push_back(ks[i]);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace

std::vector<uint64_t> memorySample(const Plan& plan, uint64_t seed, int jobs) {
    std::vector<uint64_t> sample;
    if (plan.ofFiles()) {
        const uint64_t n = plan.size();
        const uint64_t step = n > kFiles ? n / kFiles : 1;
        for (uint64_t k = 0; k < n && sample.size() < kFiles; k += step) sample.push_back(k);
        return sample;
    }
    for (std::size_t f = 0; f < plan.families().size(); ++f) {
        const auto& [family, count] = plan.families()[f];
        if (!isSmallFamily(*family)) continue;
        const uint64_t start = plan.numberOf(f, 0);
        for (const uint64_t i : seededChoice(static_cast<uint64_t>(count), kPerFamily, seed, start)) {
            sample.push_back(plan.numberOf(f, static_cast<int64_t>(i)));
        }
    }
    std::vector<uint64_t> sorted = sample;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<uint64_t> medium = mediumInstances(plan, seed, jobs, sorted);
    sample.insert(sample.end(), medium.begin(), medium.end());
    return sample;
}

}  // namespace genref::checker
