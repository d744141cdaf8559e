// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Tests of next_arrangement, built once for each element count it is linked against.
#include "next_arrangement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <ostream>
#include <vector>

namespace {

using Arrangement = std::vector<std::int32_t>;

struct StepCase {
    Arrangement before;
    Arrangement after;
    bool advanced;
};

void PrintTo(const StepCase& step, std::ostream* out)
{
    *out << testing::PrintToString(step.before) << " -> " << testing::PrintToString(step.after);
}

// Cases for every count; each executable runs those whose length is its own count.
std::vector<StepCase> step_cases_of_this_count()
{
    const std::vector<StepCase> all_step_cases{
        {{0}, {0}, false},
        {{0, 1}, {1, 0}, true},
        {{1, 0}, {1, 0}, false},
        {{0, 1, 2}, {0, 2, 1}, true},
        {{0, 2, 1}, {1, 0, 2}, true},
        {{1, 2, 0}, {2, 0, 1}, true},
        {{2, 1, 0}, {2, 1, 0}, false},
        {{0, 1, 2, 3}, {0, 1, 3, 2}, true},
        {{0, 3, 2, 1}, {1, 0, 2, 3}, true},
        {{1, 0, 3, 2}, {1, 2, 0, 3}, true},
        {{1, 3, 2, 0}, {2, 0, 1, 3}, true},
        {{2, 3, 1, 0}, {3, 0, 1, 2}, true},
        {{3, 2, 1, 0}, {3, 2, 1, 0}, false},
        // Negative values compare as signed integers.
        {{-2, 5, -7, 0}, {-2, 5, 0, -7}, true},
        {{5, 0, -1, -3}, {5, 0, -1, -3}, false},
        // Repeated values: the next distinct ordering, as std::next_permutation gives it.
        {{0, 1, 1, 2}, {0, 1, 2, 1}, true},
        {{1, 2, 1, 0}, {2, 0, 1, 1}, true},
        {{2, 1, 1, 0}, {2, 1, 1, 0}, false},
        {{1, 1, 1, 1}, {1, 1, 1, 1}, false},
    };
    std::vector<StepCase> cases;
    std::copy_if(all_step_cases.begin(), all_step_cases.end(), std::back_inserter(cases),
                 [](const StepCase& step) { return std::ssize(step.before) == element_count; });
    return cases;
}

class SuccessorStep : public testing::TestWithParam<StepCase> {};

TEST_P(SuccessorStep, AdvancesOrStops)
{
    const StepCase& step = GetParam();
    Arrangement arrangement = step.before;

    EXPECT_EQ(next_arrangement(arrangement.data()), step.advanced);
    EXPECT_EQ(arrangement, step.after);
}

INSTANTIATE_TEST_SUITE_P(Table, SuccessorStep, testing::ValuesIn(step_cases_of_this_count()));

Arrangement ascending_arrangement()
{
    Arrangement arrangement(static_cast<std::size_t>(element_count));
    std::iota(arrangement.begin(), arrangement.end(), 0);
    return arrangement;
}

std::int64_t factorial(std::int64_t count)
{
    std::int64_t product = 1;
    for (std::int64_t factor = 2; factor <= count; ++factor) {
        product *= factor;
    }
    return product;
}

// Walks from a starting arrangement to the false result and checks every step against the
// standard library's next_permutation; returns the arrangements seen before each call.
std::vector<Arrangement> walk_against_std(Arrangement arrangement)
{
    std::vector<Arrangement> seen;
    Arrangement oracle = arrangement;
    bool advanced = true;
    // No walk is longer than the count's factorial; a broken step could otherwise go on for ever.
    while (advanced && std::ssize(seen) <= factorial(element_count)) {
        seen.push_back(arrangement);
        advanced = next_arrangement(arrangement.data());
        const bool oracle_advanced = std::next_permutation(oracle.begin(), oracle.end());
        EXPECT_EQ(advanced, oracle_advanced) << "from " << testing::PrintToString(seen.back());
        // After the last arrangement the oracle wraps around, while the step must change nothing.
        EXPECT_EQ(arrangement, advanced ? oracle : seen.back())
            << "from " << testing::PrintToString(seen.back());
    }
    return seen;
}

TEST(SuccessorWalk, VisitsEveryPermutationOnceInAscendingOrderAndThenStops)
{
    const std::vector<Arrangement> seen = walk_against_std(ascending_arrangement());

    ASSERT_EQ(std::ssize(seen), factorial(element_count));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a permutation came twice";
    for (const Arrangement& arrangement : seen) {
        EXPECT_TRUE(std::is_permutation(arrangement.begin(), arrangement.end(), seen.front().begin()));
    }
    Arrangement descending = ascending_arrangement();
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(seen.back(), descending);
}

TEST(SuccessorWalk, VisitsEachDistinctOrderingOfRepeatedValuesOnce)
{
    Arrangement start(static_cast<std::size_t>(element_count), 0);
    start.back() = 1;
    start.front() = -1;

    const std::vector<Arrangement> seen = walk_against_std(start);

    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an ordering came twice";
}

// next_arrangement only compares elements and exchanges them, so what it does to an array depends
// on nothing but the array's ordering pattern: which elements are smaller than, equal to or larger
// than which. Any array of element_count int32 values has the pattern of the array of its values'
// ranks, whose values lie in 0 .. element_count - 1, and the element_count^element_count arrays
// over those values include every such rank array: checked on all of them, the step is checked on
// every input of its count. Laid on values at the ends of int32 too, they show that nothing in the
// step does arithmetic on the values that only small numbers would survive.
std::vector<Arrangement> every_array_over_ranks()
{
    std::int64_t array_count = 1;
    for (std::int32_t position = 0; position < element_count; ++position) {
        array_count *= element_count;
    }
    std::vector<Arrangement> arrays;
    // Each array's ranks are the digits of its number in base element_count.
    for (std::int64_t number = 0; number < array_count; ++number) {
        Arrangement ranks(static_cast<std::size_t>(element_count));
        std::int64_t rest = number;
        for (std::int32_t& rank : ranks) {
            rank = static_cast<std::int32_t>(rest % element_count);
            rest /= element_count;
        }
        arrays.push_back(ranks);
    }
    return arrays;
}

// The values that ranks 0 .. element_count - 1 stand for, ascending as the ranks do.
using RankValues = std::vector<std::int32_t>;

RankValues small_values()
{
    RankValues values(static_cast<std::size_t>(element_count));
    std::iota(values.begin(), values.end(), 0);
    return values;
}

// The lower half of the ranks from INT32_MIN upwards, the upper half from INT32_MAX downwards.
RankValues values_at_the_ends_of_int32()
{
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    RankValues values;
    for (std::int32_t rank = 0; rank < element_count; ++rank) {
        values.push_back(rank < element_count / 2 ? lowest + rank : highest - (element_count - 1 - rank));
    }
    return values;
}

class SuccessorStepOnEveryPattern : public testing::TestWithParam<RankValues> {};

TEST_P(SuccessorStepOnEveryPattern, AgreesWithNextPermutation)
{
    const RankValues& values = GetParam();
    ASSERT_TRUE(std::is_sorted(values.begin(), values.end()));
    ASSERT_EQ(std::adjacent_find(values.begin(), values.end()), values.end()) << "two ranks share a value";

    for (const Arrangement& ranks : every_array_over_ranks()) {
        Arrangement before;
        std::transform(ranks.begin(), ranks.end(), std::back_inserter(before),
                       [&values](std::int32_t rank) { return values[static_cast<std::size_t>(rank)]; });
        Arrangement arrangement = before;
        Arrangement oracle = before;

        const bool advanced = next_arrangement(arrangement.data());
        const bool oracle_advanced = std::next_permutation(oracle.begin(), oracle.end());

        EXPECT_EQ(advanced, oracle_advanced) << "from " << testing::PrintToString(before);
        // After the last arrangement the oracle wraps around, while the step must change nothing.
        EXPECT_EQ(arrangement, advanced ? oracle : before) << "from " << testing::PrintToString(before);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SuccessorStepOnEveryPattern,
                         testing::Values(small_values(), values_at_the_ends_of_int32()),
                         [](const testing::TestParamInfo<RankValues>& info) {
                             return info.index == 0 ? "Small" : "AtTheEndsOfInt32";
                         });

} // namespace
