// The checker's command line: options, then the program to check and its
// arguments.
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "checker/batch/batch.h"
#include "checker/judge/memcheck.h"
#include "checker/run/c_source.h"
#include "checker/run/check.h"
#include "checker/run/explain_file.h"
#include "checker/run/output.h"
#include "runner/runner.h"

namespace {

using genref::checker::kCheckAgrees;
using genref::checker::kCheckUsage;
using genref::checker::Options;

// It starts the messages on standard error and the --version line. The usage text below spells the
// same name out by itself, so a change of one needs a change of the other.
constexpr char kName[] = "qelmora5-hw05-check";

// The text is kept by hand: takeOptions reads the letters and long names listed here, and
// takeValue checks their ranges. Its size also sets the buffer that run gives to standard output
// for -h.
constexpr char kUsage[] =
    "Usage: qelmora5-hw05-check [options] PROGRAM [ARGUMENT...]\n"
    "       qelmora5-hw05-check [options] -- PROGRAM [ARGUMENT...]\n"
    "       qelmora5-hw05-check --batch DIR [options]\n"
    "       qelmora5-hw05-check -e FILE... | -l | -h | --version\n"
    "\n"
    "Runs PROGRAM, a solution of homework 05, on random instances and on families\n"
    "of edge cases, and compares its standard output, standard error and exit\n"
    "status with the reference's, byte for byte. At the first difference it shrinks\n"
    "the input to a small one that differs in the same way, saves it and shows it.\n"
    "PROGRAM may be a C source (NAME.c): it is compiled first with $CC (default cc)\n"
    "and $CFLAGS (default -std=c99 -Wall -Wextra -pedantic -O2) and -lm.\n"
    "Options go before PROGRAM; words after it are its arguments, and so is\n"
    "everything after --.\n"
    "\n"
    "Options:\n"
    "  -n COUNT      instances of each random family: mandatory, optional, mixes\n"
    "                and full-range (default 500); the families of edge cases run\n"
    "                in full\n"
    "  -o            no mandatory instances: the optional variant and the rest\n"
    "                (no effect with -f)\n"
    "  -f LIST       only these families, by name, separated by commas (-l lists them)\n"
    "  -s            also the strict tier: what the reference does outside the\n"
    "                homework's rules (zero and negative counts, numbers beyond\n"
    "                32 bits, allocation reports); a correct solution need not agree\n"
    "  -S SEED       the seed of the instances (default: new each run; the report\n"
    "                names it, so a run can be repeated)\n"
    "  -i PATH       check these inputs instead: a file, a folder of inputs, or a\n"
    "                folder saved by an earlier run (repeatable)\n"
    "  -j N          run N programs at a time (default: the number of cores)\n"
    "  -k            go on after a difference and end with a summary by kind\n"
    "  -M            also run PROGRAM under valgrind's memcheck on a sample of the\n"
    "                small and medium instances, and report leaks and invalid reads,\n"
    "                writes and frees as differences (a C source is built with -g -O1)\n"
    "  -A            PROGRAM a C source: also build it with AddressSanitizer and\n"
    "                UndefinedBehaviorSanitizer (-fsanitize=address,undefined) and\n"
    "                run that build on the same sample, reporting what they find\n"
    "                (leaks, invalid accesses and frees, undefined behaviour) the same\n"
    "                way; with -M or alone\n"
    "  -t SECONDS    time limit for each run of PROGRAM (default 10)\n"
    "  -m MIB        memory limit (address space) for each run of PROGRAM\n"
    "  -T SECONDS    time for shrinking each difference (default 60; 0: none)\n"
    "  -d DIR        where to save the difference (default: a new folder in\n"
    "                compare-failures/); with -k, one folder in DIR per kind;\n"
    "                DIR-2, DIR-3, ... where DIR is there already\n"
    "  -r REFERENCE  run this reference program instead of the built-in reference\n"
    "  -x DIR        write the instances, with the reference's standard output,\n"
    "                standard error and exit status, to DIR, a new or empty\n"
    "                folder (PROGRAM optional)\n"
    "  --json FILE   also write the run's summary to FILE as JSON (the manual\n"
    "                describes its fields)\n"
    "  --sandbox     compile and run PROGRAM in a sandbox made with bubblewrap:\n"
    "                no network, none of your files but PROGRAM, nothing left\n"
    "                running (not with -M or -A)\n"
    "  --batch DIR   grade every submission in DIR (NAME.c, a folder of *.c, or an\n"
    "                executable), each compiled and run in a sandbox of its own on\n"
    "                the same instances, by tier: mandatory, optional, bad input,\n"
    "                large (and memory, with -M); one line each, a folder each in\n"
    "                the save folder (-d, default compare-failures/batch-DIR), and\n"
    "                a rerun grades only what changed or was left\n"
    "  --csv FILE    with --batch: also write the table to FILE as CSV\n"
    "  --no-sandbox  with --batch: run the submissions without a sandbox, with your\n"
    "                rights (where bubblewrap is missing), at your own risk\n"
    "  -e FILE...    say for each FILE (- for standard input) whether the\n"
    "                reference accepts it and what it holds, or why it rejects it;\n"
    "                ends 0 when it accepts all, 1 when it rejects one\n"
    "  -l            list the families of instances\n"
    "  -h, --help    this help\n"
    "  --version     the version\n"
    "\n"
    "Exit status: 0 when every instance agrees, 1 when one differs, 2 on a usage\n"
    "error, a program that cannot be run or compiled, or a run that checked\n"
    "nothing.\n";

// The largest -t and -T: more than eleven days.
constexpr double kMostSeconds = 1e6;
// The largest -n, -j and -m.
constexpr uint64_t kMostCount = uint64_t{1} << 40;
// Small enough for the cast of -j to int in takeValue.
constexpr uint64_t kMostJobs = 4096;
// 2^30 MiB is 2^50 bytes, so the figure still fits in 64 bits once it is turned into bytes.
constexpr uint64_t kMostMiB = uint64_t{1} << 30;

// Returns the status of a usage error, so that a caller can print and leave in one statement. The
// message may quote words of the command line, hence the call of printable.
int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s -h' for the options.\n", kName, genref::checker::printable(message).c_str(),
                 kName);
    return kCheckUsage;
}

