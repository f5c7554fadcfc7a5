// Where matrix arrays come from, and what happens when they cannot. These
// functions sit alone in this file, so that an in-process test harness can
// link its own versions in their place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "matrix.h"

namespace genref {

namespace {

// An array for writing is written whole right after it is handed out (values
// read, a product), so for large ones the system is asked to map all their
// pages at once: one call instead of a page fault every 4 KiB. Only advice:
// where it is not taken, the faults come as usual.
void mapPagesNow([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t kPage = 4096;
    if (block == nullptr || bytes < (std::size_t{1} << 20)) return;
    // The whole pages inside the block.
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(block) & (kPage - 1);
    const std::size_t skip = misalignment == 0 ? 0 : kPage - misalignment;
    const std::size_t length = (bytes - skip) & ~(kPage - 1);
    madvise(static_cast<char*>(block) + skip, length, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

void* matAllocate(std::size_t bytes, ArrayUse use) {
    if (use == ArrayUse::Zeroed) return std::calloc(bytes, 1);  // untouched zero pages stay free
    void* block = std::malloc(bytes);
    if (use == ArrayUse::Written) mapPagesNow(block, bytes);
    return block;
}

void* matReallocate(void* block, std::size_t bytes) {
    void* larger = std::realloc(block, bytes);
    mapPagesNow(larger, bytes);
    return larger;
}

void matAllocFail(AllocSite site) {
    std::fprintf(stderr, kAllocFailFormat, site.operation, site.line, kProgramName);
    std::exit(-1);
}

}  // namespace genref
