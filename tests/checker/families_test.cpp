// The checker's instance families: names, counts and determinism, and every
// instance doing with the reference (the solver, in-process) what its family
// means it to do: a result, the bad-input message or an allocation-failure
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "checker/families/families.h"
#include "checker/families/instance_text.h"
#include "checker/reference/reference.h"
#include "common/messages.h"

namespace {

using genref::checker::allFamilies;
using genref::checker::Family;
using genref::checker::findFamily;
using genref::checker::Instance;
using genref::checker::Intended;
using genref::checker::Tier;

// The reference's answer, in this process; none of the families' instances
// is beyond what it takes on.
genref::checker::Expected solve(const std::string& input) {
    genref::checker::Expected e = genref::checker::solveInProcess(input);
    EXPECT_FALSE(e.skipped) << e.skipReason;
    return e;
}

bool isLarge(const Family& family) { return family.scale == genref::checker::Scale::Large; }

constexpr uint64_t kSeed = 20240611;
constexpr int64_t kRandomCount = 500;

std::string describe(const Family& family, int64_t index, const Instance& instance) {
    return std::string(family.name) + " #" + std::to_string(index) + " (" + instance.label + ")";
}

TEST(Families, NamesAreUniqueShortAndLowerCaseWithDashes) {
    std::set<std::string> names;
    for (const Family& family : allFamilies()) {
        const std::string name = family.name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second);
        ASSERT_FALSE(name.empty());
        EXPECT_LE(name.size(), 16U);
        EXPECT_NE(name.front(), '-');
        EXPECT_NE(name.back(), '-');
        EXPECT_EQ(name.find("--"), std::string::npos);
        for (const char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << c;
        EXPECT_GT(std::string_view(family.summary).size(), 20U);
    }
    EXPECT_GE(names.size(), 10U);
}

TEST(Families, FindFamilyFindsEachByItsExactName) {
    for (const Family& family : allFamilies()) EXPECT_EQ(findFamily(family.name), &family) << family.name;
    for (const char* name : {"", "Signs", "sign", "signs ", " signs", "bad_input", "badinput", "all"}) {
        EXPECT_EQ(findFamily(name), nullptr) << '"' << name << '"';
    }
}

TEST(Families, CountsArePositiveAndOnlyRandomFamiliesFollowTheRandomCount) {
    for (const Family& family : allFamilies()) {
        SCOPED_TRACE(family.name);
        for (const int64_t randomCount : {int64_t{1}, int64_t{7}, kRandomCount}) {
            const int64_t count = family.count(randomCount);
            EXPECT_GT(count, 0);
            if (family.random) {
                EXPECT_EQ(count, randomCount);
            } else {
                EXPECT_EQ(count, family.count(1));
            }
        }
    }
}

// A teacher's batch grades each family of the default tier in one of its
// tiers and none of the strict tier; each grade tier has a family, the one
// of bad input holds only bad input, and the one of large inputs holds the
// large families.
TEST(Families, EachFamilyOfTheDefaultTierCountsInOneGradeTier) {
    using genref::checker::GradeTier;
    std::set<GradeTier> graded;
    for (const Family& family : allFamilies()) {
        SCOPED_TRACE(family.name);
        EXPECT_EQ(family.grade == GradeTier::None, family.tier == Tier::Strict);
        EXPECT_EQ(family.grade == GradeTier::Large, isLarge(family));
        graded.insert(family.grade);
        if (family.grade != GradeTier::BadInput) continue;
        for (int64_t i = 0; i < family.count(kRandomCount); ++i) {
            EXPECT_EQ(family.make(kSeed, i).expected, Intended::BadInput) << i;
        }
    }
    for (const GradeTier t : {GradeTier::Mandatory, GradeTier::Optional, GradeTier::BadInput, GradeTier::Large}) {
        EXPECT_EQ(graded.count(t), 1U) << static_cast<int>(t);
    }
    EXPECT_EQ(findFamily("mandatory")->grade, GradeTier::Mandatory);
    EXPECT_EQ(findFamily("optional")->grade, GradeTier::Optional);
}

// Generated forwards, then again backwards with the families interleaved: any
// state shared between instances would show.
TEST(Families, TheSameSeedAndIndexGiveTheSameInstanceInAnyOrder) {
    struct Made {
        const Family* family;
        int64_t index;
        Instance instance;
    };
    std::vector<Made> made;
    for (const Family& family : allFamilies()) {
        const int64_t count = family.count(20);
        // The large families on their first and last instances, the others whole.
        const std::vector<int64_t> indices = isLarge(family) ? std::vector<int64_t>{0, count - 1} : [count] {
            std::vector<int64_t> all;
            for (int64_t i = 0; i < count; ++i) all.push_back(i);
            return all;
        }();
        for (const int64_t i : indices) made.push_back(Made{&family, i, family.make(kSeed, i)});
    }
    for (auto m = made.rbegin(); m != made.rend(); ++m) {
        const Instance again = m->family->make(kSeed, m->index);
        SCOPED_TRACE(describe(*m->family, m->index, again));
        EXPECT_EQ(again.text, m->instance.text);
        EXPECT_EQ(again.label, m->instance.label);
        EXPECT_EQ(again.expected, m->instance.expected);
    }
}

// A family's scale says what its instances are: a small family's fit the
// memory tools' sample (160 KiB at most), a large family has one past 64 KiB.
TEST(Families, TheScaleOfAFamilyIsThatOfItsInstances) {
    constexpr std::size_t kSmall = std::size_t{160} * 1024;
    for (const Family& family : allFamilies()) {
        SCOPED_TRACE(family.name);
        std::size_t largest = 0;
        for (int64_t i = 0; i < family.count(50); ++i) largest = std::max(largest, family.make(kSeed, i).text.size());
        if (isLarge(family)) {
            EXPECT_GT(largest, std::size_t{64} * 1024);
        } else {
            EXPECT_LE(largest, kSmall);
        }
    }
}

// Four threads make the same instances at the same time, each in an order
// of its own: nothing they share may change what they make.
TEST(Families, InstancesMadeOnSeveralThreadsAtOnceAreTheSame) {
    struct Job {
        const Family* family;
        int64_t index;
    };
    std::vector<Job> jobs;
    for (const Family& family : allFamilies()) {
        if (isLarge(family)) continue;
        for (int64_t i = 0; i < family.count(50); ++i) jobs.push_back(Job{&family, i});
    }
    const std::size_t n = jobs.size();
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> texts(kThreads, std::vector<std::string>(n));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&jobs, &texts, n, t] {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t rotated = (k + static_cast<std::size_t>(t) * n / kThreads) % n;
                const std::size_t j = t % 2 == 0 ? rotated : n - 1 - rotated;
                texts[static_cast<std::size_t>(t)][j] = jobs[j].family->make(kSeed, jobs[j].index).text;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t j = 0; j < n; ++j) {
        const std::string alone = jobs[j].family->make(kSeed, jobs[j].index).text;
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(texts[static_cast<std::size_t>(t)][j], alone) << jobs[j].family->name << " #" << jobs[j].index;
        }
    }
}

