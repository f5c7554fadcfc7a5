#include "checker/judge/memcheck.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "runner/program_path.h"

namespace genref::checker {

FoundValgrind findValgrind(const std::string& searchPath) {
    const runner::detail::FoundProgram found = runner::detail::findProgram("valgrind", ".", searchPath);
    // Exactly one of the two strings is filled: the path when valgrind was found, else the message
    // for the user.
    if (!found.path.empty()) return {found.path, ""};
    // The plain reason "no such program" would add nothing to the message, so it is left out; any
    // other reason follows in parentheses, as in "-M needs valgrind (reason): apt-get install
    // valgrind".
    const std::string why = found.reason == "no such program" ? "" : " (" + found.reason + ")";
    return {"", "-M needs valgrind" + why + ": apt-get install valgrind"};
}

FoundValgrind findValgrind() { return findValgrind(runner::detail::searchPathOfProcess()); }

std::vector<std::string> memcheckCommand(const std::string& valgrind, const std::string& reportPath,
                                         const std::vector<std::string>& program, bool trackOrigins) {
    std::vector<std::string> argv = {
        valgrind,
        "--tool=memcheck",
        // Nothing of valgrind's on the program's standard error: the report
        // goes to its file, and -q keeps the rest quiet.
        "-q",
        "--xml=yes",
        "--xml-file=" + reportPath,
        "--leak-check=full",
        // Every kind in the report, still reachable blocks as a note; only
        // definite and indirect leaks count as errors.
        "--show-leak-kinds=all",
        "--errors-for-leak-kinds=definite,indirect",
        "--error-exitcode=" + std::to_string(kMemcheckErrorStatus),
        // A program that execs another runs that one plainly, and a fork of
        // it writes nothing into the report.
        "--trace-children=no",
        "--child-silent-after-fork=yes",
        // No gdb server: its FIFOs in the temporary folder would stay behind
        // a run that is killed (Ctrl-C during the sample, a time limit).
        "--vgdb=no",
        trackOrigins ? "--track-origins=yes" : "--track-origins=no",
    };
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

namespace {

// --- Reading the XML ---------------------------------------------------------
// valgrind writes plain elements without attributes, at most a few levels
// deep; this reads elements, text, entities, comments and CDATA and nothing
// more, and stops at the first thing it cannot read.

// The character an entity names ("lt", "#60", "#x3C"); 0 for none.
uint32_t entityCode(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    // A numeric entity needs '#' and at least one more character. "#x" alone passes this test but
    // has no digits, so its code stays 0 and it counts as no entity.
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t code = 0;
    for (const char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            // Setting bit 0x20 makes an ASCII letter lower case, so 'C' and 'c' both give 12.
            digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        } else {
            return 0;
        }
        // "#x3C" goes 3, then 3 * 16 + 12 = 60, which is '<'. Checking the limit after each digit
        // also keeps the product far below 32 bits, however many digits follow.
        code = code * (hex ? 16U : 10U) + digit;
        if (code > 0x10FFFF) return 0;
    }
    // The surrogate range holds no characters of its own and must not be encoded in UTF-8.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return surrogate ? 0 : code;
}

// Writes one code point as UTF-8. It expects a code of at most 0x10FFFF, which entityCode
// guarantees. For example 0xE9 needs one continuation byte: the lead is 0xC0 | 3 = 0xC3, then 0x80
// | 0x29 = 0xA9.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    const int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const uint32_t lead = continuations == 1 ? 0xC0 : continuations == 2 ? 0xE0 : 0xF0;
    out += static_cast<char>(lead | (code >> (6 * continuations)));
    // Each continuation byte carries six bits of the code, the highest ones first.
    for (int k = continuations - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
}

// Replaces the entities in one pass. What is written is not looked at again, so "&amp;lt;" becomes
// "&lt;" and not '<'.
std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The name may have at most nine characters, enough for "&#x10FFFF;", whose semicolon is
        // nine bytes after the '&'. A semicolon further away belongs to other text.
        const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        const uint32_t code = semicolon == std::string_view::npos || semicolon - i > 10
                                  ? 0
                                  : entityCode(text.substr(i + 1, semicolon - i - 1));
        // An '&' that starts no known entity is copied as it stands, and the scan goes on with the
        // character after it. "&#0;" is treated the same way.
        if (code == 0) {
            out += text[i++];
            continue;
        }
        appendUtf8(out, code);
        i = semicolon + 1;
    }
    return out;
}

