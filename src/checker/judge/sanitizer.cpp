/*
 * Makes the flags and environment of a sanitizer run, and turns the text that AddressSanitizer,
 * LeakSanitizer and UndefinedBehaviorSanitizer write into MemoryFault records. SanitizerReader
 * takes the text line by line and holds at most one fault open: a header line opens it, later
 * lines add its access, frames and asides, and the next header, a SUMMARY line or the end of the
 * text closes it. The stack format put into the environment is one that readFrame takes apart, so
 * a change to either has to be matched in the other.
 */
#include "checker/judge/sanitizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace genref::checker {

namespace {

// Every frame as "#N PC in FUNCTION FILE:LINE (MODULE+OFFSET)", whatever the
// runtime's default, so that each frame names its module.
constexpr char kFrameFormat[] = "stack_trace_format=\"    #%n %p in %f %s:%l (%m+%o)\"";

// Option strings are split at colons, so a path that holds one has to stand in quotes. Nothing is
// escaped: the value must not hold a double quote itself.
std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// Takes off the indentation of report lines too, which lets the reader test how a line starts; a
// carriage return goes only from the end.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An empty string is not a number, so "a.c:" does not pass for a file and line.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads up to the first character that is not a digit, so "16-byte" gives 16 and "12:5" gives 12.
// A number too large for 64 bits stays at UINT64_MAX instead of wrapping round.
uint64_t numberOf(std::string_view digits) {
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') break;
        const auto digit = static_cast<uint64_t>(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

// The number after `marker` in `text`, 0 if none.
uint64_t numberAfter(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    return at == std::string_view::npos ? 0 : numberOf(text.substr(at + marker.size()));
}

std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "FILE:LINE" or "FILE:LINE:COLUMN" into the frame; false when it is not one.
bool readPlace(std::string_view word, StackFrame& frame) {
    std::size_t colon = word.rfind(':');
    if (colon == std::string_view::npos) return false;
    if (allDigits(word.substr(colon + 1))) {
        // For "a.c:12:5" the last colon stands before 5 and the one before it encloses 12, also a
        // number, so the earlier colon ends the file name. In "a.c:12" there is no earlier colon
        // and 12 is the line.
        const std::size_t before = word.rfind(':', colon - 1);
        if (colon > 0 && before != std::string_view::npos && allDigits(word.substr(before + 1, colon - before - 1))) {
            colon = before;  // a column after the line
        }
    } else {
        return false;
    }
    const std::string_view file = word.substr(0, colon);
    if (file.empty() || file == "<null>") return true;
    frame.file = std::string(file);
    frame.line = numberOf(word.substr(colon + 1));
    return true;
}

// One line of a stack, "#3 0x55d4 in main /src/a.c:12 (/tmp/a+0x1234)", in
// the format set above or in the runtimes' own.
std::optional<StackFrame> readFrame(std::string_view line) {
    if (line.size() < 2 || line[0] != '#' || line[1] < '0' || line[1] > '9') return std::nullopt;
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' '));
    rest = trimmed(rest);
    if (startsWith(rest, "0x")) rest = trimmed(rest.substr(std::min(rest.find(' '), rest.size())));
    if (startsWith(rest, "in ")) rest = trimmed(rest.substr(3));
    StackFrame frame;
    // The build id comes after the module, so it has to go first for the module's bracket to be at
    // the end of the line.
    if (const std::size_t build = rest.find(" (BuildId:"); build != std::string_view::npos) {
        rest = trimmed(rest.substr(0, build));
    }
    // Only a last bracket with "+0x" inside it is a module. The parameter list in "operator
    // new(unsigned long)" has none and stays part of the function's name.
    if (!rest.empty() && rest.back() == ')') {
        const std::size_t open = rest.rfind('(');
        const std::size_t plus = rest.rfind("+0x");
        if (open != std::string_view::npos && plus != std::string_view::npos && plus > open) {
            frame.object = std::string(rest.substr(open + 1, plus - open - 1));
            rest = trimmed(rest.substr(0, open));
        }
    }
    // Only the last word is tried as a place, since a C++ function name may hold spaces. In "main
    // /src/a.c:12" it gives the file and line and leaves "main"; when it is no place, the whole
    // rest is the function.
    const std::size_t space = rest.rfind(' ');
    if (space != std::string_view::npos && readPlace(rest.substr(space + 1), frame)) {
        rest = trimmed(rest.substr(0, space));
    }
    frame.function = rest == "<null>" ? "" : std::string(rest);
    return frame;
}

// The sanitizers' own code: their interceptors of malloc, free, memcpy, ...
bool inRuntime(const StackFrame& frame) {
    static constexpr std::array<std::string_view, 7> kPrefixes = {
        "__interceptor_", "___interceptor_", "__asan", "__lsan", "__ubsan", "__sanitizer", "wrap_"};
    static constexpr std::array<std::string_view, 12> kAllocation = {
        "malloc",   "calloc",         "realloc", "reallocarray", "free",    "aligned_alloc",
        "memalign", "posix_memalign", "valloc",  "strdup",       "strndup", "cfree"};
    const std::string module = baseName(frame.object);
    if (startsWith(module, "libasan") || startsWith(module, "libubsan") || startsWith(module, "liblsan") ||
        startsWith(module, "libclang_rt.")) {
        return true;
    }
    if (frame.file.find("/libsanitizer/") != std::string::npos ||
        frame.file.find("compiler-rt/lib/") != std::string::npos) {
        return true;
    }
    // These prefixes mark the runtime even when the frame names a source file, so they are tested
    // before the check on the file below.
    const auto prefixOf = [&](std::string_view p) { return startsWith(frame.function, p); };
    if (std::any_of(kPrefixes.begin(), kPrefixes.end(), prefixOf)) return true;
    // An interceptor linked into the program (clang's static runtime) has no
    // line; the program's own malloc would be built with -g.
    if (!frame.file.empty()) return false;
    return std::find(kAllocation.begin(), kAllocation.end(), frame.function) != kAllocation.end() ||
           startsWith(frame.function, "operator new") || startsWith(frame.function, "operator delete");
}

// ASan's words on the fault, without addresses: "heap-buffer-overflow",
// "attempting double-free", "SEGV on unknown address".
std::string withoutAddresses(std::string_view description) {
    std::size_t end = description.size();
    // find gives npos for a mark that is absent, which min ignores, so the earliest mark present
    // ends the words.
    for (const std::string_view cut : {" 0x", " (", " at pc"}) end = std::min(end, description.find(cut));
    std::string_view words = trimmed(description.substr(0, end));
    // Removes what led up to the address: "heap-buffer-overflow on address 0x6020 at pc 0x55d4" is
    // cut to "heap-buffer-overflow on address", then to "heap-buffer-overflow".
    for (const std::string_view tail : {" on", ":", " on address"}) {
        if (words.size() > tail.size() && words.substr(words.size() - tail.size()) == tail) {
            words.remove_suffix(tail.size());
        }
    }
    return std::string(trimmed(words));
}

// Sort key for the order SanitizerReport promises: errors of the run 0, definite leaks 1, indirect
// ones 2.
int rank(MemoryFaultKind kind) {
    return kind == MemoryFaultKind::DefinitelyLost ? 1 : kind == MemoryFaultKind::IndirectlyLost ? 2 : 0;
}

// Serves one text only: report_ gathers faults and is not cleared between calls of read.
class SanitizerReader {
public:
    SanitizerReport read(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            line(trimmed(text.substr(at, end - at)));
            at = end + 1;
        }
        // Text that stops before a SUMMARY line leaves a fault open; closing it here keeps what
        // was read of it.
        finish();
        // The sort must be stable, so that faults of equal rank stay in the order they were met.
        std::stable_sort(report_.faults.begin(), report_.faults.end(),
                         [](const MemoryFault& a, const MemoryFault& b) { return rank(a.kind) < rank(b.kind); });
        return report_;
    }

private:
    struct Being {
        MemoryFault fault;
        std::string asanWords;  // ASan's description of the fault, for its kind
        std::string access;     // "READ" or "WRITE"
        // True from an "is located" line to the next "here:" line, which may then belong to the
        // same aside.
        bool locationOpen = false;
    };

