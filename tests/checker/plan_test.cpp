// The plan of a run: instance k of the plan is the one the families give in
// rounds (every family's first instance in run order, then every second, ...),
// with their counts, whatever the options choose; found from the counts
// alone, so a plan of billions costs nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker/run/plan.h"

namespace {

using genref::checker::Family;
using genref::checker::Options;
using genref::checker::Plan;

Options withFamilies(std::vector<std::string> families, int64_t randomCount, bool strict = false,
                     bool optionalOnly = false) {
    Options o;
    o.families = std::move(families);
    o.randomCount = randomCount;
    o.strict = strict;
    o.optionalOnly = optionalOnly;
    return o;
}

// Every instance of the plan, one by one, against the families and counts
// written out in rounds (families with no instances among them at -n 0), and
// the place -x names each by: the families' instances listed one family after
// the other.
TEST(Plan, InstanceKIsTheFamiliesInRoundsWithTheirCounts) {
    struct Case {
        const char* name;
        Options options;
        const char* first;  // the first family of the run
    };
    const Case cases[] = {
        {"default", withFamilies({}, 3), "mandatory"},
        {"-o", withFamilies({}, 3, false, true), "optional"},
        {"-s at -n 0: the random families empty", withFamilies({}, 0, true), "signs"},
        {"-f in any order, twice", withFamilies({"long", "mandatory", "values", "long"}, 2), "mandatory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<Plan> plan = Plan::make(c.options, &error);
        ASSERT_TRUE(plan) << error;
        std::vector<std::pair<const Family*, int64_t>> expected;
        std::vector<std::pair<const Family*, int64_t>> listed;
        for (int64_t round = 0; expected.size() < plan->size(); ++round) {
            for (const auto& [family, n] : plan->families()) {
                if (round < n) expected.emplace_back(family, round);
            }
            ASSERT_LT(round, 1000) << "fewer instances in the rounds than the plan's size";
        }
        for (const auto& [family, n] : plan->families()) {
            for (int64_t i = 0; i < n; ++i) listed.emplace_back(family, i);
        }
        ASSERT_EQ(plan->size(), expected.size());
        ASSERT_EQ(plan->size(), listed.size());
        ASSERT_STREQ(plan->at(0).family->name, c.first);
        for (uint64_t k = 0; k < plan->size(); ++k) {
            const Plan::Slot s = plan->at(k);
            ASSERT_EQ(s.family, expected[k].first) << "instance " << k;
            ASSERT_EQ(s.index, expected[k].second) << "instance " << k;
            const uint64_t place = plan->listed(k);
            ASSERT_LT(place, listed.size());
            ASSERT_EQ(listed[place], expected[k]) << "instance " << k;
        }
    }
    // -f names each family once, in run order.
    std::string error;
    const std::optional<Plan> chosen = Plan::make(withFamilies({"long", "mandatory", "values", "long"}, 2), &error);
    ASSERT_TRUE(chosen);
    std::vector<std::string> names;
    for (const auto& [family, n] : chosen->families()) names.emplace_back(family->name);
    EXPECT_EQ(names, (std::vector<std::string>{"mandatory", "values", "long"}));
}

TEST(Plan, ABillionOfEachRandomFamily) {
    std::string error;
    const std::optional<Plan> plan = Plan::make(withFamilies({}, 1000000000), &error);
    ASSERT_TRUE(plan) << error;
    uint64_t fixed = 0;
    for (const auto& [family, n] : plan->families()) fixed += family->random ? 0 : static_cast<uint64_t>(n);
    EXPECT_EQ(plan->size(), 4000000000u + fixed);
    // Past the fixed families' rounds only the four random ones are left,
    // one instance of each a round, the last round the last of full-range.
    const Plan::Slot last = plan->at(plan->size() - 1);
    EXPECT_STREQ(last.family->name, "full-range");
    EXPECT_EQ(last.index, 999999999);
    uint64_t before = 0;  // the instances of the families before full-range
    for (const auto& [family, n] : plan->families()) {
        if (family == last.family) break;
        before += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(plan->listed(plan->size() - 1), before + 999999999u);
    bool ok = false;
    const genref::checker::Instance in = plan->instance(plan->size() - 3, 5, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(plan->label(plan->size() - 3, in), "optional #1000000000 (" + in.label + ")");
}

TEST(Plan, WhatCannotBePlanned) {
    struct Case {
        Options options;
        const char* said;
    };
    Options missing;
    missing.inputs = {"/nonexistent/input"};
    const Case cases[] = {
        {withFamilies({"nonsense"}, 5), "no family 'nonsense' (-l lists them)"},
        {withFamilies({"mandatory"}, 0), "nothing to check"},
        {missing, "no such input: /nonexistent/input"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Plan::make(c.options, &error));
        EXPECT_EQ(error, c.said);
    }
}

}  // namespace
