// Grading one submission of a teacher's batch: compiled as the homework
// builds a solution, then run on the batch's instances tier by tier
// (mandatory, optional, bad input, large, and with -M the memory tools'
// sample), each tier counted as instances passed of tried, its first failure
// shrunk and explained through the same probe, investigation and report as
// a check of one program, and saved in the submission's own folder. In a
// sandbox every compile and every run is in one; a submission's runs share
// one sandbox, started once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "checker/batch/submissions.h"
#include "checker/run/files.h"
#include "checker/run/finding.h"
#include "checker/run/options.h"
#include "checker/run/plan.h"
#include "checker/run/probe.h"
#include "checker/run/progress.h"
#include "runner/runner.h"

namespace genref::checker::batch {

// The tiers, in the order of the table's columns: the grade tiers of the
// families (GradeTier), then the memory tools' sample (-M).
inline constexpr std::size_t kTiers = 5;
inline constexpr std::size_t kMemoryTier = 4;
// "mandatory", "optional", "bad input", "large", "memory".
const char* tierWords(std::size_t tier);
// The CSV's and the JSON's names: "mandatory", "optional", "bad_input", "large", "memory".
const char* tierColumn(std::size_t tier);

// A tier stops once this many of its runs have ended at the limit of time
// or of processes: a program that waits, loops or forks without end costs
// seconds, not a tier's worth of limits.
inline constexpr uint64_t kLimitsPerTier = 3;

// The runs that may go at once in the whole batch (-j): each run of a
// program takes one while it runs, so that the tries of a shrinking, which
// may go eight at a time, run beside the other tiers' runs only where a
// worker is free, and the machine is never asked for more. The runs of an
// investigation (its tries, its case, its searches) go first: each is one
// step of a long chain that a batch would otherwise end on.
class RunSlots {
public:
    explicit RunSlots(int count) : free_(count) {}
    RunSlots(const RunSlots&) = delete;
    RunSlots& operator=(const RunSlots&) = delete;

    class Held {
    public:
        Held(RunSlots& slots, bool first) : slots_(slots) { slots_.take(first); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { slots_.give(); }

    private:
        RunSlots& slots_;
    };

private:
    void take(bool first) {
        std::unique_lock<std::mutex> l(lock_);
        if (first) ++waitingFirst_;
        freed_.wait(l, [&] { return free_ > 0 && (first || waitingFirst_ == 0); });
        if (first) --waitingFirst_;
        --free_;
    }
    void give() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            ++free_;
        }
        freed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable freed_;
    int free_;
    int waitingFirst_ = 0;
};

// What every submission of the batch is graded with.
struct BatchSettings {
    Options options;                                      // -n -f -o -t -m -T -M -r and the seed
    std::filesystem::path saveDir;                        // each submission's folder is made in it
    bool sandboxed = true;                                // false: --no-sandbox
    const Plan* plan = nullptr;                           // the same instances for every submission
    const std::vector<uint64_t>* memorySample = nullptr;  // -M: the plan's instances the memory tier runs
    int memoryJobs = 1;                                   // -M: runs of the memory tier at a time
    int investigationJobs = 1;                            // runs at a time of a first failure's shrinking and search
    const std::atomic<bool>* stop = nullptr;              // Ctrl-C: no more runs
    RunSlots* slots = nullptr;                            // the runs at once
};

// How one tier went.
struct TierScore {
    bool graded = false;             // false: not run (the tier has no instances, no -M, nothing to run)
    uint64_t planned = 0;            // its instances (the memory tier: its sample)
    uint64_t tried = 0;              // those run
    uint64_t passed = 0;             // those that agreed (the memory tier: showed no fault)
    uint64_t failed = 0;             // those run that did not
    double seconds = 0;              // the tier's time, its first failure's investigation included
    bool stoppedAtLimits = false;    // kLimitsPerTier runs ended at a limit of time or processes
    bool budgetReached = false;      // the memory tier: its time was up
    std::string stopped;             // why the rest could not run (the sandbox ended), or ""
    std::optional<Found> found;      // the first that failed
    std::optional<Finding> finding;  // and what investigating it found
    // The instances it counts: those tried, and those a stop for the
    // program's doing (its time limits, its sandbox ended) left untried,
    // which count as not passed.
    uint64_t counted() const { return stoppedAtLimits || !stopped.empty() ? planned : tried; }
};

// A submission's grade as the table, the CSV, the JSON and the record for a
// rerun hold it.
struct Grade {
    std::string name;
    std::string digest;
    std::string verdict;                    // "pass", "fail", "compile error", "not run"
    std::string compiled;                   // "yes", "no", or "" (an executable, or not run)
    std::string warnings;                   // the compiler's warnings counted, or ""
    std::array<std::string, kTiers> tiers;  // "passed/tried", "" for a tier not run
    std::string firstDifference;            // the first failing tier's first failure, or why not run
    std::string json;                       // its object, on one line
    bool reused = false;                    // taken from an earlier run: unchanged, and graded the same way
    bool keep = true;                       // false: interrupted, or the checker failed: graded again next time
};

// Removes the folders of valgrind's reports of the memory tiers under way:
// for a batch that ends at once (Ctrl-C), without waiting for them.
void removeReportFolders();

class SubmissionGrading {
public:
    SubmissionGrading(const BatchSettings& settings, Submission submission);
    SubmissionGrading(const SubmissionGrading&) = delete;
    SubmissionGrading& operator=(const SubmissionGrading&) = delete;
    ~SubmissionGrading();

    // Makes its folder, compiles it and starts its sandbox, on a thread that
    // outlives its runs (bubblewrap ends with the thread that started it).
    // The tiers to grade, none when it does not run.
    std::vector<std::size_t> prepare();
    // Grades one of those tiers; the tiers may be graded on several
    // threads at once, each once.
    void gradeTier(std::size_t tier);
    // Once every tier is graded: its sandbox ended, its report written, its
    // grade.
    Grade finish();

    const std::string& name() const { return submission_.name; }

private:
    std::filesystem::path folder() const { return settings_.saveDir / submission_.name; }
    bool stopped() const { return settings_.stop != nullptr && settings_.stop->load(); }
    void compile();
    void gradeInstances(std::size_t tier, TierScore& score);
    void gradeMemory(TierScore& score);
    runner::Outcome start(const std::vector<std::string>& argv, std::string_view input, const runner::Limits& limits);
    std::string report(const Grade& grade) const;
    std::string json(const Grade& grade) const;

    const BatchSettings& settings_;
    Submission submission_;
    Options options_;  // the batch's, with this submission as the program
    OwnFolder own_;    // its folder in the save folder
    std::unique_ptr<runner::Sandbox> sandbox_;
    std::unique_ptr<PlainProbe> plain_;
    std::unique_ptr<Probe> probe_;          // the tiers' runs of it, each in a slot
    std::unique_ptr<Probe> investigating_;  // an investigation's, which go first
    Progress quiet_{false};                 // the batch owns the terminal's line

    // What compiling it gave.
    bool compiled_ = false;
    std::vector<std::string> compileCommand_;
    int64_t warnings_ = -1;
    std::string compileError_;  // its first error in a line, when it did not compile

    std::array<TierScore, kTiers> scores_;
    std::chrono::steady_clock::time_point begin_;  // prepare()
    // Set from the tiers' threads.
    std::mutex lock_;
    std::string notRun_;         // why it did not run (no sandbox, could not be started), or ""
    std::string checkerFailed_;  // the checker's own failure (descriptors, processes, memory), or ""
    bool interrupted_ = false;   // Ctrl-C came before its tiers were done
};

}  // namespace genref::checker::batch
