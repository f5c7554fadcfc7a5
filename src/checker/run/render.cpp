#include "checker/run/render.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <optional>

#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/judge/summary.h"
#include "checker/judge/units.h"
#include "checker/run/output.h"
#include "checker/run/sample.h"
#include "common/messages.h"

namespace genref::checker {

namespace {

constexpr std::size_t kShownInputBytes = 2000;
constexpr std::size_t kShownInputLines = 24;
constexpr std::size_t kShownDiffLines = 12;
// Saved outputs are cut at this size.
constexpr std::size_t kSavedOutput = std::size_t{4} << 20;
// Any run that peaks above this says so: its memory may be why it failed.
constexpr uint64_t kLargeMemory = uint64_t{64} << 20;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

std::string number(int64_t n) { return std::to_string(n); }

bool isPlain(const Found& found) { return *found.probe.name == '\0'; }

// The input of a difference: shown in full when it fits a few short lines,
// else described by its shapes and size. Its last line is marked as having
// no line break only with `markEnd`.
std::string shownInput(const std::string& text, bool markEnd) {
    if (text.empty()) return "  the input (empty)\n";
    if (text.size() > kShownInputBytes || !fitsAsItIs(text, kShownInputLines)) {
        return fitLines("  the input, too long to show here: " + describeInput(text) + "\n");
    }
    return "  the input:\n" + showLines(text, kShownInputLines, "    ", markEnd);
}

// Whether the case's last line break (or its lack) is what its difference
// hangs on: the nearest passing input differs from the case in it.
bool endMatters(const Finding& f) {
    if (!f.nearest) return false;
    const auto endsLine = [](const std::string& t) { return !t.empty() && t.back() == '\n'; };
    return endsLine(f.nearest->failing) != endsLine(f.nearest->passing);
}

std::string outsideRulesLine() { return "  outside the homework's rules: a correct solution need not agree\n"; }

// "  shrunk from 100 bytes to 6 bytes in 2.1 ms (40 tries)", and that the
// shrinking was cut short by Ctrl-C or by its limits; nothing where it found
// nothing smaller and tried all it could. `to` is the case kept, which is
// larger than the shrinker's where that did not show the difference on
// every run.
std::string shrunkLine(std::size_t from, std::size_t to, const ShrinkResult& s, bool interrupted) {
    if (to == from && s.complete && !interrupted) return "";
    std::string line = to == from ? "  not shrunk: nothing smaller found in " + humanTime(s.seconds) + " (" +
                                        counted(s.tries, "try", "tries")
                                  : "  shrunk from " + counted(static_cast<int64_t>(from), "byte", "bytes") + " to " +
                                        counted(static_cast<int64_t>(to), "byte", "bytes") + " in " +
                                        humanTime(s.seconds) + " (" + counted(s.tries, "try", "tries");
    if (interrupted) {
        line += "); shrinking interrupted by Ctrl-C: the smallest case so far is kept (Ctrl-C again ends at once)";
    } else {
        line += std::string(s.complete ? "" : "; stopped at the limit of time or tries, smaller may exist") + ")";
    }
    return fitLines(line + "\n");
}

std::string shrinkingLines(const Finding& f) {
    const Shrinking& s = f.shrinking;
    switch (s.state) {
        case Shrinking::State::NotShrunk: return "";
        case Shrinking::State::StoppedBefore: return "  not shrunk: shrinking was stopped by Ctrl-C\n";
        case Shrinking::State::Shrunk: break;
    }
    return shrunkLine(f.found.text.size(), f.text.size(), s.result, s.interrupted);
}

// The memory the run took, where it may say why the run ended as it did.
std::string memoryLine(const Finding& f) {
    const runner::Outcome& o = f.run.outcome;
    const bool ended = f.verdict.kind == DiffKind::Crash || f.verdict.kind == DiffKind::TimeLimit;
    if (!ended && o.peakMemoryBytes < kLargeMemory) return "";
    return "  its memory peaked at " + humanBytes(o.peakMemoryBytes) + " (the reference " +
           humanBytes(f.run.expected.memory) + ")\n";
}

// How much of its input the program read, where that may tell why it
// failed: nothing of a non-empty input, or a part of one it had to read
// whole (one the reference accepts) or that it left unwritten.
std::string inputReadLine(const Finding& f) {
    const runner::Outcome& o = f.run.outcome;
    if (f.run.stoppedAt > 0) return "";  // said with how it was stopped
    const std::size_t size = f.text.size();
    if (!o.inputReadKnown) return o.stoppedReading ? "  (it had not read all of its input when it ended)\n" : "";
    if (o.inputRead >= size) return "";
    if (o.inputRead == 0) return "  (it never read its input of " + exactBytes(size) + ")\n";
    if (!o.stoppedReading && f.run.expected.status != kStatusOk) return "";
    return "  (it ended having read " + grouped(o.inputRead) + " of " + grouped(size) + " bytes of its input)\n";
}

// A run of a small input stopped at its first bound: what it had read and
// written by then, and that it was still computing.
Hint neverEnds(const Finding& f) {
    const runner::Outcome& o = f.run.outcome;
    const std::size_t size = f.text.size();
    std::string read;
    if (size == 0) {
        read = "had an empty input";
    } else if (o.inputReadKnown ? o.inputRead >= size : !o.stoppedReading) {
        read = "read all " + exactBytes(size) + " of its input";
    } else if (o.inputReadKnown) {
        read = (o.inputRead == 0 ? std::string("read none") : "read " + grouped(o.inputRead)) + " of the " +
               exactBytes(size) + " of its input";
    } else {
        read = "had not read all " + exactBytes(size) + " of its input";
    }
    std::string wrote;
    if (!o.out.empty()) wrote = exactBytes(o.out.size()) + " to standard output";
    if (!o.err.empty()) wrote += (wrote.empty() ? "" : " and ") + exactBytes(o.err.size()) + " to standard error";
    return {"never-ends",
            read + ", wrote " + (wrote.empty() ? "nothing" : wrote) + ", and was still using the CPU after " +
                humanTime(f.run.stoppedAt),
            "a loop that never ends on this input"};
}

// How the program's run ended, the first line or two.
std::string endingLines(const Finding& f, const Options& options) {
    const Verdict& v = f.verdict;
    const Expected& e = f.run.expected;
    const runner::Outcome& o = f.run.outcome;
    switch (v.kind) {
        case DiffKind::Crash: {
            std::string out = "  killed by " + runner::signalName(v.signal) + ": " + signalMeaning(v.signal) + "\n";
            if (options.memoryMiB != 0 && !f.withoutMemoryLimit) {
                out += "  (with a memory limit of " + std::to_string(options.memoryMiB) +
                       " MiB, a failed allocation may be the cause)\n";
            }
            return out;
        }
        case DiffKind::TimeLimit:
            // The run of this case alone, not the one beside the other runs
            // that found it, which may have been slowed by them.
            if (f.run.stoppedAt > 0) return "  " + sentence(neverEnds(f)) + "\n";
            if (o.ending == runner::Ending::TimeLimit && o.limit == runner::Limit::Idle) {
                // The idle bound of a batch's runs: it waited, and was not
                // waited for up to the time limit.
                return "  ended as waiting: " + o.limitWords + " (the reference took " + humanTime(e.seconds) + ")\n";
            }
            if (o.ending == runner::Ending::TimeLimit) {
                return "  still running after the time limit of " + humanTime(options.seconds) +
                       " (the reference took " + humanTime(e.seconds) + ")\n";
            }
            return "  run alone, it ended after " + humanTime(o.cpuSeconds) + " of CPU time (" +
                   humanTime(o.wallSeconds) + " in all), within the time limit of " + humanTime(options.seconds) +
                   "; the reference took " + humanTime(e.seconds) + "\n";
        case DiffKind::OutputLimit:
            return "  wrote more than " + exactBytes(o.out.size()) + " to standard output (the reference " +
                   exactBytes(e.out.size()) + "); stopped\n";
        case DiffKind::CouldNotStart: return "  could not be started: " + o.startError + "\n";
        case DiffKind::Status:
            return "  exit status: expected " + std::to_string(e.status) + ", got " + std::to_string(o.status) + "\n";
        default: return "";
    }
}

// Under -m: what the run without the limit showed, where that differs.
std::optional<Hint> memoryLimitHint(const Finding& f, const Options& options) {
    if (!f.withoutMemoryLimit || sameDifference(*f.withoutMemoryLimit, f.verdict)) return std::nullopt;
    const Verdict& w = *f.withoutMemoryLimit;
    return Hint{"memory-limit", "without it, " + (w.kind == DiffKind::None ? std::string("it agrees") : describe(w)),
                "hit the memory limit of " + std::to_string(options.memoryMiB) + " MiB (-m) and failed to allocate"};
}

// How the run on the case differed, in a few lines, with the likely cause
// of a wrong answer when a model confirmed one.
std::string runLines(const Finding& f, const Options& options) {
    const Verdict& v = f.verdict;
    const Expected& e = f.run.expected;
    const runner::Outcome& o = f.run.outcome;
    std::string out = endingLines(f, options);
    if (const std::optional<Hint> h = memoryLimitHint(f, options)) {
        out += "  the run likely " + h->cause + ": " + h->seen + "\n";
    }
    out += memoryLine(f);
    if (v.kind == DiffKind::Status || v.kind == DiffKind::Output || v.kind == DiffKind::Message) {
        if (o.out != e.out) {
            out += "  standard output:\n" + showOutputDifference(e.out, o.out, kShownDiffLines, "    ");
        }
        if (o.err != e.err) {
            out += "  standard error:\n" + showOutputDifference(e.err, o.err, kShownDiffLines, "    ");
        }
        if (f.cause) out += "  likely cause: " + sentence(*f.cause) + "\n";
    }
    out += inputReadLine(f);
    if (o.processesLeft > 0) {
        out += "  (it left " + counted(static_cast<int64_t>(o.processesLeft), "process", "processes") +
               " running after it ended; they were ended)\n";
    }
    if (o.strayProcess) out += "  (a process it started still held its output open after it ended)\n";
    // Of a run that never ended, the input says nothing: no reason of the
    // reference's.
    if (e.status == kStatusBadInput && v.kind != DiffKind::TimeLimit) {
        out += "  the reference rejects the input: " +
               (options.reference.empty() ? explainRejection(f.text, e.diagnosis) : readForFaults(f.text).reason) +
               "\n";
    }
    return out;
}

std::string faultLines(const std::vector<MemoryFault>& faults, const std::string& indent) {
    std::string out;
    for (const std::string& line : describeFirstFault(faults)) out += indent + line + "\n";
    return out;
}

// What each memory tool found in a plain difference's case.
std::string toolLines(const Finding& f) {
    std::string out;
    for (const ToolOnCase& t : f.tools) {
        if (!t.report.faults.empty()) {
            out += "  under " + std::string(t.tool.under) + ":\n" + faultLines(t.report.faults, "    ");
        } else if (!t.report.finished) {
            out +=
                "  " + std::string(t.tool.under) + " did not finish on it within its limit of " + t.tool.limit + "\n";
        }
    }
    return out;
}

// How the case differs: for a plain difference the run, the boundary and the
// memory tools' findings, lines of words fitted to the report's width; for a
// memory tool's, the fault.
// A difference that did not show on every run of the case alone, where the
// boundary does not say so: how often it showed, and on what the case kept
// shows it on every run.
std::string reproductionLine(const Finding& f) {
    const Reproduction& r = f.reproduction;
    const bool stepped = r.shrunkFailed >= 0;
    if (r.runs == 0 || (!stepped && r.failed == r.runs) || (f.boundary && f.boundary->everyRunFrom > 0)) return "";
    const Verdict& v = f.verdict;
    const bool stack = v.kind == DiffKind::Crash && v.signal == SIGSEGV && f.boundary &&
                       (f.boundary->model || describeBoundary(*f.boundary, v).name == "recursion");
    // A difference of time is one of more time than its tries had.
    const std::string shows = v.kind == DiffKind::Crash ? "crashed"
                              : v.kind == DiffKind::TimeLimit && f.shrinking.bound
                                  ? "took more than " + humanTime(f.shrinking.bound->seconds(f.run.expected.seconds))
                                  : "showed the difference";
    const std::string of = " of " + std::to_string(r.runs) + " runs alone";
    if (!stepped) return "  it " + shows + " on " + std::to_string(r.failed) + of + ": " + whatVaries(v, stack) + "\n";
    // Every run of the smallest, where one a count smaller showed it on some.
    const std::string smaller = r.shrunkFailed == r.runs ? ", one a little smaller on some" : "";
    return "  the smallest case found " + shows + " on " + std::to_string(r.shrunkFailed) + of + smaller +
           "; this one, larger, on every run: " + whatVaries(v, stack) + "\n";
}

// A crash that no memory tool was run on: which option names the line where
// the program goes wrong (-A only for a C source, which it builds again).
std::string toolHintLine(const Finding& f, const Options& options) {
    const Verdict& v = f.verdict;
    if (v.kind != DiffKind::Crash || !f.tools.empty() || options.memcheck || options.sanitizers) return "";
    if (v.signal != SIGSEGV && v.signal != SIGABRT && v.signal != SIGBUS) return "";
    return options.source.empty()
               ? "  -M (valgrind's memcheck) shows where in the program it goes wrong (by line, for a program built "
                 "with -g)\n"
               : "  -A (the sanitizers) or -M (valgrind's memcheck) shows the line of the source where it goes wrong\n";
}

std::string details(const Finding& f, const Options& options) {
    if (!isPlain(f.found)) return faultLines(f.run.tool.faults, "  ");
    std::string out = runLines(f, options);
    if (f.boundary) out += "  " + sentence(describeBoundary(*f.boundary, f.verdict)) + "\n";
    out += reproductionLine(f);
    out += toolHintLine(f, options);
    if (f.nearest) {
        // A usual cause of the change, where no model of the answer said one.
        Hint h = describeNearest(*f.nearest);
        if (f.cause) h.cause.clear();
        out += "  " + sentence(h) + "\n";
    }
    return fitLines(out + toolLines(f));
}

// A program built from a C source that the command of a finding starts: the
// word that names it, and the name of its copy in the saved folder. The
// build is removed when the checker ends, so the case keeps a copy.
struct KeptBuild {
    std::string word;
    std::string name;
};

std::vector<KeptBuild> keptBuilds(const Finding& f, const Options& options) {
    std::vector<KeptBuild> builds;
    if (options.source.empty()) return builds;
    for (const std::string& w : f.command) {
        const std::string file = std::filesystem::path(w).filename().string();
        if (w == options.program[0]) builds.push_back({w, file});
        if (w == options.sanitizerBuild) builds.push_back({w, file + "-sanitizers"});
    }
    return builds;
}

// Where a difference was saved and how to run it again, or what could not
// be saved: the command names the build kept in the folder, where there is one.
std::string savedLines(const Finding& f, const Options& options) {
    const Saved& saved = f.saved;
    if (!saved.folderError.empty()) return fitLines("  not saved: " + printable(saved.folderError) + "\n");
    const std::string folder = printable(saved.folder.string());
    const std::string instead =
        saved.wanted.empty() ? "" : " (" + printable(saved.wanted.string()) + " was there already)";
    std::string out;
    if (saved.already) {
        out = "  the case saved in " + folder + "/ (run again; not saved a second time)\n";
    } else if (saved.complete()) {
        out = "  saved in " + folder + "/" + instead + "\n";
    } else {
        std::string missing;
        for (const auto& [name, why] : saved.failed) {
            if (!missing.empty()) missing += ", ";
            missing += name;
            missing += " (" + why + ")";
        }
        out = "  saved in " + folder + "/" + instead + ", but not " + missing +
              "; so it is no saved case, and -i passes it over\n";
    }
    if (!saved.has("instance.txt")) return out;
    const std::vector<KeptBuild> builds = keptBuilds(f, options);
    std::vector<std::string> command;
    command.reserve(f.command.size() + 1);
    for (const std::string& w : f.command) {
        const auto kept = std::find_if(builds.begin(), builds.end(), [&](const KeptBuild& b) { return b.word == w; });
        command.push_back(
            shellWord(kept != builds.end() && saved.has(kept->name) ? (saved.folder / kept->name).string() : w));
    }
    command.push_back("< " + shellWord((saved.folder / "instance.txt").string()));
    return fitLines(out) + commandLines("  reproduce: ", command);
}

// How the program's run ended, for actual.status: the status a shell gives
// it, 128 and the signal's number for a run a signal ended, with the signal
// named; a run the checker stopped at a limit was ended by SIGKILL.
std::string endingText(const runner::Outcome& o, const Verdict& v) {
    if (o.ending == runner::Ending::Exited) return std::to_string(o.status);
    if (o.ending == runner::Ending::Signaled) {
        return std::to_string(128 + o.signal) + " (" + runner::signalName(o.signal) + ")";
    }
    return std::to_string(128 + SIGKILL) + " (SIGKILL, sent by the checker: " + describe(v) + ")";
}

// The files of a plain difference: the case, the original, both answers,
// the report and what explains the case.
void plainFiles(const Finding& f, const std::string& report, std::vector<SavedFile>& files) {
    const Expected& e = f.run.expected;
    const runner::Outcome& o = f.run.outcome;
    files = {
        {"instance.txt", f.text},
        {"original.txt", f.found.text},
        {"expected.out", e.out},
        {"expected.err", e.err},
        {"expected.status", std::to_string(e.status) + "\n"},
        {"actual.out", o.out.substr(0, kSavedOutput)},
        {"actual.err", o.err.substr(0, kSavedOutput)},
        {"actual.status", endingText(o, f.verdict) + "\n"},
        {"report.txt", report},
    };
    // The input nearest to the case that passes, to run beside it.
    if (f.nearest) files.push_back({"passing.txt", f.nearest->passing});
    files.reserve(files.size() + 2 * f.tools.size());
    for (const ToolOnCase& t : f.tools) {
        files.push_back({t.tool.reportFile, t.report.report});
        files.push_back({t.tool.readableFile, t.report.readable});
    }
}

}  // namespace

std::string shellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+:,@%") ==
            std::string::npos) {
        return word;
    }
    if (printable(word) != word) {
        // In $'...' a backslash and a quote are escaped, and \xNN, \t, \n
        // and \r, as printable() writes control bytes, mean those bytes.
        std::string escaped;
        for (const char c : word) {
            if (c == '\'' || c == '\\') escaped += '\\';
            escaped += c;
        }
        return "$'" + printable(escaped) + "'";
    }
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandLines(const std::string& prefix, const std::vector<std::string>& words) {
    std::string out = prefix;
    std::size_t length = prefix.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Room for " \\" after the word, unless it is the last.
        const std::size_t needed = words[i].size() + (i + 1 < words.size() ? 2 : 0);
        if (i > 0 && length + 1 + needed > kReportWidth) {
            out += " \\\n    ";
            length = 4;
        } else if (i > 0) {
            out += ' ';
            ++length;
        }
        out += words[i];
        length += words[i].size();
    }
    return out + "\n";
}

