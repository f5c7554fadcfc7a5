// What a run shows besides its report: colour on a terminal, the table of
// families with -k, the line that sums up an export (-x), and the run's
// summary as JSON (--json).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/run/finding.h"
#include "checker/run/options.h"
#include "checker/run/plan.h"
#include "checker/run/results.h"

namespace genref::checker {

// Colour where standard output is a terminal and NO_COLOR (`noColor`, may
// be null) is not set to a non-empty value.
bool colourWanted(bool terminal, const char* noColor);

enum class Paint { Agrees, Differs, Expected };

// The text in the colour of `paint` when `on`, else as it is.
std::string painted(std::string_view text, Paint paint, bool on);

// A report of differing lines (expected "..." over got "...") with the
// bytes where each pair differs in colour; the rest as it is.
std::string colourDifferingBytes(const std::string& report);

// With -k: each family that ran, its instances, how many agree and differ,
// and the kind of its first difference.
std::string familyTable(const Tally& tally, bool colour);

// "Wrote 401 instances (120.3 MiB) to x/: ..." with why there are more
// than -n: the families of edge cases run in full.
std::string exportedLine(const Plan& plan, const Options& options, uint64_t bytes);

// A name (a file's, a folder's) as it may reach a terminal: control bytes
// (escape sequences among them) written \t, \n, \r or \xNN, and so each
// byte that is not part of valid UTF-8 and each C1 control character, so
// that no name a user or a program chose moves the cursor or recolours the
// screen; everything else as it is.
std::string printable(std::string_view name);

// Whether standard output took everything written to it: "" when it did,
// else what went wrong ("could not write to standard output: no space left
// on device"), once: "" again after that, the failure being said. Flushes
// it.
std::string standardOutputError();

// The text as a JSON string, in quotes: quotes, backslashes and control
// bytes escaped, and each byte that is not part of valid UTF-8 as U+FFFD.
std::string jsonString(std::string_view text);

// One plain difference's finding as a JSON object on one line (the manual
// documents its fields): what --json lists in "differences", and a teacher's
// batch for each tier's first failure.
std::string differenceJson(const Finding& finding);
// A memory tool's finding (-M, -A) so: what --json lists in each tool's
// "differences".
std::string toolFindingJson(const Finding& finding);

// The run's summary as one JSON object (the manual documents its fields):
// the counts, each plain difference's finding, and what each tool of -M and
// -A did with its sample.
std::string jsonSummary(const Options& options, const Tally& tally, uint64_t instances,
                        const std::vector<Finding>& findings, int status, const std::vector<ToolSample>& tools = {},
                        const std::vector<PassedOver>& passedOver = {});

}  // namespace genref::checker
