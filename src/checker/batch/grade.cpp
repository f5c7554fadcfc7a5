/*
 * Turns one submission into a Grade. prepare() compiles it if it is C, starts the sandbox its
 * plain runs share, builds the probes and returns the tiers to grade; gradeTier() is then called
 * for each, on threads of their own or in turn; finish() follows when all have returned and folds
 * the scores into a verdict, a JSON object and report.txt. A tier writes its own entry of scores_,
 * while the reasons that concern the whole submission are shared under lock_. The tiers' runs pass
 * through the batch's slots and a check for a stop, which throws Interrupted.
 */
#include "checker/batch/grade.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "checker/judge/boundary.h"
#include "checker/judge/memcheck.h"
#include "checker/judge/verdict.h"
#include "checker/run/c_source.h"
#include "checker/run/files.h"
#include "checker/run/investigate.h"
#include "checker/run/limits.h"
#include "checker/run/memory_probes.h"
#include "checker/run/output.h"
#include "checker/run/render.h"
#include "checker/run/sample.h"
#include "checker/run/scheduler.h"
#include "checker/run/store.h"

namespace genref::checker::batch {

namespace fs = std::filesystem;

namespace {

// The size of a sandbox's /tmp and working folder, each: a solution writes
// no file, and a dozen sandboxes at a time must not fill the machine's
// memory with what they write there.
constexpr uint64_t kSandboxFolderBytes = uint64_t{64} << 20;

// Thrown into a run's caller once Ctrl-C came: no run starts after it.
struct Interrupted {};

// The folders of valgrind's reports of the memory tiers under way.
std::mutex gReportFoldersLock;
std::set<std::string> gReportFolders;

// The folder of a tier's first failure in the submission's folder.
const char* tierFolder(std::size_t tier) {
    // In the order of the tier indices, as are the tables of tierWords() and tierColumn(): a new
    // tier needs an entry at the same place in all three. There is no range check here, so tier
    // must be below kTiers.
    static constexpr const char* kFolders[kTiers] = {"mandatory", "optional", "bad-input", "large", "memory"};
    return kFolders[tier];
}

// The name of the program a submission is compiled into: its stem, or
// "program" where that could be taken for an option or a setting.
std::string programName(const Submission& s) {
    // "ana.c" gives "ana", while "-o.c" and "a=b.c" give "program". A folder's name is used whole,
    // dots and all.
    std::string name = s.kind == SubmissionKind::CSource ? fs::path(s.name).stem().string() : s.name;
    if (name.empty() || name[0] == '.' || name[0] == '-' || name.find('=') != std::string::npos) name = "program";
    return name;
}

int64_t countWarnings(const std::string& text) {
    int64_t n = 0;
    // Counts the marker with its colon, so a closing line such as "2 warnings generated." adds
    // nothing.
    for (std::size_t at = text.find("warning:"); at != std::string::npos; at = text.find("warning:", at + 1)) ++n;
    return n;
}

// The compiler's first error in a line, its sources named as in the
// submission's folder.
std::string firstError(const std::string& said, const Submission& s) {
    std::string line;
    for (std::size_t from = 0; from < said.size();) {
        // find() gives npos on a last line without a newline, and min() turns that into the end of
        // the text. With no line that holds "error" the result is empty, and compile() falls back
        // on how the compiler ended.
        const std::size_t end = std::min(said.find('\n', from), said.size());
        const std::string candidate = said.substr(from, end - from);
        if (candidate.find("error") != std::string::npos) {
            line = candidate;
            break;
        }
        from = end + 1;
    }
    const std::string prefix = (s.kind == SubmissionKind::CFolder ? s.path : s.path.parent_path()).string() + "/";
    for (std::size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at)) {
        // The search goes on from the same place, as the text after the prefix has moved there.
        // For a source /hw/ana.c, "/hw/ana.c:3:5: error: x" becomes "ana.c:3:5: error: x".
        line.erase(at, prefix.size());
    }
    return line;
}

// How a compiler's run ended, in words, where it did not end with status 0.
std::string compilerEnding(const runner::Outcome& o) {
    switch (o.ending) {
        case runner::Ending::Exited: return "the compiler ended with status " + std::to_string(o.status);
        case runner::Ending::Signaled: return "the compiler was ended by " + runner::signalName(o.signal);
        case runner::Ending::CouldNotStart: return "cannot run the compiler: " + o.startError + " (set CC)";
        case runner::Ending::TimeLimit:
        case runner::Ending::OutputLimit:
        case runner::Ending::ResourceLimit:
            return "the compiler was stopped at a limit" + (o.limitWords.empty() ? "" : ": " + o.limitWords);
    }
    return "";
}

std::string sandboxEnded(const std::exception& e) {
    return std::string("its sandbox ended while it ran (its program may have ended the sandbox's processes): ") +
           e.what();
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string jsonBool(bool b) { return b ? "true" : "false"; }

std::string jsonSeconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string jsonList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const std::string& w : words) out += (out.size() > 1 ? ", " : "") + jsonString(w);
    return out + "]";
}

