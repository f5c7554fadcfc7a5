/*
 * Runs the program under check with memory tools, valgrind's memcheck and a sanitizer build, and
 * turns the faults they report into saved differences. checkMemory chooses one seeded sample, runs
 * it under each tool in parallel within a budget of time, groups the faulty runs by the kind of
 * their first fault, then shrinks, prints and saves the first instance of a kind. memcheckOfCase
 * runs the same tools on one given input and hands back text, findings and files. Both work
 * through one interface whose trial is called from several threads at once, so each trial takes a
 * report name of its own.
 */
#include "checker/run/memcheck_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "checker/judge/diff.h"
#include "checker/judge/memcheck.h"
#include "checker/judge/sanitizer.h"
#include "checker/run/limits.h"
#include "checker/run/report.h"
#include "checker/run/scheduler.h"
#include "runner/program_path.h"

namespace genref::checker {

namespace {

// The families whose instances are small enough for memcheck's pace.
constexpr std::string_view kSampledFamilies[] = {"mandatory", "optional", "signs",      "mixes",
                                                 "layout",    "values",   "full-range", "bad-input"};
// A family with no more instances than this is sampled whole.
constexpr int64_t kPerFamily = 30;
// The most inputs taken when the plan is made of files; it equals the eight families above at
// kPerFamily each.
constexpr uint64_t kFiles = 240;
// The medium instances: a few of each family between these sizes, from the
// families of at most kScannedCount instances (the fixed ones), whose
// instances are made once to learn their sizes.
constexpr std::size_t kMediumFrom = std::size_t{4} * 1024;
// Also holds for the small families: runSample skips an instance that is larger.
constexpr std::size_t kLargestInput = std::size_t{160} * 1024;
constexpr uint64_t kMediumPerFamily = 3;
// A family of 201 instances is left out whole, because every instance of a scanned family has to
// be made.
constexpr int64_t kScannedCount = 200;
// No run of the sample starts after this much time.
constexpr double kSampleSeconds = 60;

// The mixing step of splitmix64: neighbouring inputs give unrelated outputs, and the same input
// gives the same output on every machine. Changing a constant changes which instances a given seed
// samples.
uint64_t mixed(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A private folder for the tools' reports, removed at the end.
class ReportFolder {
public:
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // string. On failure path_ stays empty, which is what ok() reports.
    explicit ReportFolder(const char* name) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / name).string() + "-XXXXXX";
        if (!error && mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // Not copied, because the destructor of a copy would remove the folder while the other still
    // uses it.
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;
    // Errors are taken into a variable and dropped, since a destructor must not throw.
    ~ReportFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    // A new name in the folder: "DIR/report7" and the suffix.
    std::string next(const char* suffix) {
        // Trials on several threads ask for names at the same time, and two with the same name
        // would mix their reports.
        const std::lock_guard<std::mutex> guard(lock_);
        return path_ + "/report" + std::to_string(++count_) + suffix;
    }
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
    std::mutex lock_;
    uint64_t count_ = 0;
};

// One run under a tool.
struct ToolTrial {
    runner::Outcome outcome;
    // The first of them gives the kind under which the run is counted.
    std::vector<MemoryFault> faults;
    std::string report;      // the tool's own report
    std::string readable;    // each fault in a few lines
    bool finished = true;    // false: the limit stopped it, or it wrote no whole report
    bool reachable = false;  // blocks still reachable at the end (memcheck)
};

// How the report words a tool and names its files.
struct ToolWords {
    const char* name;          // "memcheck", "sanitizers": the figures, --json, the folders
    const char* under;         // "memcheck", "the sanitizers": "Under memcheck, ..."
    const char* reportFile;    // the tool's own report, saved with a case
    const char* readableFile;  // the same in a few lines a fault
    // Words for the printed notes only. The limits themselves come from forMemcheck and
    // forSanitizers, so a change there needs one here.
    const char* limit;         // its limit of time, in words
};

// A tool's faults in a few readable lines each.
std::string readableFaults(const std::vector<MemoryFault>& faults) {
    std::string out;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // describeFirstFault describes the head of a list, so it is given the faults from i on
        // each time: for A, B, C it gets ABC, then BC, then C.
        for (const std::string& line :
             describeFirstFault({faults.begin() + static_cast<std::ptrdiff_t>(i), faults.end()})) {
            out += line + "\n";
        }
        out += "\n";
    }
    return out;
}

// What the sampling, shrinking and saving below need of a tool. It keeps references into the
// RunContext, which must outlive it. trial runs on several threads at once, so an implementation
// may share only what is constant or locked, such as its ReportFolder.
class MemoryTool {
public:
    explicit MemoryTool(const RunContext& run) : run_(run), start_(run.oracle.start()) {}
    virtual ~MemoryTool() = default;
    MemoryTool(const MemoryTool&) = delete;
    MemoryTool& operator=(const MemoryTool&) = delete;

