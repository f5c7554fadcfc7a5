// Where matrix arrays come from, and what happens when they cannot. These
// functions sit alone in this file, so that an in-process test harness can
// link its own versions in their place.
//
// Small arrays come from the heap. Large arrays that are written get a
// mapping of their own, on Linux, for three reasons:
// - a term's array grows as its values are read; its mapping is reserved for
//   the size its header claims, so it grows in place, without a copy, and the
//   pages come only as values arrive (a header that lies costs no memory);
// - the system is asked for huge pages there: the first touch of a 36 MB
//   matrix then costs a few hundred page faults instead of nine thousand;
// - its pages are mapped in one call as the array is handed out or grows,
//   instead of a fault for every page;
// - a released mapping is kept for the next array of its size (a chain of
//   products frees two arrays and asks for two more of the same size at every
//   step), so that its pages need not be handed out and zeroed again.
// Every block starts with a small record that says which of the two it is.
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

// What sits right before every array handed out.
struct BlockInfo {
    std::size_t mapped;  // length of the block's own mapping; 0 for a heap block
    std::size_t bytes;   // the array's size as last asked for
};

// The heap keeps its blocks aligned to 16 bytes; a record of that size in
// front of the array keeps the array so too.
constexpr std::size_t kHeapHeader = 16;
static_assert(sizeof(BlockInfo) <= kHeapHeader);

BlockInfo* infoOf(void* array) { return static_cast<BlockInfo*>(array) - 1; }

void* heapAllocate(std::size_t bytes, ArrayUse use) {
    if (bytes > SIZE_MAX - kHeapHeader) return nullptr;
    void* base = use == ArrayUse::Zeroed ? std::calloc(bytes + kHeapHeader, 1) : std::malloc(bytes + kHeapHeader);
    if (base == nullptr) return nullptr;
    char* array = static_cast<char*>(base) + kHeapHeader;
    *infoOf(array) = BlockInfo{.mapped = 0, .bytes = bytes};
    return array;
}

void* heapReallocate(void* array, std::size_t bytes) {
    if (bytes > SIZE_MAX - kHeapHeader) return nullptr;
    void* base = std::realloc(static_cast<char*>(array) - kHeapHeader, bytes + kHeapHeader);
    if (base == nullptr) return nullptr;  // the old block stays as it was
    char* larger = static_cast<char*>(base) + kHeapHeader;
    infoOf(larger)->bytes = bytes;
    return larger;
}

#if defined(__linux__)

// Arrays from this size up get a mapping of their own.
constexpr std::size_t kOwnMapping = std::size_t{2} << 20;

// The system's page size: 4 KiB on x86-64; 4, 16 or 64 KiB on arm64, where a
// misaligned advice would fail and be lost.
std::size_t pageSize() {
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 && (size & (size - 1)) == 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return page;
}

// The size of a huge page where pages are 4 KiB (x86-64, most arm64 systems):
// mappings start on such a boundary so that the system can back them with
// huge pages from their first byte. With larger base pages huge pages are too
// large to matter here, and mappings are aligned to a page only.
std::size_t mappingAlignment() { return pageSize() == 4096 ? std::size_t{2} << 20 : pageSize(); }

// The reservation of a growing array is kept within the machine's memory:
// beyond it the array grows as it always has, and fails where the system
// cannot supply it.
std::size_t machineMemory() {
    static const std::size_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        if (pages <= 0) return std::size_t{0};
        const auto count = static_cast<std::size_t>(pages);
        return count > SIZE_MAX / pageSize() ? SIZE_MAX : count * pageSize();
    }();
    return bytes;
}

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

// Where the array starts in its mapping: one page in, on the alignment, so
// that an array of 4 MiB takes two huge pages and not three; the record sits
// at the end of that first page.
std::size_t headerPage() { return pageSize(); }

// Maps the pages of [from, to) of a block's mapping now, writable: one call
// instead of a fault for every page. Only advice: where it is not taken, the
// faults come as usual.
void mapPagesNow(char* base, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
    const std::size_t start = from & ~(pageSize() - 1);
    const std::size_t end = roundUp(to, pageSize());
    if (end > start) madvise(base + start, end - start, MADV_POPULATE_WRITE);
#else
    (void)base, (void)from, (void)to;
#endif
}

char* mappingOf(void* array) { return static_cast<char*>(array) - headerPage(); }

// How much of a mapped array's room has its pages mapped: the most it has
// held, which a kept mapping keeps. Stored in the header page, before the
// record (the page has room; a heap block's header has not).
std::size_t& mappedBytes(void* array) { return *(reinterpret_cast<std::size_t*>(infoOf(array)) - 1); }

// Maps the pages of a mapped array up to `bytes`, where they are not yet.
void mapUpTo(void* array, std::size_t bytes);

// Mappings released while a chain of products runs, kept for the arrays that
// come next (each step of a chain releases two arrays and asks for two of the
// same size), so that their pages need not be handed out and zeroed again.
// A kept mapping still holds its pages, so the memory in use never grows by
// keeping one: it is kept only as it is released, and before any array gets
// memory that is not yet mapped (a new array that cannot take a kept mapping,
// or an array that grows) every kept mapping is given back. The peak is then
// never above what it was without them.
constexpr int kKeptMappings = 2;
void* keptArrays[kKeptMappings] = {};
bool keeping = false;