// Digits as a number, saturating; 0 for anything else.
uint64_t numberIn(std::string_view text) {
    uint64_t value = 0;
    bool any = false;
    for (const char c : text) {
        // White space is skipped wherever it stands, so the line breaks around an element's text
        // do no harm.
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<uint64_t>(c - '0');
        // The test asks whether value * 10 + digit would still fit, without computing it. Once the
        // value is UINT64_MAX it stays there for every further digit.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        any = true;
    }
    return any ? value : 0;
}

// The number after `marker` in `text` ("of size 4" in "Invalid read of size 4"); 0 if none.
uint64_t numberAfter(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return 0;
    // The digits run to the first other character: with the marker "block of size ", "a block of
    // size 16 alloc'd" gives 16.
    std::size_t end = at + marker.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return numberIn(text.substr(at + marker.size(), end - at - marker.size()));
}

// One <error> as it is read.
struct ErrorBeingRead {
    // The raw text of <kind>. It becomes a MemoryFaultKind only when the error ends, because the
    // choice can also depend on the error's words.
    std::string kind;
    MemoryFault fault;
    // Says where frames go: into the fault's own stack when true, else into the stack of its last
    // aside.
    bool inMainStack = false;
};

// Reads one report, driven by its tags: read() cuts the XML into text and tags, tag() passes them
// to open() and close(), and close() lets ended() store the text by the element's path. The state
// builds up over the whole document and is not reset, so a reader serves for a single report.
class ReportReader {
public:
    MemcheckReport read(std::string_view xml) {
        std::size_t at = 0;
        while (at < xml.size()) {
            if (xml[at] != '<') {
                // Without another '<' find gives npos, and the minimum turns that into the end of
                // the document.
                const std::size_t next = std::min(xml.find('<', at), xml.size());
                text_ += decodeEntities(xml.substr(at, next - at));
                at = next;
                continue;
            }
            const std::string_view rest = xml.substr(at);
            std::size_t end = 0;
            if (rest.substr(0, 4) == "<!--") {
                end = rest.find("-->");
                if (end == std::string_view::npos) break;
                end += 3;
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                end = rest.find("]]>");
                if (end == std::string_view::npos) break;
                // CDATA is taken literally, without decoding entities; 9 is the length of its
                // opening mark.
                text_ += rest.substr(9, end - 9);
                end += 3;
            } else {
                end = rest.find('>');
                if (end == std::string_view::npos) break;
                // Breaking off keeps the faults gathered so far. Unless the root had been closed
                // by then, the report is not complete.
                if (!tag(rest.substr(1, end - 1))) break;
                end += 1;
            }
            at += end;
        }
        // A run that was killed can leave a report with good faults but no end. This flag tells
        // the two apart: the root was seen, the state FINISHED was read and the root was closed.
        report_.complete = report_.readable && finished_ && rootClosed_;
        // Errors met during the run first (valgrind writes them as it meets
        // them), then the leaks, definite before indirect.
        std::stable_sort(report_.faults.begin(), report_.faults.end(),
                         [](const MemoryFault& a, const MemoryFault& b) { return rank(a.kind) < rank(b.kind); });
        return report_;
    }

private:
    static int rank(MemoryFaultKind kind) {
        return kind == MemoryFaultKind::DefinitelyLost ? 1 : kind == MemoryFaultKind::IndirectlyLost ? 2 : 0;
    }

    // The inside of <...>; false where the document cannot be read on.
    bool tag(std::string_view inside) {
        if (inside.empty()) return false;
        if (inside.front() == '?' || inside.front() == '!') return true;  // declarations
        if (inside.front() == '/') {
            close(name(inside.substr(1)));
            return true;
        }
        // An element such as <x/> is opened and closed at once, so it takes the same path as
        // <x></x> with empty text.
        const bool empty = inside.back() == '/';
        const std::string element = name(empty ? inside.substr(0, inside.size() - 1) : inside);
        // Reading stops at an element without a name or nested too deeply; the limit bounds path_
        // whatever the input holds.
        if (element.empty() || path_.size() >= kMaxDepth) return false;
        open(element);
        if (empty) close(element);
        return true;
    }

    // The name ends at the first blank or slash, so attributes are ignored.
    static std::string name(std::string_view inside) {
        const std::size_t end = inside.find_first_of(" \t\r\n/");
        return std::string(inside.substr(0, end));
    }

