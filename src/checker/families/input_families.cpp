// The families of the input's form: where white space, signs and zeros may
// stand (layout), and bad input of every kind (bad-input).
#include <string>
#include <vector>

#include "checker/families/family_cases.h"
#include "checker/families/instance_text.h"

namespace genref::checker {

namespace {

// Pairs a character with the phrase that opens its case labels. The character replaces the mark in
// a slot's text, and the phrase keeps the labels of the different kinds apart.
struct Space {
    char c;
    const char* name;
};
// The white space that "%d" skips but the operator scan does not.
constexpr Space kOtherSpace[] = {
    {'\t', "a tab"}, {'\r', "a carriage return"}, {'\v', "a vertical tab"}, {'\f', "a form feed"}};

// A text with every '#' replaced by `c`.
std::string with(std::string text, char c) {
    // The text arrives by value, so the slot tables stay unchanged and can be filled again with
    // the next character. One byte replaces one byte, so the length stays the same. A '#' that
    // belongs to the input itself must not pass through here.
    for (char& t : text) {
        if (t == '#') t = c;
    }
    return text;
}

// `terms` terms of the given shape, then `tail`.
std::string longSumThen(int64_t terms, Shape shape, Random& random, const std::string& tail) {
    // Builds the text in Layout::Lines, where a matrix and an operator both end with a line break.
    // The tail therefore starts on a fresh line right after a whole matrix, and to continue the
    // sum it must begin with its own operator, as in "+\n1 2\n1 2\n". With zero terms the result
    // is the tail alone.
    std::string text;
    for (int64_t i = 0; i < terms; ++i) {
        if (i > 0) appendOperator(text, random.oneIn(2) ? '+' : '-', Layout::Lines);
        appendRandomMatrix(text, shape, random, digitValue, Layout::Lines);
    }
    return text + tail;
}

}  // namespace

const Cases& layoutCases() {
    // The list is built once, on the first call, and later calls return a reference to the same
    // object. The lambda lets the list be filled step by step and still end up const.
    static const Cases cases = [] {
        Cases list;
        // Holds a reference to the local list, so it is usable only while the list is being built.
        // `bad` below differs only in the outcome it records.
        const auto valid = [&list](std::string label, std::string text) {
            list.push_back(fixedText(std::move(label), Intended::Result, std::move(text)));
        };
        const auto bad = [&list](std::string label, std::string text) {
            list.push_back(fixedText(std::move(label), Intended::BadInput, std::move(text)));
        };

        // Inside a matrix and after an operator "%d" skips any white space;
        // between a matrix and what follows it only blanks and newlines may
        // stand.
        struct Slot {
            // Completes the label after the character's name: "a tab" and "before the first
            // header" give "a tab before the first header".
            const char* where;
            const char* text;  // '#' marks the place
        };
        // In these places the next thing to read is a number, so the skipping done by "%d" covers
        // the character. With a tab, "2#2" becomes "2\t2", still two counts. Each text holds one
        // mark, so a case tests a single place.
        static constexpr Slot kValidSlots[] = {
            {"before the first header", "#2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8\n"},
            {"between a header's counts", "2#2\n1 2\n3 4\n-\n2 2\n5 6\n7 8\n"},
            {"between a header and the first value", "2 3#1 2 3\n4 5 6\n*\n3 2\n1 2\n3 4\n5 6\n"},
            {"between two values of a row", "2 2\n1#2\n3 4\n+\n2 2\n5 6\n7 8\n"},
            {"in place of the line break between two rows", "2 2\n1 2#3 4\n-\n2 2\n5 6\n7 8\n"},
            {"right after an operator", "2 2\n1 2\n3 4\n+#2 2\n5 6\n7 8\n"},
            {"at the start of the line after an operator", "2 3\n1 2 3\n4 5 6\n*\n#3 1\n7\n8\n9\n"},
            {"between the last two values", "1 3 4 5 6 - 1 3 7 8#9\n"},
        };
        // Here a matrix is already complete, so the character stands where an operator or the end
        // of the input is looked for. In "1 1 5#+ 1 1 3\n" the 5 is the only value of a 1 x 1, and
        // a carriage return after it is neither a blank, a newline nor an operator. The same holds
        // at the very end of the text.
        static constexpr Slot kBadSlots[] = {
            {"between a matrix and the line break before its operator", "2 2\n1 2\n3 4#\n+\n2 2\n5 6\n7 8\n"},
            {"at the start of an operator's line", "2 2\n1 2\n3 4\n#-\n2 2\n5 6\n7 8\n"},
            {"between a matrix and its operator on one line", "1 1 5#+ 1 1 3\n"},
            {"between a matrix and '*'", "1 3 1 2 3#* 3 1 4 5 6\n"},
            {"after the last value, before the final line break", "2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8#\n"},
            {"after the final line break", "2 2\n1 2\n3 4\n-\n2 2\n5 6\n7 8\n#"},
            {"after the only matrix", "1 1\n5#"},
        };
        // Four characters in eight valid and seven bad slots give 60 cases, 32 valid and 28 bad. A
        // new slot adds four cases at once.
        for (const Space& space : kOtherSpace) {
            for (const Slot& slot : kValidSlots) {
                valid(std::string(space.name) + " " + slot.where, with(slot.text, space.c));
            }
            for (const Slot& slot : kBadSlots) {
                bad(std::string(space.name) + " " + slot.where, with(slot.text, space.c));
            }
        }
        // The only gaps held to blanks and newlines are the one between the 4 and '+' and the one
        // after the 8. Any other character in either of them would turn this into bad input.
        valid("every kind of white space between every two numbers and after the operator",
              "\t\v2\f\r2\v\t1\r\r2\f\n3\t\n\v4 \n+\n\v\t\r\f 2 \t2\r\n5\v6\f7\t8\n");
        // The gap before '-' is a plain blank, while the mixed white space comes only after
        // operators. The value is 5 + 3 - 1 = 7.
        valid("blanks and every other kind of white space after each operator", "1 1 5 +\t\v\f\r\n 1 1 3 -\r\n1 1 1\n");

        // The carriage returns inside the first matrix are skipped before the next number. The one
        // after the 4 is what makes the text bad, because the matrix is complete there.
        bad("CR LF line ends, a sum", "2 2\r\n1 2\r\n3 4\r\n+\r\n2 2\r\n5 6\r\n7 8\r\n");
        bad("CR LF line ends, a product", "2 3\r\n1 2 3\r\n4 5 6\r\n*\r\n3 1\r\n7\r\n8\r\n9\r\n");
        // No operator follows, yet the carriage return after the 4 still counts as something other
        // than blanks and newlines before the end.
        bad("CR LF line ends, a single matrix", "2 2\r\n1 2\r\n3 4\r\n");
        // The newline after the 4 may stand, but the carriage return that follows it may not.
        bad("LF CR line ends, a sum", "2 2\n\r1 2\n\r3 4\n\r+\n\r2 2\n\r5 6\n\r7 8\n\r");
        bad("lone CR line ends, a difference", "2 2\r1 2\r3 4\r-\r2 2\r5 6\r7 8\r");
        // The text ends right after the 4, so no carriage return follows the complete matrix. This
        // is the bad single-matrix case above without its last line end.
        valid("CR LF line ends inside the only matrix, none after it", "2 2\r\n1 2\r\n3 4");
        // The carriage return after '+' is allowed since a count comes next. Only the line ends
        // after the 4 and after the 8 have to be plain.
        valid("CR LF line ends inside each matrix, plain ones before each operator",
              "2 2\r\n1 2\r\n3 4\n+\r\n2 2\r\n5 6\r\n7 8\n");

        valid("no final line break", "2 2\n1 2\n3 4\n-\n2 2\n5 6\n7 8");
        valid("no final line break, one line", "1 1 5 + 1 1 3");
        valid("blank lines and blanks between a matrix and its operator",
              "2 2\n1 2\n3 4   \n\n  \n   -\n2 2\n5 6\n7 8\n");
        valid("blank lines between an operator and the next matrix", "2 2\n1 2\n3 4\n*\n\n\n   \n2 1\n5\n6\n");
        valid("blank lines before the first header", "\n\n   \n2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8\n");
        valid("blank lines inside a matrix", "2 2\n\n1 2\n\n\n3 4\n-\n2 2\n5 6\n\n7 8\n");
        valid("blanks after the last matrix", "1 1 5 + 1 1 3   ");
        valid("blank lines after the last matrix", "2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8\n\n\n\n");
        valid("blanks and blank lines after the last matrix", "2 2\n1 2\n3 4\n*\n2 2\n5 6\n7 8\n \n  \n \n");
        valid("blanks around everything", "   1 1 5   -   1 1 3   ");
        // Line breaks carry no meaning of their own: a matrix ends when its rows * cols values are
        // read, not where its line ends.
        valid("the operator on the line of the last value", "2 2\n1 2\n3 4 +\n2 2\n5 6\n7 8\n");
        valid("the operator and the next header on the line of the last value", "2 2\n1 2\n3 4 - 2 2\n5 6\n7 8\n");

        valid("'+' right after the last value", "1 1 5+1 1 3\n");
        // The 1 x 1 is full after the 5, so '-' can only be an operator and "1 1 3" is the next
        // matrix: 5 - 3 = 2.
        valid("'-' right after the last value: an operator, not a sign", "1 1 5-1 1 3\n");
        valid("'*' right after the last value", "2 1 1 2*1 2 3 4\n");
        // Each matrix is closed by its fourth value, even with an operator touching it. The result
        // is 5 7 9 11, for instance 1 + 5 - 1 = 5 in the first place.
        valid("operators right after 2 x 2 matrices", "2 2 1 2 3 4+2 2 5 6 7 8-2 2 1 1 1 1\n");
        // Only the middle '-' is an operator; the other two are signs, because a value is still
        // due where they stand. The result is -5 - (-3) = -2.
        valid("'-' between negative values with no blanks", "1 1 -5-1 1 -3\n");
        valid("a matrix right after '+'", "1 1 5 +1 1 3\n");
        valid("a matrix right after '-': 5 - 3, not a count of -1", "1 1 5 -1 1 3\n");
        valid("a matrix right after '-' at the start of a line", "1 1 5\n-1 1 3\n");
        valid("a matrix right after '*'", "1 2 1 2 *2 1 3 4\n");
        // The first '+' is the operator and the second is the sign of the row count, directly
        // followed by its digit. The result is 5 + 3 = 8.
        valid("an operator, then a count with its own '+'", "1 1 5 ++1 1 3\n");
        valid("'-', then a count with its own '+'", "1 1 5 -+1 +1 +3\n");
        // The counterpart of "5-1 1 3": this 1 x 3 still needs two values after the 5, so "-3" and
        // "+2" are values and not operations.
        valid("a value with its sign right after the previous value", "1 3 5-3+2\n");

        // The '+' alone on its line comes after the fourth value and is thus the operator, while
        // the other signs touch their digits. The result is 6 4 in the first row and -4 8 in the
        // second.
        valid("'+' before counts and values", "+2 +2\n+1 -2\n+3 +0\n+\n+2 +2\n+5 +6\n-7 +8\n");
        // Read in decimal this is (1 -2; 3 0) times the column (-7, 0), which gives -7 and -21.
        valid("leading zeros on counts and values", "002 02\n0001 -0002\n+003 00\n*\n02 01\n-07\n0000\n");
        // The number of digits says nothing about the size: both values are the limits of a 32-bit
        // int and fit. Their difference is 4294967295, which wraps to -1 in 32 bits.
        valid("long runs of zeros before the digits",
              "1 1 000000000000000000000000000000000000002147483647\n-\n"
              "0000000001 00000000000001 -000000000000000000000000000000000000002147483648\n");
        // The first matrix is all zeros however its zeros are signed, so the result is the second
        // one, 1 0 0 1.
        valid("-0 and +0", "2 2 -0 +0 0 -00 + 2 2 1 -0 +0 1\n");
        // "%i" reads a leading 0 as octal and 0x as hexadecimal; "%d" does not.
        valid("leading zeros that are not octal", "1 3\n010 08 0019\n+\n1 3\n1 2 3\n");
        // "010" must be ten for both counts. The left row then takes all ten values, the right
        // column takes ten ones, and the result is 1 + 2 + ... + 10 = 55. Taken as octal eight,
        // the counts would leave two values over.
        valid("leading zeros on counts that are not octal",
              "01 010\n1 2 3 4 5 6 7 8 9 10\n*\n010 1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n");

        // The product is formed before the sum, and its right factor is the identity. Each entry
        // comes out as 5, for example 1 - 5 + 9.
        valid("a whole expression on one line", "2 2 1 2 3 4 - 2 2 5 6 7 8 * 2 2 1 0 0 1 + 2 2 9 9 9 9\n");
        valid("a header split over two lines", "2\n2\n1 2\n3 4\n+\n2\n2\n5 6\n7 8\n");
        valid("a row split over two lines", "1 4\n1 2\n3 4\n*\n4 1\n1\n2\n3\n4\n");
        valid("every number on a line of its own", "2\n2\n1\n2\n3\n4\n-\n2\n2\n5\n6\n7\n8\n");
        valid("a 3 x 3 on one line, the next in a single column",
              "3 3 1 2 3 4 5 6 7 8 9\n+\n3\n3\n9\n8\n7\n6\n5\n4\n3\n2\n1\n");
        // "3 1 1" holds the header 3 x 1 and already the first value. The left matrix is (1 2 3; 4
        // 5 6), the column is 1, 2, 3, and the result is 14 and 32.
        valid("rows of different lengths on the lines", "2 3\n1 2 3 4\n5\n6\n*\n3 1 1\n2 3\n");
        return list;
    }();
    return cases;
}

const Cases& badInputCases() {
    // Built once and shared by reference, like the layout cases. The order runs from missing and
    // foreign characters to sizes that do not fit, and then to texts with more than one fault.
    static const Cases cases = [] {
        Cases list;
        const auto bad = [&list](std::string label, std::string text) {
            list.push_back(fixedText(std::move(label), Intended::BadInput, std::move(text)));
        };
        // For texts that depend on the random generator. The function is stored in the case and
        // the text comes into being only when it is called, so the long texts are not kept in this
        // list.
        const auto badDrawn = [&list](std::string label, std::function<std::string(Random&)> text) {
            list.push_back(Case{std::move(label), Intended::BadInput, std::move(text)});
        };

        // In this group there is no number at all, so even the first count cannot be read.
        bad("empty input", "");
        bad("a blank only", " ");
        bad("a line break only", "\n");
        bad("blank lines only", "\n\n   \n");
        bad("white space of every kind only", " \t\n\v\f\r");

        // From here the text breaks off or changes kind before a matrix is whole: a count, a value
        // or a whole header is lacking.
        bad("a lone number", "5");
        bad("a lone number and a line break", "5\n");
        bad("a lone negative number", "-7\n");
        bad("a header only", "1 1");
        bad("a header only, a line break after it", "2 3\n");
        bad("the values end one early", "2 2\n1 2\n3\n");
        // "%d" takes the 0 and stops at the 'x'. That 0 fills the 1 x 1, so the 'x' stands where
        // an operator or the end should be.
        bad("a number in hexadecimal", "1 1\n0x10\n");
        bad("the second matrix's values end one early", "2 2\n1 2\n3 4\n+\n2 2\n5 6\n7\n");
        // The third value is due where the '+' stands. A sign must be directly followed by a digit
        // to be a number, and here a line break follows.
        bad("an operator where a value should be", "2 2\n1 2\n+\n2 2\n5 6\n7 8\n");
        bad("a header only after an operator", "1 1 5 + 1 1");
        bad("half a header after an operator", "1 1 5 *\n1\n");
        // 1 x 1 * 1 x 3 would fit, so the missing third value is the only fault.
        bad("the factor's values end early", "1 1 5 * 1 3 1 2");

        bad("letters first", "abc\n");
        bad("a letter before the first header", "x 1 1 5\n");
        bad("a letter for the value", "1 1 x\n");
        bad("a letter among the values", "2 2\n1 2\nx 4\n");
        bad("a letter for a count", "1 x 5\n");
        bad("a letter among the second matrix's values", "1 1 5 + 1 1 y\n");
        bad("a letter after an operator", "2 2 1 2 3 4 + a\n");
        bad("a hexadecimal value", "1 1 0x10\n");
        // The 1 is read as the value, and the rest, "e3", is left where an operator is expected.
        bad("a value with an exponent", "1 1 1e3\n");
        bad("a value written as a word", "1 1 five\n");

        // Once the declared number of values is read, a further number can be neither a value nor
        // an operator. The cases below put this number before an operator, on its own line and in
        // later matrices.
        bad("one value too many", "1 1 5 6");
        bad("one value too many, a line break after it", "1 1 5 6\n");
        bad("one value too many before an operator", "1 1 5 6 + 1 1 3\n");
        bad("a line of one value too many before an operator", "2 2\n1 2\n3 4\n5\n-\n2 2\n5 6\n7 8\n");
        bad("one value too many in the last matrix", "1 1 5 + 1 1 3 4\n");
        // The shapes 2 x 1 and 1 x 2 do multiply, so only the extra 3 makes this bad.
        bad("a value too many in a factor", "2 1 1 2 3 * 1 2 1 1\n");
        bad("two matrices with no operator between them", "1 1 5\n\n1 1 3\n");

        // An operator promises another matrix. The cases vary what follows it, from nothing at all
        // to blanks, a tab and line breaks, none of which can replace a matrix.
        bad("a trailing '+'", "1 1 5 +");
        bad("a trailing '-'", "1 1 5 -");
        bad("a trailing '*'", "1 1 5 *");
        bad("a trailing '+' and a line break", "1 1 5 +\n");
        bad("a trailing '-', then blanks and blank lines", "1 1 5 - \n\n  ");
        bad("a trailing '*' on a line of its own", "2 2\n1 2\n3 4\n*\n");
        // The tab itself is allowed here, since it comes after an operator. Only the missing
        // matrix is at fault.
        bad("a trailing '*', then a tab and a line break", "1 1 5 *\t\n");
        bad("a trailing '-' after two matrices", "1 1 5 + 1 1 3 -\n");

        // The second '+' is followed by a blank, so it cannot be the sign of a count. Compare the
        // valid "1 1 5 ++1 1 3", where the digit follows at once.
        bad("two operators in a row: '+ +'", "1 1 5 + + 1 1 3\n");
        bad("two operators in a row: '+*'", "1 1 5 +*1 1 3\n");
        bad("two operators in a row: '*+ '", "1 1 5 *+ 1 1 3\n");
        bad("two operators in a row: '**'", "1 1 5 **1 1 3\n");
        bad("two operators in a row: '- -' and a line break", "1 1 5 - -\n1 1 3\n");
        bad("two operators in a row: '+ -' and a blank", "1 1 5 + - 1 1 3\n");

        // A leading sign is valid only when it touches the first count, as in "+2 +2" among the
        // layout cases. With a blank or a line break after it, the text starts with an operator
        // that has no left side.
        bad("'+' first, a blank after it", "+ 1 1 5\n");
        bad("'-' first, a blank after it", "- 1 1 5\n");
        bad("'*' first", "* 1 1 5\n");
        bad("'*' first, no blank", "*1 1 5\n");
        bad("'+' first, on a line of its own", "+\n1 1 5\n");

        bad("a word after the last matrix", "1 1 5 end\n");
        bad("a letter on the line after the last matrix", "1 1 5\nx");
        bad("a comment after the last matrix", "1 1 5 + 1 1 3\n# the sum\n");
        bad("'=' after the last matrix", "1 1 5 = ");
        bad("';' after the last matrix", "1 1 5;");
        bad("a dot on the line after the last matrix", "2 2 1 2 3 4\n.\n");
        bad("EOF written after the last matrix", "1 1 5 + 1 1 3\nEOF\n");

        // Reading stops at the dot: the value is 1 and ".5" remains after the full matrix. In the
        // count "1.0" the dot stands where the second count is due.
        bad("a decimal point in a value", "1 1 1.5\n");
        bad("a decimal point in a value before an operator", "1 1 1.5 + 1 1 2\n");
        bad("a decimal point in a count", "1.0 1 5\n");
        bad("a decimal point in the last value", "2 2 1 2 3 4.0\n");
        bad("a decimal comma in a value", "1 1 1,5\n");
        bad("a value starting with a decimal point", "1 1 .5\n");

        // The sizes in these cases would suit a sum or a product, so the foreign operator is the
        // only thing wrong.
        bad("'/' for an operator", "1 1 5 / 1 1 3\n");
        bad("'x' for an operator", "2 2 1 2 3 4 x 2 2 1 0 0 1\n");
        bad("'^' for an operator", "1 1 5 ^ 1 1 2\n");
        bad("'.*' for an operator", "1 1 5 .* 1 1 3\n");
        bad("'%' for an operator", "1 1 5 % 1 1 3\n");

        // The length must be given, because a string made from the bare literal would stop at the
        // NUL and become "1 1 5", a valid matrix. Six counts the five visible characters and the
        // NUL. In the next case it is 15, with the final newline.
        bad("a NUL byte after the last matrix", std::string("1 1 5\0", 6));
        bad("a NUL byte between a matrix and its operator", std::string("1 1 5 \0+ 1 1 3\n", 15));
        // U+00A0 is the two bytes C2 A0 in UTF-8, and neither is a blank. The '+' may follow the
        // escape directly because it is no hexadecimal digit.
        bad("a no-break space between a matrix and its operator", "1 1 5\xC2\xA0+ 1 1 3\n");
        // The literal is split because a \x escape takes in all the hexadecimal digits that
        // follow. Joined, the first count's digit would become part of the last escape.
        bad("a UTF-8 byte order mark first",
            "\xEF\xBB\xBF"
            "1 1 5\n");

        // Sizes that do not fit.
        bad("+ with rows that differ (2 x 3 + 3 x 3)", "2 3 1 2 3 4 5 6 + 3 3 1 2 3 4 5 6 7 8 9\n");
        bad("+ with columns that differ (2 x 3 + 2 x 2)", "2 3\n1 2 3\n4 5 6\n+\n2 2\n1 2\n3 4\n");
        bad("+ of a matrix and its transpose's shape (2 x 3 + 3 x 2)", "2 3 1 2 3 4 5 6 + 3 2 1 2 3 4 5 6\n");
        // Both matrices hold four values, so comparing the number of values instead of rows and
        // columns would miss the misfit.
        bad("+ of shapes with the same count (1 x 4 + 2 x 2)", "1 4 1 2 3 4 + 2 2 1 2 3 4\n");
        bad("- with rows that differ (2 x 2 - 3 x 2)", "2 2 1 2 3 4 - 3 2 1 2 3 4 5 6\n");
        bad("- with columns that differ (2 x 2 - 2 x 3)", "2 2\n1 2\n3 4\n-\n2 3\n1 2 3\n4 5 6\n");
        bad("- of a row and a column (1 x 4 - 4 x 1)", "1 4 1 2 3 4 - 4 1 1 2 3 4\n");
        bad("- with columns that differ, 1 x 1 - 1 x 2", "1 1 5 - 1 2 3 4\n");
        bad("* of two 2 x 3", "2 3 1 2 3 4 5 6 * 2 3 1 2 3 4 5 6\n");
        bad("* with the left columns not the right rows (2 x 3 * 4 x 2)", "2 3 1 2 3 4 5 6 * 4 2 1 2 3 4 5 6 7 8\n");
        bad("* of two columns (3 x 1 * 3 x 1)", "3 1 1 2 3 * 3 1 4 5 6\n");
        // The rule for '*' is left columns equal to right rows, here 3 against 2. That both have
        // two rows does not help.
        bad("* with equal row counts only (2 x 3 * 2 x 4)", "2 3 1 2 3 4 5 6 * 2 4 1 2 3 4 5 6 7 8\n");
        bad("* of two rows (1 x 2 * 1 x 2)", "1 2 1 2 * 1 2 3 4\n");
        // The factors fit each other, 2 x 3 * 3 x 3, but their product is 2 x 3 and cannot be
        // added to a 2 x 2.
        bad("a product whose shape does not fit the sum (2 x 2 + 2 x 3 * 3 x 3)",
            "2 2 1 2 3 4 + 2 3 1 2 3 4 5 6 * 3 3 1 0 0 0 1 0 0 0 1\n");
        // When the first factor is read, the term still looks right. Its shape may be compared
        // with the sum only once the whole product is known, here 2 x 3.
        bad("a factor of the sum's shape, a product that is not (2 x 2 - 2 x 2 * 2 x 3)",
            "2 2 1 2 3 4 - 2 2 1 0 0 1 * 2 3 1 2 3 4 5 6\n");
        // The first term sets the shape by its product, 1 x 2, and not by its first factor, 1 x 1.
        // The last term equals that factor's shape and still does not fit.
        bad("a product of a new shape, then a term of the old one (1 x 1 * 1 x 2 + 1 x 1)",
            "1 1 2 * 1 2 3 4 + 1 1 5\n");
        bad("a misfit in the last product only (2 x 2 + 2 x 2 - 2 x 2 + 2 x 2 * 3 x 2)",
            "2 2 1 2 3 4 + 2 2 1 2 3 4 - 2 2 1 2 3 4 + 2 2 1 2 3 4 * 3 2 1 2 3 4 5 6\n");
        // The later terms agree with the first one again, so a misfit must be remembered, not
        // judged from the last comparison alone.
        bad("a misfit followed by more terms that fit (2 x 2 + 2 x 3 + 2 x 2 + 2 x 2)",
            "2 2 1 2 3 4 + 2 3 1 2 3 4 5 6 + 2 2 1 2 3 4 + 2 2 5 6 7 8\n");
        badDrawn("a 1 x 2 misfit, then 100 more 1 x 1 terms", [](Random& random) {
            std::string text = "1 1 5\n+\n1 2 3 4\n";
            // The value goes with the operator, 1 after '+' and 2 after '-', so one draw decides
            // the whole term.
            for (int i = 0; i < 100; ++i) text += random.oneIn(2) ? "+\n1 1 1\n" : "-\n1 1 2\n";
            return text;
        });
        badDrawn("2000 terms of 1 x 1 that fit, then a 1 x 2", [](Random& random) {
            return longSumThen(2000, {1, 1}, random, "+\n1 2\n1 2\n");
        });
        badDrawn("2000 terms of 2 x 2 that fit, then a 2 x 3 (columns differ)", [](Random& random) {
            return longSumThen(2000, {2, 2}, random, "-\n2 3\n1 2 3\n4 5 6\n");
        });
        badDrawn("2000 terms of 2 x 2 that fit, then a 3 x 2 (rows differ)", [](Random& random) {
            return longSumThen(2000, {2, 2}, random, "+\n3 2\n1 2\n3 4\n5 6\n");
        });
        // Two long sums are joined around the misfit. The middle part ends with "+\n" because
        // longSumThen starts with a matrix and no operator; without it, a missing operator would
        // be a second fault. Separate statements also fix which half draws from the generator
        // first.
        badDrawn("2000 terms of 2 x 2 that fit, then a 2 x 3 and 2000 more that fit", [](Random& random) {
            std::string text = longSumThen(2000, {2, 2}, random, "-\n2 3\n1 2 3\n4 5 6\n+\n");
            return text + longSumThen(2000, {2, 2}, random, "");
        });
        // 51 factors of 1 or -1 come before the misfit and 50 after it. The column count 1 meets
        // the row count 2 only at the 2 x 1, which itself fits the 1 x 1 factors that follow, so
        // the chain has exactly one bad joint.
        badDrawn("a misfit in the middle of a chain of 1 x 1 factors (1 x 1 * 2 x 1)", [](Random& random) {
            std::string text = "1 1 1";
            for (int i = 0; i < 50; ++i) text += random.oneIn(2) ? " * 1 1 1" : " * 1 1 -1";
            text += " * 2 1 1 1";
            for (int i = 0; i < 50; ++i) text += " * 1 1 1";
            return text + " + 1 1 7\n";
        });
        // The second factor has 2 columns and the third 3 rows. The third and fourth fit each
        // other again, and so does the last term with a 2 x 2.
        bad("a misfit in the middle of a chain of 2 x 2 factors (2 x 2 * 3 x 2)",
            "2 2 1 0 0 1 * 2 2 1 2 3 4 * 3 2 1 2 3 4 5 6 * 2 2 1 1 1 1 + 2 2 5 5 5 5\n");
        // From here a size misfit comes together with a fault of form. Both lead to the same
        // intended outcome, so the order in which a solution notices them does not matter.
        bad("a misfit, then a letter", "1 1 5 + 1 2 3 4 x\n");
        bad("a misfit, then a trailing '+'", "1 1 5 + 1 2 3 4 +\n");
        // 1 x 1 * 2 x 1 does not fit, and after the column's values 3 and 4 the 5 is left over.
        bad("a misfit, then a value too many", "1 1 5 * 2 1 3 4 5\n");
        bad("a misfit, then the values end early", "1 1 5 - 2 2 1 2 3 4 + 2 2 1 2\n");
        // The 200 terms end with a line break, so the letter starts a line where only an operator,
        // a blank or the end may come.
        badDrawn("200 terms that fit, then a letter", [](Random& random) {
            std::string text;
            text += longSumThen(200, {1, 1}, random, "");
            return text + "z\n";
        });
        badDrawn("200 terms that fit, then a trailing '-'", [](Random& random) {
            std::string text;
            text += longSumThen(200, {1, 1}, random, "");
            return text + "-\n";
        });
        return list;
    }();
    return cases;
}

}  // namespace genref::checker