// What the report and the table say of a tier's first failure.
std::string failureWords(std::size_t tier, const TierScore& s) {
    std::string out = std::string(tierWords(tier)) + ": ";
    if (s.found) {
        const Found& f = *s.found;
        // An empty probe name is the plain comparison, told by its verdict; another probe is told
        // by its kind of failure and what it ran under.
        const bool plain = *f.probe.name == '\0';
        const Verdict& v = s.finding ? s.finding->verdict : f.verdict;
        out += plain ? describe(v) : f.kind + " under " + f.probe.under;
        if (s.finding && s.finding->cause && !s.finding->cause->cause.empty()) {
            out += "; likely " + s.finding->cause->cause;
        } else if (s.finding && s.finding->boundary) {
            const Hint h = describeBoundary(*s.finding->boundary, v);
            if (!h.cause.empty()) out += "; likely " + h.cause;
        }
        out += " (" + f.label + ")";
    }
    if (s.stoppedAtLimits) {
        out += std::string(s.found ? "; " : "") + "stopped after " + std::to_string(kLimitsPerTier) +
               " runs at a limit of time or processes";
    }
    if (!s.stopped.empty()) out += std::string(s.found || s.stoppedAtLimits ? "; " : "") + s.stopped;
    return out;
}

// A probe whose every run (the reference's answer in this process, and the
// program's run) takes one of the batch's slots: the checker's own work
// counts as much as the program's.
class SlottedProbe final : public Probe {
public:
    SlottedProbe(const Probe& probe, RunSlots& slots, bool first) : probe_(probe), slots_(slots), first_(first) {}
    const ProbeWords& words() const override { return probe_.words(); }
    bool ready(std::string* why) const override { return probe_.ready(why); }
    Observation run(std::string_view text, const RunFor& how) const override {
        // Held until the run returns or throws. A caller must not hold a slot of its own here:
        // with one slot in the batch it would wait for itself.
        const RunSlots::Held slot(slots_, first_);
        return probe_.run(text, how);
    }
    bool sameKind(const Observation& target, const Observation& o) const override { return probe_.sameKind(target, o); }
    std::optional<Kind> kindOf(const Observation& o) const override { return probe_.kindOf(o); }
    std::vector<std::string> command() const override { return probe_.command(); }

private:
    const Probe& probe_;
    RunSlots& slots_;
    bool first_;
};

}  // namespace