// Takes decimal digits alone, where strtoull would also take leading spaces and a sign and turn
// "-1" into a huge number. The value is written only when the whole text is good.
bool wholeNumber(const char* text, uint64_t* value) {
    if (*text == '\0') return false;
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const auto digit = static_cast<uint64_t>(*p - '0');
        // True when v * 10 + digit would pass UINT64_MAX, asked before the multiplication because
        // unsigned overflow wraps silently. With v = 1844674407370955161 a digit 5 gives the
        // largest value and is taken; for a digit 6 the bound is one less than v, so it is
        // refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// A number of seconds in decimal: digits, a point and more digits, an
// exponent (2, 0.5, .25, 1e3), nothing else (no sign, no hexadecimal, no
// "inf"), from `least` to 1000000.
bool seconds(const char* text, double least, double* value) {
    // The shape is checked by hand first, as strtod alone would also take leading spaces, signs,
    // "0x10", "inf" and "nan".
    const char* p = text;
    std::size_t digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    // Digits count on both sides of the point, so "5." and ".5" pass, while "." and ".e3" hold
    // none and are refused.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // An exponent needs a digit of its own: "1e" and "1e+" stop here.
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p != '\0') return false;
    // A number too large for a double, such as 1e999, comes back as infinity, which the range test
    // below refuses.
    const double v = std::strtod(text, nullptr);
    // The least value is 0.001 for -t and 0 for -T, so "-T 0" is taken and "-t 0" is not.
    if (!(v >= least) || v > kMostSeconds) return false;
    *value = v;
    return true;
}

// Empty names are dropped: "a,,b," gives "a" and "b", and "," gives nothing, which takeValue then
// refuses if no earlier -f named a family.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (end > start) out.push_back(list.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The cores this process may run on (fewer than the machine's where a
// CPU set or taskset limits it).
int coresAvailable() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the kernel's CPU mask is larger than cpu_set_t; the count then comes
    // from the standard library below.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when it cannot tell, and the number of jobs must be at least
    // 1.
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// What the command line asks for.
struct CommandLine {
    // main fills in the jobs before the parsing, and run fills in the seed after it when -S was
    // not given.
    Options options;
    std::vector<std::string> explain;  // -e: the files
    // Set by the first -e, after which the remaining words are files and no further options are
    // taken.
    bool explaining = false;
    bool list = false;
    bool help = false;
    bool version = false;
    bool seedGiven = false;  // -S
    // For the check of a single program; a batch has a flag of its own, batch.sandboxed, which
    // --no-sandbox clears.
    bool sandbox = false;    // --sandbox
    // Only the first such option is kept: "-k -n 20" leaves "-k", which is enough for the message
    // that refuses it beside -e.
    std::string runOptions;  // every option seen but -e, -l, -h and --version, as given: for -e, which takes none
    // A folder name that is not empty is what makes run choose the batch.
    genref::checker::batch::BatchRequest batch;  // --batch DIR, --csv, --no-sandbox
    // This flag and the next let run refuse --csv and --no-sandbox where --batch is missing.
    bool csvGiven = false;
    bool noSandboxGiven = false;
};

