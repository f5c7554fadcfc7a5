// Running a C solution built with AddressSanitizer, LeakSanitizer and
// UndefinedBehaviorSanitizer (-A) and reading what they report: the flags of
// the build, the environment of a run, and their text reports read into the
// same memory faults as memcheck's (see memcheck.h), so that shrinking,
// showing and saving treat both tools alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checker/judge/memcheck.h"

namespace genref::checker {

// The exit status a run gets when a sanitizer ended it or found leaks at its
// end, in place of the program's own; valgrind's under -M too. Not one of
// the homework's statuses (0, 100, 255).
inline constexpr int kSanitizerErrorStatus = kMemcheckErrorStatus;

// The compiler flags of the sanitizer build, after the homework's own.
std::vector<std::string> sanitizerFlags();

// The settings of a run, as NAME=VALUE words for env(1): each report in a
// file of its own, LOG_PREFIX.PID (none on the program's standard error);
// ASan stops at its first error (it cannot go on past one unless built to)
// and ends the run with kSanitizerErrorStatus, as LeakSanitizer does at the
// end; UBSan goes on past an error, as memcheck does, so that one run also
// reaches the end and its leak check; every stack with its module, so that
// the program's own frames are told from the runtime's and the libraries'.
std::vector<std::string> sanitizerEnvironment(const std::string& logPrefix);

struct SanitizerReport {
    // In order of seriousness: errors in the order met, then definite
    // leaks, then indirect ones.
    std::vector<MemoryFault> faults;
    // LeakSanitizer could not check (it cannot run under ptrace, for one).
    bool leakCheckFailed = false;
};

// Reads the sanitizers' text reports, one after another (the log files of a
// run, or a standard error that holds a report among other lines). Never
// fails: what it does not know it passes over. Frames of the sanitizers'
// own runtime (malloc, free, memcpy, ... as they intercept them) are
// dropped, so that the innermost frame is the program's or a library's.
//
//   ASan: heap, stack and global buffer overflows and uses after free,
//         READ as an invalid read, WRITE as an invalid write; a double or
//         bad free as an invalid free; alloc-dealloc-mismatch as a
//         mismatched free; anything else (SEGV, stack-overflow, ...) as
//         MemoryFaultKind::Other with ASan's words
//   LSan: a direct leak as definitely lost, an indirect one as indirectly lost
//   UBSan: each "runtime error" as MemoryFaultKind::UndefinedBehaviour
SanitizerReport parseSanitizerReport(std::string_view text);

}  // namespace genref::checker
