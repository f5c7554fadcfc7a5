// Writes the instances of the checker's families to files, or sums them up,
// for looking at them and for running other programs on them by hand.
//
//   families_dump [-s SEED] [-n RANDOM] [-f FAMILY] [-a] DIR   one file per instance
//   families_dump [-s SEED] [-n RANDOM] [-a] -l                 a line per family
//
// DIR/FAMILY/INDEX.in holds the text; DIR/index.txt a line per instance:
// family, index, the outcome it is meant to have, its size and its label.
// Only default-tier families unless -a (all) or -f names one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/families/families.h"

namespace {

using genref::checker::Intended;

// What the reference does with an instance, in the index's words.
const char* intendedName(Intended intended) {
    switch (intended) {
        case Intended::Result: return "result";
        case Intended::BadInput: return "bad input";
        case Intended::AllocFailure: return "allocation failure";
    }
    return "?";
}

using genref::checker::Family;

bool writeFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    int64_t randomCount = 500;
    const char* only = nullptr;
    bool all = false;
    bool list = false;
    for (int option; (option = getopt(argc, argv, "s:n:f:al")) != -1;) {
        switch (option) {
            case 's': seed = std::strtoull(optarg, nullptr, 10); break;
            case 'n': randomCount = std::strtoll(optarg, nullptr, 10); break;
            case 'f': only = optarg; break;
            case 'a': all = true; break;
            case 'l': list = true; break;
            default: return 2;
        }
    }
    if (!list && optind + 1 != argc) {
        std::fprintf(stderr, "usage: %s [-s SEED] [-n RANDOM] [-f FAMILY] [-a] DIR | -l\n", argv[0]);
        return 2;
    }
    const std::string dir = list ? "" : argv[optind];
    std::FILE* index = nullptr;
    if (!list) {
        if (!makeDirectory(dir) || (index = std::fopen((dir + "/index.txt").c_str(), "w")) == nullptr) {
            std::perror(dir.c_str());
            return 1;
        }
    }
    int64_t totalCount = 0;
    int64_t totalBytes = 0;
    for (const Family& family : genref::checker::allFamilies()) {
        if (only != nullptr ? std::strcmp(only, family.name) != 0
                            : !all && family.tier != genref::checker::Tier::Default) {
            continue;
        }
        const int64_t count = family.count(randomCount);
        if (!list && !makeDirectory(dir + "/" + family.name)) {
            std::perror(family.name);
            return 1;
        }
        int64_t bytes = 0;
        std::size_t largest = 0;
        std::string largestLabel;
        for (int64_t i = 0; i < count; ++i) {
            const genref::checker::Instance instance = family.make(seed, i);
            bytes += static_cast<int64_t>(instance.text.size());
            if (instance.text.size() > largest) {
                largest = instance.text.size();
                largestLabel = instance.label;
            }
            if (list) continue;
            const std::string path = dir + "/" + family.name + "/" + std::to_string(i) + ".in";
            if (!writeFile(path, instance.text)) {
                std::perror(path.c_str());
                return 1;
            }
            std::fprintf(index, "%s\t%" PRId64 "\t%s\t%zu\t%s\n", family.name, i, intendedName(instance.expected),
                         instance.text.size(), instance.label.c_str());
        }
        totalCount += count;
        totalBytes += bytes;
        if (list) {
            std::printf("%-16s %-8s %6" PRId64 " %12" PRId64 " %10zu  %s\n", family.name,
                        genref::checker::tierName(family.tier), count, bytes, largest, largestLabel.c_str());
        }
    }
    if (list) std::printf("%-16s %-8s %6" PRId64 " %12" PRId64 "\n", "total", "", totalCount, totalBytes);
    if (index != nullptr) std::fclose(index);
    return 0;
}