std::string announcement(const Options& options, const Plan& plan) {
    std::string what;
    if (!plan.ofFiles()) {
        for (const auto& [family, n] : plan.families()) {
            if (!what.empty()) what += ", ";
            what += std::string(family->name) + " " + std::to_string(n);
        }
        what = " (" + what + ")";
    }
    // A run of files generates nothing: no seed to give.
    const std::string seed = plan.ofFiles() ? "" : ", seed " + std::to_string(options.seed);
    return fitLines("Checking " + shellWord(options.program[0]) + " on " +
                    counted(static_cast<int64_t>(plan.size()), "instance", "instances") + what + ", " +
                    std::to_string(options.jobs) + " at a time" + seed + "\n");
}

std::string headingOf(const Found& found, bool colour) {
    // "Found on": the label names the instance it was found on, not the
    // case shrunk from it that the lines below show.
    if (!isPlain(found)) {
        const std::string where =
            found.count == 1 ? "found on 1 of the sampled instances, "
                             : "found on " + std::to_string(found.count) + " of the sampled instances, first on ";
        return "\n" + fitLines("Under " + std::string(found.probe.under) + ", " + where + printable(found.label) +
                               ": " + found.kind + "\n");
    }
    const std::string instance = std::to_string(found.first + 1);
    const std::string label = printable(found.label);
    const std::string lead =
        found.amongKinds && found.count > 1
            ? "Found on " + std::to_string(found.count) + " instances, first on instance " + instance + ", "
            : "Found on instance " + instance + " of " + std::to_string(found.instances) + ", ";
    // Fitted before it is painted, so that the colour's codes do not count.
    const std::string kind = describe(found.verdict);
    std::string headline = fitLines(lead + label + ": " + kind);
    if (const std::size_t at = headline.rfind(kind); colour && at != std::string::npos) {
        headline.replace(at, kind.size(), painted(kind, Paint::Differs, true));
    }
    return "\n" + headline + "\n" + (found.outsideRules ? outsideRulesLine() : "");
}

