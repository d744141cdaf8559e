// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Preloaded into the program to stand for a heap with no room left: every non-throwing
// allocation fails, as it would when memory runs out.
#include <cstddef>
#include <new>

void* operator new(std::size_t /*size*/, const std::nothrow_t& /*tag*/) noexcept
{
    return nullptr;
}
