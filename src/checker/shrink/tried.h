// Every candidate tried while shrinking, with what its try found. Keyed by
// length and hash: the texts themselves may be megabytes each.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "checker/shrink/shrink.h"

namespace genref::checker::shrinking {

class TriedCandidates {
public:
    struct Key {
        std::size_t size = 0;
        std::size_t hash = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const std::string& text) { return Key{text.size(), std::hash<std::string>{}(text)}; }

    // Fails or Passes for a candidate tried before, else Untried.
    Answer find(const Key& key) const {
        const auto it = answers_.find(key);
        return it == answers_.end() ? Answer::Untried : it->second;
    }
    void add(const Key& key, Answer a) {
        if (a != Answer::Untried) answers_.emplace(key, a);
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.hash ^ (k.size * 0x9e3779b97f4a7c15U); }
    };

    std::unordered_map<Key, Answer, KeyHash> answers_;
};

}  // namespace genref::checker::shrinking
