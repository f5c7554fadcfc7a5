/*
 * Turns the verdicts and figures of a run into text for the terminal. Its functions build and
 * return strings and keep no state between calls; only report() prints. That one needs a complete
 * tally: it asks for the kinds of difference, hands one or all of them to handleDifference, prints
 * the closing figures and turns the outcome into an exit status. The command for the shell is
 * broken into lines by commandLines rather than fitLines, since a break inside it needs a
 * backslash.
 */
#include "checker/run/report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "checker/judge/cause.h"
#include "checker/judge/diff.h"
#include "checker/judge/explain.h"
#include "checker/judge/summary.h"
#include "checker/run/difference.h"
#include "checker/run/output.h"
#include "common/messages.h"

namespace genref::checker {

namespace {

constexpr std::size_t kShownInputBytes = 2000;
constexpr std::size_t kShownInputLines = 24;
constexpr std::size_t kShownDiffLines = 12;

// Takes its own copy, because sorting must not disturb the caller's order. With an even number of
// values it returns the upper of the middle two: 1, 2, 3, 10 gives index 2, so 3. No values give
// 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Needs at least one value, since the end iterator of an empty vector must not be dereferenced.
// figuresText returns early when there are no figures, and Tally::addFigures lets its four vectors
// grow together.
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

std::string number(int64_t n) { return std::to_string(n); }

}  // namespace

std::string shellWord(const std::string& word) {
    // An empty word has to be quoted too, or it would vanish from the command line and shift the
    // arguments after it.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+:,@%") ==
            std::string::npos) {
        return word;
    }
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string announcement(const Options& options, const Plan& plan) {
    std::string what;
    // For a plan of files `what` stays empty, and so the line has no parentheses at all.
    if (!plan.ofFiles()) {
        for (const auto& [family, n] : plan.families()) {
            if (!what.empty()) what += ", ";
            what += std::string(family->name) + " " + std::to_string(n);
        }
        what = " (" + what + ")";
    }
    return fitLines("Checking " + shellWord(options.program[0]) + " on " +
                    counted(static_cast<int64_t>(plan.size()), "instance", "instances") + what + ", " +
                    std::to_string(options.jobs) + " at a time, seed " + std::to_string(options.seed) + "\n");
}

std::string shownInput(const std::string& text, const std::string& indent) {
    if (text.empty()) return indent + "the input (empty)\n";
    // The size is tested first, so a huge input is turned away before its lines are looked at.
    // Exactly 2000 bytes may still be shown.
    if (text.size() > kShownInputBytes || !fitsAsItIs(text, kShownInputLines)) {
        return fitLines(indent + "the input, too long to show here: " + describeInput(text) + "\n");
    }
    return indent + "the input:\n" + showLines(text, kShownInputLines, indent + "  ");
}

namespace {

// The memory the run took, where it may say why the run ended as it did.
std::string memoryLine(const Expected& e, const runner::Outcome& o, const Verdict& v, const std::string& indent) {
    constexpr uint64_t kLarge = uint64_t{64} << 20;
    const bool ended = v.kind == DiffKind::Crash || v.kind == DiffKind::TimeLimit;
    // After a crash or a time limit the memory is told however small it was; for other verdicts
    // only from 64 MiB up.
    if (!ended && o.peakMemoryBytes < kLarge) return "";
    return indent + "its memory peaked at " + humanBytes(o.peakMemoryBytes) + " (the reference " +
           humanBytes(e.memory) + ")\n";
}

// How much of its input the program read, where that may tell why it
// failed: nothing of a non-empty input, or a part of one it had to read
// whole (one the reference accepts) or that it left unwritten.
std::string inputReadLine(std::string_view text, const Expected& e, const runner::Outcome& o,
                          const std::string& indent) {
    // Without a known count of bytes read, the flag that reading stopped early is all there is to
    // go by.
    if (!o.inputReadKnown) return o.stoppedReading ? indent + "(it had not read all of its input when it ended)\n" : "";
    // This also catches an empty input, as 0 >= 0, so the next test speaks only of inputs that
    // have bytes.
    if (o.inputRead >= text.size()) return "";
    if (o.inputRead == 0) return indent + "(it never read its input of " + exactBytes(text.size()) + ")\n";
    // A program that turns down a bad input may rightly stop at the fault, so a partial read is
    // left unsaid when the reference did not accept the input, unless bytes were left unwritten.
    if (!o.stoppedReading && e.status != kStatusOk) return "";
    return indent + "(it ended having read " + grouped(o.inputRead) + " of " + grouped(text.size()) +
           " bytes of its input)\n";
}

}  // namespace

// Fills lines greedily, with `length` holding the width of the current one. After the 13 bytes of
// "  reproduce: " and a word of 7 it is 20; a word of 5 that is not the last then needs 20 + 1 + 7
// = 28 bytes to stay on the line.
std::string commandLines(const std::string& prefix, const std::vector<std::string>& words) {
    std::string out = prefix;
    std::size_t length = prefix.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Room for " \\" after the word, unless it is the last.
        const std::size_t needed = words[i].size() + (i + 1 < words.size() ? 2 : 0);
        // The first word stays beside the prefix and no word is split, so a single word that is
        // too long still runs past the width.
        if (i > 0 && length + 1 + needed > kReportWidth) {
            out += " \\\n    ";
            // The new line already holds its four blanks of indent.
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

// Adds lines from the most telling to the least: how the run ended, the status, the effect of the
// memory limit, the memory, the two outputs, then notes on the input and on processes left behind.
// Each part tests for itself whether it applies, so one verdict may bring several of them.
std::string describeRun(const Options& options, std::string_view text, const Expected& e, const runner::Outcome& o,
                        const Verdict& v, const std::optional<Cause>& cause, const std::string& indent,
                        const Verdict* withoutMemoryLimit) {
    std::string out;
    const std::string limit = std::to_string(options.memoryMiB) + " MiB";
    switch (v.kind) {
        case DiffKind::Crash:
            out += indent + "killed by " + runner::signalName(v.actualStatus) + ": " + signalMeaning(v.actualStatus) +
                   "\n";
            // Only a guess, so it is made just where no second run without the limit can settle
            // the matter; where there was one, the comparison after the switch speaks instead.
            if (options.memoryMiB != 0 && withoutMemoryLimit == nullptr) {
                out += indent + "(with a memory limit of " + limit + ", a failed allocation may be the cause)\n";
            }
            break;
        case DiffKind::TimeLimit:
            // The run of this case alone, not the one beside the other runs
            // that found it, which may have been slowed by them.
            if (o.ending == runner::Ending::TimeLimit) {
                out += indent + "still running after the time limit of " + humanTime(options.seconds) +
                       " (the reference took " + humanTime(e.seconds) + ")\n";
            } else {
                out += indent + "run alone, it ended after " + humanTime(o.cpuSeconds) + " of CPU time (" +
                       humanTime(o.wallSeconds) + " in all), within the time limit of " + humanTime(options.seconds) +
                       "; the reference took " + humanTime(e.seconds) + "\n";
            }
            break;
        case DiffKind::OutputLimit:
            // The figure is the size of the output kept from this run, not a limit read from the
            // options.
            out += indent + "wrote more than " + exactBytes(o.out.size()) + " to standard output (the reference " +
                   exactBytes(e.out.size()) + "); stopped\n";
            break;
        case DiffKind::CouldNotStart: out += indent + "could not be started: " + o.startError + "\n"; break;
        default: break;
    }
    if (v.kind == DiffKind::Status) {
        out +=
            indent + "exit status: expected " + std::to_string(e.status) + ", got " + std::to_string(o.status) + "\n";
    }
    // If the run without the limit differs in the same way, the limit does not explain the
    // difference and is not mentioned.
    if (withoutMemoryLimit != nullptr && !sameDifference(*withoutMemoryLimit, v)) {
        out += indent + "the run likely hit the memory limit of " + limit +
               " (-m) and failed to allocate: without it, " +
               (withoutMemoryLimit->kind == DiffKind::None ? std::string("it agrees") : describe(*withoutMemoryLimit)) +
               "\n";
    }
    out += memoryLine(e, o, v, indent);
    // Both streams are compared whichever of the three kinds was found, so a wrong status also
    // shows the wrong output beside it. For a crash or a limit the outputs are left out. The
    // likely cause belongs to standard output and is told only when that differs.
    if (v.kind == DiffKind::Status || v.kind == DiffKind::Output || v.kind == DiffKind::Message) {
        if (o.out != e.out) {
            out += indent + "standard output:\n" + showOutputDifference(e.out, o.out, kShownDiffLines, indent + "  ");
            if (cause) out += indent + "likely cause: " + cause->sentence + "\n";
        }
        if (o.err != e.err) {
            out += indent + "standard error:\n" + showOutputDifference(e.err, o.err, kShownDiffLines, indent + "  ");
        }
    }
    out += inputReadLine(text, e, o, indent);
    if (o.processesLeft > 0) {
        out += indent + "(it left " + counted(static_cast<int64_t>(o.processesLeft), "process", "processes") +
               " running after it ended; they were ended)\n";
    }
    if (o.strayProcess) out += indent + "(a process it started still held its output open after it ended)\n";
    // Of a run that never ended, the input says nothing: no reason of the
    // reference's.
    if (e.status == kStatusBadInput && v.kind != DiffKind::TimeLimit) {
        // The diagnosis in `e` is used only with the built-in reference. When a program serves as
        // the reference, the reason is worked out from the input text itself.
        out += indent + "the reference rejects the input: " +
               (options.reference.empty() ? explainRejection(text, e.diagnosis) : readForFaults(text).reason) + "\n";
    }
    return out;
}

std::string shrunkLine(std::size_t from, const ShrinkResult& s, bool interrupted) {
    // The parenthesis opened here is closed in both branches below, so a new branch must close it
    // as well.
    std::string line = "  shrunk from " + counted(static_cast<int64_t>(from), "byte", "bytes") + " to " +
                       counted(static_cast<int64_t>(s.text.size()), "byte", "bytes") + " in " + humanTime(s.seconds) +
                       " (" + counted(s.tries, "try", "tries");
    // An interruption takes the place of the note on limits, so the line never gives two reasons
    // for stopping.
    if (interrupted) {
        line += "); shrinking interrupted by Ctrl-C: the smallest case so far is kept (Ctrl-C again ends at once)";
    } else {
        line += std::string(s.complete ? "" : "; stopped at the limit of time or tries, smaller may exist") + ")";
    }
    return fitLines(line + "\n");
}

std::string describeTryBound(const TryBound& bound) {
    const double limit = bound.runLimit();
    // With a floor at or above the run's limit, the multiple of the reference's time can never be
    // the tighter bound, so the plain limit is the whole story.
    if (limit <= bound.floor()) return "each try stopped at the time limit of " + humanTime(limit) + ", as the run's";
    const std::string factor = std::to_string(static_cast<int>(TryBound::kFactor));
    std::string out = "each try stopped at " + humanTime(std::min(limit, TryBound::kFirstFloor)) + " or " + factor +
                      " times the reference's time on it if more";
    if (bound.loweredAfter() > 0) {
        // Tries are counted from 1 for the reader: a bound lowered after try 12 holds from try 13
        // on.
        out += ", from try " + std::to_string(bound.loweredAfter() + 1) + " on (once a smaller input had run in " +
               humanTime(bound.fastest()) + ") at " + humanTime(bound.floor()) + " or " + factor + " times it";
    }
    // Shrinking may keep a case that is slow against the reference yet within the run's limit, and
    // the text has to say so. Unlike the other lines, it ends without a newline.
    return out + ", below the run's limit of " + humanTime(limit) +
           ": the case kept is over that bound, not necessarily over the run's limit";
}

std::string savedLines(const Saved& saved, const Options& options) {
    // Without a folder nothing was saved, so there is neither a list of files nor a command to
    // give.
    if (!saved.folderError.empty()) return fitLines("  not saved: " + saved.folderError + "\n");
    const std::string folder = saved.folder.string();
    std::string out;
    if (saved.already) {
        out = "  the case saved in " + folder + "/ (run again; not saved a second time)\n";
    } else if (saved.complete()) {
        out = "  saved in " + folder + "/\n";
    } else {
        std::string missing;
        for (const auto& [name, why] : saved.failed) {
            if (!missing.empty()) missing += ", ";
            missing += name;
            missing += " (" + why + ")";
        }
        out = "  saved in " + folder + "/, but not " + missing + "\n";
    }
    // The command reads its input from this file, so without it there is nothing to reproduce
    // with.
    if (!saved.has("instance.txt")) return out;
    std::vector<std::string> command;
    for (const std::string& w : options.program) command.push_back(shellWord(w));
    // The "<" and the path form one entry, so that commandLines cannot break between them. Only
    // the path is quoted, as a quoted "<" would reach the program as an argument.
    command.push_back("< " + shellWord((saved.folder / "instance.txt").string()));
    return fitLines(out) + commandLines("  reproduce: ", command);
}

std::string kindFolder(int n, const std::string& kind) {
    // Wide enough for any int: at most 11 characters, the dash and the closing zero make 13.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", n);
    std::string name = prefix;
    // The kind in a folder's name: words joined by single dashes.
    for (const char c : kind) {
        // The cast is needed because isalnum is undefined for a negative char, which bytes beyond
        // ASCII may be.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            // The prefix ends in a dash, so back() always has a character to look at and a kind
            // that opens with punctuation adds no second dash. For n = 3, "lost (all)" gives
            // "03-lost-all-", and the last dash is then dropped.
            name += c;
        } else if (name.back() != '-') {
            name += '-';
        }
    }
    if (name.back() == '-') name.pop_back();
    return name;
}

std::string outsideRulesLine(const std::string& indent) {
    return indent + "outside the homework's rules: a correct solution need not agree\n";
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
    if (c.outside > 0) {
        // The homework's share is what remains after taking away the instances outside the rules.
        // With 100 checked, 10 of them outside, and 7 differing, 4 of them outside, it prints 87
        // agree, 3 differ, and 4 of 10 outside.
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
        // Right-aligns the count to six places: 42 gets four blanks. The test keeps the unsigned
        // subtraction from wrapping round for a count of more than six digits.
        out += "  " + std::string(count.size() < 6 ? 6 - count.size() : 0, ' ') + count + "  " + d->name +
               (d->outsideRules ? " (outside the homework's rules)" : "") + "\n";
    }
    return fitLines(out);
}

std::string figuresText(const Tally& tally, const Options& options) {
    const Figures& f = tally.figures();
    // Guards the calls of largest() below as well, which need a value.
    if (f.seconds.empty()) return "";
    const std::string where = options.reference.empty() ? "in-process" : "program";
    // The checked program's largest figures come with the label of their instance, kept by the
    // tally as results arrived; the reference's are found here from all its values. Memory is
    // stored as doubles so that median and largest serve both, and is cast back for humanBytes.
    return fitLines("  time:   yours median " + humanTime(median(f.seconds)) + ", largest " +
                    humanTime(f.slowestSeconds) + " (" + f.slowestLabel + "); the reference (" + where + ") median " +
                    humanTime(median(f.referenceSeconds)) + ", largest " + humanTime(largest(f.referenceSeconds)) +
                    "\n" + "  memory: yours median " + humanBytes(static_cast<uint64_t>(median(f.memory))) +
                    ", largest " + humanBytes(f.largestMemory) + " (" + f.largestLabel + "); the reference median " +
                    humanBytes(static_cast<uint64_t>(median(f.referenceMemory))) + ", largest " +
                    humanBytes(static_cast<uint64_t>(largest(f.referenceMemory))) +
                    (options.reference.empty() ? " (its arrays and buffers)" : "") + "\n");
}

std::string seedLine(const Options& options) {
    if (!options.inputs.empty()) return "";
    const std::string seed = std::to_string(options.seed);
    return "  seed " + seed + " (-S " + seed + " repeats this run)\n";
}

int report(const RunContext& run, const Tally& tally, uint64_t instances, std::vector<HandledDifference>* shown) {
    // A program that cannot be started at all is no difference to shrink.
    if (const std::optional<std::string> why = tally.couldNotStart()) {
        std::fprintf(stderr, "qelmora5-hw05-check: cannot run '%s': %s\n", run.options.program[0].c_str(),
                     why->c_str());
        // Leaves before anything is handled, so *shown stays as the caller passed it.
        return kCheckUsage;
    }
    const std::vector<const KindOfDifference*> kinds = tally.kinds();
    std::vector<HandledDifference> handled;
    // A run without any difference takes the other branch even without -k: its loop does nothing
    // and the summary is printed.
    if (!run.options.keepGoing && !kinds.empty()) {
        // A difference within the homework's rules first: the run went on
        // past those outside them to find one.
        const auto within = std::find_if(kinds.begin(), kinds.end(), [](const auto* k) { return !k->outsideRules; });
        // The kinds come sorted by rank, so this is the best ranked one within the rules, or the
        // best ranked of all if none is.
        const KindOfDifference& d = within != kinds.end() ? **within : *kinds.front();
        // Instances are numbered from 0 inside and from 1 for the reader.
        handled.push_back(handleDifference(run, d,
                                           "Instance " + std::to_string(d.first + 1) + " of " +
                                               std::to_string(instances) + ", " + d.result.label + ", differs",
                                           ""));
    } else {
        int n = 0;
        for (const KindOfDifference* d : kinds) {
            handled.push_back(handleDifference(
                run, *d,
                counted(static_cast<int64_t>(d->count), "instance differs", "instances differ") +
                    " this way; the first is instance " + std::to_string(d->first + 1) + ", " + d->result.label,
                kindFolder(++n, d->name + (d->outsideRules ? " outside the rules" : ""))));
        }
        std::fputs(
            (summary(tally, run.options.colour) + (run.options.keepGoing ? familyTable(tally, run.options.colour) : ""))
                .c_str(),
            stdout);
    }
    std::fputs((figuresText(tally, run.options) + seedLine(run.options)).c_str(), stdout);
    if (shown != nullptr) *shown = std::move(handled);
    // Differences outside the rules count here too, so a run that found only those still reports
    // that the program differs.
    return kinds.empty() ? kCheckAgrees : kCheckDiffers;
}

}  // namespace genref::checker