    // Whether the open elements, from the root, are `path`, as
    // "valgrindoutput/error/stack".
    bool at(std::string_view path) const { return joined_ == path; }

    void open(const std::string& element) {
        path_.push_back(element);
        joined_ += (joined_.empty() ? "" : "/") + element;
        // Text before a child element is dropped here, so ended() gets the text since the last
        // tag. That suits this format, where the values stand in elements without children.
        text_.clear();
        if (at("valgrindoutput")) report_.readable = true;
        if (at("valgrindoutput/error")) error_ = ErrorBeingRead{};
        // Outside an <error> there is no fault to fill in.
        if (!error_) return;
        if (at("valgrindoutput/error/stack")) {
            // The first stack is where the error happened; each later one
            // belongs to the words before it.
            error_->inMainStack = error_->fault.stack.empty() && error_->fault.asides.empty();
            // Words read by ended() have already added an aside with an empty stack, and this
            // stack fills it. A further stack without words of its own gets a new aside with empty
            // words. Either way currentStack() has an aside to refer to.
            if (!error_->inMainStack && (error_->fault.asides.empty() || !error_->fault.asides.back().stack.empty())) {
                error_->fault.asides.emplace_back();
            }
        }
        // The frame is added empty; its fn, file, line and obj elements then fill the last frame
        // of the stack.
        if (at("valgrindoutput/error/stack/frame")) currentStack().emplace_back();
    }

    void close(const std::string& element) {
        // An end tag closes the innermost element of its name, and every
        // one inside it; one that matches nothing open is dropped.
        const auto match = std::find(path_.rbegin(), path_.rend(), element);
        // rend() - match is the depth of the matched element: with valgrindoutput/error/stack
        // open, "error" gives 2, so stack is popped first. Elements popped this way do not pass
        // through ended(), and their text is not stored.
        if (match == path_.rend()) return;
        while (path_.size() > static_cast<std::size_t>(path_.rend() - match)) pop();
        // This must run before the pop, because ended() recognises the element by the path that
        // still includes it.
        ended(text_);
        pop();
        text_.clear();
    }

    void pop() {
        // Removes the name and the slash before it; the root has no slash. "valgrindoutput/error"
        // loses 5 + 1 bytes. joined_ and path_ must change together, or at() would compare against
        // the wrong path.
        joined_.resize(joined_.size() - std::min(joined_.size(), path_.back().size() + (path_.size() > 1 ? 1 : 0)));
        path_.pop_back();
    }

    std::vector<StackFrame>& currentStack() {
        return error_->inMainStack ? error_->fault.stack : error_->fault.asides.back().stack;
    }

    // The element at the end of the path ends, with the text inside it.
    void ended(const std::string& text) {
        // The state can be reported more than once during a run; one FINISHED is enough, and a
        // later state does not undo it.
        if (at("valgrindoutput/status/state") && text.find("FINISHED") != std::string::npos) finished_ = true;
        if (at("valgrindoutput")) rootClosed_ = true;
        if (!error_) return;
        MemoryFault& fault = error_->fault;
        if (at("valgrindoutput/error")) {
            finishError();
        } else if (at("valgrindoutput/error/kind")) {
            error_->kind = text;
        } else if (at("valgrindoutput/error/what") || at("valgrindoutput/error/xwhat/text")) {
            // Plain errors carry their words in <what>, leaks in <xwhat><text>; both end up in the
            // same field.
            fault.what = text;
        } else if (at("valgrindoutput/error/xwhat/leakedbytes")) {
            fault.bytes = numberIn(text);
        } else if (at("valgrindoutput/error/xwhat/leakedblocks")) {
            fault.blocks = numberIn(text);
        } else if (at("valgrindoutput/error/auxwhat") || at("valgrindoutput/error/xauxwhat/text")) {
            // The aside starts without frames; the next <stack> belongs to it.
            fault.asides.push_back({text, {}});
        } else if (!currentStackOpen()) {
            return;
        } else if (at("valgrindoutput/error/stack/frame/fn")) {
            currentStack().back().function = text;
        } else if (at("valgrindoutput/error/stack/frame/file")) {
            currentStack().back().file = text;
        } else if (at("valgrindoutput/error/stack/frame/line")) {
            currentStack().back().line = numberIn(text);
        } else if (at("valgrindoutput/error/stack/frame/obj")) {
            currentStack().back().object = text;
        }
    }