// For the way out on Ctrl-C, where no destructor runs. The lock keeps it from deleting a folder
// that a tier's own clean-up is deleting at the same moment. Failures are ignored, as programs
// still under way may be writing there.
void removeReportFolders() {
    const std::lock_guard<std::mutex> guard(gReportFoldersLock);
    for (const std::string& path : gReportFolders) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

const char* tierWords(std::size_t tier) {
    static constexpr const char* kWords[kTiers] = {"mandatory", "optional", "bad input", "large", "memory"};
    return tier < kTiers ? kWords[tier] : "";
}

// The names for machines, with no space in them: "bad_input" where tierWords() says "bad input".
// They are the keys of the JSON's tiers, so changing one changes what its readers must look for.
const char* tierColumn(std::size_t tier) {
    static constexpr const char* kColumns[kTiers] = {"mandatory", "optional", "bad_input", "large", "memory"};
    return tier < kTiers ? kColumns[tier] : "";
}

SubmissionGrading::SubmissionGrading(const BatchSettings& settings, Submission submission)
    : settings_(settings), submission_(std::move(submission)), options_(settings.options) {
    // A private copy: its files go to the submission's own folder, without colour, and the batch's
    // JSON file is left to the batch. jobs is 1 here; investigations and the memory tier set their
    // own number.
    options_.jobs = 1;
    options_.keepGoing = false;
    options_.colour = false;
    options_.jsonFile.clear();
    options_.saveDir = folder().string();
}

SubmissionGrading::~SubmissionGrading() = default;

// Every run of a submission, under the limits its probe gives and the idle
// bound: a run that waits is ended a few seconds after it stops moving.
runner::Outcome SubmissionGrading::start(const std::vector<std::string>& argv, std::string_view input,
                                         const runner::Limits& limits) {
    // Interrupted does not derive from std::exception, so the handlers for runner failures let it
    // through to the one in gradeTier().
    if (stopped()) throw Interrupted{};
    const runner::Limits l = withIdleBound(limits);
    return sandbox_ ? sandbox_->run(argv, input, l) : runner::run(argv, input, l);
}

// Ends in one of three ways: a program in options_.program with compiled_ set, a compileError_, or
// a reason in checkerFailed_ or notRun_ that has nothing to do with the source. In the last two
// compiled_ stays false, which is how prepare() knows to stop.
void SubmissionGrading::compile() {
    // By its whole path, with no "..": a sandbox's working folder is
    // another, and the folders a ".." would climb from are not in it.
    std::error_code error;
    const fs::path build = fs::absolute(folder() / "build", error).lexically_normal();
    OwnFolder made;
    std::string why;
    if (!made.make(build, &why)) {
        checkerFailed_ = why;
        return;
    }
    const std::string output = (build / programName(submission_)).string();
    // Under -M as for a check of one program: with -g -O1, so that memcheck
    // names the lines of the source.
    compileCommand_ = compileCommand(submission_.sources, output, options_.memcheck ? Build::Debug : Build::Plain);
    runner::Outcome o;
    if (settings_.sandboxed) {
        // It sees its sources and the folder it writes the program in, and
        // nothing else of the machine's files but the system's: an #include
        // of any other file fails.
        runner::SandboxPlan plan;
        plan.readOnly = submission_.kind == SubmissionKind::CFolder ? std::vector<std::string>{submission_.path}
                                                                    : submission_.sources;
        plan.writable = {build.string()};
        plan.folderBytes = kSandboxFolderBytes;
        const std::unique_ptr<runner::Sandbox> sandbox = runner::Sandbox::start(plan, &why);
        if (sandbox == nullptr) {
            notRun_ = "no sandbox to compile it in: " + why;
            return;
        }
        const RunSlots::Held slot(*settings_.slots, false);
        o = sandbox->run(compileCommand_, "", forSubmissionCompiler());
    } else {
        const RunSlots::Held slot(*settings_.slots, false);
        o = runner::run(compileCommand_, "", forSubmissionCompiler());
    }
    // Status 0 is not enough: the program must also be there and executable, or the later runs
    // would have nothing to start.
    compiled_ = o.ending == runner::Ending::Exited && o.status == 0 && access(output.c_str(), X_OK) == 0;
    warnings_ = countWarnings(o.out + o.err);
    std::string said = "$ " + commandLine(compileCommand_) + "\n" + o.out + o.err;
    if (!compiled_) {
        const std::string ending = compilerEnding(o);
        said += ending + "\n";
        // The first error line is preferred; how the compiler ended is said only where its output
        // names no error, as can happen when it was killed or could not start.
        compileError_ = firstError(o.out + o.err, submission_);
        if (compileError_.empty()) compileError_ = ending.empty() ? "no program was written" : ending;
    }
    own_.create("compiler.txt", said);
    if (compiled_) options_.program = {output};
}

std::vector<std::size_t> SubmissionGrading::prepare() {
    begin_ = std::chrono::steady_clock::now();
    // Its folder anew: what an earlier grade left there goes.
    std::error_code error;
    fs::remove_all(folder(), error);
    std::string why;
    if (!own_.make(folder(), &why)) {
        checkerFailed_ = why;
        return {};
    }
    if (submission_.kind == SubmissionKind::Other) {
        notRun_ = submission_.notRun;
        return {};
    }
    try {
        if (submission_.kind == SubmissionKind::Executable) {
            options_.program = {submission_.path.string()};
        } else {
            compile();
            if (!compiled_) return {};
        }
        if (settings_.sandboxed) {
            // Its runs, every one, in one sandbox that sees its program (and
            // the -r reference) alone.
            runner::SandboxPlan plan;
            plan.readOnly = {options_.program[0]};
            if (!options_.reference.empty()) plan.readOnly.push_back(options_.reference);
            plan.folderBytes = kSandboxFolderBytes;
            sandbox_ = runner::Sandbox::start(plan, &why);
            if (sandbox_ == nullptr) {
                notRun_ = "no sandbox to run it in: " + why;
                return {};
            }
        }
    } catch (const runner::RunnerFailure& e) {
        // A RunnerFailure before the program has run is laid to the checker and not to the
        // submission; during a tier, gradeTier() reads it the other way.
        checkerFailed_ = e.what();
        return {};
    }
    // The probe runs programs through start(), and so keeps a pointer to this object: a
    // SubmissionGrading must not be moved once prepared.
    plain_ = std::make_unique<PlainProbe>(
        options_, [this](const std::vector<std::string>& argv, std::string_view input, const runner::Limits& limits) {
            return start(argv, input, limits);
        });
    probe_ = std::make_unique<SlottedProbe>(*plain_, *settings_.slots, false);
    investigating_ = std::make_unique<SlottedProbe>(*plain_, *settings_.slots, true);
    std::array<uint64_t, kTiers> planned{};
    for (const auto& [family, count] : settings_.plan->families()) {
        if (family->grade != GradeTier::None)
            planned[static_cast<std::size_t>(family->grade)] += static_cast<uint64_t>(count);
    }
    std::vector<std::size_t> tiers;
    for (std::size_t t = 0; t < kMemoryTier; ++t) {
        // A tier without instances is not returned, and so not marked as graded later: counts of
        // 40, 0, 10 and 0 give tiers 0 and 2.
        if (planned[t] > 0) tiers.push_back(t);
    }
    if (options_.memcheck && settings_.memorySample != nullptr && !settings_.memorySample->empty()) {
        tiers.push_back(kMemoryTier);
    }
    return tiers;
}

// Called for different tiers at the same time. Each call writes its own score without a lock;
// checkerFailed_, notRun_ and interrupted_ belong to the whole submission and are written under
// lock_. Failures are turned into state here because an exception that leaves a thread's function
// ends the process.
void SubmissionGrading::gradeTier(std::size_t tier) {
    TierScore& score = scores_[tier];
    score.graded = true;
    const auto begin = std::chrono::steady_clock::now();
    try {
        if (tier == kMemoryTier) {
            gradeMemory(score);
        } else {
            gradeInstances(tier, score);
        }
    } catch (const Interrupted&) {
        const std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
    } catch (const runner::OutOfResources& e) {
        // Caught ahead of RunnerFailure, so that a machine short of resources counts as the
        // checker's failure and not as the program ending its sandbox.
        const std::lock_guard<std::mutex> guard(lock_);
        checkerFailed_ = e.what();
    } catch (const runner::RunnerFailure& e) {
        // While its first failure was investigated: the failure stands,
        // unexplained.
        score.stopped = sandboxEnded(e);
    } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> guard(lock_);
        checkerFailed_ = e.what();
    }
    score.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // An investigation may return early on a stop without throwing, which would leave a score that
    // looks complete; the flag makes finish() discard it.
    if (stopped()) {
        const std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
    }
}