std::string bodyOf(const Finding& f, const Options& options) {
    const std::string said = details(f, options);
    const bool colour = options.colour && isPlain(f.found);
    return shrinkingLines(f) + shownInput(f.text, endMatters(f)) + (colour ? colourDifferingBytes(said) : said) +
           savedLines(f, options);
}

std::string savedReport(const Finding& f, const Options& options) {
    const std::string head =
        isPlain(f.found) ? printable(f.found.label) + ": " + describe(f.verdict) + "\n" +
                               (f.found.outsideRules ? outsideRulesLine() : "")
                         : printable(f.found.label) + ": " + f.found.kind + " under " + f.found.probe.under + "\n";
    return head + shownInput(f.text, endMatters(f)) + details(f, options);
}

std::vector<SavedFile> savedFiles(const Finding& f, const Options& options) {
    const std::string report = savedReport(f, options);
    std::vector<SavedFile> files;
    if (!isPlain(f.found)) {
        files = {
            {"instance.txt", f.text},
            {"original.txt", f.found.text},
            {f.found.probe.reportFile, f.run.tool.report},
            {f.found.probe.readableFile, f.run.tool.readable},
            {"report.txt", report},
        };
    } else {
        plainFiles(f, report, files);
    }
    for (const KeptBuild& b : keptBuilds(f, options)) files.push_back({b.name, "", b.word});
    return files;
}
std::string kindFolder(int n, const std::string& kind) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", n);
    std::string name = prefix;
    // The kind in a folder's name: words joined by single dashes.
    for (const char c : kind) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (name.back() != '-') {
            name += '-';
        }
    }
    if (name.back() == '-') name.pop_back();
    return name;
}