// An option that takes a value; an error message, or "" when it is good.
std::string takeValue(char flag, const char* value, CommandLine& c) {
    Options& o = c.options;
    uint64_t n = 0;
    double s = 0;
    // A value that is empty is no value: "" is no file, folder or family.
    if (*value == '\0') {
        // The other flags go on to the second switch, where wholeNumber and seconds refuse an
        // empty text and the message names the range.
        switch (flag) {
            case 'f': return "-f needs the names of families (-l lists them)";
            case 'i': return "-i needs a file or folder";
            case 'd': return "-d needs a folder";
            case 'r': return "-r needs a program";
            case 'x': return "-x needs a folder";
            case 'e': return "-e needs a file (- for standard input)";
            default: break;
        }
    }
    switch (flag) {
        case 'n':
            if (!wholeNumber(value, &n) || n > kMostCount) {
                return "COUNT must be a whole number from 0 to " + std::to_string(kMostCount);
            }
            // kMostCount is 2^40, so the cast to a signed type keeps the value.
            o.randomCount = static_cast<int64_t>(n);
            break;
        case 'f':
            // Names are added to those of an earlier -f, so "-f a -f b" means the same as "-f
            // a,b".
            for (std::string& name : splitList(value)) o.families.push_back(std::move(name));
            if (o.families.empty()) return "-f needs the names of families (-l lists them)";
            break;
        case 'S':
            // Written straight into the options: every 64-bit value is a good seed, and a text
            // that is refused leaves the seed as it was.
            if (!wholeNumber(value, &o.seed))
                return "SEED must be a whole number from 0 to " + std::to_string(UINT64_MAX);
            c.seedGiven = true;
            break;
        case 'i': o.inputs.emplace_back(value); break;
        case 'j':
            if (!wholeNumber(value, &n) || n < 1 || n > kMostJobs) {
                return "N must be a whole number from 1 to " + std::to_string(kMostJobs);
            }
            o.jobs = static_cast<int>(n);
            break;
        case 't':
            if (!seconds(value, 0.001, &s)) return "SECONDS must be a number from 0.001 to 1000000";
            o.seconds = s;
            break;
        case 'm':
            if (!wholeNumber(value, &n) || n < 1 || n > kMostMiB) {
                return "MIB must be a whole number of MiB from 1 to " + std::to_string(kMostMiB);
            }
            // At least 1 here, so that a memoryMiB of 0 can tell run that no -m was given.
            o.memoryMiB = n;
            break;
        case 'T':
            if (!seconds(value, 0, &s)) return "the shrinking time (-T) must be a number of seconds from 0 to 1000000";
            // 0 means no shrinking: shrinkFault, for one, then keeps the input as it is.
            o.shrinkSeconds = s;
            break;
        case 'd': o.saveDir = value; break;
        case 'r': o.reference = value; break;
        case 'x': o.exportDir = value; break;
        case 'e':
            c.explaining = true;
            c.explain.emplace_back(value);
            break;
        default: break;
    }
    return "";
}

