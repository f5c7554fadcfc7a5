#include "checker/run/plan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "checker/run/files.h"
#include "checker/run/saved.h"

namespace genref::checker {

namespace fs = std::filesystem;

namespace {

// A file name that is an input, not one of the outputs saved beside it.
bool looksLikeInput(const fs::path& p) {
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.') return false;
    for (const char* skip : {".out", ".err", ".status", ".tsv", ".md"}) {
        const std::string s = skip;
        if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return false;
    }
    return name != "report.txt";
}

// The families that the options choose, in run order.
std::optional<std::vector<const Family*>> chosenFamilies(const Options& options, std::string* error) {
    std::vector<const Family*> chosen;
    if (options.families.empty()) {
        for (const Family& f : allFamilies()) {
            if (f.tier == Tier::Strict && !options.strict) continue;
            if (options.optionalOnly && std::string_view(f.name) == "mandatory") continue;
            chosen.push_back(&f);
        }
        return chosen;
    }
    for (const std::string& name : options.families) {
        const Family* f = findFamily(name);
        if (f == nullptr) {
            *error = "no family '" + name + "' (-l lists them)";
            return std::nullopt;
        }
        chosen.push_back(f);
    }
    // In the run's order, whatever the order of the list, each once.
    std::vector<const Family*> ordered;
    for (const Family& f : allFamilies()) {
        if (std::find(chosen.begin(), chosen.end(), &f) != chosen.end()) ordered.push_back(&f);
    }
    return ordered;
}

}  // namespace

void collectInputs(const std::string& start, std::vector<std::string>* out, std::string* error) {
    std::error_code ec;
    if (fs::is_regular_file(start, ec)) {
        out->push_back(start);
        return;
    }
    if (!fs::is_directory(start, ec)) {
        *error = "no such input: " + start;
        return;
    }
    // The checker's own saves are read where -i names them (the folder of
    // a difference, of a run, compare-failures/), and passed over in a
    // folder of inputs, where they would be checked again each time.
    const bool saves = holdsOnlySaves(start);
    // Folders still to search, the next one last.
    std::vector<fs::path> folders = {start};
    while (!folders.empty()) {
        const fs::path p = folders.back();
        folders.pop_back();
        if (isSavedCase(p)) {
            out->push_back((p / "instance.txt").string());
            if (fs::is_regular_file(p / "original.txt", ec)) out->push_back((p / "original.txt").string());
            continue;
        }
        std::vector<fs::path> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        std::vector<fs::path> below;
        for (const fs::path& e : entries) {
            if (fs::is_directory(e, ec)) {
                if (e.filename().string()[0] != '.' && (saves || !holdsOnlySaves(e))) below.push_back(e);
            } else if (fs::is_regular_file(e, ec) && looksLikeInput(e)) {
                out->push_back(e.string());
            }
        }
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
}

std::optional<Plan> Plan::make(const Options& options, std::string* error) {
    Plan plan;
    if (!options.inputs.empty()) {
        for (const std::string& p : options.inputs) collectInputs(p, &plan.paths_, error);
        if (!error->empty()) return std::nullopt;
        if (plan.paths_.empty()) {
            *error = "no input files found";
            return std::nullopt;
        }
        plan.total_ = plan.paths_.size();
        return plan;
    }
    const std::optional<std::vector<const Family*>> chosen = chosenFamilies(options, error);
    if (!chosen) return std::nullopt;
    for (const Family* f : *chosen) {
        const int64_t n = f->count(options.randomCount);
        plan.families_.emplace_back(f, n);
        plan.starts_.push_back(plan.total_);
        plan.total_ += static_cast<uint64_t>(n);
    }
    if (plan.total_ == 0) {
        *error = "nothing to check";
        return std::nullopt;
    }
    return plan;
}

uint64_t Plan::beforeRound(uint64_t r) const {
    uint64_t n = 0;
    for (const auto& f : families_) n += std::min(static_cast<uint64_t>(f.second), r);
    return n;
}

Plan::Slot Plan::at(uint64_t k) const {
    if (ofFiles()) return Slot{nullptr, 0, &paths_[k]};
    // The round of instance k: the last r with fewer than k + 1 instances
    // before it, found by halving [0, the largest count).
    uint64_t low = 0;
    uint64_t high = 0;
    for (const auto& f : families_) high = std::max(high, static_cast<uint64_t>(f.second));
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        if (beforeRound(middle) <= k) {
            low = middle;
        } else {
            high = middle;
        }
    }
    // Within the round, the families that still have an instance, in run order.
    uint64_t place = k - beforeRound(low);
    for (const auto& [family, count] : families_) {
        if (static_cast<uint64_t>(count) <= low) continue;
        if (place == 0) return Slot{family, static_cast<int64_t>(low), nullptr};
        --place;
    }
    return Slot{};  // not reached for k < size()
}

uint64_t Plan::numberOf(std::size_t family, int64_t index) const {
    const auto i = static_cast<uint64_t>(index);
    uint64_t k = beforeRound(i);
    for (std::size_t f = 0; f < family; ++f) k += static_cast<uint64_t>(families_[f].second) > i ? 1U : 0U;
    return k;
}

uint64_t Plan::listed(uint64_t k) const {
    if (ofFiles()) return k;
    const Slot s = at(k);
    for (std::size_t f = 0; f < families_.size(); ++f) {
        if (families_[f].first == s.family) return starts_[f] + static_cast<uint64_t>(s.index);
    }
    return k;
}

Instance Plan::instance(uint64_t k, uint64_t seed, bool* ok) const {
    const Slot s = at(k);
    *ok = true;
    if (s.family != nullptr) return s.family->make(seed, s.index);
    Instance in;
    in.text = readFile(*s.path, ok);
    in.label = *s.path;
    return in;
}

std::string Plan::label(uint64_t k, const Instance& instance) const {
    const Slot s = at(k);
    if (s.family == nullptr) return *s.path;
    return std::string(s.family->name) + " #" + std::to_string(s.index + 1) + " (" + instance.label + ")";
}

const char* Plan::sourceName(uint64_t k) const {
    const Slot s = at(k);
    return s.family != nullptr ? s.family->name : "file";
}

}  // namespace genref::checker
