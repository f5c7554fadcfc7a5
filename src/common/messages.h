// Everything the program says and every status it ends with, in one place.
// These texts and numbers are part of the program's required behaviour:
// students and grading scripts compare them byte for byte.
#pragma once

namespace genref {

inline constexpr char kProgramName[] = "qelmora5-hw05-genref";
inline constexpr char kHomework[] = "05";
inline constexpr char kVersionLine[] = "$Id: qelmora5-hw05-genref 788 2022-02-12 07:26:17Z yq $";

// Exit statuses.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusWriteFailed = 1;
inline constexpr int kStatusBadInput = 100;
inline constexpr int kStatusAllocFailed = 255;  // what exit(-1) gives

inline constexpr char kBadInputMessage[] = "Error: Chybny vstup!\n";
// Followed by the system's text for the error and a newline.
inline constexpr char kWriteFailedMessage[] = "Error: writing to standard output failed: ";
inline constexpr char kGeneratorNotice[] = "Generate a random instance for HW%s\n";  // with kHomework

// The allocation-failure report, "ERROR: malloc fail: <operation>() line
// <line> in qelmora5-hw05-genref\n". Each operation that allocates reports
// its own fixed line number: the numbers belong to the report that callers
// compare, not to any line of this program's sources.
struct AllocSite {
    const char* operation;
    int line;
};
inline constexpr AllocSite kAllocInMatInit{"matInit", 149};
inline constexpr AllocSite kAllocInMatLoad{"matLoad", 168};
inline constexpr char kAllocFailFormat[] = "ERROR: malloc fail: %s() line %d in %s\n";

}  // namespace genref
