// Where matrix arrays come from, and what happens when they cannot. These
// functions sit alone in this file, so that an in-process test harness can
// link its own versions in their place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "matrix.h"

namespace genref {

namespace {

// Large arrays for writing are written soon after they are handed out
// (values as they are read, up to the array's end unless the input ends
// first; a product straight away), so the system is asked to map all their pages at once: one
// call instead of a page fault for every page. Only advice: where it is not
// taken, the faults come as usual.
void mapPagesNow([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The real page size: 4 KiB on x86-64, often 16 or 64 KiB on arm64, where
    // an advice of a misaligned start would fail and be lost.
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (block == nullptr || bytes < (std::size_t{1} << 20) || page == 0 || (page & (page - 1)) != 0) return;
    // The whole pages inside the block.
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(block) & (page - 1);
    const std::size_t skip = misalignment == 0 ? 0 : page - misalignment;
    if (bytes <= skip) return;
    const std::size_t length = (bytes - skip) & ~(page - 1);
    if (length != 0) madvise(static_cast<char*>(block) + skip, length, MADV_POPULATE_WRITE);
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

void matRelease(void* block) { std::free(block); }

void matAllocFail(AllocSite site) {
    std::fprintf(stderr, kAllocFailFormat, site.operation, site.line, kProgramName);
    std::exit(-1);
}

}  // namespace genref
