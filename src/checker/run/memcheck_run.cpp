#include "checker/run/memcheck_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "checker/judge/diff.h"
#include "checker/judge/memcheck.h"
#include "checker/run/report.h"
#include "checker/run/scheduler.h"

namespace genref::checker {

namespace {

// The families whose instances are small enough for memcheck's pace.
constexpr std::string_view kSampledFamilies[] = {"mandatory", "optional", "signs",      "mixes",
                                                 "layout",    "values",   "full-range", "bad-input"};
constexpr int64_t kPerFamily = 30;
constexpr uint64_t kFiles = 240;
// No instance larger than this runs under memcheck.
constexpr std::size_t kLargestInput = std::size_t{110} * 1024;
// No run of the sample starts after this much time.
constexpr double kSampleSeconds = 60;

uint64_t mixed(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A private folder for the reports, removed at the end.
class ReportFolder {
public:
    ReportFolder() {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "qelmora5-hw05-memcheck-XXXXXX").string();
        if (!error && mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;
    ~ReportFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    std::string next() {
        const std::lock_guard<std::mutex> guard(lock_);
        return path_ + "/report" + std::to_string(++count_) + ".xml";
    }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
    std::mutex lock_;
    uint64_t count_ = 0;
};

// One run under memcheck.
struct MemcheckTrial {
    runner::Outcome outcome;
    MemcheckReport report;
    std::string xml;       // the report as valgrind wrote it
    bool finished = true;  // false: the limit of time stopped it, or it wrote no whole report
};

class Memcheck {
public:
    explicit Memcheck(const RunContext& run) : run_(run), start_(run.oracle.start()), valgrind_(findValgrind().path) {}

    bool ready() const { return folder_.ok(); }

    MemcheckTrial trial(std::string_view text, bool trackOrigins) {
        const std::string path = folder_.next();
        runner::Limits limits;
        // memcheck runs the program some 20 to 50 times slower, and larger.
        limits.seconds = run_.options.seconds * 50 + 5;
        limits.memoryBytes = run_.options.memoryMiB == 0 ? 0 : (run_.options.memoryMiB + 200) << 20;
        limits.outputCap = uint64_t{64} << 20;
        MemcheckTrial t;
        t.outcome = start_(memcheckCommand(valgrind_, path, run_.options.program, trackOrigins), text, limits);
        bool ok = false;
        t.xml = readFile(path, &ok);
        t.report = parseMemcheckReport(t.xml);
        t.finished = t.outcome.ending == runner::Ending::Exited && t.report.complete;
        std::error_code error;
        std::filesystem::remove(path, error);
        return t;
    }

private:
    const RunContext& run_;
    const StartProgram& start_;
    std::string valgrind_;
    ReportFolder folder_;
};

// The first instance of the sample that showed a kind of fault.
struct FoundFault {
    uint64_t first = 0;  // in the order of the sample
    uint64_t count = 0;
    std::string label;
    std::string text;
    std::vector<MemoryFault> faults;
};

struct SampleResult {
    std::map<MemoryFaultKind, FoundFault> kinds;
    uint64_t run = 0;
    uint64_t unfinished = 0;
    uint64_t reachable = 0;  // runs that ended with blocks still reachable
    bool budgetReached = false;
    std::vector<double> seconds;
};

SampleResult runSample(const RunContext& run, const Plan& plan, Memcheck& memcheck,
                       const std::vector<uint64_t>& sample) {
    SampleResult r;
    std::mutex lock;
    const auto begin = std::chrono::steady_clock::now();
    std::atomic<bool> budgetReached{false};
    const auto withinBudget = [&](uint64_t) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        if (spent.count() < kSampleSeconds) return true;
        budgetReached = true;
        return false;
    };
    const auto task = [&](uint64_t i) {
        bool ok = true;
        const Instance in = plan.instance(sample[i], run.options.seed, &ok);
        if (!ok || in.text.size() > kLargestInput) return;
        const MemcheckTrial t = memcheck.trial(in.text, false);
        const std::lock_guard<std::mutex> guard(lock);
        ++r.run;
        r.seconds.push_back(t.outcome.wallSeconds);
        if (!t.finished) ++r.unfinished;
        if (t.report.reachableBlocks > 0) ++r.reachable;
        if (t.report.faults.empty()) return;
        FoundFault& f = r.kinds[t.report.faults.front().kind];
        ++f.count;
        if (f.count == 1 || i < f.first)
            f = FoundFault{i, f.count, plan.label(sample[i], in), in.text, t.report.faults};
    };
    if (run.progress) std::fprintf(stderr, "memcheck ...");
    runIndexed(sample.size(), run.options.jobs, withinBudget, task);
    r.budgetReached = budgetReached;
    if (run.progress) std::fprintf(stderr, "\r\033[K");
    return r;
}

std::string shrinkFault(const RunContext& run, Memcheck& memcheck, const FoundFault& f) {
    if (run.options.shrinkSeconds <= 0) return f.text;
    ShrinkLimits limits;
    limits.seconds = run.options.shrinkSeconds;
    const TryBatch sameFault = [&](const std::vector<std::string>& batch) {
        std::vector<Answer> answers(batch.size(), Answer::Untried);
        runIndexed(
            batch.size(), run.options.jobs, [](uint64_t) { return true; },
            [&](uint64_t i) {
                const MemcheckTrial t = memcheck.trial(batch[i], false);
                answers[i] = showsSameFault(f.faults, t.report.faults) ? Answer::Fails : Answer::Passes;
            });
        return answers;
    };
    const ShrinkResult s = shrink(f.text, sameFault, limits, admissibleLike(f.text));
    std::fputs(shrunkLine(f.text.size(), s).c_str(), stdout);
    return s.text;
}

// valgrind's report in a few readable lines per fault.
std::string readableReport(const MemcheckReport& report) {
    std::string out;
    for (std::size_t i = 0; i < report.faults.size(); ++i) {
        for (const std::string& line :
             describeFirstFault({report.faults.begin() + static_cast<std::ptrdiff_t>(i), report.faults.end()})) {
            out += line + "\n";
        }
        out += "\n";
    }
    if (report.reachableBlocks > 0) {
        out += "still reachable at the end: " + std::to_string(report.reachableBytes) + " bytes in " +
               counted(static_cast<int64_t>(report.reachableBlocks), "block", "blocks") + "\n";
    }
    return out;
}

std::string faultLines(const MemcheckReport& report, const std::string& indent) {
    std::string out;
    for (const std::string& line : describeFirstFault(report.faults)) out += indent + line + "\n";
    return out;
}

void handleFault(const RunContext& run, Memcheck& memcheck, const FoundFault& f, MemoryFaultKind kind,
                 const std::string& folder) {
    std::printf("\nUnder memcheck, %llu of the sampled instances show: %s\n", static_cast<unsigned long long>(f.count),
                kindName(kind).c_str());
    std::printf("  the first is %s\n", f.label.c_str());
    const std::string text = shrinkFault(run, memcheck, f);
    MemcheckTrial t = memcheck.trial(text, true);
    // A program that does not always fault alike: the fault it showed.
    if (!showsSameFault(f.faults, t.report.faults)) t.report.faults = f.faults;
    const std::string indent = "  ";
    std::string details;
    for (const std::string& line : describeFirstFault(t.report.faults)) details += indent + line + "\n";
    const std::string shown = shownInput(text, indent);
    const Saved saved = run.store.save(
        folder, {
                    {"instance.txt", text},
                    {"original.txt", f.text},
                    {"memcheck.xml", t.xml},
                    {"memcheck.txt", readableReport(t.report)},
                    {"report.txt", f.label + ": " + kindName(kind) + " under memcheck\n" + shown + details},
                });
    std::string lines = savedLines(saved, run.options);
    // The command to reproduce it runs under valgrind.
    if (const std::size_t at = lines.find("  reproduce: "); at != std::string::npos) {
        lines.insert(at + 13, "valgrind --leak-check=full --track-origins=yes ");
    }
    std::printf("%s%s%s", shown.c_str(), details.c_str(), lines.c_str());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string sampleLine(const SampleResult& r, uint64_t planned) {
    std::string out = "  memcheck: " + counted(static_cast<int64_t>(r.run), "run", "runs") + " of a sample of " +
                      std::to_string(planned);
    if (r.budgetReached) out += " (stopped at its budget of " + humanTime(kSampleSeconds) + ")";
    if (!r.seconds.empty()) {
        out += ", median " + humanTime(median(r.seconds)) + " under memcheck (not in the figures of the plain runs)";
    }
    out += "\n";
    if (r.unfinished > 0) {
        out += "  note: memcheck did not finish " + counted(static_cast<int64_t>(r.unfinished), "run", "runs") +
               " within its limit of " + "-t x 50 + 5 s\n";
    }
    if (r.reachable > 0) {
        out += "  note: " + counted(static_cast<int64_t>(r.reachable), "run ends", "runs end") +
               " with memory still reachable (not freed before exit); not a fault\n";
    }
    return out;
}

}  // namespace

std::vector<uint64_t> memcheckSample(const Plan& plan, uint64_t seed) {
    std::vector<uint64_t> sample;
    if (plan.ofFiles()) {
        const uint64_t n = plan.size();
        const uint64_t step = n > kFiles ? n / kFiles : 1;
        for (uint64_t k = 0; k < n && sample.size() < kFiles; k += step) sample.push_back(k);
        return sample;
    }
    uint64_t start = 0;
    for (const auto& [family, count] : plan.families()) {
        const bool small = std::find(std::begin(kSampledFamilies), std::end(kSampledFamilies),
                                     std::string_view(family->name)) != std::end(kSampledFamilies);
        const auto n = static_cast<uint64_t>(count);
        if (small && n <= static_cast<uint64_t>(kPerFamily)) {
            for (uint64_t i = 0; i < n; ++i) sample.push_back(start + i);
        } else if (small) {
            // A seeded choice of distinct instances, in their order.
            std::vector<uint64_t> chosen;
            for (uint64_t i = 0; chosen.size() < static_cast<uint64_t>(kPerFamily); ++i) {
                const uint64_t k = start + mixed(seed ^ mixed(start + i)) % n;
                if (std::find(chosen.begin(), chosen.end(), k) == chosen.end()) chosen.push_back(k);
            }
            std::sort(chosen.begin(), chosen.end());
            sample.insert(sample.end(), chosen.begin(), chosen.end());
        }
        start += n;
    }
    return sample;
}

int checkMemory(const RunContext& run, const Plan& plan) {
    Memcheck memcheck(run);
    if (!memcheck.ready()) {
        std::printf("  memcheck: not run: no temporary folder for its reports\n");
        return kCheckAgrees;
    }
    const std::vector<uint64_t> sample = memcheckSample(plan, run.options.seed);
    const SampleResult r = runSample(run, plan, memcheck, sample);
    int n = 0;
    for (const auto& [kind, f] : r.kinds) {
        handleFault(run, memcheck, f, kind,
                    run.options.keepGoing ? kindFolder(++n, "memcheck " + kindName(kind)) : "memcheck");
        if (!run.options.keepGoing) break;
    }
    std::fputs(sampleLine(r, sample.size()).c_str(), stdout);
    std::fflush(stdout);
    return r.kinds.empty() ? kCheckAgrees : kCheckDiffers;
}

MemcheckOfCase memcheckOfCase(const RunContext& run, const std::string& text, const std::string& indent) {
    Memcheck memcheck(run);
    MemcheckOfCase c;
    if (!memcheck.ready()) return c;
    const MemcheckTrial t = memcheck.trial(text, true);
    if (!t.finished) {
        c.lines = indent + "memcheck did not finish on it within its limit of -t x 50 + 5 s\n";
    } else if (!t.report.faults.empty()) {
        c.lines = indent + "under memcheck:\n" + faultLines(t.report, indent + "  ");
    }
    c.files = {{"memcheck.xml", t.xml}, {"memcheck.txt", readableReport(t.report)}};
    return c;
}

}  // namespace genref::checker
