// What a run shows besides its report: the decision on colour and the
// coloured bytes, and strings written as JSON.
#include <gtest/gtest.h>

#include <string>

#include "checker/run/output.h"

namespace {

using genref::checker::colourDifferingBytes;
using genref::checker::colourWanted;
using genref::checker::jsonString;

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
    const std::string report =
        "  exit status: expected 0, got 1\n"
        "    line 2: expected \"1 2 3\"\n"
        "                 got \"1 9 3\"\n"
        "    line 4: expected \"ab\"\n"
        "                 got \"abc\"\n";
    const std::string coloured = colourDifferingBytes(report);
    EXPECT_NE(coloured.find("  exit status: expected 0, got 1\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("expected \"1 \033[32m2\033[0m 3\"\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("got \"1 \033[1;31m9\033[0m 3\"\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("expected \"ab\"\n"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("got \"ab\033[1;31mc\033[0m\"\n"), std::string::npos) << coloured;
}

TEST(Json, StringsAreEscaped) {
    struct Case {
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

}  // namespace
