/*
 * Starts the program under memcheck, or its sanitizer build, on one input and turns the report the
 * tool leaves on disk into an Observation. memoryProbes makes one probe for each tool asked for; a
 * caller should see ready() succeed before it calls run(), because the constructors only record a
 * missing folder or tool. Each run takes a fresh report name, starts the command through the
 * StartProgram it was given, then reads, parses and deletes the report. The faults found then feed
 * sameKind and kindOf, which both tools share.
 */
#include "checker/run/memory_probes.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "checker/judge/diff.h"
#include "checker/judge/memcheck.h"
#include "checker/judge/sanitizer.h"
#include "checker/run/files.h"
#include "checker/run/limits.h"
#include "checker/run/temporary.h"
#include "runner/program_path.h"

namespace genref::checker {

namespace {

// A private folder for the tools' reports, removed at the end (and by a
// signal that ends the checker); or, in a folder the caller gives (and
// removes), a folder NAME there.
class ReportFolder {
public:
    // With an empty `in` the folder is owned through own_ and goes away with this object;
    // otherwise own_ stays empty and removal is left to the caller.
    ReportFolder(const std::string& in, const char* name) {
        if (in.empty()) {
            own_.emplace(name);
            path_ = own_->path();
            why_ = own_->why();
            return;
        }
        path_ = in + "/" + name;
        // mkdir also fails when the name already exists, so two probes given the same `in` need
        // different folder names, as the two classes below have.
        if (::mkdir(path_.c_str(), 0700) != 0) {
            why_ = "cannot make " + path_ + ": " + std::generic_category().message(errno);
            // An empty path_ is the one sign of failure that ok() reads, so it is cleared only
            // after the message has used it.
            path_.clear();
        }
    }
    // A new name in the folder: "DIR/report7" and the suffix.
    std::string next(const char* suffix) const {
        // Runs may overlap, and two with one name would mix their reports. The counter goes up
        // before use, so the first name ends in report1; it and the lock are mutable because run()
        // is const.
        const std::lock_guard<std::mutex> guard(lock_);
        return path_ + "/report" + std::to_string(++count_) + suffix;
    }
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::optional<TemporaryFolder> own_;
    std::string path_;
    std::string why_;
    mutable std::mutex lock_;
    mutable uint64_t count_ = 0;
};

// A tool's faults in a few readable lines each.
std::string readableFaults(const std::vector<MemoryFault>& faults) {
    std::string out;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // Passes the tail of the list that starts at fault i, so each fault is the first once:
        // with three faults the calls get 3, 2 and 1 of them.
        for (const std::string& line :
             describeFirstFault({faults.begin() + static_cast<std::ptrdiff_t>(i), faults.end()})) {
            out += line + "\n";
        }
        out += "\n";
    }
    return out;
}

// What the two tools share: a kind is the first fault's, and two runs show
// the same when one fault of the second is the first's of the first, at the
// same place.
class MemoryProbe : public Probe {
public:
    MemoryProbe(const Options& options, const StartProgram& start, const std::string& in, const char* folder)
        : options_(options), start_(start), folder_(in, folder) {}

    bool ready(std::string* why) const override {
        if (folder_.ok()) return true;
        *why = "no temporary folder for its reports: " + folder_.why();
        return false;
    }
    bool sameKind(const Observation& target, const Observation& o) const override {
        return showsSameFault(target.tool.faults, o.tool.faults);
    }
    // Only the first fault decides: an invalid read followed by a leak is classed as the invalid
    // read. A run without faults has no kind.
    std::optional<Kind> kindOf(const Observation& o) const override {
        if (o.tool.faults.empty()) return std::nullopt;
        const MemoryFaultKind kind = o.tool.faults.front().kind;
        return Kind{kindName(kind), seriousness(kind)};
    }

protected:
    const Options& options() const { return options_; }
    const StartProgram& start() const { return start_; }
    const ReportFolder& folder() const { return folder_; }

private:
    // Both are references, so the options and the start function must outlive the probe.
    const Options& options_;
    const StartProgram& start_;
    ReportFolder folder_;
};

// Keeps the valgrind path found at construction; an empty path means none was found, and ready()
// then looks again only to get the message.
class Memcheck final : public MemoryProbe {
public:
    Memcheck(const Options& options, const StartProgram& start, const std::string& in)
        : MemoryProbe(options, start, in, "qelmora5-hw05-memcheck"), valgrind_(findValgrind().path) {}

    const ProbeWords& words() const override {
        static const ProbeWords kWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
        return kWords;
    }

    bool ready(std::string* why) const override {
        if (!MemoryProbe::ready(why)) return false;
        if (!valgrind_.empty()) return true;
        *why = findValgrind().message;
        return false;
    }

