// What a run shows besides its report: the decision on colour and the
// coloured bytes, and strings written as JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checker/run/output.h"

namespace {

using genref::checker::colourDifferingBytes;
using genref::checker::colourWanted;
using genref::checker::DiffKind;
using genref::checker::exportedLine;
using genref::checker::familyTable;
using genref::checker::Finding;
using genref::checker::InstanceResult;
using genref::checker::jsonString;
using genref::checker::jsonSummary;
using genref::checker::MemoryFault;
using genref::checker::MemoryFaultKind;
using genref::checker::Options;
using genref::checker::Plan;
using genref::checker::ProbeWords;
using genref::checker::Tally;
using genref::checker::ToolSample;

// The first argument says whether the output is a terminal, the second is the value of NO_COLOR,
// null when it is not set. An empty value counts as not set, so "" still gives colour on a
// terminal, while "1" turns it off. Without a terminal there is no colour, whatever the second
// argument is.
TEST(Colour, OnlyOnATerminalWithoutNoColor) {
    EXPECT_TRUE(colourWanted(true, nullptr));
    EXPECT_TRUE(colourWanted(true, ""));
    EXPECT_FALSE(colourWanted(true, "1"));
    EXPECT_FALSE(colourWanted(false, nullptr));
    EXPECT_FALSE(colourWanted(false, ""));
}

// Only the bytes between the common start and end of the two lines are
// coloured; other lines stay as they are.
TEST(Colour, TheDifferingBytesOfEachPairOfLines) {
    // Two pairs and one line that belongs to none. The exit status line has "expected" and "got"
    // too, but both on the same line, so it must come back unchanged. In the second pair one text
    // is the start of the other, which leaves nothing to colour on the expected side.
    const std::string report =
        "  exit status: expected 0, got 1\n"
        "    line 2: expected \"1 2 3\"\n"
        "                 got \"1 9 3\"\n"
        "    line 4: expected \"ab\"\n"
        "                 got \"abc\"\n";
    const std::string coloured = colourDifferingBytes(report);
    EXPECT_NE(coloured.find("  exit status: expected 0, got 1\n"), std::string::npos) << coloured;
    // The quoted texts share "1 " at the start and " 3" at the end, so just the 2 and the 9 are
    // wrapped: green for what was expected, bold red for what came.
    EXPECT_NE(coloured.find("expected \"1 \033[32m2\033[0m 3\"\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("got \"1 \033[1;31m9\033[0m 3\"\n"), std::string::npos) << coloured;
    // "ab" lies wholly within the common start and end, so no colour codes may be put around an
    // empty middle; the added c of "abc" alone is red.
    EXPECT_NE(coloured.find("expected \"ab\"\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("got \"ab\033[1;31mc\033[0m\"\n"), std::string::npos) << coloured;
}

TEST(Json, StringsAreEscaped) {
    struct Case {
        // A std::string and not a C string, because one case holds a NUL byte and is built with
        // its length of 4; a const char* would end at that byte.
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"\n\t\r", "\"\\n\\t\\r\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8: alone, cut short, overlong, a surrogate.
        {"a\xff"
         "b",
         "\"a\\ufffdb\""},
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

// -k's table of families, in the order they ran, the differing counts in
// colour; and the line that sums up an export.
TEST(Output, TheFamilyTableAndTheExportLine) {
    Tally tally;
    // An empty kind stands for an instance that agrees: the verdict then keeps its default.
    // Otherwise the kind is the text that the last column may show.
    const auto add = [&tally](uint64_t k, const char* family, const char* kind) {
        InstanceResult r;
        r.family = family;
        r.kind = kind;
        if (*kind != '\0') r.verdict.kind = DiffKind::Status;
        tally.add(k, r, "x");
    };
    // Layout is added first but has the highest number, and the table must still begin with
    // mandatory, which starts at 0. Of mandatory's two differences the one of instance 1 is shown,
    // not that of instance 2.
    add(3, "layout", "");
    add(0, "mandatory", "");
    add(1, "mandatory", "exit status 1 instead of 100");
    add(2, "mandatory", "exit status 1 instead of 0");
    EXPECT_EQ(familyTable(tally, false),
              "\n  family    instances     agree    differ  first difference\n"
              "  mandatory         3         1         2  exit status 1 instead of 100\n"
              "  layout            1         1         0  -\n");
    // The colour codes go around the number with its padding, so they take no part in the column's
    // width and the table stays aligned.
    EXPECT_NE(familyTable(tally, true).find("\033[1;31m        2\033[0m  exit status"), std::string::npos);

    Options o;
    o.families = {"mandatory", "layout"};
    o.randomCount = 2;
    o.exportDir = "x";
    std::string error;
    const std::optional<Plan> plan = Plan::make(o, &error);
    ASSERT_TRUE(plan) << error;
    // 3 << 20 is 3145728 bytes, shown as 3.0 MiB. The 107 instances are 2 from mandatory, the
    // random family that -n applies to, and 105 from layout, which -n does not change.
    EXPECT_EQ(exportedLine(*plan, o, 3 << 20),
              "Wrote 107 instances (3.0 MiB, 3145728 bytes) to x/: 2 random instances (-n 2 in each of 1 random "
              "family) and 105 edge cases, whose families run in full whatever -n is\n");
    // With no edge cases in the plan the line leaves out the split into random instances and edge
    // cases. 100 bytes round down to 0 KiB, which is why the exact count stands beside it.
    o.families = {"mandatory"};
    EXPECT_EQ(exportedLine(*Plan::make(o, &error), o, 100), "Wrote 2 instances (0 KiB, 100 bytes) to x/\n");
}

// A finding of each kind as --json writes it: a plain difference with its
// cause and what memcheck found in its case, and memcheck's own finding in
// its sample.
TEST(Json, FindingsAreSerialised) {
    const ProbeWords memcheck{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
    // The leak gets no stack, so its lines in the JSON say "(no stack)" and advise compiling with
    // -g.
    MemoryFault leak;
    leak.kind = MemoryFaultKind::DefinitelyLost;
    leak.bytes = 4;
    leak.blocks = 1;
    Finding plain;
    plain.found.count = 3;
    // Counted from 0 here but from 1 in the JSON, where it is "first_instance": 9.
    plain.found.first = 8;
    plain.found.label = "values #1";
    plain.found.text = "1 1\n2147483647\n+\n1 1\n1\n";
    plain.text = "1 1\n1\n";
    // For a crash "actual_status" carries the signal, here 11, and the description names it as
    // SIGSEGV.
    plain.verdict.kind = DiffKind::Crash;
    plain.verdict.signal = 11;
    plain.cause = genref::checker::Hint{"no-wrap", "the result differs by a multiple of 2^32", "arithmetic"};
    using genref::checker::Fit;
    plain.models = genref::checker::CauseCheck{};
    // The first fit is for the shrunk case, the second for the original input. A model counts as
    // tried once either was evaluated, so saturating is listed and sum-unchecked is not;
    // swapped-minus matches the case alone.
    plain.models->models = {{"no-wrap", Fit::Reproduces, Fit::Reproduces, ""},
                            {"swapped-minus", Fit::Reproduces, Fit::Differs, ""},
                            {"saturating", Fit::Differs, Fit::NotEvaluated, ""},
                            {"sum-unchecked", Fit::NotEvaluated, Fit::NotEvaluated, ""}};
    // The cause stays empty, which must be written as null and not as an empty string.
    plain.nearest = genref::checker::NearestPassing{};
    plain.nearest->failing = "1 1\n1\n";
    plain.nearest->passing = "1 1\n0\n";
    plain.nearest->change = "the value 1 instead of 0";
    plain.nearest->kind = "value";
    plain.shrinking.state = genref::checker::Shrinking::State::Shrunk;
    // The totals are written as they are set here, not summed from the passes: 12 tries stand
    // beside a pass with 10. A pass that never ran is still listed, with zeros.
    plain.shrinking.result.tries = 12;
    plain.shrinking.result.seconds = 0.5;
    plain.shrinking.result.complete = true;
    plain.shrinking.result.passes = {{"drop terms", 2, 10, 1, 3, 17, 0.25}, {"bytes", 0, 0, 0, 0, 0, 0}};
    // The numbers are written exactly in their own fields; the hint's sentence groups their digits
    // and rounds the limit to about 170 000.
    plain.boundary = genref::checker::Boundary{genref::checker::BoundaryUnit::Terms, 174513, 174514};
    plain.reproduction = genref::checker::Reproduction{20, 20, 14, genref::checker::BoundaryUnit::Terms, 174600};
    plain.saved.folder = "s";
    plain.tools = {{memcheck, {}}};
    plain.tools[0].report.faults = {leak};
    Finding tool;
    tool.found.probe = memcheck;
    tool.found.kind = "definitely lost";
    tool.found.count = 149;
    tool.found.label = "mandatory #45";
    tool.text = "1 1\n0\n";
    tool.run.tool.faults = {leak};
    // A folder error in place of a folder: "saved" is then null and "save_error" has the text, the
    // reverse of the plain finding above.
    tool.saved.folderError = "could not make x";
    ToolSample sample;
    sample.tool = memcheck;
    sample.planned = 250;
    sample.run = 250;
    sample.reachable = 48;
    sample.findings = {tool};
    // A tool with a reason for not running must leave no trace in the JSON, which the last check
    // makes sure of by its name.
    ToolSample notRun;
    notRun.tool = ProbeWords{"sanitizers", "the sanitizers", "", "", ""};
    notRun.notRun = "no temporary folder for its reports";
    Options o;
    o.program = {"./a.out"};
    o.seed = 7;
    const std::string json = jsonSummary(o, Tally{}, 2389, {plain}, 1, {sample, notRun});
    // Pieces of the summary, each looked for as a substring: the order of keys and the spacing
    // inside a piece are fixed, while what stands between the pieces is left open.
    const char* said[] = {
        "\"first_difference\": {\"kind\": \"crash\", \"description\": \"killed by SIGSEGV\", \"instances\": 3, "
        "\"first_instance\": 9, \"label\": \"values #1\", \"expected_status\": 0, \"actual_status\": 11, "
        "\"input_bytes\": 23, \"shrunk_bytes\": 6, \"cause\": {\"reading\": \"no-wrap\", \"sentence\": \"the result "
        "differs by a multiple of 2^32: likely arithmetic\"}, \"models\": {\"not_tried\": null, \"tried\": "
        "[\"no-wrap\", "
        "\"swapped-minus\", \"saturating\"], \"matched_case\": [\"no-wrap\", \"swapped-minus\"], \"matched_original\": "
        "[\"no-wrap\"]}, \"nearest_passing\": {\"failing\": \"1 1\\n1\\n\", \"passing\": \"1 1\\n0\\n\", "
        "\"change\": \"the value 1 instead of 0\", \"kind\": \"value\", \"cause\": null, \"passing_is_bad_input\": "
        "false}, "
        "\"shrinking\": "
        "{\"tries\": 12, \"remembered\": 0, \"seconds\": 0.5, \"complete\": true, \"interrupted\": false, "
        "\"passes\": [{\"name\": \"drop terms\", \"runs\": 2, \"tries\": 10, \"remembered\": 1, \"taken\": 3, "
        "\"bytes_cut\": 17, \"seconds\": 0.25}, {\"name\": \"bytes\", \"runs\": 0, \"tries\": 0, \"remembered\": "
        "0, \"taken\": 0, \"bytes_cut\": 0, \"seconds\": 0}]}, \"boundary\": {\"unit\": \"terms\", \"of_result\": "
        "false, \"passes\": "
        "174513, \"fails\": 174514, \"hint\": {\"name\": \"recursion\", \"sentence\": \"passes with 174 513 "
        "terms, fails with 174 514 terms: crashes from about 170 000 terms on: likely recursion once per term\"}}, "
        "\"reproduction\": {\"runs\": 20, \"failed\": 20, \"shrunk_failed\": 14, \"every_run_from\": 174600}, "
        "\"saved\": \"s\", "
        "\"saved_before\": false, "
        "\"save_error\": null, \"memory\": [{\"tool\": \"memcheck\", \"kind\": \"definitely lost\", \"lines\": "
        "[\"a leak of 4 bytes in 1 block (definitely lost), allocated at:\", \"  (no stack)\", \"compile with -g to "
        "see the lines of your code\"]}]}",
        "\"memory_tools\": [\n    {\"tool\": \"memcheck\", \"sample\": 250, \"runs\": 250, \"unfinished\": 0, "
        "\"still_reachable\": 48, \"budget_reached\": false, \"median_seconds\": 0, \"median_bytes\": 0, "
        "\"differences\": [\n      {\"kind\": \"definitely lost\", \"instances\": 149, \"label\": \"mandatory #45\", "
        "\"shrunk_bytes\": 6, \"lines\": [",
        "\"saved\": null, \"save_error\": \"could not make x\"}\n    ]}\n  ],",
        "\"time\": null, \"memory\": null\n}\n",
    };
    for (const char* part : said) EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    EXPECT_EQ(json.find("sanitizers"), std::string::npos) << json;
}

}  // namespace
