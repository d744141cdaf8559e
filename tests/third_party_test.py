#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/third_party.py on a small root made for each test (third_party_root.py): each
linked file traced to the package and source that hold it, a cross compiler's library to the build
it repackages, each file no package holds refused, and the release tests' own reading of the same
root.

Usage: third_party_test.py
"""

import json
import os
import sys
import unittest
import unittest.mock

import third_party_support
from program_runs import run_suite
from third_party_root import LINK_MAP, OWN, SmallRoot

from delivery import licence_policy, sources  # noqa: E402


class ThirdParty(SmallRoot):
    def test_each_linked_file_is_traced_to_its_package_and_source_and_the_projects_own_left_out(self):
        result = self.linked()

        self.assertEqual(result.returncode, 0, result.stderr)
        found = {component["source"]: component for component in json.loads(result.stdout)}
        self.assertEqual(sorted(found), ["gcc-12", "glibc"])
        self.assertEqual(found["glibc"]["version"], "2.36-9+deb12u14")
        self.assertEqual(found["glibc"]["licence"],
                         "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertTrue(found["glibc"]["source_required"])
        self.assertEqual(sorted(found["glibc"]["files"]),
                         ["/usr/lib/x86_64-linux-gnu/crt1.o", "/usr/lib/x86_64-linux-gnu/libc.a"])
        self.assertEqual(found["gcc-12"]["files"], ["/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a",
                                                     "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a"])
        self.assertFalse(found["gcc-12"]["source_required"])
        self.assertEqual(found["glibc"]["distro"], "debian-12")

    def test_a_cross_library_is_its_own_packages_and_names_the_build_it_repackages(self):
        cross = LINK_MAP.replace("/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)",
                                 "/usr/aarch64-linux-gnu/lib/libc.a(printf.o)")
        self.write_outside("permlist.map", cross)

        found = {component["source"]: component for component in json.loads(self.linked().stdout)}

        # Its start file is still the native one's: two builds of glibc, each named.
        cross = found["cross-toolchain-base"]
        self.assertEqual(cross["version"], "66")
        self.assertEqual(cross["built_using"], [["gcc-12", "12.2.0-14"], ["glibc", "2.36-8"]])
        self.assertEqual(cross["packages"], ["libc6-dev-arm64-cross 2.36-8cross1 all"])
        self.assertEqual(cross["files"], ["/usr/aarch64-linux-gnu/lib/libc.a"])
        self.assertEqual(cross["licence"], "LGPL-2.1-or-later")
        self.assertEqual(found["glibc"]["version"], "2.36-9+deb12u14")

    def test_a_linked_file_whose_terms_the_licence_policy_lacks_is_refused_naming_it_and_them(self):
        allowed = {licence: why for licence, why in licence_policy.policy().items() if licence != "LGPL-2.1-or-later"}
        with unittest.mock.patch.object(licence_policy, "policy", return_value=allowed):
            result = self.linked()

        self.assert_refused(result, "/usr/lib/x86_64-linux-gnu/crt1.o of libc6-dev (glibc) is under", "LGPL-2.1-or-later",
                            "packaging/licence-policy.json")

    def test_a_file_that_no_package_holds_is_refused(self):
        self.write_outside("permlist.map", LINK_MAP + "LOAD /usr/local/lib/crtextra.o\n")
        self.write("usr/local/lib/crtextra.o", "an object\n")

        self.assert_refused(self.linked(), "no package", "/usr/local/lib/crtextra.o")

    def test_a_file_list_is_read_again_once_it_changes(self):
        self.assertEqual(self.linked().returncode, 0)
        listed = "var/lib/dpkg/info/libc6-dev:amd64.list"
        with open(os.path.join(self.root, listed), encoding="utf-8") as text:
            kept = text.read().replace("/usr/lib/x86_64-linux-gnu/libc.a\n", "")
        self.alter(listed, kept)

        self.assert_refused(self.linked(), "no package", "/usr/lib/x86_64-linux-gnu/libc.a")

    def test_libraries_planted_into_the_link_get_their_own_licence_and_source_or_a_refusal(self):
        quadmath = "/usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a"
        winpthread = "/usr/i686-w64-mingw32/lib/libwinpthread.a"
        self.link_also(f"{quadmath}(quadmath_snprintf.o)", f"{winpthread}(thread.o)")

        result = self.linked()

        self.assertEqual(result.returncode, 0, result.stderr)
        found = {component["source"]: component for component in json.loads(result.stdout)}
        licences = {entry["file"]: entry["licence"] for component in found.values() for entry in component["terms"]}
        self.assertEqual(licences[quadmath], "LGPL-2.0-or-later AND LGPL-2.1-or-later AND SunPro")
        self.assertEqual(licences[winpthread], "MIT AND BSD-3-Clause AND LicenseRef-public-domain")
        self.assertTrue(found["gcc-12"]["source_required"])
        self.assertFalse(found["mingw-w64"]["source_required"])
        # libquadmath's licence asks for gcc's source, which this root lacks: no release, and no silent
        # label; the real build root holds gcc-12-source, which the set-up's --all tier installs.
        into, refused = self.copied_sources()
        self.assert_refused(refused, "no source package of gcc-12 12.2.0-14", sources.where_roots_get("gcc-12"))
        self.assertEqual(os.listdir(into), [])
        self.assert_refused(self.notices_text(), "no source package of gcc-12 12.2.0-14")

    def test_the_tests_own_reading_counts_as_own_only_what_the_build_compiled(self):
        notices = self.notices_text().stdout
        self.write("build/permlist/vendor.a", "!<arch>\n")
        self.write("tmp/vendor.blob", "\x7fELF\x01\x01")
        heading = "Archive member included to satisfy reference by file (symbol)\n\n"
        for case, members, loads, missing in (
                ("as released", "", "", []),
                ("a relative path out of the build folder", "../../usr/lib/x86_64-linux-gnu/libcrypt.a(crypt.o)\n", "",
                 [("/usr/lib/x86_64-linux-gnu/libcrypt.a", "libcrypt-dev:amd64")]),
                ("an archive copied into the build folder", "vendor.a(vendor.o)\n", "LOAD vendor.a\n",
                 [("/build/permlist/vendor.a", None)]),
                ("an object of an odd name", "", "LOAD /tmp/vendor.blob\n", [("/tmp/vendor.blob", None)]),
                ("a partition outside the build's tmp folder", "", "LOAD /tmp/ccABCDEF.ltrans0.ltrans.o\n",
                 [("/tmp/ccABCDEF.ltrans0.ltrans.o", None)])):
            with self.subTest(case=case):
                link_map = LINK_MAP.replace(heading, heading + members, 1) + loads

                self.assertEqual(third_party_support.undisclosed(self.root, link_map, OWN, notices), missing)


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(ThirdParty))


if __name__ == "__main__":
    sys.exit(main())
