// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The page's probe, imported by the traced module: the instrumenting calls it before each statement
// the line table names, with the function's frame base and the statement's number.
#include <cstdint>

extern "C" [[clang::import_module("trace"), clang::import_name("statement")]] void
statement_reached(std::int32_t frame_base, std::int32_t statement);

// Uses the import, so that the module keeps it and it has a function index the probes can call;
// the page never calls this.
extern "C" [[clang::export_name("statement_reached")]] void report_statement(std::int32_t frame_base,
                                                                             std::int32_t statement)
{
    statement_reached(frame_base, statement);
}