// One word of options, e.g. "-ks" or "-n20"; `i` moves past a value taken
// from the next word. An error message, or "".
std::string takeOptions(int argc, char** argv, int& i, CommandLine& c) {
    const std::string word = argv[i];
    if (word == "--help") {
        c.help = true;
        return "";
    }
    if (word == "--version") {
        c.version = true;
        return "";
    }
    // --json FILE, --csv FILE, --batch DIR, or with '=' and the value.
    for (const auto& [name, to, what] :
         {std::tuple<std::string, std::string*, const char*>{"--json", &c.options.jsonFile, "FILE"},
          {"--csv", &c.batch.csvFile, "FILE"},
          {"--batch", &c.batch.folder, "DIR"}}) {
        // The "=" is part of the comparison, so "--json=out" matches, while "--jsonx" falls
        // through to the unknown options.
        if (word != name && word.compare(0, name.size() + 1, name + "=") != 0) continue;
        c.runOptions += c.runOptions.empty() ? name : "";
        // Either what follows the "=" in this word or the next word, in which case i moves on so
        // that parse does not read that word again. It is null when the command line ends here,
        // and empty for "--csv="; both are refused.
        const char* value =
            word.size() > name.size() ? argv[i] + name.size() + 1 : (i + 1 < argc ? argv[++i] : nullptr);
        if (value == nullptr || *value == '\0') return name + " needs a " + what;
        *to = value;
        if (name == "--csv") c.csvGiven = true;
        return "";
    }
    if (word == "--no-sandbox") {
        c.runOptions += c.runOptions.empty() ? "--no-sandbox" : "";
        c.batch.sandboxed = false;
        c.noSandboxGiven = true;
        return "";
    }
    if (word == "--sandbox") {
        c.runOptions += c.runOptions.empty() ? "--sandbox" : "";
        c.sandbox = true;
        return "";
    }
    // The bare "--" does not get here, since parse handles it itself.
    if (word.compare(0, 2, "--") == 0) return "unknown option " + word;
    // Letters may share a word. In "-ksn20" the k and the s set their flags, then n takes "20" and
    // ends the word.
    for (std::size_t k = 1; k < word.size(); ++k) {
        const char flag = word[k];
        // The letters e, l and h start no check, so they are not noted as options of a run.
        if (std::strchr("elh", flag) == nullptr && c.runOptions.empty()) c.runOptions = std::string("-") + flag;
        if (std::strchr("nfSijtmTdrxe", flag) != nullptr) {
            // The rest of the word if there is any, else the next word: "-n20" and "-n 20" mean
            // the same.
            const char* value = k + 1 < word.size() ? argv[i] + k + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) return std::string("-") + flag + " needs a value";
            return takeValue(flag, value, c);  // the value ends this word
        }
        switch (flag) {
            case 'o': c.options.optionalOnly = true; break;
            case 's': c.options.strict = true; break;
            case 'k': c.options.keepGoing = true; break;
            case 'M': c.options.memcheck = true; break;
            case 'A': c.options.sanitizers = true; break;
            case 'l': c.list = true; break;
            case 'h': c.help = true; break;
            default: return std::string("unknown option -") + flag;
        }
    }
    return "";
}

// Options, then the program and its arguments (or, with -e, more files).
// Words after the program that start with '-' are options put in the wrong
// place, unless they follow "--", after which every word is taken as it is.
std::string parse(int argc, char** argv, CommandLine& c) {
    // The words that are not options, in their order; whether they are files or the program is
    // settled after the loop.
    std::vector<std::string> words;
    bool asTheyAre = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A single "-" is a word and not an option, as -e reads it as standard input. An empty
        // word is kept too.
        if (asTheyAre || word.size() < 2 || word[0] != '-') {
            words.push_back(word);
        } else if (word == "--") {
            // Only the first "--" is dropped. A second one meets the test of asTheyAre above and
            // is kept as a word.
            asTheyAre = true;
        } else if (c.explaining) {
            // -e FILE...: what follows its first file are files.
            return "options go before the files: " + word + " (put -- before files whose names start with '-')";
        } else if (!words.empty()) {
            // Refused rather than passed on: in "PROG -k" the -k would otherwise silently become
            // an argument of PROG, and the check would run without it.
            return "options go before the program: " + word +
                   " (put -- before words for the program that start with '-')";
        } else if (std::string error = takeOptions(argc, argv, i, c); !error.empty()) {
            return error;
        }
    }
    std::vector<std::string>& to = c.explaining ? c.explain : c.options.program;
    // With "-e a b", takeValue has already put "a" in the list and "b" joins it here. Without -e
    // the first word is the program and the rest are its arguments.
    to.insert(to.end(), words.begin(), words.end());
    // -e judges files with the built-in reference and runs nothing: an
    // option of a run beside it would be ignored.
    if (c.explaining && !c.runOptions.empty() && !c.help && !c.version && !c.list) {
        // The condition leaves out help, version and list because run answers those before it gets
        // to -e.
        return "-e does not go with " + c.runOptions +
               ": it says what the built-in reference makes of files, "
               "and runs no program";
    }
    return "";
}

