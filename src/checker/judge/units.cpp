/*
 * Turns seconds and byte counts into short text for reports, with unit and precision chosen by
 * magnitude; the exact byte form reuses the rounded one.
 */
#include "checker/judge/units.h"

#include <cstdio>

#include "checker/judge/diff.h"

namespace genref::checker {

std::string humanTime(double seconds) {
    char text[32];
    if (seconds < 0.001) {
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    } else if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    }
    return text;
}

std::string humanBytes(uint64_t bytes) {
    char text[32];
    if (bytes < (uint64_t{1} << 20)) {
        std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

// Below 1024 the rounded form is left out, since it would tell less than the count: 300 bytes
// would read as 0 KiB.
std::string exactBytes(uint64_t bytes) {
    const std::string exact = counted(static_cast<int64_t>(bytes), "byte", "bytes");
    return bytes < 1024 ? exact : exact + " (" + humanBytes(bytes) + ")";
}

}  // namespace genref::checker