std::string summary(const Tally& tally, bool colour) {
    const Counts& c = tally.counts();
    std::string out = "\n";
    out += counted(c.checked, "instance", "instances") + ": " +
           painted(number(c.checked - c.differing) + " agree", Paint::Agrees, colour && c.differing == 0);
    if (c.differing > 0) out += ", " + painted(number(c.differing) + " differ", Paint::Differs, colour);
    out += " (" + number(c.valid) + " valid, " + number(c.bad) + " bad input";
    if (c.other > 0) out += ", " + number(c.other) + " ending with the allocation report";
    out += ")";
    if (c.skipped > 0) out += "; " + number(c.skipped) + " skipped";
    out += "\n";
    for (const SkipReason& skip : tally.skips()) {
        out += "  skipped " + counted(skip.count, "instance", "instances") + ": " + printable(skip.reason) + " (" +
               (skip.count == 1 ? "" : "the first: ") + printable(skip.label) + ")\n";
    }
    if (c.outside > 0) {
        const int64_t homework = c.checked - c.outside;
        const int64_t homeworkDiffering = c.differing - c.outsideDiffering;
        out += "  homework: " + number(homework - homeworkDiffering) + " agree";
        if (homeworkDiffering > 0) out += ", " + number(homeworkDiffering) + " differ";
        out += "; outside the homework's rules (the strict tier, own inputs that break them): " +
               number(c.outsideDiffering) + " of " + number(c.outside) +
               " differ (a correct solution need not agree)\n";
    }
    for (const KindOfDifference* d : tally.kinds()) {
        const std::string count = std::to_string(d->count);
        out += "  " + std::string(count.size() < 6 ? 6 - count.size() : 0, ' ') + count + "  " + d->name +
               (d->outsideRules ? " (outside the homework's rules)" : "") + "\n";
    }
    return fitLines(out);
}

