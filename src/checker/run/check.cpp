#include "checker/run/check.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "checker/families/families.h"
#include "checker/input/expression.h"
#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/judge/verdict.h"
#include "checker/reference/reference.h"
#include "checker/shrink/shrink.h"
#include "common/messages.h"
#include "runner/runner.h"

namespace genref::checker {

namespace fs = std::filesystem;

namespace {

// Saved outputs and shown inputs are cut at these sizes.
constexpr std::size_t kSavedOutput = std::size_t{4} << 20;
constexpr std::size_t kShownInputBytes = 2000;
constexpr std::size_t kShownInputLines = 24;
constexpr std::size_t kShownDiffLines = 12;

// One instance of the run: a family's instance or an input file.
struct Task {
    const Family* family = nullptr;
    int64_t index = 0;
    std::string path;
};

// What one instance gave.
struct Result {
    bool done = false;
    bool skipped = false;
    std::string skipReason;
    Verdict verdict;
    std::string label;
    double seconds = 0;  // the program's wall time
    uint64_t memory = 0;
    double referenceSeconds = 0;
    uint64_t referenceMemory = 0;
    std::string text;  // kept only where it differs
};

std::string readFile(const std::string& path, bool* ok) {
    std::ifstream file(path, std::ios::binary);
    *ok = static_cast<bool>(file);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool writeFile(const fs::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
}

// A file name that is an input, not one of the outputs saved beside it.
bool looksLikeInput(const fs::path& p) {
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.') return false;
    for (const char* skip : {".out", ".err", ".status", ".tsv", ".md"}) {
        const std::string s = skip;
        if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return false;
    }
    return name != "report.txt";
}

// -i: a file; a folder saved by an earlier run (its instance.txt and
// original.txt); or a folder of inputs, searched below in the order of
// their names (folders as they come, without recursion).
void collectInputs(const fs::path& start, std::vector<std::string>* out, std::string* error) {
    std::error_code ec;
    if (fs::is_regular_file(start, ec)) {
        out->push_back(start.string());
        return;
    }
    if (!fs::is_directory(start, ec)) {
        *error = "no such input: " + start.string();
        return;
    }
    // Folders still to search, the next one last.
    std::vector<fs::path> folders = {start};
    while (!folders.empty()) {
        const fs::path p = folders.back();
        folders.pop_back();
        if (fs::is_regular_file(p / "instance.txt", ec)) {
            out->push_back((p / "instance.txt").string());
            if (fs::is_regular_file(p / "original.txt", ec)) out->push_back((p / "original.txt").string());
            continue;
        }
        std::vector<fs::path> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        std::vector<fs::path> below;
        for (const fs::path& e : entries) {
            if (fs::is_directory(e, ec)) {
                if (e.filename().string()[0] != '.') below.push_back(e);
            } else if (fs::is_regular_file(e, ec) && looksLikeInput(e)) {
                out->push_back(e.string());
            }
        }
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
}

std::string humanTime(double seconds) {
    char text[32];
    if (seconds < 0.001) {
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    } else if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    }
    return text;
}

std::string humanBytes(uint64_t bytes) {
    char text[32];
    if (bytes < (uint64_t{1} << 20)) {
        std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

// A word for the shell: as it is where that is safe, else in single quotes.
std::string shellWord(const std::string& w) {
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+:,@%") ==
                          std::string::npos) {
        return w;
    }
    std::string out = "'";
    for (const char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A long input in a few words: its size, its matrices and terms, the
// largest matrix.
std::string outline(const std::string& text) {
    const ExpressionText e = parseExpression(text);
    std::string words = counted(static_cast<int64_t>(text.size()), "byte", "bytes");
    if (e.matrices.empty()) return words;
    const MatrixText* largest = &e.matrices[0];
    for (const MatrixText& m : e.matrices) {
        if (m.values.size() > largest->values.size()) largest = &m;
    }
    words += ", " + counted(static_cast<int64_t>(e.matrices.size()), "matrix", "matrices") + " in " +
             counted(static_cast<int64_t>(termsOf(e).size()), "term", "terms") + ", the largest " + largest->rows.text +
             " x " + largest->cols.text;
    if (!e.rest.empty() && e.rest.find_first_not_of(" \n") != std::string::npos) words += ", and text after them";
    return words;
}

class Check {
public:
    explicit Check(const Options& o) : options_(o) {}

    int run() {
        if (!plan()) return kCheckUsage;
        if (!options_.reference.empty()) {
            const std::string why = runner::whyCannotRun(options_.reference);
            if (!why.empty()) {
                std::fprintf(stderr, "qelmora5-hw05-check: the reference (-r) %s\n", why.c_str());
                return kCheckUsage;
            }
        }
        checking_ = !options_.program.empty();
        if (checking_) {
            const std::string why = runner::whyCannotRun(options_.program[0]);
            if (!why.empty()) {
                std::fprintf(stderr, "qelmora5-hw05-check: %s\n", why.c_str());
                return kCheckUsage;
            }
        }
        if (!options_.exportDir.empty() && !prepareExport()) return kCheckUsage;
        results_.resize(tasks_.size());
        announce();
        runAll();
        if (progress_) std::fprintf(stderr, "\r\033[K");
        if (!options_.exportDir.empty()) finishExport();
        if (!checking_) {
            std::printf("Wrote %s to %s/\n",
                        counted(static_cast<int64_t>(tasks_.size()), "instance", "instances").c_str(),
                        options_.exportDir.c_str());
            return kCheckAgrees;
        }
        return report();
    }

private:
    // The instances of the run, in order.
    bool plan() {
        if (!options_.inputs.empty()) {
            std::vector<std::string> paths;
            std::string error;
            for (const std::string& p : options_.inputs) collectInputs(p, &paths, &error);
            if (!error.empty()) {
                std::fprintf(stderr, "qelmora5-hw05-check: %s\n", error.c_str());
                return false;
            }
            if (paths.empty()) {
                std::fprintf(stderr, "qelmora5-hw05-check: no input files found\n");
                return false;
            }
            for (std::string& p : paths) tasks_.push_back(Task{nullptr, 0, std::move(p)});
            return true;
        }
        std::vector<const Family*> chosen;
        if (!options_.families.empty()) {
            for (const std::string& name : options_.families) {
                const Family* f = findFamily(name);
                if (f == nullptr) {
                    std::fprintf(stderr, "qelmora5-hw05-check: no family '%s' (-l lists them)\n", name.c_str());
                    return false;
                }
                if (std::find(chosen.begin(), chosen.end(), f) == chosen.end()) chosen.push_back(f);
            }
            // In the run's order, whatever the order of the list.
            std::vector<const Family*> ordered;
            for (const Family& f : allFamilies()) {
                if (std::find(chosen.begin(), chosen.end(), &f) != chosen.end()) ordered.push_back(&f);
            }
            chosen = ordered;
        } else {
            for (const Family& f : allFamilies()) {
                if (f.tier == Tier::Strict && !options_.strict) continue;
                if (options_.optionalOnly && std::string_view(f.name) == "mandatory") continue;
                chosen.push_back(&f);
            }
        }
        for (const Family* f : chosen) {
            const int64_t n = f->count(options_.randomCount);
            for (int64_t i = 0; i < n; ++i) tasks_.push_back(Task{f, i, ""});
            familyCounts_.emplace_back(f->name, n);
        }
        if (tasks_.empty()) {
            std::fprintf(stderr, "qelmora5-hw05-check: nothing to check\n");
            return false;
        }
        return true;
    }

    void announce() {
        progress_ = isatty(2) != 0;
        if (!checking_) return;
        std::string what;
        if (options_.inputs.empty()) {
            for (const auto& [name, n] : familyCounts_) {
                if (!what.empty()) what += ", ";
                what += name + " " + std::to_string(n);
            }
            what = " (" + what + ")";
        }
        std::printf("Checking %s on %s%s, %s at a time, seed %llu\n", shellWord(options_.program[0]).c_str(),
                    counted(static_cast<int64_t>(tasks_.size()), "instance", "instances").c_str(), what.c_str(),
                    std::to_string(options_.jobs).c_str(), static_cast<unsigned long long>(options_.seed));
        std::fflush(stdout);
    }

    Instance instanceOf(const Task& t, bool* ok) const {
        *ok = true;
        if (t.family != nullptr) return t.family->make(options_.seed, t.index);
        Instance in;
        in.text = readFile(t.path, ok);
        in.label = t.path;
        return in;
    }

    std::string labelOf(const Task& t, const Instance& in) const {
        if (t.family == nullptr) return t.path;
        return std::string(t.family->name) + " #" + std::to_string(t.index + 1) + " (" + in.label + ")";
    }

    Expected expect(std::string_view text) const {
        if (options_.reference.empty()) return solveInProcess(text);
        runner::Limits limits;
        limits.seconds = 600;
        limits.outputCap = kInProcessOutputLimit;
        const runner::Outcome o = runner::run({options_.reference}, text, limits);
        Expected e;
        if (o.ending != runner::Ending::Exited) {
            e.skipped = true;
            e.skipReason = "the reference program (-r) did not end normally on it";
            return e;
        }
        e.out = o.out;
        e.err = o.err;
        e.status = o.status;
        e.seconds = o.wallSeconds;
        e.memory = o.peakMemoryBytes;
        return e;
    }

    // The program on `text`, its output kept up to a little more than the
    // reference's `expectedOutput` bytes: room to see that it is longer than
    // it should be, not more.
    runner::Outcome runProgram(std::string_view text, uint64_t expectedOutput) const {
        runner::Limits limits;
        limits.seconds = options_.seconds;
        limits.memoryBytes = options_.memoryMiB << 20;
        limits.outputCap = 2 * expectedOutput + (uint64_t{1} << 20);
        return runner::run(options_.program, text, limits);
    }

    // One instance, start to end, on a worker.
    void runTask(std::size_t k) {
        Result& r = results_[k];
        bool ok = true;
        const Instance in = instanceOf(tasks_[k], &ok);
        r.label = labelOf(tasks_[k], in);
        if (!ok) {
            r.skipped = true;
            r.skipReason = "cannot read " + tasks_[k].path;
            return;
        }
        const Expected e = expect(in.text);
        if (e.skipped) {
            r.skipped = true;
            r.skipReason = e.skipReason;
            return;
        }
        r.verdict.expectedStatus = e.status;  // what -x writes, when nothing is judged
        r.referenceSeconds = e.seconds;
        r.referenceMemory = e.memory;
        if (!options_.exportDir.empty()) exportInstance(k, in.text, e);
        if (!checking_) return;
        const runner::Outcome o = runProgram(in.text, e.out.size());
        r.verdict = judge(e, o);
        if (r.verdict.kind == DiffKind::CouldNotStart) r.skipReason = o.startError;
        r.seconds = o.wallSeconds;
        r.memory = o.peakMemoryBytes;
        if (r.verdict.kind != DiffKind::None) {
            std::size_t seen = firstDifference_.load();
            while (k < seen && !firstDifference_.compare_exchange_weak(seen, k)) {
            }
            keepIfFirstOfItsKind(k, in.text);
        }
    }

    // Only the first instance of each kind of difference is shrunk and
    // saved, so only its input is kept.
    void keepIfFirstOfItsKind(std::size_t k, const std::string& text) {
        const std::lock_guard<std::mutex> guard(firstOfKindLock_);
        const std::string key = describe(results_[k].verdict);
        const auto it = firstOfKind_.find(key);
        if (it != firstOfKind_.end() && it->second < k) return;
        if (it != firstOfKind_.end()) results_[it->second].text.clear();
        firstOfKind_[key] = k;
        results_[k].text = text;
    }

    void runAll() {
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        std::size_t finished = 0;
        auto worker = [&]() {
            for (;;) {
                const std::size_t k = next.fetch_add(1);
                if (k >= tasks_.size()) return;
                // Without -k, nothing after the first difference is started
                // (unless every instance is to be written out with -x).
                if (!options_.keepGoing && options_.exportDir.empty() && k > firstDifference_.load()) return;
                runTask(k);
                const std::lock_guard<std::mutex> guard(lock);
                results_[k].done = true;
                ++finished;
                if (progress_) {
                    std::fprintf(stderr, "\r\033[K%zu/%zu %s", finished, tasks_.size(),
                                 tasks_[k].family != nullptr ? tasks_[k].family->name : "");
                }
            }
        };
        std::vector<std::thread> workers;
        const int n = options_.jobs < 1 ? 1 : options_.jobs;
        workers.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) workers.emplace_back(worker);
        for (std::thread& t : workers) t.join();
    }

    // The first of the batch that still differs as `target` does.
    int firstFailing(const std::vector<std::string>& batch, const Verdict& target) const {
        auto fails = [&](const std::string& text) {
            // A crash or a run past the time limit is that whatever the
            // reference says: no need to ask it.
            if (target.kind == DiffKind::Crash || target.kind == DiffKind::TimeLimit) {
                return sameDifference(judge(Expected{}, runProgram(text, uint64_t{32} << 20)), target);
            }
            const Expected e = expect(text);
            if (e.skipped) return false;
            return sameDifference(judge(e, runProgram(text, e.out.size())), target);
        };
        const std::size_t parallel = std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), batch.size());
        if (parallel <= 1) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (fails(batch[i])) return static_cast<int>(i);
            }
            return -1;
        }
        std::vector<char> failed(batch.size(), 0);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < parallel; ++t) {
            threads.emplace_back([&]() {
                for (std::size_t i; (i = next.fetch_add(1)) < batch.size();) failed[i] = fails(batch[i]) ? 1 : 0;
            });
        }
        for (std::thread& t : threads) t.join();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (failed[i] != 0) return static_cast<int>(i);
        }
        return -1;
    }

    std::string describeRun(std::string_view text, const Expected& e, const runner::Outcome& o, const Verdict& v,
                            const std::string& indent) const {
        std::string out;
        switch (v.kind) {
            case DiffKind::Crash:
                out += indent + "killed by " + runner::signalName(v.actualStatus) + ": " +
                       signalMeaning(v.actualStatus) + "\n";
                if (options_.memoryMiB != 0) {
                    out += indent + "(with a memory limit of " + std::to_string(options_.memoryMiB) +
                           " MiB, a failed allocation may be the cause)\n";
                }
                break;
            case DiffKind::TimeLimit:
                out += indent + "still running after the time limit of " + humanTime(options_.seconds) +
                       " (the reference took " + humanTime(e.seconds) + ")\n";
                break;
            case DiffKind::OutputLimit:
                out += indent + "wrote more than " + humanBytes(o.out.size()) + " to standard output (the reference " +
                       humanBytes(e.out.size()) + "); stopped\n";
                break;
            case DiffKind::CouldNotStart: out += indent + "could not be started: " + o.startError + "\n"; break;
            default: break;
        }
        if (v.kind == DiffKind::Status) {
            out += indent + "exit status: expected " + std::to_string(e.status) + ", got " + std::to_string(o.status) +
                   "\n";
        }
        if (v.kind == DiffKind::Status || v.kind == DiffKind::Output || v.kind == DiffKind::Message) {
            if (o.out != e.out) {
                out += indent + "standard output:\n" + showDifference(e.out, o.out, kShownDiffLines, indent + "  ");
            }
            if (o.err != e.err) {
                out += indent + "standard error:\n" + showDifference(e.err, o.err, kShownDiffLines, indent + "  ");
            }
        }
        if (o.strayProcess) out += indent + "(a process it started still held its output open after it ended)\n";
        if (e.status == kStatusBadInput) {
            out += indent + "the reference rejects the input: " +
                   (options_.reference.empty() ? explainRejection(text, e.diagnosis) : readForFaults(text).reason) +
                   "\n";
        }
        return out;
    }

    fs::path failureFolder(const std::string& suffix) {
        fs::path base =
            options_.saveDir.empty() ? fs::path("compare-failures") / runStamp() : fs::path(options_.saveDir);
        if (options_.keepGoing) base /= suffix;
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) saveError_ = "could not make " + base.string() + ": " + ec.message();
        return base;
    }

    std::string runStamp() {
        if (stamp_.empty()) {
            char text[32];
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
            stamp_ = text;
            std::error_code ec;
            for (int n = 2; fs::exists(fs::path("compare-failures") / stamp_, ec); ++n) {
                stamp_ = std::string(text) + "-" + std::to_string(n);
            }
        }
        return stamp_;
    }

    // Shrinks the difference of result k, saves it and prints it.
    void handleDifference(std::size_t k, const std::string& heading, const std::string& folderSuffix) {
        const Result& r = results_[k];
        std::printf("\n%s: %s\n", heading.c_str(), describe(r.verdict).c_str());
        std::string text = r.text;
        if (options_.shrinkSeconds > 0 && r.verdict.kind != DiffKind::CouldNotStart) {
            if (progress_) std::fprintf(stderr, "shrinking ...");
            std::fflush(stdout);
            ShrinkLimits limits;
            limits.seconds = options_.shrinkSeconds;
            const FirstFailing oracle = [&](const std::vector<std::string>& batch) {
                return firstFailing(batch, r.verdict);
            };
            // An input within the homework's rules shrinks to one within
            // them, and a valid input to a valid one (a bad one to a bad
            // one): a crash on a valid input is not shown as a crash on a
            // bad one.
            const auto isValid = [](const Reading& reading) {
                return reading.fault == Fault::None && !reading.allocationReport;
            };
            const Reading found = readForFaults(text);
            const bool valid = isValid(found);
            const bool rules = found.withinRules;
            const Admissible admissible = [valid, rules, isValid](const std::string& c) {
                const Reading candidate = readForFaults(c);
                return (!rules || candidate.withinRules) && isValid(candidate) == valid;
            };
            const ShrinkResult s = shrink(text, oracle, limits, admissible);
            if (progress_) std::fprintf(stderr, "\r\033[K");
            std::printf("  shrunk from %s to %s in %s (%s%s)\n",
                        counted(static_cast<int64_t>(text.size()), "byte", "bytes").c_str(),
                        counted(static_cast<int64_t>(s.text.size()), "byte", "bytes").c_str(),
                        humanTime(s.seconds).c_str(), counted(s.tries, "try", "tries").c_str(),
                        s.complete ? "" : "; stopped at the limit of time or tries, smaller may exist");
            text = s.text;
        }
        const Expected e = expect(text);
        const runner::Outcome o = runProgram(text, e.out.size());
        Verdict v = judge(e, o);
        if (v.kind == DiffKind::None) v = r.verdict;  // a program that does not always answer alike
        const std::string indent = "  ";
        std::string shown;
        if (text.size() <= kShownInputBytes) {
            shown = text.empty() ? indent + "the input (empty)\n"
                                 : indent + "the input:\n" + showLines(text, kShownInputLines, indent + "  ");
        } else {
            shown = indent + "the input, too long to show here: " + outline(text) + "\n";
        }
        const std::string details = describeRun(text, e, o, v, indent);
        const fs::path folder = failureFolder(folderSuffix);
        writeFile(folder / "instance.txt", text);
        writeFile(folder / "original.txt", r.text);
        writeFile(folder / "expected.out", e.out);
        writeFile(folder / "expected.err", e.err);
        writeFile(folder / "expected.status", std::to_string(e.status) + "\n");
        writeFile(folder / "actual.out", std::string_view(o.out).substr(0, kSavedOutput));
        writeFile(folder / "actual.err", std::string_view(o.err).substr(0, kSavedOutput));
        writeFile(folder / "actual.status", (o.ending == runner::Ending::Exited     ? std::to_string(o.status)
                                             : o.ending == runner::Ending::Signaled ? runner::signalName(o.signal)
                                                                                    : std::string(describe(v))) +
                                                "\n");
        const bool saved = writeFile(folder / "report.txt", r.label + ": " + describe(v) + "\n" + shown + details);
        std::printf("%s%s", shown.c_str(), details.c_str());
        std::string command;
        for (const std::string& w : options_.program) command += (command.empty() ? "" : " ") + shellWord(w);
        if (saved && saveError_.empty()) {
            std::printf("  saved in %s/\n  reproduce: %s < %s\n", folder.string().c_str(), command.c_str(),
                        shellWord((folder / "instance.txt").string()).c_str());
        } else {
            std::printf("  not saved: %s\n",
                        saveError_.empty() ? ("could not write in " + folder.string()).c_str() : saveError_.c_str());
        }
        std::fflush(stdout);
    }

    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    void printFigures() const {
        std::vector<double> times;
        std::vector<double> refTimes;
        std::vector<double> memory;
        std::vector<double> refMemory;
        std::size_t slowest = SIZE_MAX;
        std::size_t largest = SIZE_MAX;
        for (std::size_t k = 0; k < results_.size(); ++k) {
            const Result& r = results_[k];
            if (!r.done || r.skipped || r.verdict.kind == DiffKind::CouldNotStart) continue;
            times.push_back(r.seconds);
            refTimes.push_back(r.referenceSeconds);
            memory.push_back(static_cast<double>(r.memory));
            refMemory.push_back(static_cast<double>(r.referenceMemory));
            if (slowest == SIZE_MAX || r.seconds > results_[slowest].seconds) slowest = k;
            if (largest == SIZE_MAX || r.memory > results_[largest].memory) largest = k;
        }
        if (times.empty()) return;
        const std::string where = options_.reference.empty() ? "in-process" : "program";
        std::printf("  time:   yours median %s, largest %s (%s); the reference (%s) median %s, largest %s\n",
                    humanTime(median(times)).c_str(), humanTime(results_[slowest].seconds).c_str(),
                    results_[slowest].label.c_str(), where.c_str(), humanTime(median(refTimes)).c_str(),
                    humanTime(*std::max_element(refTimes.begin(), refTimes.end())).c_str());
        std::printf("  memory: yours median %s, largest %s (%s); the reference median %s, largest %s%s\n",
                    humanBytes(static_cast<uint64_t>(median(memory))).c_str(),
                    humanBytes(results_[largest].memory).c_str(), results_[largest].label.c_str(),
                    humanBytes(static_cast<uint64_t>(median(refMemory))).c_str(),
                    humanBytes(static_cast<uint64_t>(*std::max_element(refMemory.begin(), refMemory.end()))).c_str(),
                    options_.reference.empty() ? " (its arrays and buffers)" : "");
    }

    int report() {
        int64_t valid = 0;
        int64_t bad = 0;
        int64_t other = 0;
        int64_t skipped = 0;
        int64_t differing = 0;
        int64_t checked = 0;
        for (const Result& r : results_) {
            if (!r.done) continue;
            if (r.skipped) {
                ++skipped;
                continue;
            }
            ++checked;
            if (r.verdict.expectedStatus == 0) {
                ++valid;
            } else if (r.verdict.expectedStatus == kStatusBadInput) {
                ++bad;
            } else {
                ++other;
            }
            if (r.verdict.kind != DiffKind::None) ++differing;
        }
        // A program that cannot be started at all is no difference to shrink.
        for (const Result& r : results_) {
            if (r.done && r.verdict.kind == DiffKind::CouldNotStart) {
                std::fprintf(stderr, "qelmora5-hw05-check: cannot run '%s': %s\n", options_.program[0].c_str(),
                             r.skipReason.c_str());
                return kCheckUsage;
            }
        }
        if (!options_.keepGoing && differing > 0) {
            const std::size_t k = firstDifference_.load();
            handleDifference(k,
                             "Instance " + std::to_string(k + 1) + " of " + std::to_string(results_.size()) + ", " +
                                 results_[k].label + ", differs",
                             "");
            printFigures();
            printSeed();
            return kCheckDiffers;
        }
        // Every kind of difference, the first of each shrunk and saved.
        std::map<std::string, std::vector<std::size_t>> kinds;
        std::vector<std::string> order;
        for (std::size_t k = 0; k < results_.size(); ++k) {
            const Result& r = results_[k];
            if (!r.done || r.skipped || r.verdict.kind == DiffKind::None) continue;
            const std::string key = describe(r.verdict);
            if (kinds.find(key) == kinds.end()) order.push_back(key);
            kinds[key].push_back(k);
        }
        int n = 0;
        for (const std::string& key : order) {
            ++n;
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%02d-", n);
            std::string suffix = prefix;
            // The kind in a folder's name: words joined by single dashes.
            for (const char c : key) {
                if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                    suffix += c;
                } else if (suffix.back() != '-') {
                    suffix += '-';
                }
            }
            if (suffix.back() == '-') suffix.pop_back();
            const std::size_t first = kinds[key].front();
            handleDifference(first,
                             counted(static_cast<int64_t>(kinds[key].size()), "instance differs", "instances differ") +
                                 " this way; the first is instance " + std::to_string(first + 1) + ", " +
                                 results_[first].label,
                             suffix);
        }
        std::printf("\n%s: %lld agree", counted(checked, "instance", "instances").c_str(),
                    static_cast<long long>(checked - differing));
        if (differing > 0) std::printf(", %lld differ", static_cast<long long>(differing));
        std::printf(" (%lld valid, %lld bad input", static_cast<long long>(valid), static_cast<long long>(bad));
        if (other > 0) std::printf(", %lld ending with the allocation report", static_cast<long long>(other));
        std::printf(")");
        if (skipped > 0) std::printf("; %lld skipped", static_cast<long long>(skipped));
        std::printf("\n");
        if (differing > 0) {
            for (const std::string& key : order) std::printf("  %6zu  %s\n", kinds[key].size(), key.c_str());
        }
        printFigures();
        printSeed();
        return differing > 0 ? kCheckDiffers : kCheckAgrees;
    }

    void printSeed() const {
        if (options_.inputs.empty()) {
            std::printf("  seed %llu (-S %llu repeats this run)\n", static_cast<unsigned long long>(options_.seed),
                        static_cast<unsigned long long>(options_.seed));
        }
    }

    bool prepareExport() {
        std::error_code ec;
        fs::create_directories(options_.exportDir, ec);
        if (ec) {
            std::fprintf(stderr, "qelmora5-hw05-check: cannot make %s: %s\n", options_.exportDir.c_str(),
                         ec.message().c_str());
            return false;
        }
        width_ = std::max<std::size_t>(4, std::to_string(tasks_.size()).size());
        return true;
    }

    std::string exportName(std::size_t k) const {
        std::string n = std::to_string(k + 1);
        return std::string(width_ - n.size(), '0') + n;
    }

    void exportInstance(std::size_t k, std::string_view text, const Expected& e) const {
        const fs::path base = fs::path(options_.exportDir) / exportName(k);
        writeFile(base.string() + ".in", text);
        writeFile(base.string() + ".out", e.out);
        writeFile(base.string() + ".err", e.err);
        writeFile(base.string() + ".status", std::to_string(e.status) + "\n");
    }

    void finishExport() const {
        std::string index = "instance\tfamily\tstatus\tlabel\n";
        for (std::size_t k = 0; k < tasks_.size(); ++k) {
            const Result& r = results_[k];
            if (!r.done || r.skipped) continue;
            index += exportName(k) + "\t" + (tasks_[k].family != nullptr ? tasks_[k].family->name : "file") + "\t" +
                     std::to_string(r.verdict.expectedStatus) + "\t" + r.label + "\n";
        }
        writeFile(fs::path(options_.exportDir) / "index.tsv", index);
    }

    const Options& options_;
    std::vector<Task> tasks_;
    std::vector<std::pair<std::string, int64_t>> familyCounts_;
    std::vector<Result> results_;
    std::atomic<std::size_t> firstDifference_{SIZE_MAX};
    std::mutex firstOfKindLock_;
    std::map<std::string, std::size_t> firstOfKind_;
    bool checking_ = false;
    bool progress_ = false;
    std::string stamp_;
    std::string saveError_;
    std::size_t width_ = 4;
};

}  // namespace

int runCheck(const Options& options) {
    runner::ignoreSigpipe();
    return Check(options).run();
}

void listFamilies(const Options& options) {
    for (const Family& f : allFamilies()) {
        std::printf("%-16s %-7s %7lld  %s\n", f.name, tierName(f.tier),
                    static_cast<long long>(f.count(options.randomCount)), f.summary);
    }
}

}  // namespace genref::checker
