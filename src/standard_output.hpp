// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// What ends each line of the output: CR LF on Windows, LF elsewhere. The program writes it itself,
// so that nothing between it and the console, pipe or file changes a byte.
extern const std::string_view line_end;

// Makes standard output pass every byte on as it is written, wherever it goes. Call it before
// anything is written.
void pass_standard_output_unconverted();
