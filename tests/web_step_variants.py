#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Builds the learner's page from changed copies of the successor step, for the page's tests: the
step reformatted, with an exchange done and undone, and with faults planted. Each is built with the
web preset as the page is, into OUTPUT/NAME/, beside its step's source (next_arrangement.cpp) and
what llvm-dwarfdump reads off its module's line table (line-table.json): each row of the step's
source, and which of them are statements. A change that does not apply stops the run.

Usage: web_step_variants.py SOURCE_DIR OUTPUT CMAKE LLVM_DWARFDUMP"""

import json
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PIVOT_SEARCH = "    while (arrangement[pivot] >= arrangement[pivot + 1]) {\n"
FIRST_EXCHANGE = "    exchange_elements(&arrangement[pivot], &arrangement[successor]);\n"
# Each variant as the replacements that make it, each of a text the step holds exactly once.
VARIANTS = {
    "reformatted": [
        ("    std::int32_t pivot = element_count - 2;\n",
         "    std::int32_t pivot = element_count - 2;\n    std::uint16_t looked_at = 0; // how far the search went\n"),
        (PIVOT_SEARCH, "    // From the right:\n    while (arrangement[pivot] >=\n           arrangement[pivot + 1]) {\n"
                       "        ++looked_at;\n"),
        (FIRST_EXCHANGE, "    /* The pivot takes the larger value. */\n\n" + FIRST_EXCHANGE),
        ("return true;", "return looked_at != 0xFFFF;"),
        ("successor", "larger"),
    ],
    # Undone and done again on one line, so that no statement of the step runs between the calls.
    "exchange-undone": [
        (FIRST_EXCHANGE, FIRST_EXCHANGE + FIRST_EXCHANGE.rstrip("\n") + FIRST_EXCHANGE.lstrip(" ")),
    ],
    "pivot-search-strict": [
        ("arrangement[pivot] >= arrangement[pivot + 1]", "arrangement[pivot] > arrangement[pivot + 1]"),
    ],
    "successor-search-from-the-pivot": [
        ("std::int32_t successor = element_count - 1;", "std::int32_t successor = pivot + 1;"),
    ],
    "tail-not-reversed": [
        ("low < high;", "low < high - 1;"),
    ],
    "successor-search-without-end": [
        ("        --successor;\n", ""),
    ],
}
ROW = re.compile(r"^0x[0-9a-f]+\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s*(.*)$")


def variant_source(source, replacements):
    for old, new in replacements:
        # A whole word, where it is one: a variable renamed everywhere it is named.
        if re.fullmatch(r"\w+", old):
            if not re.search(rf"\b{old}\b", source):
                raise SystemExit(f"the step has no {old} to rename")
            source = re.sub(rf"\b{old}\b", new, source)
            continue
        if source.count(old) != 1:
            raise SystemExit(f"the step holds {source.count(old)} copies of {old!r}, not one")
        source = source.replace(old, new)
    return source


def line_table(dwarfdump, module):
    """The rows of the line table in next_arrangement.cpp, as llvm-dwarfdump shows them: each row's
    line and column and whether it is a statement; and the function entries (a row just before
    one that ends a prologue), which run before the function has its frame."""
    text = subprocess.run([dwarfdump, "--debug-line", module], capture_output=True, text=True, check=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout
    rows = []
    for unit in text.split("debug_line[")[1:]:
        names = re.findall(r'file_names\[\s*(\d+)\]:\s*name:\s*"([^"]*)"', unit)
        own = {int(index) for index, name in names if name == "next_arrangement.cpp"}
        unit_rows = [(int(found[1]), int(found[2]), int(found[3]), found[4].split())
                     for found in map(ROW.match, unit.split("\n")) if found]
        for number, (line, column, file, flags) in enumerate(unit_rows):
            if file not in own or line == 0:
                continue
            entry = number + 1 < len(unit_rows) and "prologue_end" in unit_rows[number + 1][3]
            rows.append({"line": line, "column": column, "statement": "is_stmt" in flags, "entry": entry})
    return rows


def build(source_dir, output, cmake, dwarfdump, name):
    folder = os.path.join(output, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(source_dir, "src", "next_arrangement.cpp"), encoding="utf-8") as file:
        source = variant_source(file.read(), VARIANTS[name])
    step = os.path.join(folder, "next_arrangement.cpp")
    with open(step, "w", encoding="utf-8") as file:
        file.write(source)
    build_dir = os.path.join(folder, "build")
    for command in ([cmake, "-S", source_dir, "-B", build_dir, "--preset", "web", f"-DPERMLIST_STEP_SOURCE={step}"],
                    [cmake, "--build", build_dir, "--target", "page"]):
        run = subprocess.run(command, capture_output=True, text=True, check=False)
        if run.returncode:
            raise SystemExit(f"{name}: {' '.join(command)} failed:\n{run.stdout}{run.stderr}")
    pages = [entry for entry in os.listdir(build_dir) if re.fullmatch(r"permlist-.*\.html", entry)]
    shutil.copy(os.path.join(build_dir, pages[0]), os.path.join(folder, "page.html"))
    rows = line_table(dwarfdump, os.path.join(build_dir, "web", "step_trace_module.wasm"))
    with open(os.path.join(folder, "line-table.json"), "w", encoding="utf-8") as file:
        json.dump(rows, file, indent=1)
    return name


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source_dir, output, cmake, dwarfdump = sys.argv[1:]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for name in pool.map(lambda name: build(source_dir, output, cmake, dwarfdump, name), VARIANTS):
            print(f"built the page of the step {name}")


if __name__ == "__main__":
    main()
