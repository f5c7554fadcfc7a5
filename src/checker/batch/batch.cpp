#include "checker/batch/batch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "checker/batch/grade.h"
#include "checker/batch/state.h"
#include "checker/batch/submissions.h"
#include "checker/batch/table.h"
#include "checker/judge/diff.h"
#include "checker/judge/units.h"
#include "checker/run/files.h"
#include "checker/run/output.h"
#include "checker/run/plan.h"
#include "checker/run/progress.h"
#include "checker/run/sample.h"
#include "runner/runner.h"

namespace genref::checker::batch {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kName[] = "qelmora5-hw05-check";

// Ctrl-C: the first stops the batch (no run starts after it); the next ends
// the checker at once, as the signal would have.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void stopBatch(int /*signal*/) { gStop.store(true); }

void watchCtrlC() {
    struct sigaction a {};
    a.sa_handler = stopBatch;
    a.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
}

// The save folder where -d does not say: one for this folder of
// submissions, the same each run, so that a rerun finds the last one's
// record.
fs::path defaultSaveDir(const std::string& folder) {
    std::error_code error;
    std::string name = fs::weakly_canonical(fs::absolute(folder, error), error).filename().string();
    if (name.empty()) name = "submissions";
    return fs::path("compare-failures") / ("batch-" + name);
}

// Writes the file whole or not at all: a new file beside it, renamed over
// it, so that a reader (or a checker stopped meanwhile) never sees a part.
std::string replaceFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    std::string why = writeFile(partial, text);
    if (why.empty() && std::rename(partial.c_str(), path.c_str()) != 0) why = std::strerror(errno);
    return why;
}

// A submission's grade before it is graded, or where it never was.
Grade ungraded(const Submission& s, const std::string& why) {
    Grade g;
    g.name = s.name;
    g.digest = s.digest;
    g.verdict = "not run";
    g.firstDifference = why;
    g.keep = false;
    g.json = "{\"name\": " + jsonString(s.name) + ", \"kind\": \"" + kindName(s.kind) +
             "\", \"verdict\": \"not run\", \"first_difference\": " + jsonString(why) +
             ", \"folder\": null, \"compiled\": null, \"warnings\": null, \"compile_command\": null, \"tiers\": null}";
    return g;
}

// Which tier task goes first: the longest, so that the batch does not end
// on one long tier alone.
int weightOf(std::size_t tier) {
    static constexpr int kWeights[kTiers] = {2, 3, 1, 4, 5};
    return kWeights[tier];
}

class Batch {
public:
    Batch(const Options& options, const BatchRequest& request, std::vector<Submission> submissions,
          BatchSettings& settings, BatchState& state)
        : options_(options),
          request_(request),
          submissions_(std::move(submissions)),
          settings_(settings),
          state_(state),
          grades_(submissions_.size()) {}

    // Grades what is not taken from the record; true when it was not
    // stopped.
    bool run(const BatchFacts& facts, Progress& progress) {
        facts_ = facts;
        for (std::size_t i = 0; i < submissions_.size(); ++i) {
            if (!grades_[i]) toGrade_.push_back(i);
        }
        gradings_.resize(submissions_.size());
        pending_.assign(submissions_.size(), 0);
        begin_ = Clock::now();
        const int workers = std::max(1, std::min<int>(options_.jobs, static_cast<int>(kTiers * toGrade_.size())));
        workers_ = static_cast<std::size_t>(workers);
        writeOutputs(false);
        std::vector<std::thread> threads;
        for (int w = 0; w < workers && !toGrade_.empty(); ++w) threads.emplace_back([this] { work(); });
        watch(progress);
        for (std::thread& t : threads) t.join();
        progress.clear();
        return !gStop.load();
    }

    void reuse(std::size_t i, const Grade& g) { grades_[i] = g; }

    // Every grade, by name; those not graded as such.
    std::vector<Grade> grades(bool final) const {
        std::vector<Grade> out;
        for (std::size_t i = 0; i < submissions_.size(); ++i) {
            if (grades_[i]) {
                out.push_back(*grades_[i]);
            } else {
                out.push_back(ungraded(submissions_[i], final ? "interrupted by Ctrl-C before it was graded"
                                                             : "not graded yet"));
            }
        }
        return out;
    }

