// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// How many values an arrangement holds. The program that owns the array defines it, once, as a
// compile-time constant; the successor step reads it on every call instead of taking a length.
extern const std::int32_t element_count;

// Rearranges arrangement[0 .. element_count) into the permutation that follows it in ascending
// lexicographic order and returns true. When the array already holds the last permutation (no
// element is smaller than the one after it) it returns false and leaves the array exactly as it was.
[[nodiscard]] bool next_arrangement(std::int32_t* arrangement);
