#include "checker/run/check.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/judge/explain.h"
#include "checker/run/files.h"
#include "checker/run/finding.h"
#include "checker/run/investigate.h"
#include "checker/run/memory_probes.h"
#include "checker/run/output.h"
#include "checker/run/plan.h"
#include "checker/run/probe.h"
#include "checker/run/progress.h"
#include "checker/run/render.h"
#include "checker/run/results.h"
#include "checker/run/sample.h"
#include "checker/run/saved.h"
#include "checker/run/scheduler.h"
#include "checker/run/store.h"

namespace genref::checker {

namespace {

// Thrown where the checker cannot go on: what it could not do, in words.
struct CheckerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One run of the checker: the instances of the plan run with the plain
// probe, then (-M, -A) a sample of them with each memory tool, each pass
// found, its kinds investigated, saved and reported the same way.
class Check {
public:
    Check(const Options& o, const Plan& plan, const StartProgram& start, Export* exported, Progress& progress)
        : options_(o),
          plan_(plan),
          plain_(o, start),
          tools_(memoryProbes(o, plain_.start())),
          // One folder for each save where a run may save more than one
          // case: -k, or the first kind of each of two tools.
          store_(o.saveDir, o.keepGoing || (o.memcheck && o.sanitizers)),
          export_(exported),
          progress_(progress) {}

    int run() {
        checking_ = !options_.program.empty();
        if (checking_) {
            std::fputs((announcement(options_, plan_) + passedOverLines(plan_.passedOver())).c_str(), stdout);
            // A report that cannot be written (a full disk, a closed
            // output) is found before the run, not after it.
            reportWritten();
        }
        find(plain_, nullptr, tally_);
        if (export_ != nullptr) {
            const std::string why = export_->finish();
            if (!why.empty()) throw CheckerFailure(why);
            std::fputs(exportedLine(plan_, options_, export_->bytes()).c_str(), stdout);
        }
        if (!checking_) return kCheckAgrees;
        std::vector<Finding> findings;
        int status = reportDifferences(&findings);
        if (status == kCheckUsage) return status;
        // -M, -A: without -k, a plain difference is the one shown.
        std::vector<ToolSample> samples;
        if (!tools_.empty() && (status == kCheckAgrees || options_.keepGoing)) {
            status = std::max(status, reportMemoryTools(&samples));
        }
        if (status == kCheckAgrees && tally_.counts().checked == 0) status = kCheckUsage;
        if (options_.jsonFile.empty()) return status;
        const std::string why = replaceFile(options_.jsonFile, jsonSummary(options_, tally_, plan_.size(), findings,
                                                                           status, samples, plan_.passedOver()));
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: could not write %s (--json): %s\n",
                         printable(options_.jsonFile).c_str(), why.c_str());
            return kCheckUsage;
        }
        return status;
    }

private:
    // A report that cannot be written is the checker's failure: no run
    // goes on for nobody to read.
    static void reportWritten() {
        if (const std::string why = standardOutputError(); !why.empty()) throw CheckerFailure(why);
    }

    // Runs the probe on the instances of the plan (`sample` null) or of a
    // sample of it, on the workers, into `tally`.
    void find(const Probe& probe, const std::vector<uint64_t>* sample, Tally& tally) {
        const bool plain = &probe == &plain_;
        const uint64_t count = sample != nullptr ? sample->size() : plan_.size();
        std::mutex lock;
        uint64_t finished = 0;
        // Without -k, nothing after the first difference is started (unless
        // every instance is to be written out with -x); a memory tool's
        // sample stops at its budget of time.
        const bool all = options_.keepGoing || !options_.exportDir.empty();
        const auto begin = std::chrono::steady_clock::now();
        const auto start = [&](uint64_t i) {
            if (plain) return all || i <= tally.firstDifference();
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
            if (spent.count() < kSampleSeconds) return true;
            budgetReached_ = true;
            return false;
        };
        const auto task = [&](uint64_t i) {
            observe(probe, sample != nullptr ? (*sample)[i] : i, i, tally);
            if (!plain) return;
            const std::lock_guard<std::mutex> guard(lock);
            ++finished;
            const Plan::Slot s = plan_.at(i);
            progress_.show(std::to_string(finished) + "/" + std::to_string(plan_.size()) + " " +
                           (s.family != nullptr ? s.family->name : ""));
        };
        if (!plain) progress_.show(std::string(probe.words().name) + " ...");
        budgetReached_ = false;
        runIndexed(count, options_.jobs, start, task);
        progress_.clear();
    }