// Walks the whole plan and takes the slots of its tier, in the plan's order and one at a time.
// Only after the last does it investigate the first failure, when the count of failures is known.
void SubmissionGrading::gradeInstances(std::size_t tier, TierScore& score) {
    const Plan& plan = *settings_.plan;
    uint64_t index = 0;
    uint64_t skipped = 0;
    uint64_t atLimits = 0;
    for (uint64_t k = 0; k < plan.size(); ++k) {
        const Plan::Slot slot = plan.at(k);
        if (slot.family == nullptr || static_cast<std::size_t>(slot.family->grade) != tier) continue;
        // n is the place within the tier, k the place in the plan. It is counted before the test
        // for a stop, so planned covers what was not run.
        const uint64_t n = index++;
        // Past a stop, the rest are counted, not run.
        if (score.stoppedAtLimits || !score.stopped.empty()) continue;
        bool ok = true;
        const Instance in = plan.instance(k, options_.seed, &ok);
        Observation o;
        try {
            o = probe_->run(in.text, RunFor{Purpose::Sample});
        } catch (const runner::OutOfResources&) {
            throw;
        } catch (const runner::RunnerFailure& e) {
            // The run that ended the sandbox is neither tried nor failed; the text in stopped is
            // what makes finish() fail the tier.
            score.stopped = sandboxEnded(e);
            continue;
        }
        if (o.expected.skipped) {
            // An instance marked as skipped has no answer to compare with and leaves the total: 50
            // instances with 3 skipped give planned 47.
            ++skipped;
            continue;
        }
        if (o.verdict.kind == DiffKind::CouldNotStart) {
            const std::lock_guard<std::mutex> guard(lock_);
            // True of the submission as a whole, so the tier ends at once and its partial score is
            // not used: finish() looks at notRun_ before the scores.
            notRun_ = "it could not be started: " + o.outcome.startError;
            return;
        }
        ++score.tried;
        const bool atLimit = o.verdict.kind == DiffKind::TimeLimit || o.outcome.limit == runner::Limit::Processes;
        // The count goes up only for a run at a limit. The run that reaches kLimitsPerTier is
        // still scored below; the stop works from the next one on.
        if (atLimit && ++atLimits >= kLimitsPerTier) score.stoppedAtLimits = true;
        const std::optional<Kind> kind = probe_->kindOf(o);
        if (!kind) {
            ++score.passed;
            continue;
        }
        ++score.failed;
        // Later failures are counted, but only the first in the plan's order is kept and
        // investigated.
        if (score.found) continue;
        Found f;
        f.probe = probe_->words();
        f.kind = kind->name;
        f.verdict = o.verdict;
        f.first = n;
        f.label = plan.label(k, in);
        f.text = in.text;
        f.folder = tierFolder(tier);
        score.found = std::move(f);
    }
    score.planned = index - skipped;
    if (!score.found) return;
    score.found->count = score.failed;
    score.found->instances = score.planned;
    // Its tries on several workers: the case they reach is the same at any
    // number of them, and a batch that ends on one long tier ends sooner.
    Options investigating = options_;
    investigating.jobs = settings_.investigationJobs;
    const std::vector<const Probe*> none;
    Finding finding =
        investigate(Investigation{investigating, *investigating_, none, quiet_, settings_.stop}, *score.found);
    if (stopped()) return;
    Store store((folder() / tierFolder(tier)).string(), false);
    finding.saved = store.save(finding, options_);
    score.finding = std::move(finding);
}

