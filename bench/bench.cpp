// Microbenchmarks: the multiply kernels against each other and against the
// processor's peak, and the number reader and writer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "matrix/matrix_text.h"
#include "paths.h"
#include "peak.h"
#include "solver/kernel.h"
#include "text/number_write_avx2.h"
#include "text/reader.h"
#include "text/writer.h"

namespace {

void BM_Peak(benchmark::State& state) {
    int64_t perRound = 0;
    const char* isa = "";
    const int64_t rounds = 1 << 20;
    for (auto _ : state) benchmark::DoNotOptimize(genref_bench::peakMultiplyAdds(rounds, &perRound, &isa));
    state.counters["Gmadd/s"] = benchmark::Counter(static_cast<double>(rounds * perRound) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(isa);
}
BENCHMARK(BM_Peak)->Unit(benchmark::kMillisecond);

void BM_Multiply(benchmark::State& state) {
    const auto variant = static_cast<genref::KernelVariant>(state.range(0));
    const int64_t n = state.range(1);
    if (!genref::kernelSupported(variant)) {
        state.SkipWithError("not supported here");
        return;
    }
    std::mt19937 random(5);
    std::vector<int32_t> a(static_cast<std::size_t>(n * n)), b(a.size()), c(a.size());
    for (auto& v : a) v = static_cast<int32_t>(random() % 100) - 50;
    for (auto& v : b) v = static_cast<int32_t>(random() % 100) - 50;
    for (auto _ : state) {
        genref::multiplyWith(variant, a.data(), b.data(), c.data(), n, n, n);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["Gmadd/s"] =
        benchmark::Counter(static_cast<double>(n * n * n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(genref::kernelName(variant));
}
BENCHMARK(BM_Multiply)->ArgsProduct({{0, 1, 2, 3}, {256, 1024}})->Unit(benchmark::kMillisecond);

// Values -50..49 by default, as the homework's instances have them; `full`
// draws from the whole 32-bit range instead.
std::string matrixText(int rows, int cols, bool full = false) {
    std::mt19937 random(9);
    std::string text = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            text += std::to_string(full ? static_cast<int32_t>(random()) : static_cast<int>(random() % 100) - 50);
            text += j + 1 < cols ? ' ' : '\n';
        }
    }
    return text;
}

void BM_ReadInts(benchmark::State& state) {
    const auto scan = static_cast<genref::NumberScan>(state.range(0));
    if (!genref::numberScanSupported(scan)) {
        state.SkipWithError("not supported here");
        return;
    }
    const std::string text = matrixText(1000, 1000, state.range(1) != 0);
    std::vector<int32_t> values(1000 * 1000 + 2);
    for (auto _ : state) {
        genref::Reader::MemorySource memory{text.data(), text.size()};
        genref::Reader reader(genref::Reader::fillFromMemory, &memory);
        reader.useNumberScan(scan);
        benchmark::DoNotOptimize(reader.readInts(values.data(), static_cast<int64_t>(values.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::string(genref::numberScanName(scan)) +
                   (state.range(1) != 0 ? ", 32-bit values" : ", values -50..49"));
}
// Every scan of genref::kAllNumberScans, as the number BM_ReadInts takes for it.
std::vector<int64_t> allNumberScans() {
    std::vector<int64_t> scans;
    for (const genref::NumberScan scan : genref::kAllNumberScans) scans.push_back(static_cast<int64_t>(scan));
    return scans;
}
// First argument the scan (the value of its genref::NumberScan; the label
// names it), one run for each in genref::kAllNumberScans. Second: 1 for
// 32-bit values.
BENCHMARK(BM_ReadInts)->ArgsProduct({allNumberScans(), {0, 1}})->Unit(benchmark::kMillisecond);

// A writer's sink that only counts the bytes it is given.
struct ByteCount {
    std::size_t bytes = 0;
    static int take(void* self, const char*, std::size_t size) {
        static_cast<ByteCount*>(self)->bytes += size;
        return 0;
    }
};

// A million values: -50..49 by default, from the whole 32-bit range where
// `full`.
std::vector<int32_t> writtenValues(uint32_t seed, bool full) {
    std::mt19937 random(seed);
    std::vector<int32_t> values(1000 * 1000);
    for (auto& v : values) v = full ? static_cast<int32_t>(random()) : static_cast<int32_t>(random() % 100) - 50;
    return values;
}

// Argument 1 for 32-bit values.
void BM_WriteInts(benchmark::State& state) {
    const std::vector<int32_t> values = writtenValues(2, state.range(0) != 0);
    ByteCount count;
    for (auto _ : state) {
        count.bytes = 0;
        genref::Writer out(ByteCount::take, &count);
        for (int32_t v : values) {
            out.putInt(v);
            out.putChar(' ');
        }
        out.flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<uint64_t>(state.iterations()) * count.bytes));
    state.SetLabel(state.range(0) != 0 ? "32-bit values" : "values -50..49");
}
BENCHMARK(BM_WriteInts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole matrix in the text format, the way results are written; argument
// 1 for 32-bit values.
void BM_PrintMatrix(benchmark::State& state) {
    std::vector<int32_t> values = writtenValues(3, state.range(0) != 0);
    const genref::Matrix m{.values = values.data(), .cols = 1000, .rows = 1000};
    ByteCount count;
    for (auto _ : state) {
        count.bytes = 0;
        genref::Writer out(ByteCount::take, &count);
        genref::matPrint(&m, &out);
        out.flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<uint64_t>(state.iterations()) * count.bytes));
    state.SetLabel(state.range(0) != 0 ? "32-bit values" : "values -50..49");
}
BENCHMARK(BM_PrintMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The run writers themselves, without the writer's buffer: 1000 rows of 1000
// values each written into memory. First argument the writer (0 plain, 1
// avx2-eights), second 1 for 32-bit values.
void BM_WriteRows(benchmark::State& state) {
    using RunWriter = char* (*)(char*, const int32_t*, int64_t);
    RunWriter write = genref::writeIntsBlankPlain;
    const char* name = "plain";
#if GENREF_X86
    if (state.range(0) == 1) {
        if (!genref::cpu::avx2()) {
            state.SkipWithError("not supported here");
            return;
        }
        write = genref::avx2::writeIntsBlank;
        name = "avx2-eights";
    }
#else
    if (state.range(0) == 1) {
        state.SkipWithError("not supported here");
        return;
    }
#endif
    const std::vector<int32_t> values = writtenValues(3, state.range(1) != 0);
    std::vector<char> text(values.size() * genref::kIntBlankBytes);
    std::size_t bytes = 0;
    for (auto _ : state) {
        char* p = text.data();
        for (std::size_t row = 0; row < values.size(); row += 1000) p = write(p, values.data() + row, 1000);
        bytes = static_cast<std::size_t>(p - text.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<uint64_t>(state.iterations()) * bytes));
    state.SetLabel(std::string(name) + (state.range(1) != 0 ? ", 32-bit values" : ", values -50..49"));
}
BENCHMARK(BM_WriteRows)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The best kernel on 1024 x 1024 matrices of values from the whole 32-bit
// range (BM_Multiply's values fit in 16 bits, which the AVX2 kernel takes
// two steps at a time): the 32-bit steps, as every product of a chain after
// its first takes them.
void BM_MultiplyFullRange(benchmark::State& state) {
    const int64_t n = 1024;
    std::mt19937 random(7);
    std::vector<int32_t> a(static_cast<std::size_t>(n * n)), b(a.size()), c(a.size());
    for (auto& v : a) v = static_cast<int32_t>(random());
    for (auto& v : b) v = static_cast<int32_t>(random());
    for (auto _ : state) {
        genref::multiply(a.data(), b.data(), c.data(), n, n, n);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["Gmadd/s"] =
        benchmark::Counter(static_cast<double>(n * n * n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(genref::kernelName(genref::bestKernel()));
}
BENCHMARK(BM_MultiplyFullRange)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's main, with the code paths this processor takes in the
// context printed before the table (and in --benchmark_format=json).
int main(int argc, char** argv) {
    benchmark::AddCustomContext("number scan", genref_bench::chosenNumberScan());
    benchmark::AddCustomContext("multiply kernel", genref_bench::chosenKernel());
    benchmark::AddCustomContext("number writer", genref_bench::chosenIntsWriter());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
