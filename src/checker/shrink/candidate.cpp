#include "checker/shrink/candidate.h"

#include <exception>
#include <system_error>
#include <thread>

namespace genref::checker::shrinking {

namespace {

// Candidates this big in all are looked at on a thread each: reading a
// candidate of megabytes for whether it may be tried takes longer than
// trying it.
constexpr std::size_t kLookAtOnce = std::size_t{256} << 10;

}  // namespace

void lookAt(std::vector<Candidate>& cs, const Admissible& admissible) {
    const auto one = [&](Candidate& c) {
        c.key = TriedCandidates::keyOf(c.text);
        c.admissible = !admissible || admissible(c.text);
    };
    std::size_t bytes = 0;
    for (const Candidate& c : cs) bytes += c.text.size();
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(cs.size());
    std::size_t i = 0;
    if (cs.size() > 1 && bytes >= kLookAtOnce) {
        try {
            for (; i < cs.size(); ++i) {
                threads.emplace_back([&one, &cs, &errors, i] {
                    try {
                        one(cs[i]);
                    } catch (...) {
                        errors[i] = std::current_exception();
                    }
                });
            }
        } catch (const std::system_error&) {
            // No more threads: the rest here.
        }
    }
    for (std::size_t k = i; k < cs.size(); ++k) one(cs[k]);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace genref::checker::shrinking