    // Instance k of the plan, the i-th of the pass, run with the probe.
    void observe(const Probe& probe, uint64_t k, uint64_t i, Tally& tally) {
        const bool plain = &probe == &plain_;
        InstanceResult r;
        bool ok = true;
        std::string unread;
        const Instance in = plan_.instance(k, options_.seed, &ok, &unread);
        // A memory tool takes no input it cannot read, nor one too large for
        // its pace.
        if (!plain && (!ok || in.text.size() > kSampleLargestInput)) return;
        r.label = plan_.label(k, in);
        r.family = plan_.sourceName(k);
        if (plan_.ofFiles()) {
            if (const std::optional<SavedCase> saved = savedCaseOf(*plan_.at(k).path)) {
                r.savedCase = saved->folder.string();
            }
        }
        if (plain) {
            const Family* family = plan_.at(k).family;
            r.outsideRules = family != nullptr ? family->tier == Tier::Strict : ok && !withinHomeworkRules(in.text);
        }
        const Observation o = ok ? probe.run(in.text, RunFor{Purpose::Sample}) : Observation{};
        if (!ok || o.expected.skipped) {
            r.skipped = true;
            r.skipReason = ok ? o.expected.skipReason : "the file cannot be read: " + unread;
            tally.add(i, std::move(r), "");
            return;
        }
        if (plain && export_ != nullptr) {
            const std::string why = export_->write(plan_.listed(k), in.text, o.expected, plan_.sourceName(k), r.label);
            if (!why.empty()) throw CheckerFailure(why);
        }
        r.verdict = o.verdict;
        r.referenceSeconds = o.expected.seconds;
        r.referenceMemory = o.expected.memory;
        if (o.ran) {
            if (r.verdict.kind == DiffKind::CouldNotStart) r.skipReason = o.outcome.startError;
            r.seconds = o.outcome.wallSeconds;
            r.memory = o.outcome.peakMemoryBytes;
        }
        if (const std::optional<Kind> kind = probe.kindOf(o)) {
            r.kind = kind->name;
            r.rank = kind->rank;
        }
        r.faults = o.tool.faults;
        r.unfinished = !o.tool.finished;
        r.reachable = o.tool.reachable;
        tally.add(i, std::move(r), in.text);
    }

    // What a kind of difference of a pass is, for its investigation.
    Found foundOf(const Probe& probe, const KindOfDifference& d, bool amongKinds, std::string folder) const {
        Found f;
        f.probe = probe.words();
        f.kind = d.name;
        f.verdict = d.result.verdict;
        f.outsideRules = d.outsideRules;
        f.count = d.count;
        f.first = d.first;
        f.instances = plan_.size();
        f.amongKinds = amongKinds;
        f.label = d.result.label;
        f.text = d.text;
        f.savedCase = d.result.savedCase;
        f.folder = std::move(folder);
        f.faults = d.result.faults;
        return f;
    }

    // Shows the heading, investigates the kind, saves and shows the rest.
    Finding report(const Probe& probe, const std::vector<const Probe*>& tools, const Found& found) {
        std::fputs(headingOf(found, options_.colour).c_str(), stdout);
        std::fflush(stdout);
        Finding f = investigate(Investigation{options_, probe, tools, progress_}, found);
        f.saved = store_.save(f, options_);
        std::fputs(bodyOf(f, options_).c_str(), stdout);
        std::fflush(stdout);
        return f;
    }

    // The end of the plain pass: the first difference (every kind with -k),
    // then the summary. The checker's exit status.
    int reportDifferences(std::vector<Finding>* findings) {
        // A program that cannot be started at all is no difference to shrink.
        if (const std::optional<std::string> why = tally_.couldNotStart()) {
            std::fprintf(stderr, "qelmora5-hw05-check: cannot run '%s': %s\n", printable(options_.program[0]).c_str(),
                         why->c_str());
            return kCheckUsage;
        }
        // The memory tools also look at each plain difference's case.
        std::vector<const Probe*> ready;
        for (const std::unique_ptr<Probe>& tool : tools_) {
            std::string why;
            if (tool->ready(&why)) ready.push_back(tool.get());
        }
        const std::vector<const KindOfDifference*> kinds = tally_.kinds();
        if (!options_.keepGoing && !kinds.empty()) {
            // A difference within the homework's rules first: the run went on
            // past those outside them to find one.
            const auto within =
                std::find_if(kinds.begin(), kinds.end(), [](const auto* k) { return !k->outsideRules; });
            const KindOfDifference& d = within != kinds.end() ? **within : *kinds.front();
            // In a folder of its own only where the memory tools may save theirs beside it.
            const std::string folder = options_.memcheck && options_.sanitizers ? kindFolder(1, d.name) : "";
            findings->push_back(report(plain_, ready, foundOf(plain_, d, false, folder)));
            std::fputs(alsoLines(tally_, &d).c_str(), stdout);
        } else {
            int n = 0;
            for (const KindOfDifference* d : kinds) {
                const std::string folder = kindFolder(++n, d->name + (d->outsideRules ? " outside the rules" : ""));
                findings->push_back(report(plain_, ready, foundOf(plain_, *d, true, folder)));
            }
            std::fputs(
                (summary(tally_, options_.colour) + (options_.keepGoing ? familyTable(tally_, options_.colour) : ""))
                    .c_str(),
                stdout);
        }
        // Nothing checked is no pass: every instance was skipped, each
        // reason said in the summary.
        if (kinds.empty() && tally_.counts().checked == 0) std::fputs(nothingCheckedLine(tally_).c_str(), stdout);
        std::fputs((figuresText(tally_, options_) + seedLine(options_)).c_str(), stdout);
        return kinds.empty() ? kCheckAgrees : kCheckDiffers;
    }