    bool checkerFailed() const { return checkerFailed_; }

    // The CSV and the JSON as they stand: rewritten as each submission is
    // graded, so that whatever stops the batch, they hold what was graded.
    void writeOutputs(bool final) {
        const std::lock_guard<std::mutex> guard(outputs_);
        const std::vector<Grade> all = grades(final);
        if (!request_.csvFile.empty()) {
            if (const std::string why = replaceFile(request_.csvFile, csvText(all)); !why.empty() && final) {
                std::fprintf(stderr, "%s: could not write %s (--csv): %s\n", kName, request_.csvFile.c_str(),
                             why.c_str());
                writeFailed_ = true;
            }
        }
        if (!options_.jsonFile.empty()) {
            BatchFacts f = facts_;
            f.interrupted = final && gStop.load();
            f.seconds = std::chrono::duration<double>(Clock::now() - begin_).count();
            f.status = final ? statusOf(all) : -1;
            if (const std::string why = replaceFile(options_.jsonFile, jsonText(f, all)); !why.empty() && final) {
                std::fprintf(stderr, "%s: could not write %s (--json): %s\n", kName, options_.jsonFile.c_str(),
                             why.c_str());
                writeFailed_ = true;
            }
        }
    }

    int statusOf(const std::vector<Grade>& all) const {
        if (gStop.load() || checkerFailed_ || writeFailed_) return kCheckUsage;
        const bool allPass = std::all_of(all.begin(), all.end(), [](const Grade& g) { return g.verdict == "pass"; });
        return allPass ? kCheckAgrees : kCheckDiffers;
    }

private:
    struct TierTask {
        std::size_t submission;
        std::size_t tier;
    };

    bool moreToPrepare() const { return !gStop.load() && next_ < toGrade_.size(); }
    bool canPrepare() const { return moreToPrepare() && live_ < workers_ + 2; }
    bool over() const { return live_ == 0 && !moreToPrepare(); }

    // A worker: the heaviest tier ready, or the next submission to prepare
    // when there are fewer tiers ready than workers. Workers live until the
    // batch ends, so that a sandbox one of them starts outlives its runs.
    void work() {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            wake_.wait(l, [&] { return !ready_.empty() || canPrepare() || over(); });
            if (!ready_.empty() && (ready_.size() >= workers_ || !canPrepare())) {
                const auto heaviest =
                    std::max_element(ready_.begin(), ready_.end(), [](const TierTask& a, const TierTask& b) {
                        const int wa = weightOf(a.tier);
                        const int wb = weightOf(b.tier);
                        return wa != wb ? wa < wb : a.submission > b.submission;
                    });
                const TierTask task = *heaviest;
                ready_.erase(heaviest);
                l.unlock();
                gradings_[task.submission]->gradeTier(task.tier);
                l.lock();
                if (--pending_[task.submission] == 0) finishLocked(task.submission, l);
            } else if (canPrepare()) {
                const std::size_t i = toGrade_[next_++];
                ++live_;
                l.unlock();
                gradings_[i] = std::make_unique<SubmissionGrading>(settings_, submissions_[i]);
                const std::vector<std::size_t> tiers = gradings_[i]->prepare();
                l.lock();
                for (const std::size_t t : tiers) ready_.push_back(TierTask{i, t});
                pending_[i] = tiers.size();
                if (tiers.empty()) finishLocked(i, l);
                wake_.notify_all();
            } else {
                wake_.notify_all();
                return;
            }
        }
    }

    // The submission's tiers are done: its grade, recorded and written.
    void finishLocked(std::size_t i, std::unique_lock<std::mutex>& l) {
        l.unlock();
        Grade g = gradings_[i]->finish();
        gradings_[i].reset();
        if (g.keep) {
            if (const std::string why = state_.record(g); !why.empty()) {
                std::fprintf(stderr, "%s: could not record %s's grade for a rerun: %s\n", kName, g.name.c_str(),
                             why.c_str());
            }
        }
        l.lock();
        if (g.firstDifference.rfind("the checker itself failed", 0) == 0) checkerFailed_ = true;
        const bool failing = g.verdict != "pass";
        grades_[i] = std::move(g);
        ++graded_;
        if (failing) ++failing_;
        --live_;
        l.unlock();
        writeOutputs(false);
        l.lock();
        wake_.notify_all();
    }

    // The progress line, until every worker is done.
    void watch(Progress& progress) {
        bool saidStop = false;
        std::unique_lock<std::mutex> l(lock_);
        while (!over()) {
            wake_.wait_for(l, std::chrono::milliseconds(250));
            if (gStop.load()) {
                wake_.notify_all();
                if (!saidStop) {
                    progress.show("Ctrl-C: stopping; the runs under way end within their limits (Ctrl-C again ends at once)");
                    saidStop = true;
                }
                continue;
            }
            const double spent = std::chrono::duration<double>(Clock::now() - begin_).count();
            std::string line = "graded " + std::to_string(graded_) + " of " + std::to_string(toGrade_.size()) + " (" +
                               std::to_string(failing_) + " not passing), " + std::to_string(live_) + " under way";
            if (graded_ > 0 && graded_ < toGrade_.size()) {
                const double left = spent / static_cast<double>(graded_) * static_cast<double>(toGrade_.size() - graded_);
                line += ", about " + humanTime(left) + " left";
            }
            progress.show(line);
        }
    }

    const Options& options_;
    const BatchRequest& request_;
    std::vector<Submission> submissions_;
    BatchSettings& settings_;
    BatchState& state_;
    BatchFacts facts_;
    std::vector<std::optional<Grade>> grades_;
    std::vector<std::size_t> toGrade_;
    std::vector<std::unique_ptr<SubmissionGrading>> gradings_;
    std::vector<std::size_t> pending_;
    std::vector<TierTask> ready_;
    std::size_t next_ = 0;
    std::size_t live_ = 0;
    std::size_t workers_ = 1;
    std::size_t graded_ = 0;
    std::size_t failing_ = 0;
    bool checkerFailed_ = false;
    bool writeFailed_ = false;
    Clock::time_point begin_;
    std::mutex lock_;
    std::mutex outputs_;
    std::condition_variable wake_;
};

}  // namespace

