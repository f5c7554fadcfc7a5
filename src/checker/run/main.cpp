// The checker's command line: options, then the program to check and its
// arguments.
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "checker/run/check.h"
#include "checker/run/explain_file.h"
#include "runner/runner.h"

namespace {

using genref::checker::kCheckAgrees;
using genref::checker::kCheckUsage;
using genref::checker::Options;

constexpr char kUsage[] =
    "Usage: qelmora5-hw05-check [options] PROGRAM [ARGUMENT...]\n"
    "       qelmora5-hw05-check -e FILE | -l | -h\n"
    "\n"
    "Runs PROGRAM, a solution of homework 05, on random instances and on families\n"
    "of edge cases, and compares its standard output, standard error and exit\n"
    "status with the reference's, byte for byte. At the first difference it shrinks\n"
    "the input to a small one that differs in the same way, saves it and shows it.\n"
    "\n"
    "Options:\n"
    "  -n COUNT      instances of each random family: mandatory, optional, mixes\n"
    "                and full-range (default 500); the families of edge cases run\n"
    "                in full\n"
    "  -o            no mandatory instances: the optional variant and the rest\n"
    "                (no effect with -f)\n"
    "  -f LIST       only these families, by name, separated by commas (-l lists them)\n"
    "  -s            also the strict tier: what the reference does outside the\n"
    "                homework's rules (zero and negative counts, numbers beyond\n"
    "                32 bits, allocation reports); a correct solution need not agree\n"
    "  -S SEED       the seed of the instances (default: new each run; the report\n"
    "                names it, so a run can be repeated)\n"
    "  -i PATH       check these inputs instead: a file, a folder of inputs, or a\n"
    "                folder saved by an earlier run (repeatable)\n"
    "  -j N          run N programs at a time (default: the number of cores)\n"
    "  -k            go on after a difference and end with a summary by kind\n"
    "  -t SECONDS    time limit for each run of PROGRAM (default 10)\n"
    "  -m MIB        memory limit (address space) for each run of PROGRAM\n"
    "  -T SECONDS    time for shrinking each difference (default 60; 0: none)\n"
    "  -d DIR        where to save the difference (default: a new folder in\n"
    "                compare-failures/); with -k, one folder in DIR per kind\n"
    "  -r REFERENCE  run this reference program instead of the built-in reference\n"
    "  -x DIR        write the instances, with the reference's standard output,\n"
    "                standard error and exit status, to DIR (PROGRAM optional)\n"
    "  -e FILE       say whether the reference accepts FILE, and if not, why\n"
    "  -l            list the families of instances\n"
    "  -h            this help\n"
    "\n"
    "Exit status: 0 when every instance agrees, 1 when one differs, 2 on a usage\n"
    "error or a program that cannot be run.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "qelmora5-hw05-check: %s\n\n%s", message.c_str(), kUsage);
    return kCheckUsage;
}

bool wholeNumber(const char* text, uint64_t* value) {
    if (*text == '\0') return false;
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool seconds(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= 0) || v > 1e6) return false;
    *value = v;
    return true;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (end > start) out.push_back(list.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The cores this process may run on (fewer than the machine's where a
// CPU set or taskset limits it).
int coresAvailable() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, while this process is small and alone: every
    // run of the program is forked from this small process instead, and its
    // memory figure is then its own.
    genref::runner::startSpawner();
    Options o;
    o.jobs = coresAvailable();
    std::string explain;
    bool list = false;
    bool seedGiven = false;  // -S
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') break;
        for (const char* f = arg + 1; *f != '\0'; ++f) {
            const char flag = *f;
            if (std::strchr("nfSijtmTdrxe", flag) != nullptr) {
                const char* value = f[1] != '\0' ? f + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) return usageError(std::string("-") + flag + " needs a value");
                uint64_t n = 0;
                double s = 0;
                switch (flag) {
                    case 'n':
                        if (!wholeNumber(value, &n) || n > (uint64_t{1} << 40)) {
                            return usageError("COUNT must be a whole number");
                        }
                        o.randomCount = static_cast<int64_t>(n);
                        break;
                    case 'f':
                        for (std::string& name : splitList(value)) o.families.push_back(std::move(name));
                        break;
                    case 'S':
                        if (!wholeNumber(value, &o.seed)) return usageError("SEED must be a whole number");
                        seedGiven = true;
                        break;
                    case 'i': o.inputs.emplace_back(value); break;
                    case 'j':
                        if (!wholeNumber(value, &n) || n < 1 || n > 4096) return usageError("N must be 1 or more");
                        o.jobs = static_cast<int>(n);
                        break;
                    case 't':
                        if (!seconds(value, &s) || s <= 0) return usageError("SECONDS must be a positive number");
                        o.seconds = s;
                        break;
                    case 'm':
                        if (!wholeNumber(value, &n) || n < 1 || n > (uint64_t{1} << 30)) {
                            return usageError("MIB must be a whole number of MiB");
                        }
                        o.memoryMiB = n;
                        break;
                    case 'T':
                        if (!seconds(value, &s)) return usageError("the shrinking time must be a number of seconds");
                        o.shrinkSeconds = s;
                        break;
                    case 'd': o.saveDir = value; break;
                    case 'r': o.reference = value; break;
                    case 'x': o.exportDir = value; break;
                    case 'e': explain = value; break;
                    default: break;
                }
                break;  // the value ends this argument
            }
            switch (flag) {
                case 'o': o.optionalOnly = true; break;
                case 's': o.strict = true; break;
                case 'k': o.keepGoing = true; break;
                case 'l': list = true; break;
                case 'h': std::fputs(kUsage, stdout); return kCheckAgrees;
                default: return usageError(std::string("unknown option -") + flag);
            }
        }
    }
    for (; i < argc; ++i) o.program.emplace_back(argv[i]);
    if (!seedGiven) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        o.seed = (ns ^ (static_cast<uint64_t>(getpid()) << 20)) % 1000000;
    }
    if (list) {
        genref::checker::listFamilies(o);
        return kCheckAgrees;
    }
    if (!explain.empty()) return genref::checker::explainFile(explain);
    if (o.program.empty() && o.exportDir.empty()) return usageError("no PROGRAM to check");
    return genref::checker::runCheck(o);
}
