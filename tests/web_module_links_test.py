#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The page's WebAssembly modules link nothing but the objects compiled from the project's own
sources: each link map (wasm-ld -Map) names no library member, no start file, no other input.

Usage: web_module_links_test.py MAP..."""

import re
import sys

# An input section in a link map, as "FILE:(SECTION)" in its In column.
INPUT = re.compile(r"^\s*\S+\s+\S+\s+\S+\s+(\S.*?):\(([^()]*)\)\s*$")
# What CMake compiles of the project's sources: CMakeFiles/TARGET.dir/.../NAME.cpp.obj.
OWN_OBJECT = re.compile(r"CMakeFiles/[\w.-]+\.dir/[^()]*\.cpp\.obj")


def inputs(map_text):
    return {found[1] for found in map(INPUT.match, map_text.split("\n")) if found}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    failed = False
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        linked = inputs(text)
        foreign = sorted(name for name in linked if not OWN_OBJECT.fullmatch(name))
        if foreign or not linked:
            failed = True
            print(f"{path} links what is not the project's own: {', '.join(foreign) or 'no input it can read'}")
        else:
            print(f"{path}: only the project's own objects: {', '.join(sorted(linked))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
