// A writer's sink that keeps what it is given in a string, and can be told to
// fail after a number of calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace testutil {

struct Collect {
    std::string text;
    int failAfter = -1;  // calls that succeed before every call fails
    int calls = 0;
    static int sink(void* self, const char* data, std::size_t size) {
        Collect& c = *static_cast<Collect*>(self);
        if (c.failAfter >= 0 && c.calls >= c.failAfter) return ENOSPC;
        ++c.calls;
        c.text.append(data, size);
        return 0;
    }
};

}  // namespace testutil
