// Every candidate tried while shrinking, with what its try found. A short
// candidate is kept by its text; a long one (the texts may be megabytes
// each) by its length and a 128-bit digest of its text, where two texts may
// share a key by chance: a pass so found only loses a candidate, but a
// failure could make a text that was never tried the input, so a failure
// found by its digest alone counts as untried, and is tried again before
// it becomes the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "checker/shrink/shrink.h"

namespace genref::checker::shrinking {

struct Digest {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Digest&) const = default;
};

// A 128-bit digest of the text's bytes: two 64-bit lanes mixed from 16-byte
// blocks, in the manner of MurmurHash3's x64 variant.
Digest digestOf(std::string_view text);

class TriedCandidates {
public:
    struct Key {
        std::size_t size = 0;
        Digest digest;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(std::string_view text) { return Key{text.size(), digestOf(text)}; }

    // What the last try of `text` (whose key is `key`) found: Passes, Fails
    // (of a text kept whole), or Untried, also for a failure known by its
    // digest alone.
    Answer find(const Key& key, const std::string& text) const;
    void add(const Key& key, const std::string& text, Answer a);

    // Texts up to this long are kept whole, as long as all those kept stay
    // within kWholeBytes: the shrunk cases are short, and so are most
    // candidates of the rounds, which meet each other again.
    static constexpr std::size_t kWholeText = 4096;
    static constexpr std::size_t kWholeBytes = std::size_t{16} << 20;

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.digest.low ^ (k.size * 0x9e3779b97f4a7c15U); }
    };

    std::unordered_map<std::string, Answer> whole_;
    std::size_t wholeBytes_ = 0;
    std::unordered_map<Key, Answer, KeyHash> digested_;
};

}  // namespace genref::checker::shrinking