    // -M, -A: each tool on the sample, and each kind of fault it shows (the
    // first only, without -k). kCheckDiffers when one showed any.
    int reportMemoryTools(std::vector<ToolSample>* samples) {
        const std::vector<uint64_t> sample = memorySample(plan_, options_.seed, options_.jobs);
        int status = kCheckAgrees;
        int n = 0;
        for (const std::unique_ptr<Probe>& tool : tools_) {
            ToolSample s;
            s.tool = tool->words();
            if (!tool->ready(&s.notRun)) {
                std::fputs(sampleLines(s).c_str(), stdout);
                continue;
            }
            Tally tally;
            find(*tool, &sample, tally);
            s.planned = sample.size();
            s.run = static_cast<uint64_t>(tally.counts().checked);
            s.unfinished = static_cast<uint64_t>(tally.counts().unfinished);
            s.reachable = static_cast<uint64_t>(tally.counts().reachable);
            s.budgetReached = budgetReached_;
            s.medianSeconds = median(tally.figures().seconds);
            s.medianMemory = static_cast<uint64_t>(median(tally.figures().memory));
            for (const KindOfDifference* d : tally.kinds()) {
                const std::string name = std::string(s.tool.name) + (options_.keepGoing ? " " + d->name : "");
                const std::string folder = options_.keepGoing ? kindFolder(++n, name) : name;
                s.findings.push_back(report(*tool, {}, foundOf(*tool, *d, options_.keepGoing, folder)));
                if (options_.keepGoing) continue;
                std::fputs(alsoLines(tally, d).c_str(), stdout);
                break;
            }
            std::fputs(sampleLines(s).c_str(), stdout);
            std::fflush(stdout);
            if (!s.findings.empty()) status = kCheckDiffers;
            samples->push_back(std::move(s));
        }
        return status;
    }

    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    const Options& options_;
    const Plan& plan_;
    PlainProbe plain_;
    std::vector<std::unique_ptr<Probe>> tools_;
    Store store_;
    Export* export_;
    Progress& progress_;
    Tally tally_;
    bool checking_ = false;
    std::atomic<bool> budgetReached_{false};
};

// What must hold before a run starts; false after saying what does not.
bool readyToRun(const Options& options) {
    if (!options.reference.empty()) {
        const std::string why = runner::whyCannotRun(options.reference);
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: the reference (-r) %s\n", printable(why).c_str());
            return false;
        }
    }
    if (!options.program.empty()) {
        const std::string why = runner::whyCannotRun(options.program[0]);
        if (!why.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: %s\n", printable(why).c_str());
            return false;
        }
    }
    return true;
}

// The end of a run whose checker failed: one line, on no account a word
// on the program.
int checkerFailed(const std::exception& e, Progress& progress) {
    std::fflush(stdout);
    progress.clear();
    // Out of memory: its own, which a limit (ulimit -v) or the machine sets.
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    std::fprintf(stderr, "qelmora5-hw05-check: the checker itself failed, not the program under check: %s\n",
                 memory ? "the checker ran out of memory (its address space, ulimit -v, or the machine's); give it "
                          "more, or check fewer or smaller inputs at once (-j, -i)"
                        : printable(e.what()).c_str());
    return kCheckUsage;
}

}  // namespace

int runCheck(const Options& options, const StartProgram& start) {
    runner::ignoreSigpipe();
    Progress progress(isatty(2) != 0);
    try {
        std::string error;
        std::vector<PassedOver> passedOver;
        const std::optional<Plan> plan = Plan::make(options, &error, &passedOver);
        if (!plan) {
            std::fprintf(stderr, "qelmora5-hw05-check: %s\n%s", printable(error).c_str(),
                         passedOverLines(passedOver).c_str());
            return kCheckUsage;
        }
        // Where --json is to go is known before the run, not after it.
        if (!options.jsonFile.empty()) {
            if (const std::string why = checkWritable(options.jsonFile); !why.empty()) {
                std::fprintf(stderr, "qelmora5-hw05-check: cannot write %s (--json): %s\n",
                             printable(options.jsonFile).c_str(), why.c_str());
                return kCheckUsage;
            }
        }
        if (!readyToRun(options)) return kCheckUsage;
        std::optional<Export> exported;
        if (!options.exportDir.empty()) {
            exported.emplace(options.exportDir, plan->size());
            if (!exported->prepare(&error)) {
                std::fprintf(stderr, "qelmora5-hw05-check: %s\n", printable(error).c_str());
                return kCheckUsage;
            }
        }
        return Check(options, *plan, start, exported ? &*exported : nullptr, progress).run();
    } catch (const std::exception& e) {
        return checkerFailed(e, progress);
    }
}

// Counts depend on the options: each family is asked for its count with the given randomCount, so
// the list shows the sizes for these settings.
void listFamilies(const Options& options) {
    for (const Family& f : allFamilies()) {
        std::printf("%-16s %-7s %7lld  %s\n", f.name, tierName(f.tier),
                    static_cast<long long>(f.count(options.randomCount)), f.summary);
    }
}

}  // namespace genref::checker
