// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
#include "next_arrangement.hpp"
#include "standard_output.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <numeric>
#include <string_view>

constexpr std::int32_t element_count = 4;
static_assert(element_count >= 2, "the successor step needs at least two elements");

namespace {

using Arrangement = std::array<std::int32_t, element_count>;

constexpr char separator = ',';

// "키보루씨 알고리즘 공부좀 하세요" in code page 949, the Korean Windows console's code page.
constexpr std::string_view closing_sentence = "\xC5\xB0\xBA\xB8\xB7\xE7\xBE\xBE \xBE\xCB\xB0\xED\xB8\xAE"
                                              "\xC1\xF2 \xB0\xF8\xBA\xCE\xC1\xBB \xC7\xCF\xBC\xBC\xBF\xE4";
static_assert(closing_sentence.size() == 31);

} // namespace

int main()
{
    pass_standard_output_unconverted();

    // std::cout writes through C stdio, which leaves a Windows console unbuffered: a write per byte.
    // Fully buffered, each line leaves in one write when it is flushed, wherever it goes.
    // Should that be refused, the same bytes still leave, only in more writes.
    static_cast<void>(std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ));
    // The listing is data: no locale may group its digits or change how they are written.
    std::cout.imbue(std::locale::classic());

    const std::unique_ptr<Arrangement> arrangement{new (std::nothrow) Arrangement};
    if (!arrangement) {
        std::cerr << "permlist: out of memory\n";
        return EXIT_FAILURE;
    }
    std::iota(arrangement->begin(), arrangement->end(), 0);

    // Flushed at every line end: a reader at the other end of a pipe gets every line at once.
    do {
        for (const std::int32_t value : *arrangement) {
            std::cout << value << separator;
        }
        std::cout << line_end << std::flush;
    } while (next_arrangement(arrangement->data()));
    std::cout << closing_sentence << line_end << std::flush;

    // The output is all this program makes, so losing any of it must not end as success.
    if (!std::cout.flush()) {
        std::cerr << "permlist: error writing standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