    void line(std::string_view l) {
        // Headers are searched for within the line, since a process number stands before them.
        // They are tested before the check for an open fault, as they are what opens one.
        if (const std::size_t at = l.find("ERROR: AddressSanitizer: "); at != std::string_view::npos) {
            begin();
            being_->asanWords = std::string(l.substr(at + 25));
            return;
        }
        // Only a heading: it closes the fault before it, and each leak line that follows opens its
        // own.
        if (l.find("ERROR: LeakSanitizer: detected memory leaks") != std::string_view::npos) return finish();
        if (l.find("LeakSanitizer has encountered a fatal error") != std::string_view::npos) {
            report_.leakCheckFailed = true;
            return finish();
        }
        if (startsWith(l, "Direct leak of ") || startsWith(l, "Indirect leak of ")) {
            begin();
            MemoryFault& f = being_->fault;
            f.kind = l[0] == 'D' ? MemoryFaultKind::DefinitelyLost : MemoryFaultKind::IndirectlyLost;
            // "Direct leak of 24 byte(s) in 1 object(s) allocated from:" gives the words up to
            // "allocated", 24 bytes and 1 block.
            f.what = std::string(l.substr(0, l.find(" allocated from")));
            f.bytes = numberAfter(l, " leak of ");
            f.blocks = numberAfter(l, " byte(s) in ");
            return;
        }
        if (const std::size_t at = l.find(": runtime error: "); at != std::string_view::npos) {
            begin();
            MemoryFault& f = being_->fault;
            f.kind = MemoryFaultKind::UndefinedBehaviour;
            f.what = std::string(l.substr(at + 17));
            // Where it happened, for a report without a stack.
            StackFrame place;
            // Only the text after the last space is read as the place, so other output earlier on
            // the same line does not get into the file name. begin() clears fallback_, so it has
            // to be set after that call.
            const std::string_view location = l.substr(0, at);
            if (readPlace(location.substr(location.rfind(' ') == std::string_view::npos ? 0 : location.rfind(' ') + 1),
                          place)) {
                fallback_ = place;
            }
            return;
        }
        // Outside a fault, lines are passed over, which lets a report stand among a program's
        // other output.
        if (!being_) return;
        if (startsWith(l, "SUMMARY: ")) return finish();
        Being& b = *being_;
        if ((startsWith(l, "READ of size ") || startsWith(l, "WRITE of size ")) && b.access.empty()) {
            b.access = std::string(l.substr(0, l.find(' ')));
            b.fault.bytes = numberAfter(l, " of size ");
            return;
        }
        // Frames belong to the fault until the first aside is opened, and from then on to the
        // latest aside.
        if (const std::optional<StackFrame> frame = readFrame(l)) {
            if (inRuntime(*frame)) return;
            (b.fault.asides.empty() ? b.fault.stack : b.fault.asides.back().stack).push_back(*frame);
            return;
        }
        // "0x6020 is located 0 bytes after 4-byte region [0x601c,0x6020)" becomes the aside "0
        // bytes after 4-byte region"; addresses are left out.
        if (const std::size_t at = l.find(" is located "); at != std::string_view::npos && startsWith(l, "0x")) {
            std::string where(l.substr(at + 12));
            if (const std::size_t range = where.find(" [0x"); range != std::string::npos) where.erase(range);
            if (const std::size_t address = where.find(" (0x"); address != std::string::npos) where.erase(address);
            b.fault.asides.push_back({where, {}});
            b.locationOpen = true;
            return;
        }
        if (l.size() > 6 && l.substr(l.size() - 6) == " here:") {
            const std::string verb(l.substr(0, std::min(l.find(" by thread"), l.size() - 6)));
            // The first "freed by thread T0 here:" after a location completes that aside, as in "0
            // bytes inside of 16-byte region, freed at". A later "previously allocated by thread
            // T0 here:" gets an aside and stack of its own.
            if (b.locationOpen && b.fault.asides.back().stack.empty()) {
                b.fault.asides.back().what += ", " + verb + " at";
            } else {
                b.fault.asides.push_back({verb + " at", {}});
            }
            b.locationOpen = false;
            return;
        }
        if (l.find("<== Memory access") != std::string_view::npos && !b.fault.asides.empty()) {
            b.fault.asides.back().what += ": " + std::string(l);
        }
    }