// Why the system cannot start `program`, a file that is executable: a text
// file without a "#!" line (exec fails with ENOEXEC); "" when that is not so.
std::string missingInterpreterLine(const std::string& program) {
    // A bare name may stand for a program found along PATH and not for a file of this folder, so
    // nothing is said of it.
    if (program.find('/') == std::string::npos) return "";
    std::FILE* file = std::fopen(program.c_str(), "rb");
    // A file that cannot be opened is not judged, since its first line is unknown.
    if (file == nullptr) return "";
    char head[512];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    const std::string_view start(head, got);
    // Scripts with "#!" and ELF files are left alone, and a null byte in the first 512 bytes is
    // taken as the sign of some other binary. An empty file meets none of these tests and so gets
    // the message.
    if (start.substr(0, 2) == "#!" || start.substr(0, 4) == "\177ELF" || start.find('\0') != std::string_view::npos) {
        return "";
    }
    return "cannot run '" + program +
           "': it has no '#!' line, so the system cannot start it (make its first line e.g. #!/bin/sh)";
}

// The check itself, with a C source compiled first (and with -A, its
// sanitizer build too).
int check(Options& o, bool sandboxed) {
    using genref::checker::Build;
    // Both are declared outside the branch that fills them, so that they live until runCheck has
    // returned: the options name the programs they built.
    std::optional<genref::checker::CompiledSource> compiled;
    std::optional<genref::checker::CompiledSource> sanitized;
    const Build build = o.memcheck ? Build::Debug : Build::Plain;
    if (!o.program.empty() && genref::checker::isCSource(o.program[0])) {
        compiled.emplace(o.program[0], build, sandboxed);
        // An empty path means there is no built program, and the check ends before any instance is
        // run.
        if (compiled->program().empty()) return kCheckUsage;
        if (o.sanitizers) {
            // Built beside the first one: o.program names that build, while the Sanitizers tool
            // starts this one through o.sanitizerBuild.
            sanitized.emplace(o.program[0], Build::Sanitizers);
            if (sanitized->program().empty()) {
                std::fprintf(stderr,
                             "%s: -A cannot build %s with the sanitizers: the compiler or its runtime of "
                             "AddressSanitizer and UndefinedBehaviorSanitizer is missing (with gcc: apt-get install "
                             "gcc, which brings libasan and libubsan; or set CC=clang)\n",
                             kName, o.program[0].c_str());
                return kCheckUsage;
            }
            o.sanitizerBuild = sanitized->program();
        }
        // The source's name is kept before program[0] is replaced by the path of the build. The
        // arguments after it stay as they are.
        o.source = o.program[0];
        o.program[0] = compiled->program();
    } else if (!o.program.empty()) {
        if (const std::string why = missingInterpreterLine(o.program[0]); !why.empty()) {
            // The missing line is blamed only where whyCannotRun finds nothing else against the
            // file; otherwise the check goes on.
            if (genref::runner::whyCannotRun(o.program[0]).empty()) {
                std::fprintf(stderr, "%s: %s\n", kName, genref::checker::printable(why).c_str());
                return kCheckUsage;
            }
        }
    }
    // The program's runs (and the -r reference's) in one sandbox, which
    // sees those programs alone.
    std::unique_ptr<genref::runner::Sandbox> sandbox;
    if (sandboxed && !o.program.empty()) {
        genref::runner::SandboxPlan plan;
        // Where a C source was given, program[0] is the build by now, so the sandbox is given the
        // built program and not the source.
        plan.readOnly = {o.program[0]};
        if (!o.reference.empty()) plan.readOnly.push_back(o.reference);
        std::string why;
        sandbox = genref::runner::Sandbox::start(plan, &why);
        // A sandbox that does not start ends the check; the program is not run without it instead.
        if (sandbox == nullptr) {
            std::fprintf(stderr, "%s: --sandbox: %s\n", kName, why.c_str());
            return kCheckUsage;
        }
    }
    // The lambda refers to the local sandbox, so it must not be kept or called after this function
    // has returned.
    const int status =
        sandbox ? genref::checker::runCheck(
                      o, [&sandbox](const std::vector<std::string>& argv, std::string_view input,
                                    const genref::runner::Limits& limits) { return sandbox->run(argv, input, limits); })
                : genref::checker::runCheck(o);
    return status;
}