    // Asked before any trial: without its folder or its program a tool has nothing to run with.
    virtual bool ready() const = 0;
    // One run on `text`; `thorough` for the last run of a shrunk case.
    virtual ToolTrial trial(std::string_view text, bool thorough) = 0;
    virtual const ToolWords& words() const = 0;
    // The options with the program as this tool runs it, for the command
    // that reproduces a case.
    virtual Options reproducing() const = 0;

protected:
    const RunContext& context() const { return run_; }
    const StartProgram& start() const { return start_; }

private:
    const RunContext& run_;
    const StartProgram& start_;
};

// Runs the program itself under valgrind and reads the XML report that valgrind writes to a file
// of the folder.
class Memcheck final : public MemoryTool {
public:
    explicit Memcheck(const RunContext& run) : MemoryTool(run), valgrind_(findValgrind().path) {}

    bool ready() const override { return folder_.ok() && !valgrind_.empty(); }

    ToolTrial trial(std::string_view text, bool thorough) override {
        const std::string path = folder_.next(".xml");
        ToolTrial t;
        // Started through the StartProgram that the run's oracle supplies, with the longer limits
        // that memcheck's pace needs.
        t.outcome = start()(memcheckCommand(valgrind_, path, context().options.program, thorough), text,
                            forMemcheck(context().options));
        bool ok = false;
        t.report = readFile(path, &ok);
        const MemcheckReport report = parseMemcheckReport(t.report);
        t.faults = report.faults;
        // Both are needed: a program ended by a signal or a limit counts as unfinished, and so
        // does one that exits but leaves a report without its end.
        t.finished = t.outcome.ending == runner::Ending::Exited && report.complete;
        t.reachable = report.reachableBlocks > 0;
        t.readable = readableFaults(report.faults);
        // Added to the readable text only; reachable blocks do not make a fault.
        if (report.reachableBlocks > 0) {
            t.readable += "still reachable at the end: " + std::to_string(report.reachableBytes) + " bytes in " +
                          counted(static_cast<int64_t>(report.reachableBlocks), "block", "blocks") + "\n";
        }
        std::error_code error;
        // Removed at once, as its text is in the trial by now and a sample would otherwise leave a
        // file for each run.
        std::filesystem::remove(path, error);
        return t;
    }

    const ToolWords& words() const override {
        // Static because a reference to it is returned.
        static const ToolWords kWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
        return kWords;
    }

    Options reproducing() const override {
        Options o = context().options;
        // The command for the user to type, with valgrind's plain output and not the XML that
        // trial asks for. The program and its arguments follow, e.g. valgrind --leak-check=full
        // --track-origins=yes ./a.
        o.program.insert(o.program.begin(), {"valgrind", "--leak-check=full", "--track-origins=yes"});
        return o;
    }

private:
    std::string valgrind_;
    ReportFolder folder_{"qelmora5-hw05-memcheck"};
};

// The sanitizer build, started through env(1) with the sanitizers' settings.
class Sanitizers final : public MemoryTool {
public:
    explicit Sanitizers(const RunContext& run)
        : MemoryTool(run), env_(runner::detail::findProgram("env", ".", runner::detail::searchPathOfProcess()).path) {}

    // An empty sanitizerBuild means that none was built, so there is nothing to start.
    bool ready() const override { return folder_.ok() && !env_.empty() && !context().options.sanitizerBuild.empty(); }