    void begin() {
        // Has to come before the reset of fallback_, which the fault being closed may still need.
        finish();
        being_ = Being{};
        fallback_.reset();
    }

    // Does nothing when no fault is open, so a SUMMARY line followed by the end of the text
    // records the fault once.
    void finish() {
        if (!being_) return;
        Being b = std::move(*being_);
        being_.reset();
        MemoryFault& f = b.fault;
        // Only ASan's faults get their kind here, because the READ or WRITE line comes after the
        // header. Leaks and runtime errors had theirs set when they were opened.
        if (!b.asanWords.empty()) {
            const std::string words = withoutAddresses(b.asanWords);
            if (!b.access.empty()) {
                f.kind = b.access == "READ" ? MemoryFaultKind::InvalidRead : MemoryFaultKind::InvalidWrite;
                f.what = words + ": " + b.access + " of size " + std::to_string(f.bytes);
            } else if (startsWith(words, "attempting")) {
                f.kind = MemoryFaultKind::InvalidFree;
                f.what = words;
            } else if (startsWith(words, "alloc-dealloc-mismatch") || startsWith(words, "new-delete-type-mismatch")) {
                f.kind = MemoryFaultKind::MismatchedFree;
                f.what = words;
            } else {
                f.kind = MemoryFaultKind::Other;
                f.what = words;
            }
            // A bad free has no access size, so the block's size is taken from the location: "0
            // bytes inside of 16-byte region" gives 16.
            if (f.bytes == 0 && !f.asides.empty()) f.bytes = numberAfter(f.asides.front().what, " of ");
        }
        // Also applies when every frame was dropped as the runtime's own.
        if (f.stack.empty() && fallback_) f.stack.push_back(*fallback_);
        report_.faults.push_back(std::move(f));
    }