std::string batchUsageError(const Options& o, const BatchRequest& r) {
    if (!o.program.empty()) return "--batch takes no PROGRAM: it grades every submission in " + r.folder;
    if (!o.inputs.empty()) return "--batch does not go with -i: every submission runs on the batch's instances";
    if (!o.exportDir.empty()) return "--batch does not go with -x";
    if (o.strict) return "--batch does not go with -s: a grade counts only what keeps to the homework's rules";
    if (o.sanitizers) return "--batch does not go with -A";
    if (o.keepGoing) return "--batch does not go with -k: it goes on past every difference anyway";
    return "";
}

int runBatch(Options options, const BatchRequest& request) {
    runner::ignoreSigpipe();
    if (request.sandboxed) {
        if (const std::string why = runner::whyNoSandbox(); !why.empty()) {
            std::fprintf(stderr,
                         "%s: --batch runs every submission in a sandbox, and none can be made here: %s (or "
                         "--no-sandbox, to run them unconfined with your rights, at your own risk)\n",
                         kName, why.c_str());
            return kCheckUsage;
        }
    }
    const Clock::time_point begin = Clock::now();
    std::error_code error;
    if (!fs::is_directory(request.folder, error)) {
        std::fprintf(stderr, "%s: --batch %s: not a folder\n", kName, request.folder.c_str());
        return kCheckUsage;
    }
    const fs::path saveDir = options.saveDir.empty() ? defaultSaveDir(request.folder) : fs::path(options.saveDir);
    if (fs::weakly_canonical(saveDir, error) == fs::weakly_canonical(request.folder, error)) {
        std::fprintf(stderr, "%s: the save folder (-d) cannot be the folder of submissions\n", kName);
        return kCheckUsage;
    }
    fs::create_directories(saveDir, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", kName, saveDir.c_str(), error.message().c_str());
        return kCheckUsage;
    }
    std::vector<fs::path> passOver = {saveDir};
    if (!request.csvFile.empty()) passOver.emplace_back(request.csvFile);
    if (!options.jsonFile.empty()) passOver.emplace_back(options.jsonFile);
    std::string why;
    std::vector<Submission> submissions = findSubmissions(request.folder, passOver, &why);
    if (!why.empty()) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return kCheckUsage;
    }
    if (!request.memoryGiven) options.memoryMiB = kDefaultMemoryMiB;
    BatchState state(saveDir);
    const bool seedFromRecord = !request.seedGiven && state.seed().has_value();
    if (seedFromRecord) options.seed = *state.seed();
    const std::string key = gradingKey(options, request.sandboxed);

    const std::optional<Plan> plan = Plan::make(options, &why);
    if (!plan) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return kCheckUsage;
    }
    std::vector<uint64_t> sample;
    if (options.memcheck) sample = memorySample(*plan, options.seed, options.jobs);

    BatchSettings settings;
    settings.options = options;
    settings.saveDir = saveDir;
    settings.sandboxed = request.sandboxed;
    settings.plan = &*plan;
    settings.memorySample = &sample;
    settings.memoryJobs = std::max(1, options.jobs / 4);
    settings.stop = &gStop;

    BatchFacts facts;
    facts.folder = request.folder;
    facts.saveDir = saveDir.string();
    facts.seed = options.seed;
    facts.sandboxed = request.sandboxed;
    facts.timeLimit = options.seconds;
    facts.memoryMiB = options.memoryMiB;
    facts.jobs = options.jobs;
    for (const auto& [family, count] : plan->families()) {
        if (family->grade != GradeTier::None) {
            facts.instances[static_cast<std::size_t>(family->grade)] += static_cast<uint64_t>(count);
        }
    }
    facts.instances[kMemoryTier] = sample.size();

    Batch batch(options, request, submissions, settings, state);
    std::size_t reused = 0;
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        if (const Grade* g = state.reusable(key, options.seed, submissions[i].name, submissions[i].digest)) {
            batch.reuse(i, *g);
            ++reused;
        }
    }
    if (const std::string cannot = state.begin(key, options.seed); !cannot.empty()) {
        std::fprintf(stderr, "%s: cannot keep a record for a rerun in %s: %s\n", kName,
                     BatchState::fileIn(saveDir).c_str(), cannot.c_str());
    }

    std::string tiers;
    for (std::size_t t = 0; t < kTiers; ++t) {
        if (facts.instances[t] == 0) continue;
        tiers += (tiers.empty() ? "" : ", ") + std::string(tierWords(t)) + " " + std::to_string(facts.instances[t]);
    }
    uint64_t each = 0;
    for (std::size_t t = 0; t < kMemoryTier; ++t) each += facts.instances[t];
    std::string head = "Grading " + counted(static_cast<int64_t>(submissions.size()), "submission", "submissions") +
                       " in " + request.folder + " on the same " + std::to_string(each) + " instances each (" + tiers +
                       (options.memcheck ? " of them under memcheck" : "") + "), " + std::to_string(options.jobs) +
                       " at a time, " + (request.sandboxed ? "each in a sandbox" : "without a sandbox (--no-sandbox)") +
                       "; seed " + std::to_string(options.seed) +
                       (seedFromRecord ? " (the last run's; -S to choose another)" : "") + "\n";
    if (reused > 0) {
        head += "  " + std::to_string(reused) + " of them unchanged since the last run with this checker, these options and "
                "this seed: their grades are taken from it\n";
    }
    if (request.sandboxed && !runner::kernelHoldsProcessLimit()) {
        // Root, whom the kernel's limit of processes does not bind: each
        // run's keeper counts them instead.
        head += "  (as root, each run's processes are counted, not bounded by the kernel: a submission that forks "
                "faster than they are counted can fill the machine's table of processes; grade as another user)\n";
    }
    std::fputs(fitLines(head).c_str(), stdout);
    std::fflush(stdout);

    watchCtrlC();
    Progress progress(isatty(2) != 0);
    const bool finished = batch.run(facts, progress);
    const std::vector<Grade> all = batch.grades(true);
    batch.writeOutputs(true);
    std::string out = "\n" + tableText(all) + "\n" + countsLine(all);
    if (!finished) out += "; stopped by Ctrl-C: a rerun grades those not graded";
    out += "\n  reports in " + saveDir.string() + "/NAME/report.txt; seed " + std::to_string(options.seed) + " (-S " +
           std::to_string(options.seed) + " repeats this batch)\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    (void)begin;
    return batch.statusOf(all);
}

}  // namespace genref::checker::batch