void SubmissionGrading::gradeMemory(TierScore& score) {
    const std::vector<uint64_t>& sample = *settings_.memorySample;
    const Plan& plan = *settings_.plan;
    score.planned = sample.size();
    // valgrind writes its reports in a folder outside, which the memory
    // tier's own sandbox sees and may write: the plain runs do not see it.
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "qelmora5-hw05-batch-memcheck-XXXXXX").string();
    // mkdtemp() makes the folder and writes its real name over the X's in pattern, which is why it
    // is given data() and why pattern is the path from here on.
    if (error || mkdtemp(pattern.data()) == nullptr) {
        score.stopped = "no temporary folder for memcheck's reports";
        return;
    }
    // Ties the folder to the tier: listed for removeReportFolders() on construction, deleted and
    // struck off on destruction, so every return below cleans up. Copying is forbidden, as a
    // copy's end would delete a folder still in use.
    struct Remove {
        std::string path;
        explicit Remove(std::string p) : path(std::move(p)) {
            const std::lock_guard<std::mutex> guard(gReportFoldersLock);
            gReportFolders.insert(path);
        }
        Remove(const Remove&) = delete;
        Remove& operator=(const Remove&) = delete;
        ~Remove() {
            const std::lock_guard<std::mutex> guard(gReportFoldersLock);
            std::error_code ignored;
            fs::remove_all(path, ignored);
            gReportFolders.erase(path);
        }
    } reports{pattern};
    // Declared after reports and so destroyed before it: the sandbox ends while the folder it
    // writes to still exists.
    std::unique_ptr<runner::Sandbox> own;
    if (settings_.sandboxed) {
        runner::SandboxPlan p;
        p.readOnly = {options_.program[0]};
        p.writable = {reports.path};
        p.folderBytes = kSandboxFolderBytes;
        std::string why;
        own = runner::Sandbox::start(p, &why);
        if (own == nullptr) {
            score.stopped = "no sandbox for memcheck: " + why;
            return;
        }
    }
    Options o = options_;
    o.memcheck = true;
    o.sanitizers = false;
    o.jobs = settings_.memoryJobs;
    // Does the work of start(), but in the tier's own sandbox. It refers to the local own, so the
    // probes made with it must not outlive this method.
    const StartProgram starter = [this, &own](const std::vector<std::string>& argv, std::string_view input,
                                              const runner::Limits& limits) {
        if (stopped()) throw Interrupted{};
        const runner::Limits l = withIdleBound(limits);
        return own ? own->run(argv, input, l) : runner::run(argv, input, l);
    };
    const std::vector<std::unique_ptr<Probe>> probes = memoryProbes(o, starter, reports.path);
    const SlottedProbe tool(*probes.front(), *settings_.slots, false);
    const SlottedProbe investigator(*probes.front(), *settings_.slots, true);
    std::string why;
    if (!tool.ready(&why)) {
        score.stopped = why;
        return;
    }
    std::mutex lock;
    uint64_t unfinished = 0;
    const auto begin = std::chrono::steady_clock::now();
    // Says whether another sampled run may begin; a run already under way is not cut short by it.
    // The limit is tested before the time, so one refusal sets one flag.
    const auto go = [&](uint64_t) {
        const std::lock_guard<std::mutex> guard(lock);
        if (unfinished >= kLimitsPerTier) {
            score.stoppedAtLimits = true;
            return false;
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        if (spent.count() < kSampleSeconds) return true;
        score.budgetReached = true;
        return false;
    };
    const auto task = [&](uint64_t i) {
        bool ok = true;
        const Instance in = plan.instance(sample[i], options_.seed, &ok);
        // Left out of tried as well as passed, while planned stays at the size of the sample.
        if (!ok || in.text.size() > kSampleLargestInput) return;
        const Observation seen = tool.run(in.text, RunFor{Purpose::Sample});
        const std::optional<Kind> kind = tool.kindOf(seen);
        const std::lock_guard<std::mutex> guard(lock);
        ++score.tried;
        if (!seen.tool.finished) ++unfinished;
        if (!kind) {
            ++score.passed;
            return;
        }
        ++score.failed;
        // Workers end out of order, so the failure with the lowest index wins: with 7 stored, 3
        // replaces it and a later 5 is only counted.
        if (score.found && score.found->first < i) return;
        Found f;
        f.probe = tool.words();
        f.kind = kind->name;
        f.first = i;
        f.label = plan.label(sample[i], in);
        f.text = in.text;
        f.folder = tierFolder(kMemoryTier);
        f.faults = seen.tool.faults;
        score.found = std::move(f);
    };
    runIndexed(sample.size(), o.jobs, go, task);
    if (!score.found) return;
    score.found->count = score.failed;
    score.found->instances = score.planned;
    const std::vector<const Probe*> none;
    Finding finding = investigate(Investigation{o, investigator, none, quiet_, settings_.stop}, *score.found);
    if (stopped()) return;
    Store store((folder() / tierFolder(kMemoryTier)).string(), false);
    finding.saved = store.save(finding, o);
    score.finding = std::move(finding);
}