    SanitizerReport report_;
    std::optional<Being> being_;
    // The place named in a runtime error's own line; it belongs to the open fault and is used only
    // if that ends without a stack.
    std::optional<StackFrame> fallback_;
};

}  // namespace

// -g supplies the files and lines that frames are read for, and the kept frame pointers let ASan
// walk the stack. Coming after the homework's flags, -O1 overrides an earlier optimisation level.
std::vector<std::string> sanitizerFlags() {
    return {"-fsanitize=address,undefined", "-g", "-O1", "-fno-omit-frame-pointer"};
}

std::vector<std::string> sanitizerEnvironment(const std::string& logPrefix) {
    const std::string log = "log_path=" + quoted(logPrefix);
    const std::string status = "exitcode=" + std::to_string(kSanitizerErrorStatus);
    std::string asan = log + ":" + status +
                       // An exit of its own, not an abort (macOS's default),
                       // and malloc's null where a request is too large, as
                       // without the sanitizer.
                       ":abort_on_error=0:allocator_may_return_null=1:color=never:" + kFrameFormat;
#if defined(__linux__)
    // Off by default where LeakSanitizer does not exist (macOS), where
    // asking for it is an error.
    asan += ":detect_leaks=1";
#endif
    // Repeats the log path and frame format, because each runtime takes its settings from its own
    // variable.
    const std::string ubsan =
        log + ":" + status + ":halt_on_error=0:print_stacktrace=1:report_error_type=1:color=never:" + kFrameFormat;
    return {"ASAN_OPTIONS=" + asan, "UBSAN_OPTIONS=" + ubsan};
}

// A new reader for each call, so no fault carries over from one text to the next.
SanitizerReport parseSanitizerReport(std::string_view text) { return SanitizerReader().read(text); }

}  // namespace genref::checker
