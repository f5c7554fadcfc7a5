/*
 * Turns the options of a run into numbered instances and finds what number k stands for. With -i,
 * Plan::make gives each named path to one InputWalk, whose record of visited files spans all the
 * paths, then moves its lists into the plan; otherwise the plan holds the chosen families and
 * their counts. ofFiles() tells the two forms apart. at() is the lookup behind instance(),
 * label(), sourceName() and, for families, listed(); numberOf() is its inverse for families.
 * Callers keep k below size(), as at() does not check it.
 */
#include "checker/run/plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "checker/run/files.h"
#include "checker/run/saved.h"

namespace genref::checker {

namespace {

// Why a regular file found in a folder of inputs is not one: the outputs,
// indexes and reports that -x and the saves write beside their inputs, and
// notes; "" for an input.
std::string notAnInput(const std::string& name) {
    const auto endsWith = [&name](std::string_view tail) {
        // The size is compared first: for a name shorter than the tail the subtraction would wrap,
        // and compare() would throw.
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const char* output : {".out", ".err", ".status"}) {
        if (endsWith(output)) return "an expected or actual output (.out, .err and .status files are not inputs)";
    }
    if (endsWith(".tsv")) return "an index (.tsv files are not inputs)";
    if (endsWith(".md")) return "notes (.md files are not inputs)";
    // The whole name must match, so my-report.txt stays an input.
    if (name == "report.txt") return "a report (report.txt is not an input)";
    return "";
}

// What a failed stat() of a path says of it.
std::string unreachable(const std::string& path, int error) {
    struct stat info {};
    // stat() follows links, so its ENOENT may be about the target; lstat() looks at the link
    // itself and tells a dangling link from a missing path.
    if (error == ENOENT && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return "a symbolic link to nothing";
    }
    if (error == ELOOP) return "a loop of symbolic links";
    return errorText(error);
}

// The entries of a folder, sorted by name, hidden ones left out; false and
// why when it cannot be read.
bool entriesOf(const std::string& folder, std::vector<std::string>* names, std::string* why) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        *why = "cannot read the folder: " + errorText(errno);
        return false;
    }
    // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        // This drops "." and ".." too, which would lead the walk back to the folder itself and its
        // parent.
        if (e->d_name[0] != '.') names->emplace_back(e->d_name);
    }
    // Kept before closedir(), which may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        *why = "cannot read the folder: " + errorText(error);
        return false;
    }
    // readdir() promises no order; sorting keeps the numbering of the inputs the same from run to
    // run.
    std::sort(names->begin(), names->end());
    return true;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether the folder is a save of the checker's: a case, or one that did
// not finish.
bool isSave(const std::string& folder) {
    std::string why;
    // A reason without a case marks a save that could not be read whole; neither of the two means
    // an ordinary folder.
    return readSavedCase(folder, &why) || !why.empty();
}

// A run's folder: saves (at least one) and no other folder.
bool isRunOfSaves(const std::string& folder) {
    std::vector<std::string> names;
    std::string why;
    if (!entriesOf(folder, &names, &why)) return false;
    std::size_t saves = 0;
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat info {};
        // Only folders decide, links to folders included; files and entries that cannot be reached
        // are ignored.
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (!isSave(path)) return false;
        ++saves;
    }
    return saves > 0;
}

// The families that the options choose, in run order.
std::optional<std::vector<const Family*>> chosenFamilies(const Options& options, std::string* error) {
    std::vector<const Family*> chosen;
    // The tier and -o filters apply only to this default choice: a family named in the options is
    // taken whatever its tier.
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
        // Compared by address, so findFamily() must return pointers into the list of
        // allFamilies(). A list of b, a, b where the run has a before b gives a, b.
        if (std::find(chosen.begin(), chosen.end(), &f) != chosen.end()) ordered.push_back(&f);
    }
    return ordered;
}

}  // namespace

bool InputWalk::firstVisit(unsigned long long device, unsigned long long inode, const std::string& path,
                           std::string* before) {
    // emplace() leaves an existing entry as it is, so a repeat is reported with the path that was
    // met first. *before is written only when the result is false.
    const auto [at, added] = seen_.emplace(std::make_pair(device, inode), path);
    if (!added) *before = at->second;
    return added;
}

