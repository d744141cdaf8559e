#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/bill_of_materials.py on a small root made for each test (third_party_root.py):
the bill of materials: each linked file, by its name and SHA-256, and each member of other terms,
with its own licence.

Usage: bill_of_materials_test.py
"""

import hashlib
import json
import os
import sys
import unittest

from program_runs import run_suite
from third_party_root import SmallRoot

from delivery.bill_of_materials import bom  # noqa: E402
from delivery.refused import Refused  # noqa: E402
from delivery.third_party import module_members  # noqa: E402

# wasm-ld's map of a module, as -Map writes it: its own objects, by the build folder's paths, and
# what MEMBERS puts in; the linker's <internal> sections are no file.
MODULE_MAP = """    Addr      Off     Size Out     In      Symbol
       -       64      17b CODE
       -       65        9         CMakeFiles/step_module.dir/step_module.cpp.obj:(arrangement_address)
       -       65        9                 arrangement_address
       -       7d      13f         CMakeFiles/step_module.dir/__/src/next_arrangement.cpp.obj:(_Z16next_arrangementPi)
MEMBERS       -      1ce        7         <internal>:(arrangement_address.command_export)
     400      1e6        4         CMakeFiles/step_module.dir/step_module.cpp.obj:(.rodata.element_count)
"""


class BillOfMaterials(SmallRoot):
    def test_the_bill_of_materials_gives_each_linked_file_and_each_member_of_other_terms_its_own_licence(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(floating_to_chars.o)")
        # Each linked file of its own bytes, which the bill names by their SHA-256.
        self.write("usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a", "libstdc++'s archive\n")
        self.write("usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a", "libgcc's archive\n")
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
        self.assertEqual({name: file["hashes"] for name, file in files.items()},
                         {name: [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]
                          for name, data in (("libstdc++.a", b"libstdc++'s archive\n"), ("libgcc.a", b"libgcc's archive\n"))})
        glibc = {component["name"]: component["licenses"] for component in inside["glibc"]["components"]}
        self.assertEqual(glibc, {"crt1.o": [{"expression": "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)"}],
                                 "libc.a": [{"expression": "LGPL-2.1-or-later"}]})


class ThePagesModule(SmallRoot):
    def page_entry(self, members):
        link_map = MODULE_MAP.replace("MEMBERS", members)
        dist = os.path.join(self.folder, "dist")
        os.makedirs(dist)
        self.write_outside("dist/permlist-1.0.0.html", "the page\n")

        made = bom("1.0.0", "0" * 40, 1700000000, dist, {}, [], None,
                   {"permlist-1.0.0.html": module_members(link_map, self.root)})

        [entry] = made["components"]
        return entry

    def test_each_library_member_the_module_links_is_named_with_its_package_and_none_is_said_as_none(self):
        members = ("       -      1bc        3         /usr/lib/x86_64-linux-gnu/libc.a(exit.o):(dummy)\n"
                   "       -      1bc        3                 dummy\n"
                   "       -      1bf        f         /usr/lib/x86_64-linux-gnu/libc.a(exit.o):(__wasm_call_dtors)\n"
                   "       -      1d0        9         /usr/lib/x86_64-linux-gnu/libc.a(memcpy.o):(memcpy)\n")
        entry = self.page_entry(members)

        self.assertEqual(entry["properties"], [{"name": "permlist:module-links-library-members", "value": "2"}])
        named = {component["name"]: component for component in entry["components"]}
        self.assertEqual(sorted(named), ["libc.a(exit.o)", "libc.a(memcpy.o)"])
        self.assertEqual(named["libc.a(exit.o)"]["purl"],
                         "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14?arch=amd64&distro=debian-12")
        self.assertIn({"name": "permlist:licence-stated-in", "value": "/usr/share/doc/libc6-dev/copyright"},
                      named["libc.a(exit.o)"]["properties"])

    def test_a_module_of_its_own_objects_alone_links_none(self):
        entry = self.page_entry("")

        self.assertEqual(entry["properties"], [{"name": "permlist:module-links-library-members", "value": "0"}])
        self.assertNotIn("components", entry)

    def test_a_file_no_package_holds_is_refused_by_name(self):
        self.write("opt/wasi/libc.a", "an archive of no package\n")
        with self.assertRaises(Refused) as refusal:
            self.page_entry("       -      1bc        3         /opt/wasi/libc.a(exit.o):(dummy)\n")
        self.assertIn("/opt/wasi/libc.a", str(refusal.exception))


def main():
    loader = unittest.defaultTestLoader
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in (BillOfMaterials, ThePagesModule)))


if __name__ == "__main__":
    sys.exit(main())