    ToolTrial trial(std::string_view text, bool /*thorough*/) override {
        // No suffix, because the runtime adds a point and the process number to this prefix
        // itself.
        const std::string prefix = folder_.next("");
        std::vector<std::string> argv = {env_};
        // The command line is env, then the settings, then the build and its arguments. env sets
        // the variables for this one process, so the checker's own environment stays as it is.
        for (std::string& setting : sanitizerEnvironment(prefix)) argv.push_back(std::move(setting));
        argv.push_back(context().options.sanitizerBuild);
        // Skips program[0], the plain build, whose place the sanitizer build has taken.
        argv.insert(argv.end(), context().options.program.begin() + 1, context().options.program.end());
        ToolTrial t;
        t.outcome = start()(argv, text, forSanitizers(context().options));
        t.report = logsOf(prefix);
        SanitizerReport report = parseSanitizerReport(t.report);
        // A runtime that does not write to the log (gcc's libubsan beside
        // libasan) writes to standard error, which no one compares here.
        const SanitizerReport onStderr = parseSanitizerReport(t.outcome.err);
        if (!onStderr.faults.empty()) {
            // Parsed again with both texts joined, so that faults from the log and from standard
            // error end up in one list. Standard error is added only when it holds faults by
            // itself; a program's ordinary messages stay out of the report.
            report = parseSanitizerReport(t.report + "\n" + t.outcome.err);
            t.report += "(reported on the program's standard error:)\n" + t.outcome.err;
        }
        t.faults = report.faults;
        // Ended by itself (a signal ASan does not catch, such as abort's,
        // included), not at a limit.
        t.finished = t.outcome.ending == runner::Ending::Exited || t.outcome.ending == runner::Ending::Signaled;
        t.readable = readableFaults(report.faults);
        if (report.leakCheckFailed) t.readable += "LeakSanitizer could not check for leaks\n";
        return t;
    }

    const ToolWords& words() const override {
        static const ToolWords kWords{"sanitizers", "the sanitizers", "sanitizers.log", "sanitizers.txt", "-t x 3"};
        return kWords;
    }

    Options reproducing() const override {
        Options o = context().options;
        o.program[0] = context().options.sanitizerBuild;
        return o;
    }

private:
    // The logs of one run, PREFIX.PID, one after another; removed.
    std::string logsOf(const std::string& prefix) const {
        // The closing point keeps runs apart: "report1." does not match "report12.345".
        const std::string name = std::filesystem::path(prefix).filename().string() + ".";
        std::vector<std::filesystem::path> logs;
        std::error_code error;
        // If the folder cannot be read, the loop has no rounds and the text is empty.
        for (const auto& e : std::filesystem::directory_iterator(folder_.path(), error)) {
            if (e.path().filename().string().rfind(name, 0) == 0) logs.push_back(e.path());
        }
        // A folder is listed in no fixed order; sorting by name gives the joined text a definite
        // one.
        std::sort(logs.begin(), logs.end());
        std::string text;
        for (const std::filesystem::path& p : logs) {
            bool ok = false;
            text += readFile(p.string(), &ok);
            std::filesystem::remove(p, error);
        }
        return text;
    }