    bool currentStackOpen() {
        // The path is tested first: only inside a stack has open() made sure that currentStack()
        // refers to something. The second test protects the back() calls in ended().
        return joined_.rfind("valgrindoutput/error/stack/frame/", 0) == 0 && !currentStack().empty();
    }

    void finishError() {
        MemoryFault fault = std::move(error_->fault);
        const std::string kind = std::move(error_->kind);
        // The error is moved out and reset before the early returns below, so no later element can
        // add to it.
        error_.reset();
        // These blocks are counted in the totals but are no faults, in line with the leak kinds
        // the command line counts as errors.
        if (kind == "Leak_StillReachable" || kind == "Leak_PossiblyLost") {
            report_.reachableBytes += fault.bytes;
            report_.reachableBlocks += fault.blocks;
            return;
        }
        if (kind.empty()) return;
        // The kind is settled before the fault is moved into the list, as it needs the words in
        // fault.what.
        fault.kind = kindOf(kind, fault.what);
        // Leaks already have their size from <leakedbytes>. Otherwise it comes from the error's
        // words, "Invalid read of size 4" giving 4, and failing that from the block described in
        // the first aside.
        if (fault.bytes == 0) fault.bytes = numberAfter(fault.what, "of size ");
        if (fault.bytes == 0 && !fault.asides.empty())
            fault.bytes = numberAfter(fault.asides[0].what, "block of size ");
        report_.faults.push_back(std::move(fault));
    }

    static MemoryFaultKind kindOf(const std::string& kind, const std::string& what) {
        if (kind == "Leak_DefinitelyLost") return MemoryFaultKind::DefinitelyLost;
        if (kind == "Leak_IndirectlyLost") return MemoryFaultKind::IndirectlyLost;
        if (kind == "InvalidRead") return MemoryFaultKind::InvalidRead;
        if (kind == "InvalidWrite") return MemoryFaultKind::InvalidWrite;
        if (kind == "InvalidFree") return MemoryFaultKind::InvalidFree;
        if (kind == "MismatchedFree") return MemoryFaultKind::MismatchedFree;
        if (kind == "UninitCondition" || kind == "UninitValue") return MemoryFaultKind::Uninitialised;
        // write(2) of a buffer never filled: the value of printing it.
        if (kind == "SyscallParam" && what.find("uninitialised") != std::string::npos) {
            return MemoryFaultKind::Uninitialised;
        }
        // A kind not listed here is still reported as a fault, and headline() then uses valgrind's
        // own words for it.
        return MemoryFaultKind::Other;
    }

    static constexpr std::size_t kMaxDepth = 32;

    MemcheckReport report_;
    std::vector<std::string> path_;
    // The names in path_ joined by slashes, kept up to date so that at() is a single comparison.
    std::string joined_;
    // The decoded text since the last element was opened or closed. A comment does not interrupt
    // it.
    std::string text_;
    // Holds a value from an <error> tag until that error ends.
    std::optional<ErrorBeingRead> error_;
    bool finished_ = false;
    bool rootClosed_ = false;
};

// --- Frames ------------------------------------------------------------------

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// valgrind's own replacements of malloc, free, memcpy, ...
bool inValgrind(const StackFrame& frame) {
    return baseName(frame.object).rfind("vgpreload", 0) == 0 || frame.object.find("/valgrind/") != std::string::npos;
}

// The program's own code: not valgrind's, not a shared library's. A frame
// that names a source file and no object (a sanitizer's report without a
// stack) is the program's.
bool inProgram(const StackFrame& frame) {
    if (frame.object.empty()) return !frame.file.empty();
    // ".so" is looked for anywhere in the base name, so that "libc.so.6" counts as a shared
    // library too.
    return !inValgrind(frame) && baseName(frame.object).find(".so") == std::string::npos;
}

// Where a fault happens, for comparing faults: the innermost frame of the
// program's own code, else the innermost one not in valgrind.
const StackFrame* placeOf(const MemoryFault& fault) {
    const auto own = std::find_if(fault.stack.begin(), fault.stack.end(), inProgram);
    if (own != fault.stack.end()) return &*own;
    const auto outside = std::find_if_not(fault.stack.begin(), fault.stack.end(), inValgrind);
    // The pointer refers into the fault's own stack and is valid only as long as that stack is
    // unchanged. It is null when the stack is empty or lies wholly in valgrind.
    return outside != fault.stack.end() ? &*outside : nullptr;
}