// What the command line asks for, done; the exit status.
int run(int argc, char** argv, CommandLine& c) {
    if (const std::string error = parse(argc, argv, c); !error.empty()) return usageError(error);
    // Help, version, list and -e are answered first, in that order, so that the checks below,
    // which concern runs, do not stand in their way.
    if (c.help) {
        // All of it in the buffer, written by the flush that checks it: a
        // write that fails inside fputs would leave no errno to say why.
        static char whole[sizeof kUsage];
        // setvbuf has to come before any output on the stream. The buffer is static because stdout
        // goes on using it after this function returns, and sizeof counts the closing null, so the
        // text fits with a byte to spare.
        std::setvbuf(stdout, whole, _IOFBF, sizeof whole);
        std::fputs(kUsage, stdout);
        return kCheckAgrees;
    }
    if (c.version) {
        std::printf("%s %s\n", kName, GENREF_VERSION);
        return kCheckAgrees;
    }
    Options& o = c.options;
    if (!c.seedGiven) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        // Clock and process number are mixed so that two runs begun together are unlikely to share
        // a seed. The remainder keeps it below 1000000, short enough to type again with -S.
        o.seed = (ns ^ (static_cast<uint64_t>(getpid()) << 20)) % 1000000;
    }
    if (c.list) {
        genref::checker::listFamilies(o);
        return kCheckAgrees;
    }
    if (c.explaining) return genref::checker::explainFiles(c.explain);
    if (c.batch.folder.empty() && (c.csvGiven || c.noSandboxGiven)) {
        return usageError(std::string(c.csvGiven ? "--csv" : "--no-sandbox") + " goes with --batch DIR");
    }
    if (!c.batch.folder.empty()) {
        // The batch is told whether the user chose the seed, since by now one is filled in either
        // way.
        c.batch.seedGiven = c.seedGiven;
        c.batch.memoryGiven = o.memoryMiB != 0;
        if (const std::string error = genref::checker::batch::batchUsageError(o, c.batch); !error.empty()) {
            return usageError(error);
        }
        if (o.memcheck) {
            // A missing valgrind ends the command here, before any submission is run.
            if (const genref::checker::FoundValgrind v = genref::checker::findValgrind(); v.path.empty()) {
                return usageError(v.message);
            }
        }
        // The checks below are about a single PROGRAM and do not apply to a batch.
        return genref::checker::batch::runBatch(o, c.batch);
    }
    if (o.program.empty() && !o.jsonFile.empty()) return usageError("--json needs a PROGRAM to check");
    // With -x no PROGRAM is needed, as the instances can be written with the reference's answers
    // alone.
    if (o.program.empty() && o.exportDir.empty()) return usageError("no PROGRAM to check");
    if (o.sanitizers && !genref::checker::isCSource(o.program.empty() ? "" : o.program[0])) {
        return usageError("-A needs a C source (NAME.c) as the PROGRAM, to build it with the sanitizers");
    }
    if (o.memcheck) {
        if (const genref::checker::FoundValgrind v = genref::checker::findValgrind(); v.path.empty()) {
            return usageError(v.message);
        }
    }
    o.colour = genref::checker::colourWanted(isatty(1) != 0, std::getenv("NO_COLOR"));
    if (c.sandbox && (o.memcheck || o.sanitizers)) return usageError("--sandbox does not go with -M or -A");
    return check(o, c.sandbox);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, while this process is small and alone: every
    // run of the program is forked from this small process instead, and its
    // memory figure is then its own.
    genref::runner::serveIfSandboxSpawner(argc, argv);
    genref::runner::startSpawner();
    CommandLine c;
    // Set before the parsing, so that -j replaces it.
    c.options.jobs = coresAvailable();
    // What was to be said and could not be (a full disk, a closed output)
    // is a failure, not the status of what was done.
    const int status = run(argc, argv, c);
    // Asked once run is done and has printed its last. A failure here replaces whatever status run
    // gave, even the 1 of a difference.
    if (const std::string why = genref::checker::standardOutputError(); !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return kCheckUsage;
    }
    return status;
}
