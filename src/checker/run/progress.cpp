/*
 * Redraws one status line on standard error, or writes nothing when shown_ is false; the lock
 * keeps writes from several threads apart.
 */
#include "checker/run/progress.h"

#include <cstdio>

namespace genref::checker {

void Progress::show(const std::string& text) {
    if (!shown_) return;
    const std::lock_guard<std::mutex> guard(lock_);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
}

void Progress::clear() {
    if (!shown_) return;
    const std::lock_guard<std::mutex> guard(lock_);
    std::fputs("\r\033[K", stderr);
}

}  // namespace genref::checker