Grade SubmissionGrading::finish() {
    // Its runs are over: the sandbox, and every process in it, ends.
    sandbox_.reset();
    Grade g;
    g.name = submission_.name;
    g.digest = submission_.digest;
    const bool isC = submission_.kind == SubmissionKind::CSource || submission_.kind == SubmissionKind::CFolder;
    if (isC && !compileCommand_.empty()) {
        g.compiled = compiled_ ? "yes" : "no";
        g.warnings = std::to_string(warnings_);
    }
    // The order matters: compiled_ is also false when the checker failed or no sandbox was to be
    // had, so those cases are asked first, or they would be shown as compile errors.
    if (!checkerFailed_.empty()) {
        g.verdict = "not run";
        g.firstDifference = "the checker itself failed, not the submission: " + checkerFailed_;
        g.keep = false;
    } else if (interrupted_) {
        g.verdict = "not run";
        g.firstDifference = "interrupted by Ctrl-C before it was graded";
        g.keep = false;
    } else if (!notRun_.empty()) {
        g.verdict = "not run";
        g.firstDifference = notRun_;
        // No sandbox now may be one later; a program that cannot start is its own.
        g.keep = notRun_.rfind("no sandbox", 0) != 0;
    } else if (isC && !compiled_) {
        g.verdict = "compile error";
        g.firstDifference = compileError_;
    } else {
        g.verdict = "pass";
        for (std::size_t t = 0; t < kTiers; ++t) {
            const TierScore& s = scores_[t];
            if (!s.graded) continue;
            g.tiers[t] = std::to_string(s.passed) + "/" + std::to_string(s.counted());
            if (s.passed == s.counted() && s.stopped.empty()) continue;
            // The first difference is that of the first tier that fell short, as verdict is still
            // "pass" only then. With 40/40, 18/20 and 3/5 it speaks of the second.
            if (g.verdict == "pass") g.firstDifference = failureWords(t, s);
            g.verdict = "fail";
        }
    }
    g.json = json(g);
    if (own_.made()) own_.create("report.txt", report(g));
    return g;
}

