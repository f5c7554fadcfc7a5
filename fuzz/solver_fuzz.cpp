// Differential fuzz target: the solver, run in-process on the fuzzer's bytes
// with each number scan the processor has (all alike, diagnosis included),
// must give the status, output and error text of the plain model; where the
// input is bad, the solver's diagnosis must name the fault, at the same
// offset, that the checker's own reading of the input finds, and the words
// the checker builds on the diagnosis must be those of its reading. The
// checker's reading must give back the input byte for byte.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/input/expression.h"
#include "checker/judge/explain.h"
#include "model.h"
#include "solver/solver.h"

namespace {

// Matrix arrays above this size fail, here and in the model alike, so huge
// products of empty inner dimensions take the allocation-failure path in both
// instead of exhausting the fuzzer's memory.
constexpr uint64_t kAllocLimit = uint64_t{4} << 20;

// Output past this many bytes is compared no further: the sink refuses it,
// and the model cuts its text there.
constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

// Inputs up to this size are read by the checker and written back.
constexpr std::size_t kRenderedLimit = std::size_t{1} << 16;

struct AllocFailure {
    const char* op;
    int line;
};

int toString(void* text, const char* data, std::size_t size) {
    static_cast<std::string*>(text)->append(data, size);
    return 0;
}

// Keeps the first kOutputLimit bytes, then fails the write with EFBIG.
int toCappedString(void* text, const char* data, std::size_t size) {
    std::string& out = *static_cast<std::string*>(text);
    const std::size_t room = kOutputLimit - out.size();
    out.append(data, size < room ? size : room);
    return size <= room ? 0 : EFBIG;
}

model::Result runSolverWith(genref::NumberScan scan, const uint8_t* data, std::size_t size, genref::Diagnosis* why) {
    model::Result result;
    // Vary how the input arrives: in small pieces to reach the reader's
    // block-boundary paths, or whole, so that the 64-byte block steps and the
    // scan ahead have room to run.
    const bool pieces = size % 2 == 0;
    genref::Reader::MemorySource source{reinterpret_cast<const char*>(data), size, pieces ? 1 + size % 67 : SIZE_MAX};
    genref::Reader in(genref::Reader::fillFromMemory, &source, pieces ? 16 + size % 131 : 64 + size % 4096);
    in.useNumberScan(scan);
    genref::Writer out(toCappedString, &result.out, genref::Writer::kMinRoom);
    genref::Writer err(toString, &result.err, genref::Writer::kMinRoom);
    try {
        result.status = genref::solveWith(&in, &out, &err, why);
        if (result.status == genref::kStatusWriteFailed && out.error() == EFBIG) {  // cut off, as the model's
            result.status = genref::kStatusOk;
            result.err.clear();
        }
    } catch (const AllocFailure& failure) {
        char report[128];
        std::snprintf(report, sizeof report, genref::kAllocFailFormat, failure.op, failure.line, genref::kProgramName);
        result = model::Result{255, "", report};
    }
    return result;
}

void show(const char* what, const model::Result& r) {
    std::fprintf(stderr, "%s: status %d\n--- out (%zu bytes)\n%.2000s\n--- err\n%s\n", what, r.status, r.out.size(),
                 r.out.c_str(), r.err.c_str());
}

bool sameDiagnosis(const genref::Diagnosis& a, const genref::Diagnosis& b) {
    return a.fault == b.fault && a.at == b.at && a.rows == b.rows && a.cols == b.cols && a.otherRows == b.otherRows &&
           a.otherCols == b.otherCols;
}

// The solver on every number scan the processor has, each of which must give
// what the plain one gives, diagnosis included; returns that.
model::Result runSolver(const uint8_t* data, std::size_t size, genref::Diagnosis* why) {
    const model::Result plain = runSolverWith(genref::NumberScan::Plain, data, size, why);
    for (const genref::NumberScan scan : genref::kAllNumberScans) {
        if (scan == genref::NumberScan::Plain || !genref::numberScanSupported(scan)) continue;
        genref::Diagnosis scanWhy;
        const model::Result got = runSolverWith(scan, data, size, &scanWhy);
        if (!(got == plain) || !sameDiagnosis(scanWhy, *why)) {
            std::fprintf(stderr,
                         "the %s scan differs from the plain one (diagnosis: fault %d at %llu, plain: %d at %llu)\n",
                         genref::numberScanName(scan), static_cast<int>(scanWhy.fault),
                         static_cast<unsigned long long>(scanWhy.at), static_cast<int>(why->fault),
                         static_cast<unsigned long long>(why->at));
            show("plain scan", plain);
            show(genref::numberScanName(scan), got);
            std::abort();
        }
    }
    return plain;
}

}  // namespace

// The program's allocator with a cap, and its allocation-failure handler,
// which ends the process, replaced by one that unwinds to runSolver; the
// evaluator's owners release what they hold on the way.
namespace genref {
void* matAllocate(std::size_t bytes, ArrayUse use) {
    if (bytes > kAllocLimit) return nullptr;
    return use == ArrayUse::Zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}
void* matAllocateGrowing(std::size_t bytes, std::size_t) { return matAllocate(bytes, ArrayUse::Written); }
void* matReallocate(void* block, std::size_t bytes) {
    return bytes > kAllocLimit ? nullptr : std::realloc(block, bytes);
}
void matRelease(void* block) { std::free(block); }
void matKeepReleased(bool) {}
void matAllocFail(AllocSite site) { throw AllocFailure{site.operation, site.line}; }
}  // namespace genref

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const model::Result expected =
        model::evaluate(std::string_view(reinterpret_cast<const char*>(data), size), kAllocLimit, kOutputLimit);
    genref::Diagnosis why;
    const model::Result got = runSolver(data, size, &why);
    if (!(got == expected)) {
        show("model", expected);
        show("solver", got);
        std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (got.status == genref::kStatusBadInput) {
        const genref::checker::FirstFault r = genref::checker::readForFaults(text);
        if (r.fault != why.fault || r.at != why.at) {
            std::fprintf(stderr, "solver's diagnosis: fault %d at %llu; the checker reads fault %d at %llu: %s\n",
                         static_cast<int>(why.fault), static_cast<unsigned long long>(why.at),
                         static_cast<int>(r.fault), static_cast<unsigned long long>(r.at), r.reason.c_str());
            std::abort();
        }
        const std::string explained = genref::checker::explainRejection(text, why);
        if (explained != r.reason) {
            std::fprintf(stderr, "on the diagnosis: %s\nthe reading's: %s\n", explained.c_str(), r.reason.c_str());
            std::abort();
        }
    }
    if (size <= kRenderedLimit && genref::checker::render(genref::checker::parseExpression(text)) != text) {
        std::fprintf(stderr, "the checker's reading does not give back the input\n");
        std::abort();
    }
    return 0;
}
