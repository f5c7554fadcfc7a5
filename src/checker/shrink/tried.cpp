/*
 * Remembers what each tried candidate gave, in two maps that `add` fills and `find` reads. A short
 * text goes into `whole_` while the byte budget lasts; anything else goes into `digested_` under
 * its length and digest. Both methods take the key ready-made and don't check it against the text,
 * so callers must pass `keyOf(text)`.
 */
#include "checker/shrink/tried.h"

#include <bit>
#include <cstring>

namespace genref::checker::shrinking {

namespace {

constexpr uint64_t kC1 = 0x87c37b91114253d5U;
constexpr uint64_t kC2 = 0x4cf5ad432745937fU;

// `r` must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t finalMix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdU;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53U;
    k ^= k >> 33;
    return k;
}

// Eight bytes as a little-endian word, whatever the machine's order.
uint64_t word(const unsigned char* p, std::size_t n) {
    uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= uint64_t{p[i]} << (8 * i);
    return w;
}

uint64_t mixLow(uint64_t k) { return rotl(k * kC1, 31) * kC2; }
uint64_t mixHigh(uint64_t k) { return rotl(k * kC2, 33) * kC1; }

}  // namespace

Digest digestOf(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t k1 = 0;
        uint64_t k2 = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&k1, p + i, 8);
            std::memcpy(&k2, p + i + 8, 8);
        } else {
            k1 = word(p + i, 8);
            k2 = word(p + i + 8, 8);
        }
        h1 ^= mixLow(k1);
        h1 = rotl(h1, 27) + h2;
        h1 = h1 * 5 + 0x52dce729U;
        h2 ^= mixHigh(k2);
        h2 = rotl(h2, 31) + h1;
        h2 = h2 * 5 + 0x38495ab5U;
    }
    const std::size_t tail = n - i;
    // With 27 bytes, 11 follow the one full block: the last 3 go into h2, the first 8 into h1.
    if (tail > 8) h2 ^= mixHigh(word(p + i + 8, tail - 8));
    if (tail > 0) h1 ^= mixLow(word(p + i, tail < 8 ? tail : 8));
    // `word` leaves absent bytes zero, so only the length separates a text from the same text with
    // a zero byte added to a short tail.
    h1 ^= n;
    h2 ^= n;
    h1 += h2;
    h2 += h1;
    h1 = finalMix(h1);
    h2 = finalMix(h2);
    h1 += h2;
    h2 += h1;
    return Digest{h1, h2};
}

Answer TriedCandidates::find(const Key& key, const std::string& text) const {
    if (text.size() <= kWholeText) {
        if (const auto it = whole_.find(text); it != whole_.end()) return it->second;
    }
    // Short texts get here too, since the budget may have been spent when they were added.
    const auto it = digested_.find(key);
    if (it == digested_.end() || it->second == Answer::Fails) return Answer::Untried;
    return it->second;
}

void TriedCandidates::add(const Key& key, const std::string& text, Answer a) {
    if (a == Answer::Untried) return;
    if (text.size() <= kWholeText) {
        if (const auto it = whole_.find(text); it != whole_.end()) {
            it->second = a;
            return;
        }
        // `wholeBytes_` never falls, so a text refused once is refused again and never sits in
        // both maps.
        if (wholeBytes_ + text.size() <= kWholeBytes) {
            wholeBytes_ += text.size();
            whole_.emplace(text, a);
            return;
        }
    }
    digested_.insert_or_assign(key, a);
}

}  // namespace genref::checker::shrinking