bool InputWalk::add(const std::string& path, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Saved at once, as the calls below may change errno. A plain missing path gets the short
        // message; a dangling link, also ENOENT, gets the words of unreachable().
        const int e = errno;
        *error = e == ENOENT && unreachable(path, e) == errorText(ENOENT) ? "no such input: " + path
                                                                          : "-i " + path + ": " + unreachable(path, e);
        return false;
    }
    std::string before;
    // A file named outright is not put through notAnInput(), so -i a.out takes it.
    if (S_ISREG(info.st_mode)) {
        if (firstVisit(info.st_dev, info.st_ino, path, &before)) {
            inputs.push_back(path);
        } else {
            passedOver.push_back({path, "the same file as " + before + ", taken once"});
        }
        return true;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = "-i " + path + ": " + kindOfFile(info.st_mode) + ", not a file or folder";
        return false;
    }
    // The folder is recorded before the walk starts, so that a link back to it from below is
    // recognised.
    if (!firstVisit(info.st_dev, info.st_ino, path, &before)) {
        passedOver.push_back({path, "the same folder as " + before + ", searched once"});
        return true;
    }
    // A folder that cannot be read is no error here: walk() records it in passedOver and goes on.
    walk(path);
    return true;
}

void InputWalk::walk(const std::string& start) {
    // Folders still to search, the next one last: no recursion, however deep.
    std::vector<std::string> folders = {start};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        std::string why;
        const std::optional<SavedCase> saved = readSavedCase(folder, &why);
        std::vector<std::string> names;
        // entriesOf() runs only when readSavedCase() gave no reason, so `why` holds the one that
        // applies.
        if (!why.empty() || !entriesOf(folder, &names, &why)) {
            passedOver.push_back({folder, why});
            continue;
        }
        if (saved) {
            for (const std::string& name : names) {
                const std::string path = joined(folder, name);
                if ((name == "instance.txt" || name == "original.txt") && saved->holds(name)) {
                    struct stat info {};
                    std::string before;
                    // lstat(), not stat(), so that a link under one of these names is not taken
                    // for the case's own file.
                    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                        firstVisit(info.st_dev, info.st_ino, path, &before)) {
                        inputs.push_back(path);
                    }
                } else if (!saved->holds(name) && name != kManifestName) {
                    passedOver.push_back({path, "in a saved case, not one of its files"});
                }
            }
            continue;
        }
        // Entries from this position on belong to this folder; the sort below leaves those of
        // earlier folders in place.
        const std::size_t passedHere = passedOver.size();
        // Links after what is there itself, so that a file or folder met
        // both ways is taken where it is, not where a link leads to it.
        std::stable_partition(names.begin(), names.end(), [&folder](const std::string& name) {
            // With a a link to b, the order becomes b, a: b is taken and a passed over. A failed
            // lstat() counts as no link, and the stat() below deals with it.
            struct stat info {};
            return ::lstat(joined(folder, name).c_str(), &info) != 0 || !S_ISLNK(info.st_mode);
        });
        std::vector<std::string> below;
        // Held back until every subfolder is known, since those decide whether these files are
        // inputs.
        std::vector<std::string> files;
        for (const std::string& name : names) {
            const std::string path = joined(folder, name);
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                passedOver.push_back({path, unreachable(path, errno)});
                continue;
            }
            std::string before;
            if (S_ISDIR(info.st_mode)) {
                // Recorded when met, not when searched, so a folder still waiting in `folders`
                // cannot be queued twice.
                if (firstVisit(info.st_dev, info.st_ino, path, &before)) {
                    below.push_back(path);
                } else {
                    passedOver.push_back({path, "the same folder as " + before + ", searched once"});
                }
            } else if (!S_ISREG(info.st_mode)) {
                passedOver.push_back({path, kindOfFile(info.st_mode) + ", not a file"});
            } else if (const std::string no = notAnInput(name); !no.empty()) {
                // Tested before firstVisit(), so a file refused for its name is not recorded: a
                // link input.txt to a.out can still be taken.
                passedOver.push_back({path, no});
            } else if (!firstVisit(info.st_dev, info.st_ino, path, &before)) {
                passedOver.push_back({path, "the same file as " + before + ", taken once"});
            } else {
                files.push_back(path);
            }
        }
        // A folder of saves gives them alone: what else lies there (notes,
        // say) is not taken for an input.
        const bool saves = !below.empty() && std::all_of(below.begin(), below.end(), [](const std::string& p) {
            // Each subfolder may be a save or hold saves one level down. all_of() is true of an
            // empty list, hence the test of `below` first: without it a folder of plain files
            // would give no inputs.
            return isSave(p) || isRunOfSaves(p);
        });
        // The partition put links last; this restores the order of names.
        std::sort(files.begin(), files.end());
        std::sort(below.begin(), below.end());
        std::sort(passedOver.begin() + static_cast<std::ptrdiff_t>(passedHere), passedOver.end(),
                  [](const PassedOver& a, const PassedOver& b) { return a.path < b.path; });
        for (const std::string& path : files) {
            if (saves) {
                passedOver.push_back({path, "beside saved cases, not one of them (name it with -i to check it)"});
            } else {
                inputs.push_back(path);
            }
        }
        // Pushed in reverse, since the last is searched next: a and b go in as b, a, and all below
        // a comes before b.
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
}