TEST(Families, RandomFamiliesDifferWithTheSeedAndTheIndex) {
    int randomFamilies = 0;
    for (const Family& family : allFamilies()) {
        if (!family.random) continue;
        ++randomFamilies;
        SCOPED_TRACE(family.name);
        std::set<std::string> texts;
        int differentSeeds = 0;
        for (int64_t i = 0; i < 50; ++i) {
            const std::string text = family.make(1, i).text;
            texts.insert(text);
            differentSeeds += text != family.make(2, i).text;
        }
        EXPECT_GE(texts.size(), 45U);
        EXPECT_GE(differentSeeds, 45);
    }
    EXPECT_GE(randomFamilies, 2);
}

TEST(Families, LabelsAreThereAndTellTheInstancesOfAFixedFamilyApart) {
    for (const Family& family : allFamilies()) {
        if (family.random) continue;
        SCOPED_TRACE(family.name);
        std::set<std::string> labels;
        // The labels do not depend on the text; the large texts are made
        // anyway, so they are left to the test below.
        if (isLarge(family)) continue;
        for (int64_t i = 0; i < family.count(1); ++i) {
            const std::string label = family.make(kSeed, i).label;
            EXPECT_GE(label.size(), 5U) << i;
            EXPECT_TRUE(labels.insert(label).second) << label;
        }
    }
}

// The checks of one instance against the reference's result.
void expectIntended(const Family& family, int64_t index, const Instance& instance,
                    const genref::checker::Expected& got) {
    SCOPED_TRACE(describe(family, index, instance));
    if (family.tier == Tier::Default) {
        EXPECT_NE(instance.expected, Intended::AllocFailure);
    }
    switch (instance.expected) {
        case Intended::Result:
            EXPECT_EQ(got.status, genref::kStatusOk) << got.err;
            EXPECT_FALSE(got.out.empty());
            EXPECT_EQ(got.err, "");
            break;
        case Intended::BadInput:
            EXPECT_EQ(got.status, genref::kStatusBadInput);
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err, genref::kBadInputMessage);
            break;
        case Intended::AllocFailure:
            EXPECT_EQ(got.status, genref::kStatusAllocFailed);
            EXPECT_EQ(got.err.rfind("ERROR: malloc fail: ", 0), 0U) << got.err;
            break;
    }
}

