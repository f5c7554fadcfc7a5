// The workers of a run: indices taken in order by a number of threads, and
// the first instance that differs, which is the same at any number of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace genref::checker {

// Runs task(k) for k = 0, 1, ... count - 1 on up to `jobs` workers (the
// calling thread among them), each taking the next index not yet taken.
// A worker stops at the first index for which `start(k)` is false; since
// indices are taken in order, every index below one that is started is
// started too. A worker that cannot be created leaves the work to the
// others. An exception from a task stops the run: no index is started after
// it, and once every worker has ended the first exception is thrown again.
void runIndexed(uint64_t count, int jobs, const std::function<bool(uint64_t)>& start,
                const std::function<void(uint64_t)>& task);

// The lowest index found to differ so far, for workers to read as they go.
class FirstDifference {
public:
    static constexpr uint64_t kNone = UINT64_MAX;
    void offer(uint64_t k) {
        uint64_t seen = first_.load();
        while (k < seen && !first_.compare_exchange_weak(seen, k)) {
        }
    }
    uint64_t get() const { return first_.load(); }

private:
    std::atomic<uint64_t> first_{kNone};
};

}  // namespace genref::checker