std::optional<Plan> Plan::make(const Options& options, std::string* error, std::vector<PassedOver>* passedOver) {
    Plan plan;
    if (!options.inputs.empty()) {
        InputWalk walk;
        for (const std::string& p : options.inputs) {
            // One bad path ends the whole plan, even when others gave inputs.
            if (!walk.add(p, error)) return std::nullopt;
        }
        plan.paths_ = std::move(walk.inputs);
        plan.passedOver_ = std::move(walk.passedOver);
        // An empty list must not become a plan, as ofFiles() would then take it for one of
        // families.
        if (plan.paths_.empty()) {
            *error = "no input files found";
            if (passedOver != nullptr) *passedOver = plan.passedOver_;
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
        // Taken before the count is added: counts 3, 1, 2 give starts 0, 3, 4 and a total of 6. A
        // negative count would wrap in the cast.
        plan.starts_.push_back(plan.total_);
        plan.total_ += static_cast<uint64_t>(n);
    }
    if (plan.total_ == 0) {
        *error = "nothing to check";
        return std::nullopt;
    }
    return plan;
}

// With counts 3, 1, 2, rounds 0 to 3 have 0, 3, 5 and 6 instances before them.
uint64_t Plan::beforeRound(uint64_t r) const {
    uint64_t n = 0;
    for (const auto& f : families_) n += std::min(static_cast<uint64_t>(f.second), r);
    return n;
}

Plan::Slot Plan::at(uint64_t k) const {
    // The path points into the plan and must not be used after it is gone.
    if (ofFiles()) return Slot{nullptr, 0, &paths_[k]};
    // The round of instance k: the last r with fewer than k + 1 instances
    // before it, found by halving [0, the largest count).
    uint64_t low = 0;
    uint64_t high = 0;
    for (const auto& f : families_) high = std::max(high, static_cast<uint64_t>(f.second));
    // Throughout, beforeRound(low) <= k < beforeRound(high). With counts 3, 1, 2 and k = 4, low
    // and high go from 0, 3 to 1, 3 to 1, 2: round 1.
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
    // In that example place is 4 - 3 = 1: the first family uses it up, the second has no instance
    // left in round 1, and the third gives its index 1.
    for (const auto& [family, count] : families_) {
        if (static_cast<uint64_t>(count) <= low) continue;
        if (place == 0) return Slot{family, static_cast<int64_t>(low), nullptr};
        --place;
    }
    return Slot{};  // not reached for k < size()
}

// Undoes at(): with counts 3, 1, 2, family 2 and index 1 give 3 from the earlier round plus 1 for
// family 0, so 4. The index must be below the family's count.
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
        // With counts 3, 1, 2, k = 4 is index 1 of the third family, which starts at 4, so it is
        // listed as 5.
        if (families_[f].first == s.family) return starts_[f] + static_cast<uint64_t>(s.index);
    }
    return k;
}

Instance Plan::instance(uint64_t k, uint64_t seed, bool* ok, std::string* why) const {
    const Slot s = at(k);
    *ok = true;
    if (s.family != nullptr) return s.family->make(seed, s.index);
    Instance in;
    // Takes the reason when the caller passed no `why`.
    std::string unread;
    *ok = readInput(*s.path, &in.text, why != nullptr ? why : &unread);
    // Set even when the read failed, so that the caller can still name the file.
    in.label = *s.path;
    return in;
}

std::string Plan::label(uint64_t k, const Instance& instance) const {
    const Slot s = at(k);
    if (s.family == nullptr) return *s.path;
    // Indexes count from 0, the report from 1: index 2 is shown as #3.
    return std::string(s.family->name) + " #" + std::to_string(s.index + 1) + " (" + instance.label + ")";
}

const char* Plan::sourceName(uint64_t k) const {
    const Slot s = at(k);
    return s.family != nullptr ? s.family->name : "file";
}

}  // namespace genref::checker
