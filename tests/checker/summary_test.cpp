// Reports that fit a screen: a big input described by its shapes, a wrong
// result by its shape and the cells that differ, long lines cut, whatever
// the size of what is described.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "checker/judge/diff.h"
#include "checker/judge/summary.h"

namespace {

using genref::checker::describeInput;
using genref::checker::describeShapes;
using genref::checker::fitLines;
using genref::checker::grouped;
using genref::checker::quotedCut;
using genref::checker::readResultShape;
using genref::checker::showDifference;
using genref::checker::showLines;
using genref::checker::showOutputDifference;

// An input matrix of zeros, one row a line.
std::string matrix(int rows, int cols) {
    // The output is a header line and then one line a row, so matrix(2, 3) gives "2 3", "0 0 0"
    // and "0 0 0", each ended by a newline.
    std::string out = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    for (int r = 0; r < rows; ++r) {
        // The blank goes in front of every cell but the first, so no row ends in a blank.
        for (int c = 0; c < cols; ++c) out += c == 0 ? "0" : " 0";
        out += "\n";
    }
    return out;
}

// `n` copies of `part` joined by `op`.
std::string joined(const std::string& part, const std::string& op, int n) {
    std::string out;
    // The operator stands only between copies: n copies take n - 1 of them, and one copy takes
    // none. Nothing else is added, so `op` must bring its own blanks unless `part` ends in white
    // space.
    for (int i = 0; i < n; ++i) out += (i == 0 ? "" : op) + part;
    return out;
}

// A result as the reference writes it, cell (r, c) from 1 given by `value`.
std::string result(int64_t rows, int64_t cols, const std::function<int64_t(int64_t, int64_t)>& value) {
    std::string out = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    for (int64_t r = 1; r <= rows; ++r) {
        // The last cell of a row is followed by the newline instead of a blank, which is the
        // layout that the byte counts and the "laid out otherwise" case below rest on.
        for (int64_t c = 1; c <= cols; ++c) out += std::to_string(value(r, c)) + (c == cols ? "\n" : " ");
    }
    return out;
}

// The value names its cell as long as there are fewer than 1000 columns: row 3, column 17 holds
// 3017. It is never 0 for rows from 1, so negating it changes the cell.
int64_t plain(int64_t r, int64_t c) { return r * 1000 + c; }

TEST(Summary, DescribesAnInputByItsShapes) {
    std::string alternating;
    // Even terms are 1 x 1 and odd ones 2 x 2, so no two neighbours have the same shape and
    // nothing can be folded. Of the 1000 terms, three are expected at the start and two at the
    // end, which leaves the 995 of the expected text.
    for (int i = 0; i < 1000; ++i) alternating += (i == 0 ? "" : " + ") + matrix(1 + i % 2, 1 + i % 2);
    struct Case {
        const char* name;
        std::string input;
        const char* said;
    };
    // Two equal terms are written out but three are folded, and a folded product is put in
    // brackets. The operator shown before a folded run is that of its first term: the 100 terms
    // begin with a minus and go on with pluses. Bytes that read as no matrix are counted without
    // the white space around them, so "2 2 1 2 3", one value short of a 2 x 2 matrix, is 9 bytes.
    const Case cases[] = {
        {"one matrix", matrix(101, 1), "a 101 x 1 matrix"},
        {"a product", matrix(1023, 1) + "*\n" + matrix(1, 1024), "1023 x 1 * 1 x 1024"},
        {"equal terms folded", joined("1 1 0\n", "+ ", 101), "101 terms of 1 x 1"},
        {"two equal terms written out", "1 1 1\n- 1 1 2\n", "1 x 1 - 1 x 1"},
        {"a long chain", joined("2 2 1 0 0 1", " * ", 5000), "2 x 2 * ... (5000 factors) ... * 2 x 2"},
        {"a short chain", joined("2 2 1 0 0 1", " * ", 4), "2 x 2 * 2 x 2 * 2 x 2 * 2 x 2"},
        {"a product, then folded terms",
         "1 2 1 2 * 2 1 3 4 - " + joined("1 1 7", " + ", 100) + " + " + joined("1 2 5 6 * 2 1 1 1", " + ", 3),
         "1 x 2 * 2 x 1 - 100 terms of 1 x 1 + 3 terms of (1 x 2 * 2 x 1)"},
        {"a long sum at its ends", alternating, "1 x 1 + 2 x 2 + 1 x 1 ... (995 terms) ... + 1 x 1 + 2 x 2"},
        {"an operator at the end", "1 1 5 + 2 2 1 2 3 4 -\n", "1 x 1 + 2 x 2 -"},
        {"text after the matrices", "1 1 5 + 2 2 1 2 3\n",
         "1 x 1 +, then 9 bytes that read as no matrix: \"2 2 1 2 3\""},
        {"no matrix at all", "hello, world: this is no matrix at all\n",
         "38 bytes that read as no matrix: \"hello, world: this is no\"..."},
        {"white space only", " \n\t\n", "only white space"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeShapes(c.input), c.said) << c.name;
    // The header "101 1" takes 6 bytes with its newline and each of the 101 rows takes 2, so 6 +
    // 202 = 208 bytes.
    EXPECT_EQ(describeInput(matrix(101, 1)), "a 101 x 1 matrix; 208 bytes in 102 lines");
    // A last line without a newline still counts as a line.
    EXPECT_EQ(describeInput("1 1 5"), "a 1 x 1 matrix; 5 bytes in 1 line");
}

TEST(Summary, ReadsAResultLeniently) {
    struct Case {
        const char* output;
        int64_t rows;  // -1: no result
        int64_t cols;
    };
    // Blanks and signs may vary, but the numbers must fill exactly the rows and columns that the
    // header gives. Where `rows` is -1, `cols` is a filler that is not compared.
    const Case cases[] = {
        {"2 2\n1 2\n3 4\n", 2, 2},
        {"2 2\n1 2\n3 4", 2, 2},            // no newline at the end
        {"2 2 \n 1\t2 \n-3 +4\r\n", 2, 2},  // blanks around the numbers
        {"1 0\n\n", 1, 0},                  // an empty row
        {"0 0\n", 0, 0},
        {"2 2\n1 2\n3\n", -1, 0},         // a short row
        {"2 2\n1 2\n3 4\n5 6\n", -1, 0},  // a row too many
        {"2 2\n1 2\n", -1, 0},            // a row too few
        {"2 2\n1 x\n3 4\n", -1, 0},       // no number
        {"-1 1\n", -1, 0},
        {"2\n1\n2\n", -1, 0},
        {"Error: Chybny vstup!\n", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        const auto shape = readResultShape(c.output);
        // This has to stop the test on a mismatch in either direction. A result of 0 x 0 has a
        // shape, so it must differ from no result at all.
        ASSERT_EQ(shape.has_value(), c.rows >= 0) << c.output;
        if (shape) {
            EXPECT_EQ(shape->rows, c.rows) << c.output;
            EXPECT_EQ(shape->cols, c.cols) << c.output;
        }
    }
}

TEST(Summary, CountsAreGroupedAndLongLinesCut) {
    EXPECT_EQ(grouped(0), "0");
    // Grouping starts at five digits, so a number of four stays in one piece.
    EXPECT_EQ(grouped(9999), "9999");
    EXPECT_EQ(grouped(10000), "10 000");
    EXPECT_EQ(grouped(3276800), "3 276 800");

    EXPECT_EQ(quotedCut("1 2\t3"), "\"1 2\\t3\"");     // as quoted() writes it
    const std::string line = joined("12", " ", 1100);  // 3299 characters
    const std::string cut = quotedCut(line);
    // Searching backwards from position 0 can only match at the start, so this checks how the text
    // begins.
    EXPECT_EQ(cut.rfind("\"12 12 ", 0), 0u) << cut;
    EXPECT_NE(cut.find("\"... (3299 characters)"), std::string::npos) << cut;
    EXPECT_LE(cut.size(), 120u);
    // A line cut to a window of it keeps its bytes as they are in quotes.
    const std::string window = quotedCut(line, 1201);
    EXPECT_EQ(window.rfind("...\"", 0), 0u) << window;
    // The offset passed in counts from 0 and the message counts from 1: offset 1201 is character
    // 1202.
    EXPECT_NE(window.find("\"... (from character 1202 of 3299)"), std::string::npos) << window;
    // The first four characters are the three dots and the opening quote; what follows up to the
    // next quote is the window. The line holds only digits and blanks, so nothing in it is escaped
    // and the bytes can be compared directly.
    const std::string inside = window.substr(4, window.find('"', 4) - 4);
    EXPECT_EQ(line.substr(1201, inside.size()), inside);

    // Two long lines that differ near their end show around the difference.
    std::string other = line;
    // The line repeats every three characters and 3000 is a multiple of 3, so this replaces the 1
    // of a "12". The resulting "92" occurs nowhere else in the line, so finding it below shows
    // that the window covers the difference.
    other[3000] = '9';
    const std::string diff = showDifference("1 1\n" + line + "\n", "1 1\n" + other + "\n", 12, "");
    EXPECT_NE(diff.find("line 2: expected ..."), std::string::npos) << diff;
    EXPECT_NE(diff.find("92"), std::string::npos) << diff;
    EXPECT_NE(diff.find(" of 3299)"), std::string::npos) << diff;
    EXPECT_LE(diff.size(), 400u) << diff;
}

// Free text broken at its blanks to fit a width: every word kept in order,
// the continuations indented two more, a break after a ';' preferred in the
// second half of a line, and neither text in quotes nor a word broken.
TEST(Summary, LongLinesAreBrokenAtBlanksToFit) {
    struct Case {
        const char* text;
        const char* fitted;  // at a width of 30
    };
    // Each line of the text is fitted by itself. In the second case "Checking ./a.out on 2389" has
    // 24 characters and the next word would make it 34, so it moves down. Quoted text and long
    // words may go past the width: the quoted numbers take 28 characters, 34 with their
    // indentation, and stay whole. An escaped quote does not end the quoted text.
    const Case cases[] = {
        {"  short enough\nand so is this", "  short enough\nand so is this"},
        {"Checking ./a.out on 2389 instances (mandatory 500, optional 500), 8 at a time\n",
         "Checking ./a.out on 2389\n  instances (mandatory 500,\n  optional 500), 8 at a time\n"},
        {"  time: yours 4 ms (long #2); the reference 1 ms, largest 9 ms",
         "  time: yours 4 ms (long #2);\n    the reference 1 ms,\n    largest 9 ms"},
        {"    line 2: expected \"1 2 3 4 5 6 7 8 9 10 11 12\" here",
         "    line 2: expected\n      \"1 2 3 4 5 6 7 8 9 10 11 12\"\n      here"},
        {"  a \"quoted \\\" blank\" then words to the end", "  a \"quoted \\\" blank\" then\n    words to the end"},
        {"  reproduce: /a/path/far/longer/than/the/width < x",
         "  reproduce:\n    /a/path/far/longer/than/the/width\n    < x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitLines(c.text, 30), c.fitted) << c.text;
    }
}

TEST(Summary, TellsHowAWrongResultDiffers) {
    const auto same = [](int64_t r, int64_t c) { return plain(r, c); };
    const std::string big = result(141, 141, same);
    const auto changed = [](const std::function<bool(int64_t, int64_t)>& where) {
        // Only the chosen cells change sign, so shape and layout stay the same and the number of
        // differing cells is the number that `where` accepts.
        return result(141, 141, [where](int64_t r, int64_t c) { return where(r, c) ? -plain(r, c) : plain(r, c); });
    };
    struct Case {
        const char* name;
        std::string expected;
        std::string actual;
        // Pieces that must all occur somewhere in the output; the rest of it is not checked.
        std::vector<std::string> said;
    };
    // The counts follow from 141 x 141 = 19 881 cells. Row 57 has 70 even columns, of which five
    // are listed, leaving 65 more; column 17 differs in rows 101 to 141, which is 41 cells. With
    // trailing blanks all 142 lines differ, and the limit of 12 leaves 130.
    const Case cases[] = {
        {"one cell",
         big,
         changed([](int64_t r, int64_t c) { return r == 3 && c == 17; }),
         {"the right shape, 141 x 141, but 1 of 19 881 cells differs:\n",
          "  row 3, column 17: expected 3017, got -3017\n"}},
        {"a row",
         big,
         changed([](int64_t r, int64_t c) { return r == 57 && c % 2 == 0; }),
         {"but 70 of 19 881 cells differ, all in row 57:\n", "  row 57, column 2: expected 57002, got -57002\n",
          "  row 57, column 10: expected 57010, got -57010\n", "  ... and 65 more\n"}},
        {"the last row",
         big,
         changed([](int64_t r, int64_t c) { return r == 141 && c < 3; }),
         {"2 of 19 881 cells differ, all in the last row:\n"}},
        {"a column",
         big,
         changed([](int64_t r, int64_t c) { return c == 17 && r > 100; }),
         {"41 of 19 881 cells differ, all in column 17:\n", "  row 101, column 17"}},
        {"the last column",
         big,
         changed([](int64_t r, int64_t c) { return c == 141 && r < 3; }),
         {"all in the last column:\n"}},
        {"scattered",
         big,
         changed([](int64_t r, int64_t c) { return (r == 5 || r == 9) && (c == 1 || c == 7); }),
         {"4 of 19 881 cells differ, in 2 rows and 2 columns:\n"}},
        {"every cell",
         big,
         changed([](int64_t, int64_t) { return true; }),
         {"the right shape, 141 x 141, but all 19 881 cells differ:\n"}},
        {"the shape", result(40, 30, same), result(30, 40, same), {"a 30 x 40 result instead of 40 x 30\n"}},
        {"nothing",
         result(101, 1, same),
         "",
         {"expected a 101 x 1 result (102 lines), got nothing:\n", "... 99 lines more"}},
        {"a result for nothing", "", result(101, 1, same), {"expected nothing, got a 101 x 1 result (102 lines):\n"}},
        // The same numbers laid out otherwise, and output that is no result:
        // line by line, long lines cut.
        {"trailing blanks",
         big,
         [&] {
             std::string out;
             std::istringstream lines(big);
             // Reading a line drops its newline, and a blank and a newline are put back. Every
             // line, the header too, then differs in its bytes while the numbers are the same.
             for (std::string l; std::getline(lines, l);) out += l + " \n";
             return out;
         }(),
         {"the right numbers, laid out otherwise:\nline 1: expected \"141 141\"\n",
          "... and 130 lines more that differ\n"}},
        {"no result", big, "Error: Chybny vstup!\n", {"expected 142 lines, got 1 line\n", "characters)\n"}},
    };
    for (const Case& c : cases) {
        const std::string shown = showOutputDifference(c.expected, c.actual, 12, "");
        for (const std::string& s : c.said) EXPECT_NE(shown.find(s), std::string::npos) << c.name << ":\n" << shown;
    }
    // What shows in full is shown line by line as before.
    const std::string small = result(2, 2, same);
    const std::string wrong = result(2, 2, [](int64_t r, int64_t c) { return r == 2 ? 0 : plain(r, c); });
    EXPECT_EQ(showOutputDifference(small, wrong, 12, "  "), showDifference(small, wrong, 12, "  "));
    // Equal outputs give an empty text, even when they are too big to show in full.
    EXPECT_EQ(showOutputDifference(big, big, 12, "  "), "");
}

// The longest line of a text and its number of lines.
struct Measure {
    std::size_t lines = 0;
    std::size_t widest = 0;
};
Measure measure(const std::string& text) {
    Measure m;
    std::istringstream in(text);
    // The count goes up after each line read, so a last line without a newline counts and a final
    // newline adds no empty line.
    for (std::string line; std::getline(in, line); ++m.lines) m.widest = std::max(m.widest, line.size());
    return m;
}

TEST(Summary, ABigCaseFitsAScreen) {
    // 3 MB of input: terms of one number, and one long line of them.
    const std::string terms = joined("1 1 -1234", " + ", 300000);
    // The header and all values share one line with no newline, so the input can be cut only
    // within that line.
    std::string oneRow = "1 300000";
    for (int i = 0; i < 300000; ++i) oneRow += " 1234567";
    const std::string row = result(1, 300000, [](int64_t, int64_t c) { return c; });
    // Each cell is one more than in `row`, so the shape is right and all 300 000 cells differ.
    const std::string wideRow = result(1, 300000, [](int64_t, int64_t c) { return c + 1; });
    const std::string tall = result(300000, 1, [](int64_t r, int64_t) { return r; });
    const std::string square = result(600, 600, [](int64_t r, int64_t c) { return r * c * 1000; });
    const std::string squareWrong = result(600, 600, [](int64_t r, int64_t c) { return r * c * 1000 + 1; });
    // Half of the bytes cannot hold all 600 rows that the header announces, so this reads as no
    // result.
    std::string cut = square.substr(0, square.size() / 2);
    // One line of 3 145 728 digits, with no blank at which it could be broken.
    const std::string garbage(3u << 20, '7');
    for (const std::string& input : {terms, oneRow, garbage}) {
        const Measure m = measure("  the input, too long to show here: " + describeInput(input) + "\n");
        EXPECT_EQ(m.lines, 1u);
        EXPECT_LE(m.widest, 160u) << describeInput(input);
        EXPECT_LE(measure(showLines(input, 24, "    ")).widest, 160u);
    }
    // 300 000 terms of 9 bytes and 299 999 operators of 3 bytes make 2 700 000 + 899 997 = 3 599
    // 997 bytes.
    EXPECT_NE(describeInput(terms).find("300 000 terms of 1 x 1; 3 599 997 bytes in 1 line"), std::string::npos)
        << describeInput(terms);
    struct Pair {
        const char* name;
        // The texts are referred to, not copied, so each must be a string that outlives the loop;
        // this is why the empty one has a name too.
        const std::string& expected;
        const std::string& actual;
    };
    const std::string nothing;
    for (const Pair& p :
         {Pair{"every cell", square, squareWrong}, Pair{"cut short", square, cut}, Pair{"garbage", square, garbage},
          Pair{"a long row", row, wideRow}, Pair{"a tall result", tall, row}, Pair{"nothing", tall, nothing},
          Pair{"for nothing", nothing, garbage}}) {
        const std::string shown = showOutputDifference(p.expected, p.actual, 12, "    ");
        const Measure m = measure(shown);
        // An empty text would mean no difference and would pass both limits below, so it is ruled
        // out first.
        EXPECT_GT(m.lines, 0u) << p.name;
        // The limit of 12 passed above does not cover headings and the like, so the whole report
        // gets a wider bound. The message on failure is cut as well, since a report that breaks
        // the bound could be megabytes long.
        EXPECT_LE(m.lines, 60u) << p.name << ":\n" << shown.substr(0, 2000);
        EXPECT_LE(m.widest, 160u) << p.name << ":\n" << shown.substr(0, 2000);
    }
}

}  // namespace
