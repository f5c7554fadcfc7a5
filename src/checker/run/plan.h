// The plan of a run: which instance is number k. A run of families goes in
// rounds: the first instance of every family in run order, then the second
// of every family that has one, and so on, so that the few large instances
// of the fixed families (sizes, long) run in the first seconds, beside the
// first small ones, instead of after thousands of random instances.
// Instance k is found from the families' counts, so a plan of a billion
// instances takes no more room than one of ten. A run of input files (-i)
// is the list of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checker/families/families.h"
#include "checker/run/options.h"

namespace genref::checker {

// An entry that -i passed over, and why.
struct PassedOver {
    std::string path;
    std::string why;
};

class Plan {
public:
    // The plan that the options describe (-i, -f, -o, -s, -n); nothing and
    // the message for the user in *error when there is nothing to check or
    // an input or a family cannot be found (and in *passedOver, may be
    // null, what -i passed over).
    static std::optional<Plan> make(const Options& options, std::string* error,
                                    std::vector<PassedOver>* passedOver = nullptr);

    uint64_t size() const { return total_; }
    bool ofFiles() const { return !paths_.empty(); }
    // What -i passed over, in the order it was found.
    const std::vector<PassedOver>& passedOver() const { return passedOver_; }

    // The families of the run in order, with their counts.
    const std::vector<std::pair<const Family*, int64_t>>& families() const { return families_; }

    // Where instance k comes from: a family's instance or a file.
    struct Slot {
        const Family* family = nullptr;  // nullptr for a file
        int64_t index = 0;               // within the family
        const std::string* path = nullptr;
    };
    Slot at(uint64_t k) const;

    // The k of instance `index` of the plan's `family`-th family (in the
    // order of families()): where the rounds put it.
    uint64_t numberOf(std::size_t family, int64_t index) const;

    // Where instance k stands among the instances listed family by family
    // in run order (each family's instances together): the number -x names
    // its files by. For a run of files, k itself.
    uint64_t listed(uint64_t k) const;

    // Instance k of the run with this seed; for a file, its text, and *ok
    // false, with why in *why (may be null), when it cannot be read.
    Instance instance(uint64_t k, uint64_t seed, bool* ok, std::string* why = nullptr) const;

    // How the report names instance k: "mandatory #3 (...)" or the path.
    std::string label(uint64_t k, const Instance& instance) const;

    // The family's name, or "file".
    const char* sourceName(uint64_t k) const;

private:
    std::vector<std::string> paths_;
    std::vector<PassedOver> passedOver_;
    std::vector<std::pair<const Family*, int64_t>> families_;
    // Instances in rounds before round r: the sum of min(count, r).
    uint64_t beforeRound(uint64_t r) const;

    std::vector<uint64_t> starts_;  // the first instance of each family, family by family
    uint64_t total_ = 0;
};

// -i: the inputs of the paths it names, each file once, and what it passed
// over. A path named is a file, or a folder searched below in the order of
// names (hidden entries left out, links followed but no folder nor file
// taken twice, so that a link back to a folder ends nothing). From a saved
// case (a folder with the checker's manifest) only its instance.txt and
// original.txt are taken; a folder that holds only saves (a run's folder,
// compare-failures/) gives its saves alone, its other files passed over; a
// save without its manifest is passed over whole; in any other folder every
// regular file is an input but the outputs and indexes that -x and the
// saves write beside them.
class InputWalk {
public:
    // Adds what `path` holds; false, with the message for the user in
    // *error, where it is no file nor folder (missing, a FIFO, a dangling
    // link, a loop of links).
    bool add(const std::string& path, std::string* error);

    std::vector<std::string> inputs;
    std::vector<PassedOver> passedOver;

private:
    // A folder or file met before (by device and inode): true the first time.
    bool firstVisit(unsigned long long device, unsigned long long inode, const std::string& path, std::string* before);
    void walk(const std::string& start);

    std::map<std::pair<unsigned long long, unsigned long long>, std::string> seen_;
};

}  // namespace genref::checker
