// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// One full cycle of successor steps, from 0,1,2,3 to the false result after 3,2,1,0, taken by
// next_arrangement and by the standard library's std::next_permutation on the same array.
#include "next_arrangement.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

constexpr std::int32_t element_count = 4;

namespace {

template <typename Step> void full_cycle(benchmark::State& state, Step step)
{
    std::array<std::int32_t, element_count> arrangement{};
    std::int64_t steps = 0;
    for (auto _ : state) {
        std::iota(arrangement.begin(), arrangement.end(), 0);
        // Hides the starting values, so the compiler cannot work the cycle out in advance.
        benchmark::DoNotOptimize(arrangement.data());
        while (step(arrangement.data())) {
            ++steps;
        }
        benchmark::DoNotOptimize(arrangement);
    }
    state.SetItemsProcessed(steps);
}

// Each step is its own type, so that the cycle calls it directly rather than through a pointer.
constexpr auto step_with_next_arrangement = [](std::int32_t* arrangement) {
    return next_arrangement(arrangement);
};
constexpr auto step_with_std_next_permutation = [](std::int32_t* arrangement) {
    return std::next_permutation(arrangement, arrangement + element_count);
};

} // namespace

BENCHMARK_CAPTURE(full_cycle, next_arrangement, step_with_next_arrangement);
BENCHMARK_CAPTURE(full_cycle, std_next_permutation, step_with_std_next_permutation);

// Repetitions of the two cases run in random interleaved order, so that drift on a shared machine
// falls on both alike. Flags on the command line come later and so win over these.
int main(int argc, char** argv)
{
    std::array<std::string, 2> defaults{"--benchmark_enable_random_interleaving=true",
                                        "--benchmark_repetitions=20"};
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, {defaults[0].data(), defaults[1].data()});
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
