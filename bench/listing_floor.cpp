// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The least a program can do to write the listing: the same bytes, through the same stream, with
// the same flush after every line, and nothing computed. The measurements compare permlist to it.
#include <array>
#include <iostream>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 25> lines{
    "0,1,2,3,",
    "0,1,3,2,",
    "0,2,1,3,",
    "0,2,3,1,",
    "0,3,1,2,",
    "0,3,2,1,",
    "1,0,2,3,",
    "1,0,3,2,",
    "1,2,0,3,",
    "1,2,3,0,",
    "1,3,0,2,",
    "1,3,2,0,",
    "2,0,1,3,",
    "2,0,3,1,",
    "2,1,0,3,",
    "2,1,3,0,",
    "2,3,0,1,",
    "2,3,1,0,",
    "3,0,1,2,",
    "3,0,2,1,",
    "3,1,0,2,",
    "3,1,2,0,",
    "3,2,0,1,",
    "3,2,1,0,",
    "\xC5\xB0\xBA\xB8\xB7\xE7\xBE\xBE \xBE\xCB\xB0\xED\xB8\xAE\xC1\xF2 \xB0\xF8\xBA\xCE\xC1\xBB "
    "\xC7\xCF\xBC\xBC\xBF\xE4",
};

} // namespace

int main()
{
    for (const std::string_view line : lines) {
        std::cout << line << std::endl;
    }
}
