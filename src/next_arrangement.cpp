// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#include "next_arrangement.hpp"

#include <cstdint>

namespace {

void exchange_elements(std::int32_t* first, std::int32_t* second)
{
    const std::int32_t held = *first;
    *first = *second;
    *second = held;
}

} // namespace

bool next_arrangement(std::int32_t* arrangement)
{
    // Fewer than two elements have no successor, and the pivot search would start before the array.
    if (element_count < 2) {
        return false;
    }

    // The pivot is the rightmost element smaller than its right neighbour; everything after it
    // descends. Equal neighbours count as descending, so repeated values give each ordering once.
    std::int32_t pivot = element_count - 2;
    while (arrangement[pivot] >= arrangement[pivot + 1]) {
        if (pivot == 0) {
            return false;
        }
        --pivot;
    }

    // The descending tail's rightmost element above the pivot is the smallest one above it.
    std::int32_t successor = element_count - 1;
    while (arrangement[pivot] >= arrangement[successor]) {
        --successor;
    }
    exchange_elements(&arrangement[pivot], &arrangement[successor]);

    // The tail still descends; reversing it gives its smallest order.
    for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {
        exchange_elements(&arrangement[low], &arrangement[high]);
    }
    return true;
}