std::string alsoLines(const Tally& tally, const KindOfDifference* shown) {
    std::vector<std::string> lines;
    for (const KindOfDifference* d : tally.kinds()) {
        if (d == shown) continue;
        lines.push_back("  also: " + d->name + (d->outsideRules ? " (outside the homework's rules)" : "") + " on " +
                        counted(static_cast<int64_t>(d->count), "instance", "instances"));
    }
    if (lines.empty()) return "";
    lines.back() += "; -k shows each";
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return fitLines(out);
}

std::string figuresText(const Tally& tally, const Options& options) {
    const Figures& f = tally.figures();
    if (f.seconds.empty()) return "";
    // The instance that took the most only where no difference is shown,
    // whose own instance it would be taken for.
    const bool named = tally.counts().differing == 0;
    const auto which = [named](const std::string& label) { return named ? " (" + label + ")" : std::string(); };
    const std::string where = options.reference.empty() ? "in-process" : "program";
    return fitLines("  time:   yours median " + humanTime(median(f.seconds)) + ", largest " +
                    humanTime(f.slowestSeconds) + which(printable(f.slowestLabel)) + "; the reference (" + where +
                    ") median " + humanTime(median(f.referenceSeconds)) + ", largest " +
                    humanTime(largest(f.referenceSeconds)) + "\n" + "  memory: yours median " +
                    humanBytes(static_cast<uint64_t>(median(f.memory))) + ", largest " + humanBytes(f.largestMemory) +
                    which(printable(f.largestLabel)) + "; the reference median " +
                    humanBytes(static_cast<uint64_t>(median(f.referenceMemory))) + ", largest " +
                    humanBytes(static_cast<uint64_t>(largest(f.referenceMemory))) +
                    (options.reference.empty() ? " (its arrays and buffers)" : "") + "\n");
}