    // The case kept also names, for an uninitialised value, where it came
    // from: slower, and so not on every run.
    Observation run(std::string_view text, const RunFor& how) const override {
        const std::string path = folder().next(".xml");
        const bool thorough = how.purpose == Purpose::Case;
        Observation o;
        o.outcome =
            start()(memcheckCommand(valgrind_, path, options().program, thorough), text, forMemcheck(options()));
        bool ok = false;
        o.tool.report = readFile(path, &ok);
        const MemcheckReport report = parseMemcheckReport(o.tool.report);
        o.tool.faults = report.faults;
        // Both halves are needed: a run stopped part way can leave a cut-off report, and a program
        // ended by a signal does not count as finished here, unlike under the sanitizers.
        o.tool.finished = o.outcome.ending == runner::Ending::Exited && report.complete;
        o.tool.reachable = report.reachableBlocks > 0;
        o.tool.readable = readableFaults(report.faults);
        // Blocks still reachable are noted in the readable text and in their own flag, but are not
        // added to the faults, so they do not give a run a kind.
        if (report.reachableBlocks > 0) {
            o.tool.readable += "still reachable at the end: " + std::to_string(report.reachableBytes) + " bytes in " +
                               counted(static_cast<int64_t>(report.reachableBlocks), "block", "blocks") + "\n";
        }
        // The error_code overload keeps a failed removal from throwing; the result is ignored
        // because the report has already been read.
        std::error_code error;
        std::filesystem::remove(path, error);
        return o;
    }

    // Not the command run() starts: it names valgrind without its path and leaves out the report
    // file.
    std::vector<std::string> command() const override {
        std::vector<std::string> words = {"valgrind", "--leak-check=full", "--track-origins=yes"};
        words.insert(words.end(), options().program.begin(), options().program.end());
        return words;
    }

private:
    std::string valgrind_;
};

// The sanitizer build, started through env(1) with the sanitizers' settings.
class Sanitizers final : public MemoryProbe {
public:
    Sanitizers(const Options& options, const StartProgram& start, const std::string& in)
        : MemoryProbe(options, start, in, "qelmora5-hw05-sanitizers"),
          env_(runner::detail::findProgram("env", ".", runner::detail::searchPathOfProcess()).path) {}

    const ProbeWords& words() const override {
        static const ProbeWords kWords{"sanitizers", "the sanitizers", "sanitizers.log", "sanitizers.txt", "-t x 3"};
        return kWords;
    }

    bool ready(std::string* why) const override {
        if (!MemoryProbe::ready(why)) return false;
        if (!env_.empty() && !options().sanitizerBuild.empty()) return true;
        *why = env_.empty() ? "no env(1) to start it with its settings" : "no sanitizer build";
        return false;
    }

    Observation run(std::string_view text, const RunFor& /*how*/) const override {
        const std::string prefix = folder().next("");
        std::vector<std::string> argv = {env_};
        for (std::string& setting : sanitizerEnvironment(prefix)) argv.push_back(std::move(setting));
        argv.push_back(options().sanitizerBuild);
        // Skips the program's own first word, since the sanitizer build takes its place: {"./a",
        // "-x"} becomes env, the settings, the build, "-x". The program must therefore have at
        // least one word.
        argv.insert(argv.end(), options().program.begin() + 1, options().program.end());
        Observation o;
        o.outcome = start()(argv, text, forSanitizers(options()));
        o.tool.report = logsOf(prefix);
        SanitizerReport report = parseSanitizerReport(o.tool.report);
        // A runtime that does not write to the log (gcc's libubsan beside
        // libasan) writes to standard error, which no one compares here.
        const SanitizerReport onStderr = parseSanitizerReport(o.outcome.err);
        if (!onStderr.faults.empty()) {
            // Log and standard error are parsed again as one text, so the faults form a single
            // list with the log's first. The heading line is added to the saved report only after
            // that, and so is never parsed.
            report = parseSanitizerReport(o.tool.report + "\n" + o.outcome.err);
            o.tool.report += "(reported on the program's standard error:)\n" + o.outcome.err;
        }
        o.tool.faults = report.faults;
        // Ended by itself (a signal ASan does not catch, such as abort's,
        // included), not at a limit.
        o.tool.finished = o.outcome.ending == runner::Ending::Exited || o.outcome.ending == runner::Ending::Signaled;
        o.tool.readable = readableFaults(report.faults);
        if (report.leakCheckFailed) o.tool.readable += "LeakSanitizer could not check for leaks\n";
        return o;
    }

    std::vector<std::string> command() const override {
        std::vector<std::string> words = options().program;
        // Needs a non-empty program, as run() does.
        words[0] = options().sanitizerBuild;
        return words;
    }

private:
    // The logs of one run, PREFIX.PID, one after another; removed.
    std::string logsOf(const std::string& prefix) const {
        // The closing dot matters: without it, report1 would also match report12.345, which
        // belongs to another run.
        const std::string name = std::filesystem::path(prefix).filename().string() + ".";
        std::vector<std::filesystem::path> logs;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder().path(), error)) {
            if (e.path().filename().string().rfind(name, 0) == 0) logs.push_back(e.path());
        }
        // Directory order is unspecified, so sorting gives a repeatable text. The order is that of
        // strings, not numbers: PID 1000 comes before 999.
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
};

}  // namespace

// Memcheck comes first when both are asked for, and the list is empty when neither is. A probe is
// returned even if it cannot run.
std::vector<std::unique_ptr<Probe>> memoryProbes(const Options& options, const StartProgram& start,
                                                 const std::string& reportsIn) {
    std::vector<std::unique_ptr<Probe>> probes;
    if (options.memcheck) probes.push_back(std::make_unique<Memcheck>(options, start, reportsIn));
    if (options.sanitizers) probes.push_back(std::make_unique<Sanitizers>(options, start, reportsIn));
    return probes;
}

}  // namespace genref::checker