TEST(Families, EveryInstanceDoesWithTheReferenceWhatItsFamilyMeans) {
    int64_t defaultBytes = 0;
    std::size_t largest = 0;
    int64_t defaultFixed = 0;
    for (const Family& family : allFamilies()) {
        const int64_t count = family.count(kRandomCount);
        int outcomes[3] = {0, 0, 0};
        for (int64_t i = 0; i < count; ++i) {
            const Instance instance = family.make(kSeed, i);
            const genref::checker::Expected got = solve(instance.text);
            expectIntended(family, i, instance, got);
            ++outcomes[static_cast<int>(instance.expected)];
            if (family.tier == Tier::Default) {
                defaultBytes += static_cast<int64_t>(instance.text.size());
                if (instance.text.size() > largest) largest = instance.text.size();
            }
            if (::testing::Test::HasFailure()) return;  // one instance's story is enough
        }
        if (family.tier == Tier::Default && !family.random) defaultFixed += count;
        // The generator's families: mostly sizes that fit, now and then not.
        if (family.random &&
            (std::string_view(family.name) == "mandatory" || std::string_view(family.name) == "optional")) {
            EXPECT_GT(outcomes[0], outcomes[1]) << family.name;
            EXPECT_GT(outcomes[1], 0) << family.name;
        }
    }
    // What a whole default run costs.
    EXPECT_LE(defaultBytes, int64_t{150} << 20);
    EXPECT_LE(largest, std::size_t{30} << 20);
    EXPECT_GE(defaultFixed, 300);
    EXPECT_LE(defaultFixed, 2000);
}

// Every kind of white space that "%d" skips but the operator scan does not
// stands, in the layout family, both where it is valid and where it is not.
TEST(Families, LayoutPutsEachOtherWhiteSpaceWhereItIsValidAndWhereItIsNot) {
    const Family* layout = findFamily("layout");
    ASSERT_NE(layout, nullptr);
    for (const char c : {'\t', '\r', '\v', '\f'}) {
        int valid = 0;
        int bad = 0;
        for (int64_t i = 0; i < layout->count(1); ++i) {
            const Instance instance = layout->make(kSeed, i);
            if (instance.text.find(c) == std::string::npos) continue;
            ++(instance.expected == Intended::Result ? valid : bad);
        }
        EXPECT_GE(valid, 3) << static_cast<int>(c);
        EXPECT_GE(bad, 3) << static_cast<int>(c);
    }
}

// The values family's results hold both limits.
TEST(Families, ValuesReachBothLimitsInTheirResults) {
    const Family* values = findFamily("values");
    ASSERT_NE(values, nullptr);
    bool sawMin = false;
    bool sawMax = false;
    for (int64_t i = 0; i < values->count(1); ++i) {
        const std::string out = solve(values->make(kSeed, i).text).out;
        sawMin = sawMin || out.find("-2147483648") != std::string::npos;
        sawMax =
            sawMax || out.find(" 2147483647") != std::string::npos || out.find("\n2147483647") != std::string::npos;
    }
    EXPECT_TRUE(sawMin);
    EXPECT_TRUE(sawMax);
}

// The shapes of an instance's text, as its label tells them: the terms of
// the whole matrices, and nothing past the end of the text however many
// values a header claims.
TEST(Families, TermsOfTextTakeTheWholeMatricesOnly) {
    struct Case {
        const char* text;
        const char* terms;  // describeTerms with shapes: "2 x 3 * 3 x 1"
    };
    const Case cases[] = {
        {"2 3\n1 2 3\n4 5 6\n*\n3 1\n1\n0\n-1\n", "2 x 3 * 3 x 1"},
        {"1 1\n5\n-\n1 2\n6 7\n+\n2 2\n1 2\n3 4\n*\n2 1\n8\n9\n", "1 x 1 - 1 x 2 + 2 x 2 * 2 x 1"},
        {"1 1 5 + 2 2 1 2", "1 x 1"},
        {"-2147483648 -2147483648", ""},
        {"2147483647 2147483647 1 2 3", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::vector<genref::checker::Term> terms = genref::checker::termsOfText(c.text);
        const std::string shapes = genref::checker::describeChain(
            terms, [](genref::checker::Shape s, int) { return genref::checker::describeShape(s); });
        EXPECT_EQ(shapes, c.terms) << c.text;
    }
}

}  // namespace