bool samePlace(const StackFrame* a, const StackFrame* b) {
    // Two faults without a place count as the same place; one with and one without do not.
    if (a == nullptr || b == nullptr) return a == b;
    // The object matters only when no source file is known, and then by base name, so the
    // directory of the binary makes no difference.
    return a->function == b->function && a->file == b->file && a->line == b->line &&
           (!a->file.empty() || baseName(a->object) == baseName(b->object));
}

// Whether a frame of the program's own code names its line.
bool namesLines(const std::vector<StackFrame>& stack) {
    // Lines in a library's frames do not count, since they say nothing about how the user's
    // program was compiled.
    return std::any_of(stack.begin(), stack.end(), [](const StackFrame& f) { return inProgram(f) && !f.file.empty(); });
}

std::string frameWords(const StackFrame& frame) {
    std::string words = frame.function.empty() ? "???" : frame.function;
    // 37 bytes and three dots make 40, which keeps long C++ names from filling the line.
    if (words.size() > 40) words = words.substr(0, 37) + "...";
    if (!frame.file.empty()) return words + " (" + baseName(frame.file) + ":" + std::to_string(frame.line) + ")";
    if (!frame.object.empty()) return words + " (in " + baseName(frame.object) + ")";
    return words;
}

// The innermost `shownAtMost` frames outside valgrind, "f (a.c:3) <- g (a.c:9) <- ...".
std::string stackWords(const std::vector<StackFrame>& stack, int shownAtMost) {
    std::string words;
    int shown = 0;
    for (const StackFrame& frame : stack) {
        if (inValgrind(frame)) continue;
        // Reached only when there is one more frame to show, so the dots always stand for
        // something: at most 2 of f, g and h gives "f <- g <- ...".
        if (shown == shownAtMost) return words + " <- ...";
        words += (shown++ == 0 ? "" : " <- ") + frameWords(frame);
    }
    return words;
}

std::string count(uint64_t n, const std::string& unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

std::string lowerFirst(std::string text) {
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = static_cast<char>(text.front() - 'A' + 'a');
    return text;
}

std::string cut(const std::string& text, std::size_t most) {
    // The result has exactly `most` bytes when cut. `most` must be at least 3, or the unsigned
    // subtraction would wrap around.
    return text.size() <= most ? text : text.substr(0, most - 3) + "...";
}

// The kind of access as ASan names it ("heap-buffer-overflow: READ of size
// 4"), where memcheck's words ("Invalid read of size 4") say no more.
std::string sanitizerWords(const MemoryFault& fault) {
    if (fault.what.empty() || fault.what.rfind("Invalid ", 0) == 0) return "";
    // "heap-buffer-overflow: READ of size 4" gives " (heap-buffer-overflow)". Without a colon the
    // whole text is taken.
    return " (" + fault.what.substr(0, fault.what.find(':')) + ")";
}

std::string headline(const MemoryFault& fault) {
    // A size of 0 means that none was found, so accesses leave it out; the leaks below state
    // theirs in any case.
    const std::string size = fault.bytes > 0 ? " of " + count(fault.bytes, "byte") : "";
    switch (fault.kind) {
        case MemoryFaultKind::DefinitelyLost:
        case MemoryFaultKind::IndirectlyLost:
            return "a leak of " + count(fault.bytes, "byte") + " in " + count(fault.blocks, "block") +
                   (fault.kind == MemoryFaultKind::DefinitelyLost
                        ? " (definitely lost), allocated at:"
                        : " (indirectly lost: only lost blocks point to it), allocated at:");
        case MemoryFaultKind::InvalidRead: return "an invalid read" + size + sanitizerWords(fault) + ", at:";
        case MemoryFaultKind::InvalidWrite: return "an invalid write" + size + sanitizerWords(fault) + ", at:";
        case MemoryFaultKind::InvalidFree: return "an invalid free (of a block freed before, or not from malloc), at:";
        case MemoryFaultKind::MismatchedFree:
            return "a mismatched free (free, delete or delete[] of a block allocated otherwise), at:";
        case MemoryFaultKind::Uninitialised:
            if (fault.what.rfind("Conditional jump", 0) == 0)
                return "a jump that depends on an uninitialised value, at:";
            if (fault.what.rfind("Use of uninitialised value", 0) == 0) {
                return "a use of an uninitialised value" + size + ", at:";
            }
            // Other words, such as those of a system call given unfilled bytes, are used as they
            // are by the last return.
            break;
        case MemoryFaultKind::UndefinedBehaviour: return "undefined behaviour: " + cut(fault.what, 110) + ", at:";
        case MemoryFaultKind::Other: break;
    }
    return lowerFirst(fault.what.empty() ? kindName(fault.kind) : fault.what) + ", at:";
}

// What valgrind adds, without the address: "0 bytes after a block of size
// 16 alloc'd", "uninitialised value was created by a heap allocation".
std::string asideWords(const MemoryFault::Aside& aside) {
    std::string words = aside.what;
    if (words.rfind("Address 0x", 0) == 0) {
        const std::size_t is = words.find(" is ");
        // Skipping the four bytes of " is " turns "Address 0x1000 is 0 bytes after a block" into
        // "0 bytes after a block". Words without " is " are kept whole.
        if (is != std::string::npos) words = words.substr(is + 4);
    }
    const std::string stack = stackWords(aside.stack, 2);
    return lowerFirst(words) + (stack.empty() ? "" : ": " + stack);
}

}  // namespace

