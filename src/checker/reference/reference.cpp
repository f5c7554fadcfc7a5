// The solver run in this process. Its matrix arrays come from the allocator
// below instead of the program's (this file is linked in its place): every
// block carries its size, so each thread knows how much its evaluation holds;
// an allocation failure unwinds to solveInProcess as a result instead of
// ending the process; and arrays or output beyond what a checker should hold
// stop the evaluation, which is then skipped.
#include "checker/reference/reference.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "common/messages.h"
#include "solver/solver.h"
#include "text/reader.h"
#include "text/writer.h"

namespace genref::checker {

namespace {

// The report the program writes, as an exception that the evaluator's
// owners unwind through, releasing what they hold.
struct AllocationFailure {
    AllocSite site;
    bool othersHeld;  // other evaluations held arrays at the time
};

// An array or an output too large to be evaluated here.
struct TooLarge {
    const char* what;
};

// What the current thread's evaluation holds.
struct Accounting {
    uint64_t current = 0;
    uint64_t peak = 0;
};
thread_local Accounting accounting;

// What every thread's evaluation holds together.
std::atomic<uint64_t> heldByAll{0};

void account(uint64_t add, uint64_t remove) {
    accounting.current += add;
    accounting.current -= remove;
    heldByAll += add;
    heldByAll -= remove;
    if (accounting.current > accounting.peak) accounting.peak = accounting.current;
}

bool othersHold() { return heldByAll.load() > accounting.current; }

// Evaluations run side by side (shared); one whose memory ran out while
// others held theirs runs again alone (unique): the allocation report is
// the input's, not that of the evaluations beside it.
std::shared_mutex evaluations;

// Each block starts with its size; the caller gets the bytes after it,
// aligned as malloc aligns.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(uint64_t) ? alignof(std::max_align_t) : 16;

void* fromBase(void* base, std::size_t bytes) {
    std::memcpy(base, &bytes, sizeof bytes);
    account(bytes, 0);
    return static_cast<char*>(base) + kHeader;
}

void* baseOf(void* block) { return static_cast<char*>(block) - kHeader; }

std::size_t sizeOf(void* block) {
    std::size_t bytes = 0;
    std::memcpy(&bytes, baseOf(block), sizeof bytes);
    return bytes;
}

void checkSize(std::size_t bytes) {
    if (bytes > kInProcessArrayLimit) throw TooLarge{"an array larger than 1 GiB"};
}

// Output kept in a string; past the limit the evaluation stops.
struct OutputSink {
    std::string* text;
    static int take(void* self, const char* data, std::size_t size) {
        std::string& text = *static_cast<OutputSink*>(self)->text;
        if (text.size() + size > kInProcessOutputLimit) throw TooLarge{"an output larger than 256 MiB"};
        text.append(data, size);
        return 0;
    }
};

// One evaluation; *crowded when its memory ran out while other evaluations
// held theirs.
Expected evaluate(std::string_view input, bool* crowded) {
    Expected e;
    accounting = Accounting{};
    const auto start = std::chrono::steady_clock::now();
    try {
        Reader::MemorySource source{input.data(), input.size()};
        Reader in(Reader::fillFromMemory, &source, Reader::kReadSize);
        OutputSink outSink{&e.out};
        OutputSink errSink{&e.err};
        Writer out(OutputSink::take, &outSink);
        Writer err(OutputSink::take, &errSink, Writer::kMinRoom);
        e.status = solveWith(&in, &out, &err, &e.diagnosis);
    } catch (const AllocationFailure& failure) {
        *crowded = failure.othersHeld;
        char report[160];
        std::snprintf(report, sizeof report, kAllocFailFormat, failure.site.operation, failure.site.line, kProgramName);
        e.out.clear();
        e.err = report;
        e.status = kStatusAllocFailed;
        e.diagnosis = Diagnosis{};
    } catch (const TooLarge& large) {
        e = Expected{};
        e.skipped = true;
        e.skipReason = std::string("the reference would need ") + large.what + " here; check it with -r";
    } catch (const std::bad_alloc&) {
        *crowded = othersHold();
        e = Expected{};
        e.skipped = true;
        e.skipReason = "this process ran out of memory for the reference; check it with -r";
    }
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The reader's and the writers' buffers beside the arrays.
    e.memory = accounting.peak + Reader::kReadSize + Writer::kDefaultCapacity + Writer::kMinRoom;
    return e;
}

}  // namespace

Expected solveInProcess(std::string_view input) {
    bool crowded = false;
    {
        const std::shared_lock<std::shared_mutex> beside(evaluations);
        Expected e = evaluate(input, &crowded);
        if (!crowded) return e;
    }
    const std::unique_lock<std::shared_mutex> alone(evaluations);
    return evaluate(input, &crowded);
}

}  // namespace genref::checker

// The allocator and allocation-failure handler that the solver calls,
// replacing the program's own.
namespace genref {

void* matAllocate(std::size_t bytes, ArrayUse use) {
    checker::checkSize(bytes);
    void* base =
        use == ArrayUse::Zeroed ? std::calloc(bytes + checker::kHeader, 1) : std::malloc(bytes + checker::kHeader);
    return base == nullptr ? nullptr : checker::fromBase(base, bytes);
}

// The reference reserves nothing ahead: its accounting counts what is asked for.
void* matAllocateGrowing(std::size_t bytes, std::size_t) { return matAllocate(bytes, ArrayUse::Written); }

void* matReallocate(void* block, std::size_t bytes) {
    checker::checkSize(bytes);
    if (block == nullptr) return matAllocate(bytes, ArrayUse::Written);
    const std::size_t old = checker::sizeOf(block);
    void* base = std::realloc(checker::baseOf(block), bytes + checker::kHeader);
    if (base == nullptr) return nullptr;  // the old block stays; the caller's record still owns it
    checker::account(0, old);
    return checker::fromBase(base, bytes);
}

// Nothing is kept here: every array released is given back at once.
void matKeepReleased(bool) {}

void matRelease(void* block) {
    if (block == nullptr) return;
    checker::account(0, checker::sizeOf(block));
    std::free(checker::baseOf(block));
}

void matAllocFail(AllocSite site) { throw checker::AllocationFailure{site, checker::othersHold()}; }

}  // namespace genref
