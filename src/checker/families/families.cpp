/*
 * Builds the constant table of instance families and looks families up in it. Family holds bare
 * function pointers, so the templates here stamp out a count and a make function for each family
 * from its case list or drawing function and its name. A make call derives a generator from seed,
 * name and index, then either draws a whole instance or produces the text of a listed case.
 */
#include "checker/families/families.h"

#include <array>

#include "checker/families/family_cases.h"

namespace genref::checker {

namespace {

// Gives random families a function that fits Family::count.
int64_t theRandomCount(int64_t randomCount) { return randomCount; }

template <Instance (*Make)(Random&), const char* Name>
Instance makeRandom(uint64_t seed, int64_t index) {
    // The name is part of the seeding, so renaming a family changes the instances a seed yields,
    // while reordering the table does not.
    Random random = Random::forInstance(seed, Name, index);
    return Make(random);
}

// The list is asked for when the count is, not when the table is built, so kFamilies can be
// constexpr although the lists are vectors.
template <const Cases& (*List)()>
int64_t caseCount(int64_t /*randomCount*/) {
    return static_cast<int64_t>(List().size());
}

template <const Cases& (*List)(), const char* Name>
Instance makeCase(uint64_t seed, int64_t index) {
    // at() checks the bound: an index past the end throws std::out_of_range, and so does a
    // negative one, which the cast turns into a huge value.
    const Case& c = List().at(static_cast<std::size_t>(index));
    // Made anew on each call, so the values a case draws do not depend on which cases ran before
    // it.
    Random random = Random::forInstance(seed, Name, index);
    return Instance{c.text(random), c.label, c.expected};
}

// The names, as objects that templates can take.
constexpr char kMandatory[] = "mandatory";
constexpr char kOptional[] = "optional";
constexpr char kSigns[] = "signs";
constexpr char kMixes[] = "mixes";
constexpr char kLayout[] = "layout";
constexpr char kValues[] = "values";
constexpr char kFullRange[] = "full-range";
constexpr char kBadInput[] = "bad-input";
constexpr char kZeroCounts[] = "zero-counts";
constexpr char kNegativeCounts[] = "negative-counts";
constexpr char kOutOfRange[] = "out-of-range";
constexpr char kClaimedHuge[] = "claimed-huge";
constexpr char kSizes[] = "sizes";
constexpr char kLong[] = "long";

// List supplies both the count and the instances, so the two cannot disagree.
template <const Cases& (*List)(), const char* Name>
constexpr Family fixedFamily(const char* summary, Tier tier, GradeTier grade, Scale scale = Scale::Small) {
    return Family{Name, summary, tier, scale, grade, false, caseCount<List>, makeCase<List, Name>};
}

// Tier and scale are fixed here: a random family is in the default tier and small.
template <Instance (*Make)(Random&), const char* Name>
constexpr Family randomFamily(const char* summary, GradeTier grade) {
    return Family{Name, summary, Tier::Default, Scale::Small, grade, true, theRandomCount, makeRandom<Make, Name>};
}

// The array's length is deduced, so adding an entry is enough to add a family, and its place
// decides when it runs. Strict entries carry GradeTier::None, which keeps them out of a grade.
constexpr std::array kFamilies{
    randomFamily<makeMandatory, kMandatory>(
        "the generator's mandatory instances: two matrices and one operator, sizes that now and then do not fit",
        GradeTier::Mandatory),
    randomFamily<makeOptional, kOptional>(
        "the generator's optional instances: three to seven matrices, sums and products, now and then a misfit",
        GradeTier::Optional),
    fixedFamily<signsCases, kSigns>(
        "fixed mixes of + - *: finds a - (b + c) for a - b + c, products without precedence, shapes checked too early",
        Tier::Default, GradeTier::Optional),
    randomFamily<makeMixes, kMixes>(
        "random mixes of 3 to 12 matrices up to 4 x 4, every size fitting: grouping and precedence faults",
        GradeTier::Optional),
    fixedFamily<layoutCases, kLayout>(
        "white space of every kind inside a matrix (valid) and before an operator (bad), CR LF files, signs, zeros",
        Tier::Default, GradeTier::Mandatory),
    fixedFamily<valuesCases, kValues>(
        "values at the 32-bit limits: sums, differences and products that must wrap, -2147483648 printed",
        Tier::Default, GradeTier::Mandatory),
    randomFamily<makeFullRange, kFullRange>(
        "random mixes of 2 to 6 matrices with full-range values: arithmetic that does not wrap modulo 2^32",
        GradeTier::Optional),
    fixedFamily<badInputCases, kBadInput>(
        "bad input of every kind: the message on stdout, a wrong status, part of a result printed, misfits missed",
        Tier::Default, GradeTier::BadInput),
    fixedFamily<zeroCountsCases, kZeroCounts>("matrices with zero rows or columns, and products of them", Tier::Strict,
                                              GradeTier::None),
    fixedFamily<negativeCountsCases, kNegativeCounts>(
        "negative counts: read without values, or the reference's allocation-failure reports", Tier::Strict,
        GradeTier::None),
    fixedFamily<outOfRangeCases, kOutOfRange>(
        "numbers beyond the 32-bit range in headers and values: parsers that wrap or saturate", Tier::Strict,
        GradeTier::None),
    fixedFamily<claimedHugeCases, kClaimedHuge>(
        "headers claiming billions of values, then the end: solutions that allocate before reading", Tier::Strict,
        GradeTier::None),
    fixedFamily<sizesCases, kSizes>(
        "large matrices, sizes past 100, 1000 and 1024, inputs past 64 KiB, 1 MiB and 16 MiB: fixed arrays, buffers",
        Tier::Default, GradeTier::Large, Scale::Large),
    fixedFamily<longCases, kLong>(
        "sums of up to a million terms, chains of thousands of factors: recursion per term, quadratic time",
        Tier::Default, GradeTier::Large, Scale::Large),
};

}  // namespace

std::span<const Family> allFamilies() { return kFamilies; }

// The match is exact, case included, and compares characters, not pointers. The result points into
// kFamilies, so it stays valid for the whole run and the caller must not free it.
const Family* findFamily(std::string_view name) {
    for (const Family& family : kFamilies) {
        if (name == family.name) return &family;
    }
    return nullptr;
}

// A value added to Tier would also come out as "strict" until it gets a branch here.
const char* tierName(Tier tier) { return tier == Tier::Default ? "default" : "strict"; }

}  // namespace genref::checker