MemcheckReport parseMemcheckReport(std::string_view xml) { return ReportReader().read(xml); }

bool showsSameFault(const std::vector<MemoryFault>& original, const std::vector<MemoryFault>& candidate) {
    // A run without faults is matched only by another run without faults.
    if (original.empty()) return candidate.empty();
    const MemoryFault& shown = original.front();
    // Only the first fault of the original counts, but it may stand anywhere among the
    // candidate's. Sizes and wording may differ, as long as kind and place agree.
    return std::any_of(candidate.begin(), candidate.end(), [&](const MemoryFault& fault) {
        return fault.kind == shown.kind && samePlace(placeOf(fault), placeOf(shown));
    });
}

// Gives the headline, the stack, the first aside if there is one, and a hint about -g if no line
// of the user's code is known. The faults must be in the reader's order for the first one to be
// the most telling.
std::vector<std::string> describeFirstFault(const std::vector<MemoryFault>& faults) {
    if (faults.empty()) return {};
    const MemoryFault& fault = faults.front();
    std::vector<std::string> lines = {headline(fault)};
    const std::string stack = stackWords(fault.stack, 3);
    lines.push_back("  " + (stack.empty() ? std::string("(no stack)") : stack));
    if (!fault.asides.empty()) lines.push_back("  " + asideWords(fault.asides.front()));
    bool linesKnown = namesLines(fault.stack);
    // A line number in any aside is enough to drop the hint, for instance where the block was
    // allocated, as it shows that the program has debug information.
    for (const MemoryFault::Aside& aside : fault.asides) linesKnown = linesKnown || namesLines(aside.stack);
    if (!linesKnown) lines.emplace_back("compile with -g to see the lines of your code");
    return lines;
}

int seriousness(MemoryFaultKind kind) {
    switch (kind) {
        case MemoryFaultKind::InvalidWrite: return 0;
        case MemoryFaultKind::InvalidRead: return 1;
        case MemoryFaultKind::InvalidFree: return 2;
        case MemoryFaultKind::MismatchedFree: return 3;
        case MemoryFaultKind::Uninitialised: return 4;
        case MemoryFaultKind::UndefinedBehaviour: return 5;
        case MemoryFaultKind::Other: return 6;
        case MemoryFaultKind::DefinitelyLost: return 7;
        case MemoryFaultKind::IndirectlyLost: return 8;
    }
    return 6;
}

std::string kindName(MemoryFaultKind kind) {
    switch (kind) {
        case MemoryFaultKind::DefinitelyLost: return "definitely lost";
        case MemoryFaultKind::IndirectlyLost: return "indirectly lost";
        case MemoryFaultKind::InvalidRead: return "invalid read";
        case MemoryFaultKind::InvalidWrite: return "invalid write";
        case MemoryFaultKind::Uninitialised: return "use of an uninitialised value";
        case MemoryFaultKind::InvalidFree: return "invalid free";
        case MemoryFaultKind::MismatchedFree: return "mismatched free";
        case MemoryFaultKind::UndefinedBehaviour: return "undefined behaviour";
        case MemoryFaultKind::Other: break;
    }
    return "memory error";
}

}  // namespace genref::checker