    std::string env_;
    ReportFolder folder_{"qelmora5-hw05-sanitizers"};
};

// Memcheck comes first where both are asked for. The list is empty without -M and -A.
std::vector<std::unique_ptr<MemoryTool>> toolsOf(const RunContext& run) {
    std::vector<std::unique_ptr<MemoryTool>> tools;
    if (run.options.memcheck) tools.push_back(std::make_unique<Memcheck>(run));
    if (run.options.sanitizers) tools.push_back(std::make_unique<Sanitizers>(run));
    return tools;
}

// The first instance of the sample that showed a kind of fault.
struct FoundFault {
    // Kept so that an instance earlier in the sample can replace this one when its run ends later.
    uint64_t first = 0;  // in the order of the sample
    uint64_t count = 0;
    std::string label;
    std::string text;
    // What shrinkFault and handleFault compare later runs with, to tell whether they show the same
    // fault.
    std::vector<MemoryFault> faults;
};

// The kinds are in the order of the enumeration and not in the order they were met, and
// checkMemory goes through them in that order.
struct SampleResult {
    std::map<MemoryFaultKind, FoundFault> kinds;
    MemoryToolResult figures;
};

// Takes a copy, since it sorts. With an even number of values it gives the upper of the middle
// two: 3 for 1, 2, 3, 4. No values give 0.
uint64_t medianOf(std::vector<uint64_t> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the sample on run.options.jobs threads. The figures and the kinds are shared between them
// and are touched only under the lock.
SampleResult runSample(const RunContext& run, const Plan& plan, MemoryTool& tool, const std::vector<uint64_t>& sample) {
    SampleResult r;
    r.figures.tool = tool.words().name;
    r.figures.planned = sample.size();
    std::vector<double> seconds;
    std::vector<uint64_t> memory;
    std::mutex lock;
    const auto begin = std::chrono::steady_clock::now();
    std::atomic<bool> budgetReached{false};
    // Keeps new runs from starting; one that is under way is bounded by the tool's own limit. The
    // flag is atomic because several threads may set it.
    const auto withinBudget = [&](uint64_t) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        if (spent.count() < kSampleSeconds) return true;
        budgetReached = true;
        return false;
    };
    const auto task = [&](uint64_t i) {
        bool ok = true;
        const Instance in = plan.instance(sample[i], run.options.seed, &ok);
        // A skipped instance still counts in planned but not in run, so the printed line can show
        // fewer runs than the sample has.
        if (!ok || in.text.size() > kLargestInput) return;
        const ToolTrial t = tool.trial(in.text, false);
        // Taken only after the trial, so that the slow part runs in parallel.
        const std::lock_guard<std::mutex> guard(lock);
        ++r.figures.run;
        seconds.push_back(t.outcome.wallSeconds);
        memory.push_back(t.outcome.peakMemoryBytes);
        if (!t.finished) ++r.figures.unfinished;
        if (t.reachable) ++r.figures.reachable;
        if (t.faults.empty()) return;
        // A run counts once, under the kind of its first fault, even when it shows several kinds.
        FoundFault& f = r.kinds[t.faults.front().kind];
        ++f.count;
        // Runs end in any order, so the lowest place in the sample wins. If place 7 ends before
        // place 3, 7 is stored first, then 3 replaces it and keeps the count of 2.
        if (f.count == 1 || i < f.first) f = FoundFault{i, f.count, plan.label(sample[i], in), in.text, t.faults};
    };
    if (run.progress) std::fprintf(stderr, "%s ...", tool.words().name);
    runIndexed(sample.size(), run.options.jobs, withinBudget, task);
    r.figures.budgetReached = budgetReached;
    r.figures.medianSeconds = medianOf(seconds);
    r.figures.medianMemory = medianOf(memory);
    // Goes back to the start of the line and clears it, so the progress note leaves no trace.
    if (run.progress) std::fprintf(stderr, "\r\033[K");
    return r;
}

// Looks for a smaller input that still shows the fault of f, and prints a line on the result. With
// shrinking turned off it returns the input as found.
std::string shrinkFault(const RunContext& run, MemoryTool& tool, const FoundFault& f) {
    if (run.options.shrinkSeconds <= 0) return f.text;
    ShrinkLimits limits;
    limits.seconds = run.options.shrinkSeconds;
    // Here an answer of Fails means that the fault is still there. Each task writes its own
    // element of the answers, so no lock is needed.
    const TryBatch sameFault = [&](const std::vector<std::string>& batch) {
        std::vector<Answer> answers(batch.size(), Answer::Untried);
        runIndexed(
            batch.size(), run.options.jobs, [](uint64_t) { return true; },
            [&](uint64_t i) {
                const ToolTrial t = tool.trial(batch[i], false);
                answers[i] = showsSameFault(f.faults, t.faults) ? Answer::Fails : Answer::Passes;
            });
        return answers;
    };
    const ShrinkResult s = shrink(f.text, sameFault, limits, admissibleLike(f.text));
    std::fputs(shrunkLine(f.text.size(), s).c_str(), stdout);
    return s.text;
}

std::string faultLines(const std::vector<MemoryFault>& faults, const std::string& indent) {
    std::string out;
    for (const std::string& line : describeFirstFault(faults)) out += indent + line + "\n";
    return out;
}

// Reports one kind of fault: shrinks its first instance, runs the result once more with the
// thorough setting for the report, then saves and prints it.
MemoryDifference handleFault(const RunContext& run, MemoryTool& tool, const FoundFault& f, MemoryFaultKind kind,
                             const std::string& folder) {
    const ToolWords& w = tool.words();
    // Printed before the shrinking, which can take long and prints a line of its own below this
    // one.
    std::printf("\nUnder %s, %llu of the sampled instances show: %s\n", w.under,
                static_cast<unsigned long long>(f.count), kindName(kind).c_str());
    std::printf("  the first is %s\n", f.label.c_str());
    const std::string text = shrinkFault(run, tool, f);
    ToolTrial t = tool.trial(text, true);
    // A program that does not always fault alike: the fault it showed.
    if (!showsSameFault(f.faults, t.faults)) t.faults = f.faults;
    const std::string indent = "  ";
    const std::string details = faultLines(t.faults, indent);
    const std::string shown = shownInput(text, indent);
    MemoryDifference d{{w.name, kindName(kind), describeFirstFault(t.faults)}, f.count, f.label, text.size(), {}};
    // The input as it was found is saved beside the shrunk one. The saving comes before the last
    // print, because the lines printed there are made from its result.
    d.saved = run.store.save(
        folder, {
                    {"instance.txt", text},
                    {"original.txt", f.text},
                    {w.reportFile, t.report},
                    {w.readableFile, t.readable},
                    {"report.txt", f.label + ": " + kindName(kind) + " under " + w.under + "\n" + shown + details},
                });
    // The command to reproduce it runs under the tool.
    const std::string lines = savedLines(d.saved, tool.reproducing());
    std::printf("%s%s%s", shown.c_str(), details.c_str(), lines.c_str());
    return d;
}

std::string sampleLine(const MemoryTool& tool, const MemoryToolResult& r) {
    const ToolWords& w = tool.words();
    std::string out = "  " + std::string(w.name) + ": " + counted(static_cast<int64_t>(r.run), "run", "runs") +
                      " of a sample of " + std::to_string(r.planned);
    if (r.budgetReached) out += " (stopped at its budget of " + humanTime(kSampleSeconds) + ")";
    // Without a single run the medians would be a meaningless 0, so they are left out.
    if (r.run > 0) {
        out += ", median " + humanTime(r.medianSeconds) + " and " + humanBytes(r.medianMemory) + " under " + w.under +
               " (not in the figures of the plain runs)";
    }
    out += "\n";
    if (r.unfinished > 0) {
        out += "  note: " + std::string(w.under) + " did not finish " +
               counted(static_cast<int64_t>(r.unfinished), "run", "runs") + " within its limit of " + w.limit + "\n";
    }
    if (r.reachable > 0) {
        out += "  note: " + counted(static_cast<int64_t>(r.reachable), "run ends", "runs end") +
               " with memory still reachable (not freed before exit); not a fault\n";
    }
    return out;
}

// Goes by the family's name, so a family that is renamed drops out of the sample unless
// kSampledFamilies is changed with it.
bool isSmallFamily(const Family& family) {
    return std::find(std::begin(kSampledFamilies), std::end(kSampledFamilies), std::string_view(family.name)) !=
           std::end(kSampledFamilies);
}

// A seeded choice of `wanted` distinct numbers below n, in order.
std::vector<uint64_t> seededChoice(uint64_t n, uint64_t wanted, uint64_t seed, uint64_t salt) {
    std::vector<uint64_t> chosen;
    // Takes them all. It also guards the loop below, which could not find enough distinct numbers
    // when n is less than wanted, and would divide by zero when n is 0.
    if (n <= wanted) {
        for (uint64_t i = 0; i < n; ++i) chosen.push_back(i);
        return chosen;
    }
    for (uint64_t i = 0; chosen.size() < wanted; ++i) {
        // The salt makes families of the same size get different choices from one seed. A number
        // that has been drawn already is passed over, and the next i gives another.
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
            // An instance of the small sample is not a candidate, so that it does not run twice.
            if (std::find(taken.begin(), taken.end(), k) == taken.end()) candidates.push_back(k);
        }
    }
    // Of char and not bool: the tasks write neighbouring elements at the same time, and
    // vector<bool> packs those into shared words, which would be a data race.
    std::vector<char> medium(candidates.size(), 0);
    runIndexed(
        candidates.size(), jobs, [](uint64_t) { return true; },
        [&](uint64_t i) {
            bool ok = true;
            const std::size_t size = plan.instance(candidates[i], seed, &ok).text.size();
            // Both ends are included, so the sizes run from 4096 to 163840 bytes.
            medium[i] = ok && size >= kMediumFrom && size <= kLargestInput ? 1 : 0;
        });
    std::map<std::string_view, std::vector<uint64_t>> byFamily;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (medium[i] != 0) byFamily[plan.sourceName(candidates[i])].push_back(candidates[i]);
    }
    std::vector<uint64_t> chosen;
    for (const auto& [family, ks] : byFamily) {
        // The choice gives places in ks, not instance numbers, hence ks[i]. The family's first
        // medium instance serves as the salt.
        for (const uint64_t i : seededChoice(ks.size(), kMediumPerFamily, seed, ks.front())) chosen.push_back(ks[i]);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace

// The same plan and seed give the same sample, whatever the number of jobs.
std::vector<uint64_t> memcheckSample(const Plan& plan, uint64_t seed, int jobs) {
    std::vector<uint64_t> sample;
    if (plan.ofFiles()) {
        const uint64_t n = plan.size();
        // With 1000 files the step is 4 and the sample is 0, 4, 8 and so on up to 956; with 240 or
        // fewer every file is taken.
        const uint64_t step = n > kFiles ? n / kFiles : 1;
        for (uint64_t k = 0; k < n && sample.size() < kFiles; k += step) sample.push_back(k);
        return sample;
    }
    for (std::size_t f = 0; f < plan.families().size(); ++f) {
        const auto& [family, count] = plan.families()[f];
        if (!isSmallFamily(*family)) continue;
        // Differs from family to family, so it serves as the salt of the choice.
        const uint64_t start = plan.numberOf(f, 0);
        for (const uint64_t i : seededChoice(static_cast<uint64_t>(count), kPerFamily, seed, start)) {
            sample.push_back(plan.numberOf(f, static_cast<int64_t>(i)));
        }
    }
    std::vector<uint64_t> sorted = sample;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<uint64_t> medium = mediumInstances(plan, seed, jobs, sorted);
    // The medium ones go after the small ones. As the lowest place wins in runSample, a kind of
    // fault seen on both is reported on a small instance.
    sample.insert(sample.end(), medium.begin(), medium.end());
    return sample;
}

// The status is that of a difference as soon as one tool finds a fault. A tool that is not ready
// is named in the output and leaves the status as it is.
int checkMemory(const RunContext& run, const Plan& plan, std::vector<MemoryToolResult>* results) {
    const std::vector<std::unique_ptr<MemoryTool>> tools = toolsOf(run);
    const std::vector<uint64_t> sample = memcheckSample(plan, run.options.seed, run.options.jobs);
    int status = kCheckAgrees;
    int n = 0;
    for (const std::unique_ptr<MemoryTool>& tool : tools) {
        if (!tool->ready()) {
            std::printf("  %s: not run: no temporary folder for its reports\n", tool->words().name);
            continue;
        }
        SampleResult r = runSample(run, plan, *tool, sample);
        for (const auto& [kind, f] : r.kinds) {
            const std::string folder =
                std::string(tool->words().name) + (run.options.keepGoing ? " " + kindName(kind) : "");
            // With -k each kind gets a folder of its own, and n goes on counting from one tool to
            // the next, so the numbers do not repeat.
            r.figures.differences.push_back(
                handleFault(run, *tool, f, kind, run.options.keepGoing ? kindFolder(++n, folder) : folder));
            // Without -k only one kind for each tool is shrunk and saved; the next tool still
            // runs.
            if (!run.options.keepGoing) break;
        }
        std::fputs(sampleLine(*tool, r.figures).c_str(), stdout);
        std::fflush(stdout);
        if (!r.kinds.empty()) status = kCheckDiffers;
        // Moved last, because sampleLine above still reads the figures.
        if (results != nullptr) results->push_back(std::move(r.figures));
    }
    return status;
}

// Makes the tools anew for each call, so their report folders are gone when it returns; the caller
// gets the texts and not paths.
MemcheckOfCase memcheckOfCase(const RunContext& run, const std::string& text, const std::string& indent) {
    MemcheckOfCase c;
    for (const std::unique_ptr<MemoryTool>& tool : toolsOf(run)) {
        if (!tool->ready()) continue;
        const ToolWords& w = tool->words();
        const ToolTrial t = tool->trial(text, true);
        if (!t.faults.empty()) {
            c.lines += indent + "under " + w.under + ":\n" + faultLines(t.faults, indent + "  ");
            c.findings.push_back({w.name, kindName(t.faults.front().kind), describeFirstFault(t.faults)});
        } else if (!t.finished) {
            c.lines += indent + w.under + " did not finish on it within its limit of " + w.limit + "\n";
        }
        // Added even when the tool found nothing, so the caller also gets the report of a run
        // without faults.
        c.files.push_back({w.reportFile, t.report});
        c.files.push_back({w.readableFile, t.readable});
    }
    return c;
}

}  // namespace genref::checker
