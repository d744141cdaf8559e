// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#include "standard_output.hpp"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string_view>

const std::string_view line_end = "\r\n";

void pass_standard_output_unconverted()
{
    // In text mode the C runtime sends what goes to a console through its own locale first, one
    // byte to one character, which garbles the code page 949 sentence; binary mode passes bytes.
    // Should that be refused, standard output is no stream at all, and writing to it fails anyway.
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
}
