// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#include "standard_output.hpp"

#include <string_view>

const std::string_view line_end = "\n";

// A POSIX stream has no text mode: its bytes always pass unconverted.
void pass_standard_output_unconverted() {}
