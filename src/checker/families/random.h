// The checker's own pseudo-random numbers: xoshiro256** seeded through
// splitmix64. Every instance seeds a generator of its own from the run's seed,
// its family's name and its index, so that any instance can be made alone, on
// any thread, in any order, and always comes out the same.
#pragma once

#include <cstdint>
#include <string_view>

namespace genref::checker {

// One step of splitmix64: a good mix of all 64 bits of its input.
constexpr uint64_t splitmix64(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// FNV-1a of a name, to tell the families' streams apart.
constexpr uint64_t nameHash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    return h;
}

class Random {
public:
    explicit Random(uint64_t seed) {
        for (uint64_t& word : s_) word = splitmix64(&seed);
    }

    // The generator of one instance.
    static Random forInstance(uint64_t seed, std::string_view family, int64_t index) {
        uint64_t mixed = seed ^ nameHash(family);
        mixed = splitmix64(&mixed) ^ static_cast<uint64_t>(index);
        return Random(splitmix64(&mixed));
    }

    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, n), n >= 1: draws above the last whole multiple of n
    // are drawn again.
    uint64_t below(uint64_t n) {
        const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        for (;;) {
            const uint64_t x = next();
            if (x < limit) return x % n;
        }
    }

    // Uniform in [lo, hi], lo <= hi (in unsigned arithmetic, so that any
    // range of int64_t is fine).
    int64_t range(int64_t lo, int64_t hi) {
        const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
        const uint64_t offset = width == UINT64_MAX ? next() : below(width + 1);
        return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
    }

    // True with probability 1 / n.
    bool oneIn(uint64_t n) { return below(n) == 0; }

    // Any signed 32-bit number, each equally likely.
    int32_t anyInt32() { return static_cast<int32_t>(static_cast<uint32_t>(next() >> 32)); }

private:
    static constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

}  // namespace genref::checker
