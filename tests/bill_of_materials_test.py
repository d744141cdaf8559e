#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/bill_of_materials.py on a small root made for each test (third_party_root.py):
the bill of materials: each linked file, and each member of other terms, with its own licence.

Usage: bill_of_materials_test.py
"""

import json
import os
import sys
import unittest

from program_runs import run_suite
from third_party_root import SmallRoot

from delivery.bill_of_materials import bom  # noqa: E402


class BillOfMaterials(SmallRoot):
    def test_the_bill_of_materials_gives_each_linked_file_and_each_member_of_other_terms_its_own_licence(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(floating_to_chars.o)")
        found = json.loads(self.linked().stdout)
        dist = os.path.join(self.folder, "dist")
        os.makedirs(dist)
        self.write_outside("dist/permlist-1.0.0-linux-x86_64.tar.gz", "a download\n")

        made = bom("1.0.0", "0" * 40, 1700000000, dist, {"permlist-1.0.0-linux-x86_64.tar.gz": found}, [])

        inside = {component["name"]: component for component in made["components"][0]["components"]}
        self.assertEqual(inside["gcc-12"]["purl"], "pkg:deb/debian/gcc-12@12.2.0-14?arch=source&distro=debian-12")
        files = {component["name"]: component for component in inside["gcc-12"]["components"]}
        self.assertEqual(files["libstdc++.a"]["licenses"], [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        self.assertEqual(files["libgcc.a"]["licenses"], [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        members = {component["name"]: component["licenses"] for component in files["libstdc++.a"]["components"]}
        self.assertEqual(members, {
            "libstdc++.a(cp-demangle.o)": [{"expression": "GPL-2.0-or-later WITH GCC-exception-2.0"}],
            "libstdc++.a(floating_to_chars.o)": [
                {"expression": "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR BSL-1.0)"}]})
        glibc = {component["name"]: component["licenses"] for component in inside["glibc"]["components"]}
        self.assertEqual(glibc, {"crt1.o": [{"expression": "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)"}],
                                 "libc.a": [{"expression": "LGPL-2.1-or-later"}]})


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(BillOfMaterials))


if __name__ == "__main__":
    sys.exit(main())
