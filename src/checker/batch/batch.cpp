/*
 * Grades the submissions of a folder and reports the results as a table, a CSV and a JSON.
 * runBatch() checks the folders and outputs, settles seed and memory bound, builds the one plan
 * all submissions share, takes unchanged grades from the record and hands the rest to a Batch.
 * Batch::run() starts a thread for a submission, that thread starts one for a tier, and finished
 * grades meet in grades_ under lock_. Ctrl-C only sets gStop; the waiting loop sees it and
 * returns, and runBatch() writes the final outputs and leaves through _Exit while detached threads
 * may still be working.
 */
#include "checker/batch/batch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
// A signal handler may touch an atomic only if it is lock-free: a lock held by the interrupted
// thread could never be released while the handler waits for it.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void stopBatch(int /*signal*/) { gStop.store(true); }

void watchCtrlC() {
    struct sigaction a {};
    a.sa_handler = stopBatch;
    // SA_RESETHAND puts the default action back as the first signal is delivered, so a second
    // Ctrl-C kills the process even if the loop never looks at gStop. SA_RESTART lets interrupted
    // reads and writes resume, where the call allows it, instead of failing with EINTR.
    a.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
}

// The save folder where -d does not say: one for this folder of
// submissions, the same each run, so that a rerun finds the last one's
// record.
fs::path defaultSaveDir(const std::string& folder) {
    std::error_code error;
    // The canonical path drops dots and links, so that "hw05" and "x/../hw05" both give
    // compare-failures/batch-hw05. The result is relative: a rerun finds it only from the same
    // working folder. The root folder has no last name and gets "submissions".
    std::string name = fs::weakly_canonical(fs::absolute(folder, error), error).filename().string();
    if (name.empty()) name = "submissions";
    return fs::path("compare-failures") / ("batch-" + name);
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

// lock_ guards grades_ and the counters that grading threads change; outputs_ guards the writing
// of files and closed_. writeOutputs() takes outputs_ and then, through grades(), lock_, so
// nothing may call it while holding lock_: the mutex is not recursive, and the reverse order could
// deadlock two threads. reuse() takes no lock and belongs before run(); the final writeOutputs()
// belongs after it.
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
        begin_ = Clock::now();
        writeOutputs(false);
        // Several submissions under way at once, each with a thread for each
        // tier; the slots bound the runs.
        const std::size_t live = static_cast<std::size_t>(std::max(4, 3 * options_.jobs));
        std::vector<std::thread> threads;
        std::unique_lock<std::mutex> l(lock_);
        std::size_t next = 0;
        for (;;) {
            // The bound is three times -j and at least 4: -j 1 gives 4, -j 8 gives 24. lock_ is
            // held here, and live_ is raised before the thread that will lower it is started.
            while (!gStop.load() && next < toGrade_.size() && live_ < live) {
                const std::size_t i = toGrade_[next++];
                ++live_;
                try {
                    threads.emplace_back([this, i] { grade(i); });
                } catch (const std::system_error&) {
                    // No thread to spare: graded here, the others waiting.
                    l.unlock();
                    // grade() takes lock_ itself at its end, so it must be free here. No new
                    // submission starts and the progress line stands still until this one is done.
                    grade(i);
                    l.lock();
                }
            }
            // Ctrl-C: the batch ends now, its runs under way with it (a run
            // ends when the process that started it does), and the tiers'
            // threads are left to that end.
            if (gStop.load()) {
                // A std::thread destroyed while joinable ends the process through std::terminate,
                // so each is detached. The detached threads go on using this Batch and what it
                // refers to: after false, the caller must leave without destroying them. Returning
                // also releases lock_, which grades() takes next.
                for (std::thread& t : threads) t.detach();
                progress.clear();
                return false;
            }
            if (live_ == 0 && next == toGrade_.size()) break;
            // Releases lock_ while it waits, so that grades can be stored. A finished submission
            // wakes it; a signal handler cannot, so the 250 ms bound is what notices Ctrl-C. A
            // spurious wake does no harm, as the loop looks at its conditions again.
            wake_.wait_for(l, std::chrono::milliseconds(250));
            if (gStop.load()) continue;
            const double spent = std::chrono::duration<double>(Clock::now() - begin_).count();
            std::string line = "graded " + std::to_string(graded_) + " of " + std::to_string(toGrade_.size()) + " (" +
                               std::to_string(failing_) + " not passing), " + std::to_string(live_) + " under way";
            if (graded_ > 0 && graded_ < toGrade_.size()) {
                // Average time per grade so far times the grades still to come: 10 of 40 graded in
                // 60 s gives 60 / 10 * 30 = 180 s. The test above keeps graded_ from being 0.
                const double left =
                    spent / static_cast<double>(graded_) * static_cast<double>(toGrade_.size() - graded_);
                line += ", about " + humanTime(left) + " left";
            }
            progress.show(line);
        }
        l.unlock();
        for (std::thread& t : threads) t.join();
        progress.clear();
        return true;
    }

    void reuse(std::size_t i, const Grade& g) { grades_[i] = g; }

    // Every grade, by name; those not graded as such.
    std::vector<Grade> grades(bool final) const {
        const std::lock_guard<std::mutex> guard(lock_);
        std::vector<Grade> out;
        for (std::size_t i = 0; i < submissions_.size(); ++i) {
            if (grades_[i]) {
                out.push_back(*grades_[i]);
            } else {
                out.push_back(
                    ungraded(submissions_[i], final ? "interrupted by Ctrl-C before it was graded" : "not graded yet"));
            }
        }
        return out;
    }

    bool checkerFailed() const { return checkerFailed_; }

    // The CSV and the JSON as they stand: rewritten as each submission is
    // graded, so that whatever stops the batch, they hold what was graded.
    // The last, once written, is the last.
    void writeOutputs(bool final) {
        const std::lock_guard<std::mutex> guard(outputs_);
        // After Ctrl-C a detached thread may still finish a grade and come here; closed_ turns it
        // away, so that it cannot put "not graded yet" over the final files.
        if (closed_) return;
        closed_ = final;
        // Taken while outputs_ is held: taken before it, an older list could be written after a
        // newer one and lose a grade from the file.
        const std::vector<Grade> all = grades(final);
        if (!request_.csvFile.empty()) {
            // A failed write on the way is passed over, since the next one replaces the file. A
            // failure of the final write is reported and, through writeFailed_, changes the exit
            // status.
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
        // A stopped or failed batch outranks the grades, even if all of them pass. For the rest,
        // "compile error" and "not run" count as not passing like "fail", and an empty list counts
        // as all passing, as std::all_of is true on it.
        if (gStop.load() || checkerFailed_ || writeFailed_) return kCheckUsage;
        const bool allPass = std::all_of(all.begin(), all.end(), [](const Grade& g) { return g.verdict == "pass"; });
        return allPass ? kCheckAgrees : kCheckDiffers;
    }

private:
    // One submission, on a thread of its own that outlives its tiers'
    // threads and so the sandbox it starts: prepared, each tier on a thread,
    // then its grade recorded and written.
    void grade(std::size_t i) {
        // Lives on this thread's stack while the tier threads hold references to it, so they are
        // joined before finish() and before it goes away. Where prepare() returns no tiers,
        // finish() still makes a grade that says why.
        SubmissionGrading grading(settings_, submissions_[i]);
        const std::vector<std::size_t> tiers = grading.prepare();
        std::vector<std::thread> threads;
        for (const std::size_t t : tiers) {
            try {
                threads.emplace_back([&grading, t] { grading.gradeTier(t); });
            } catch (const std::system_error&) {
                grading.gradeTier(t);
            }
        }
        for (std::thread& t : threads) t.join();
        Grade g = grading.finish();
        if (g.keep) {
            if (const std::string why = state_.record(g); !why.empty()) {
                std::fprintf(stderr, "%s: could not record %s's grade for a rerun: %s\n", kName, g.name.c_str(),
                             why.c_str());
            }
        }
        {
            const std::lock_guard<std::mutex> guard(lock_);
            // Recognised by the opening words that SubmissionGrading::finish() writes: change them
            // in one place alone and the exit status no longer shows the failure. Both tests read
            // g, so they come before the move.
            if (g.firstDifference.rfind("the checker itself failed", 0) == 0) checkerFailed_ = true;
            if (g.verdict != "pass") ++failing_;
            grades_[i] = std::move(g);
            ++graded_;
        }
        // Called with lock_ free, as it takes lock_ itself, and before live_ goes down: when run()
        // sees live_ at 0, the interim writes are over and the caller's final one comes last.
        writeOutputs(false);
        const std::lock_guard<std::mutex> guard(lock_);
        --live_;
        wake_.notify_all();
    }

    const Options& options_;
    const BatchRequest& request_;
    std::vector<Submission> submissions_;
    BatchSettings& settings_;
    BatchState& state_;
    BatchFacts facts_;
    std::vector<std::optional<Grade>> grades_;
    std::vector<std::size_t> toGrade_;
    std::size_t live_ = 0;
    std::size_t graded_ = 0;
    std::size_t failing_ = 0;
    bool checkerFailed_ = false;
    bool writeFailed_ = false;
    Clock::time_point begin_;
    mutable std::mutex lock_;
    std::mutex outputs_;
    bool closed_ = false;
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
    std::error_code error;
    if (!fs::is_directory(request.folder, error)) {
        std::fprintf(stderr, "%s: --batch %s: not a folder\n", kName, request.folder.c_str());
        return kCheckUsage;
    }
    const fs::path saveDir = options.saveDir.empty() ? defaultSaveDir(request.folder) : fs::path(options.saveDir);
    // prepare() starts by deleting a submission's folder under the save folder; were the two
    // folders one, that could be the submission itself. weakly_canonical sees through links and
    // dots and also works where the save folder does not exist yet.
    if (fs::weakly_canonical(saveDir, error) == fs::weakly_canonical(request.folder, error)) {
        std::fprintf(stderr, "%s: the save folder (-d) cannot be the folder of submissions\n", kName);
        return kCheckUsage;
    }
    // The save folder is kept from run to run (its record is what a rerun
    // reads); a link is no folder for it.
    fs::create_directories(saveDir, error);
    // The link is tested before is_directory(), which follows links and would accept one that
    // leads to a folder.
    const std::string notFolder = error                               ? errorText(error.value())
                                  : fs::is_symlink(saveDir, error)    ? "it is a link"
                                  : !fs::is_directory(saveDir, error) ? "something else is there"
                                                                      : "";
    if (!notFolder.empty()) {
        std::fprintf(stderr, "%s: cannot make the save folder %s: %s\n", kName, saveDir.c_str(), notFolder.c_str());
        return kCheckUsage;
    }
    for (const std::string* file : {&request.csvFile, static_cast<const std::string*>(&options.jsonFile)}) {
        if (file->empty()) continue;
        if (const std::string why = checkWritable(*file); !why.empty()) {
            std::fprintf(stderr, "%s: cannot write %s (%s): %s\n", kName, file->c_str(),
                         file == &request.csvFile ? "--csv" : "--json", why.c_str());
            return kCheckUsage;
        }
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
    // -S wins, then the seed of the record, then the one the options came with. Seed and memory
    // bound are settled before gradingKey(), the plan and the sample, which are made from these
    // options.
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
    // Threads that wait for a slot to run in: as many as there may be runs.
    RunSlots slots(options.jobs);
    settings.slots = &slots;
    settings.memoryJobs = options.jobs;
    // A shrinking tries eight candidates at a time.
    settings.investigationJobs = std::min(8, options.jobs);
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
        // A null means graded anew: the options key, the seed, the name or the digest found no
        // match. The grade is copied into the batch, so no pointer into the record is kept when
        // state.begin() is called.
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
    // The memory tier is left out of the sum, as its sample holds indices into the same plan.
    for (std::size_t t = 0; t < kMemoryTier; ++t) each += facts.instances[t];
    std::string head = "Grading " + counted(static_cast<int64_t>(submissions.size()), "submission", "submissions") +
                       " in " + request.folder + " on the same " + std::to_string(each) + " instances each (" + tiers +
                       (options.memcheck ? " of them under memcheck" : "") + "), " + std::to_string(options.jobs) +
                       " at a time, " + (request.sandboxed ? "each in a sandbox" : "without a sandbox (--no-sandbox)") +
                       "; seed " + std::to_string(options.seed) +
                       (seedFromRecord ? " (the last run's; -S to choose another)" : "") + "\n";
    if (reused > 0) {
        head += "  " + std::to_string(reused) +
                " of them unchanged since the last run with this checker, these options and "
                "this seed: their grades are taken from it\n";
    }
    if (request.sandboxed && !runner::Sandbox::kernelHoldsProcessLimit()) {
        // Where the kernel holds no run's processes in a sandbox (root with
        // no pids hierarchy to write, or no user namespaces inside): each
        // run's keeper counts them instead.
        head +=
            "  (each run's processes are counted here, not bounded by the kernel: a submission that forks "
            "faster than they are counted can fill the machine's table of processes)\n";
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
    if (!finished) {
        // At once, without waiting for the tiers' threads: the runs under way
        // end with this process, and their sandboxes with them.
        removeReportFolders();
        std::fflush(stderr);
        // _Exit runs no destructors and need not flush streams, so stdout and stderr are flushed
        // by hand and the report folders removed explicitly. A plain return would destroy the
        // Batch, the slots and the plan under the detached threads.
        std::_Exit(kCheckUsage);
    }
    return batch.statusOf(all);
}

}  // namespace genref::checker::batch