void releaseKept() {
    for (void*& array : keptArrays) {
        if (array != nullptr) munmap(mappingOf(array), infoOf(array)->mapped);
        array = nullptr;
    }
}

// A kept mapping of exactly `length` bytes for an array of `bytes`, its pages
// up to `bytes` mapped. Null, and every kept mapping given back, where none
// has that length.
void* takeKept(std::size_t bytes, std::size_t length) {
    for (void*& array : keptArrays) {
        if (array == nullptr || infoOf(array)->mapped != length) continue;
        void* taken = array;
        array = nullptr;
        infoOf(taken)->bytes = bytes;
        mapUpTo(taken, bytes);
        return taken;
    }
    releaseKept();
    return nullptr;
}

// Keeps a released mapped array where that is on and there is room.
bool keep(void* array) {
    if (!keeping) return false;
    for (void*& slot : keptArrays) {
        if (slot == nullptr) {
            slot = array;
            return true;
        }
    }
    return false;
}

void mapUpTo(void* array, std::size_t bytes) {
    std::size_t& mapped = mappedBytes(array);
    if (bytes <= mapped) return;
    releaseKept();
    mapPagesNow(mappingOf(array), headerPage() + mapped, headerPage() + bytes);
    mapped = bytes;
}

// A mapping that can hold `reserve` bytes of array, `bytes` of them mapped
// now; null where the system refuses it (an address-space limit, say). The
// reserved part beyond `bytes` takes neither memory nor swap until written.
void* mapArray(std::size_t bytes, std::size_t reserve) {
    const std::size_t align = mappingAlignment();
    const std::size_t header = headerPage();
    if (reserve > SIZE_MAX - header - 2 * align) return nullptr;
    const std::size_t length = header + roundUp(reserve, align);
    if (void* kept = takeKept(bytes, length)) return kept;
    // Room to move the array's start onto the alignment, the surplus given back.
    const std::size_t asked = length + align - pageSize();
    void* got = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(got);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* array = start + (roundUp(address + header, align) - address);
    char* base = array - header;
    if (base != start) munmap(start, static_cast<std::size_t>(base - start));
    if (base + length != start + asked)
        munmap(base + length, static_cast<std::size_t>(start + asked - (base + length)));
#if defined(MADV_HUGEPAGE)
    // The whole mapping, its first page too (which stays a small page): an
    // advice on part of it would split it in two, and the system cannot move
    // a split mapping to grow it.
    madvise(base, length, MADV_HUGEPAGE);
#endif
    *infoOf(array) = BlockInfo{.mapped = length, .bytes = bytes};
    mappedBytes(array) = 0;
    mapUpTo(array, bytes);
    return array;
}

// Grows a mapped array to `bytes`: in place within its mapping, else by
// moving the mapping (the system moves pages, not bytes; the mapping is one
// piece, advised as a whole, so that it can be moved). Null where neither can
// be done; the array then stays as it was.
void* remapArray(void* array, std::size_t bytes) {
    BlockInfo* info = infoOf(array);
    char* base = mappingOf(array);
    const std::size_t header = headerPage();
    if (bytes > SIZE_MAX - header - pageSize()) return nullptr;
    if (header + bytes > info->mapped) {
        const std::size_t length = header + roundUp(bytes, pageSize());
        void* moved = mremap(base, info->mapped, length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        base = static_cast<char*>(moved);
        info = infoOf(base + header);
        info->mapped = length;
    }
    info->bytes = bytes;
    mapUpTo(base + header, bytes);
    return base + header;
}

#endif  // __linux__

}  // namespace

void* matAllocate(std::size_t bytes, ArrayUse use) {
#if defined(__linux__)
    if (use == ArrayUse::Written && bytes >= kOwnMapping) {
        if (void* array = mapArray(bytes, bytes)) return array;
    }
    releaseKept();
#endif
    return heapAllocate(bytes, use);
}

void* matAllocateGrowing(std::size_t bytes, std::size_t most) {
#if defined(__linux__)
    // Room for all the header claims, where that is reasonable; else, or
    // where the system refuses it, an array of the first size only.
    if (most >= kOwnMapping && most <= machineMemory()) {
        if (void* array = mapArray(bytes, most)) return array;
    }
#else
    (void)most;
#endif
    return matAllocate(bytes, ArrayUse::Written);
}

void* matReallocate(void* block, std::size_t bytes) {
    if (block == nullptr) return matAllocate(bytes, ArrayUse::Written);
#if defined(__linux__)
    if (infoOf(block)->mapped != 0) return remapArray(block, bytes);
    releaseKept();
#endif
    return heapReallocate(block, bytes);
}

void matKeepReleased(bool on) {
#if defined(__linux__)
    keeping = on;
    if (!on) releaseKept();
#else
    (void)on;
#endif
}

void matRelease(void* block) {
    if (block == nullptr) return;
#if defined(__linux__)
    if (const std::size_t mapped = infoOf(block)->mapped; mapped != 0) {
        if (!keep(block)) munmap(mappingOf(block), mapped);
        return;
    }
#endif
    std::free(static_cast<char*>(block) - kHeapHeader);
}

void matAllocFail(AllocSite site) {
    std::fprintf(stderr, kAllocFailFormat, site.operation, site.line, kProgramName);
    std::exit(-1);
}

}  // namespace genref
