// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The successor step as the page calls it: the program's own next_arrangement, on an array of four
// that the page reads and writes through the module's memory.
#include "next_arrangement.hpp"

#include <array>
#include <cstdint>

constexpr std::int32_t element_count = 4;

namespace {

// The four cells, in the module's memory for as long as the page runs.
std::int32_t* cells()
{
    static std::array<std::int32_t, element_count> arrangement{0, 1, 2, 3};
    return arrangement.data();
}

} // namespace

// Where the page finds the cells in the module's memory.
extern "C" [[clang::export_name("arrangement")]] std::int32_t* arrangement_address()
{
    return cells();
}

// One call of the step on the cells: 1 where it rearranged them, 0 where they held the last ordering.
extern "C" [[clang::export_name("next_arrangement")]] std::int32_t step_arrangement()
{
    return next_arrangement(cells()) ? 1 : 0;
}