std::string seedLine(const Options& options) {
    if (!options.inputs.empty()) return "";
    const std::string seed = std::to_string(options.seed);
    return "  seed " + seed + " (-S " + seed + " repeats this run)\n";
}

std::string passedOverLines(const std::vector<PassedOver>& passedOver) {
    // The reasons in the order they were first met, each with its paths.
    std::vector<std::pair<std::string, std::vector<const std::string*>>> reasons;
    for (const PassedOver& p : passedOver) {
        auto at = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == p.why; });
        if (at == reasons.end()) at = reasons.insert(reasons.end(), {p.why, {}});
        at->second.push_back(&p.path);
    }
    std::string out;
    for (const auto& [why, paths] : reasons) {
        const std::size_t more = paths.size() - 1;
        out += "  passed over " + printable(*paths.front()) +
               (more == 0 ? "" : " and " + counted(static_cast<int64_t>(more), "more", "more")) + ": " + why + "\n";
    }
    return fitLines(out);
}

std::string nothingCheckedLine(const Tally& tally) {
    return fitLines(
        "  nothing was checked: " + counted(tally.counts().skipped, "instance was skipped", "instances were skipped") +
        " (said above), and none ran; a run that checks nothing is no pass\n");
}

std::string sampleLines(const ToolSample& sample) {
    const ToolSample& r = sample;
    const ProbeWords& w = r.tool;
    if (!r.notRun.empty()) return "  " + std::string(w.name) + ": not run: " + r.notRun + "\n";
    std::string out = "  " + std::string(w.name) + ": " + counted(static_cast<int64_t>(r.run), "run", "runs") +
                      " of a sample of " + std::to_string(r.planned);
    if (r.budgetReached) out += " (stopped at its budget of " + humanTime(kSampleSeconds) + ")";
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

}  // namespace genref::checker