std::string SubmissionGrading::report(const Grade& g) const {
    std::string out = g.name + ": " + g.verdict + "\n";
    if (!compileCommand_.empty()) {
        out += "  " + std::string(kindWords(submission_.kind)) + ", " +
               (compiled_ ? "compiled with " + plural(static_cast<uint64_t>(warnings_), "warning", "warnings")
                          : std::string("not compiled: ") + compileError_) +
               " (compiler.txt): " + commandLine(compileCommand_) + "\n";
    } else if (submission_.kind == SubmissionKind::Executable) {
        out += "  an executable, run as it is\n";
    }
    if (g.verdict == "not run") out += "  not run: " + g.firstDifference + "\n";
    if (g.verdict != "pass" && g.verdict != "fail") return out;
    for (std::size_t t = 0; t < kTiers; ++t) {
        const TierScore& s = scores_[t];
        if (!s.graded) continue;
        out += "  " + std::string(tierWords(t)) + ": " + std::to_string(s.passed) + " of " +
               std::to_string(s.counted()) + " passed";
        if (s.stoppedAtLimits) {
            // Runs left out after a stop at limits weigh against the submission: with 40 counted
            // and 25 tried, the 15 others are named as not passed. The line for the time budget
            // below says only how many were not run.
            out += "; stopped after " + std::to_string(kLimitsPerTier) + " runs at a limit of time or processes" +
                   (s.counted() > s.tried
                        ? ", the " + std::to_string(s.counted() - s.tried) + " not run counted as not passed"
                        : std::string());
        }
        if (s.budgetReached) out += "; " + std::to_string(s.planned - s.tried) + " not run: its time was up";
        if (!s.stopped.empty()) out += "; " + s.stopped;
        out += "\n";
    }
    out += "  seed " + std::to_string(options_.seed) + "\n";
    for (std::size_t t = 0; t < kTiers; ++t) {
        const TierScore& s = scores_[t];
        if (!s.found) continue;
        out += "\n" + std::string(tierWords(t)) + ", the first failure:" + headingOf(*s.found, false);
        if (s.finding) out += bodyOf(*s.finding, options_);
    }
    return out;
}

