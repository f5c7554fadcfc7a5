/*
 * Hands out indices from a shared atomic counter to helper threads and the calling thread, which
 * all run the same loop until the indices run out, start() refuses one or a task throws.
 */
#include "checker/run/scheduler.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace genref::checker {

void runIndexed(uint64_t count, int jobs, const std::function<bool(uint64_t)>& start,
                const std::function<void(uint64_t)>& task) {
    std::atomic<uint64_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::exception_ptr failure;
    const auto worker = [&]() {
        while (!stopped.load()) {
            const uint64_t k = next.fetch_add(1);
            if (k >= count || !start(k)) return;
            try {
                task(k);
            } catch (...) {
                const std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
                stopped = true;
            }
        }
    };
    const uint64_t wanted = jobs < 1 ? 1 : static_cast<uint64_t>(jobs);
    // The caller is one of the workers: 8 jobs for 3 instances make 2 helpers, and no instances
    // make none.
    const uint64_t helpers = (wanted < count ? wanted : count) - (count == 0 ? 0 : 1);
    std::vector<std::thread> threads;
    for (uint64_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (...) {
            break;  // no more threads to be had (or no room to keep one): the ones there are do the work
        }
    }
    worker();
    // Joining must come before the rethrow, as the threads use this function's local variables.
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace genref::checker