std::string SubmissionGrading::json(const Grade& g) const {
    // compiled is empty for what is not C and where no compile command was made, and the JSON then
    // says null in place of false.
    const bool compiledKnown = !g.compiled.empty();
    std::string out =
        "{\"name\": " + jsonString(g.name) + ", \"kind\": \"" + kindName(submission_.kind) + "\"" +
        ", \"verdict\": \"" + g.verdict + "\"" +
        ", \"first_difference\": " + (g.firstDifference.empty() ? "null" : jsonString(g.firstDifference)) +
        ", \"folder\": " + jsonString(folder().string()) +
        ", \"compiled\": " + (compiledKnown ? jsonBool(compiled_) : "null") +
        ", \"warnings\": " + (compiledKnown ? std::to_string(warnings_) : "null") +
        ", \"compile_command\": " + (compileCommand_.empty() ? "null" : jsonList(compileCommand_)) + ", \"seconds\": " +
        jsonSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count()) +
        ", \"tiers\": {";
    for (std::size_t t = 0; t < kTiers; ++t) {
        const TierScore& s = scores_[t];
        out += std::string(t == 0 ? "" : ", ") + "\"" + tierColumn(t) + "\": ";
        // Every tier keeps its key. A tier that ran has no text in g.tiers where the verdict is
        // not pass or fail, as after Ctrl-C, and its partial numbers are withheld as null.
        if (!s.graded || g.tiers[t].empty()) {
            out += "null";
            continue;
        }
        out += "{\"passed\": " + std::to_string(s.passed) + ", \"counted\": " + std::to_string(s.counted()) +
               ", \"tried\": " + std::to_string(s.tried) + ", \"planned\": " + std::to_string(s.planned) +
               ", \"stopped_at_limits\": " + jsonBool(s.stoppedAtLimits) +
               ", \"budget_reached\": " + jsonBool(s.budgetReached) +
               ", \"stopped\": " + (s.stopped.empty() ? "null" : jsonString(s.stopped)) +
               ", \"seconds\": " + jsonSeconds(s.seconds) + ", \"first_failure\": ";
        // No finding means no failure, or one whose investigation was cut short.
        if (!s.finding) {
            out += "null}";
        } else {
            out += (t == kMemoryTier ? toolFindingJson(*s.finding) : differenceJson(*s.finding)) + "}";
        }
    }
    return out + "}}";
}

}  // namespace genref::checker::batch
