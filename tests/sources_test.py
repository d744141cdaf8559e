#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/sources.py on a small root made for each test (third_party_root.py): the
sources the licences ask for: a root's source package, checked against its .dsc, or Debian's
glibc-source, against dpkg's checksums, copied whole, and each refusal, in one line that names what
is missing.

Usage: sources_test.py
"""

import os
import sys
import unittest

from program_runs import run_suite
from third_party_root import ORIG, SmallRoot

from delivery.sources import packed_source_file, source_package_file, where_roots_get  # noqa: E402


class Sources(SmallRoot):
    def test_a_missing_sources_hint_says_what_makes_a_root_hold_it_or_that_none_does(self):
        for source, hint in (("glibc", "install-dependencies.sh --all fetches it"),
                             ("gcc-12", "install-dependencies.sh --all fetches it"),
                             ("cross-toolchain-base", "no root keeps the source of cross-toolchain-base")):
            with self.subTest(source=source):
                self.assertIn(hint, where_roots_get(source))

    def test_a_root_may_hold_the_source_as_debians_glibc_source_package_of_the_same_version(self):
        self.hold_the_source_as_a_package("2.36-9+deb12u14")
        self.write_outside("packed/glibc-source_2.36-9+deb12u14.tar.gz", "the packed tree\n")

        tree = self.source_tree()
        into, result = self.copied_sources()

        self.assertEqual((tree.returncode, tree.stdout), (0, "/usr/src/glibc 2.36-9+deb12u14\n"), tree.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(into), ["glibc-source_2.36-9+deb12u14.tar.gz"])

    def test_a_glibc_source_package_of_another_version_or_altered_is_refused(self):
        self.hold_the_source_as_a_package("2.36-9+deb12u13")
        self.write_outside("packed/glibc-source_2.36-9+deb12u14.tar.gz", "the packed tree\n")

        into, result = self.copied_sources()

        self.assert_refused(result, "glibc-source 2.36-9+deb12u13", "(2.36-9+deb12u14)")
        self.assertEqual(os.listdir(into), [])
        self.alter("usr/src/glibc/debian/changelog", "altered\n")
        self.assert_refused(self.source_tree(), "/usr/src/glibc/debian/changelog", "glibc-source")

    def test_the_source_package_is_copied_whole_once_its_files_match_the_dsc(self):
        into, result = self.copied_sources()

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(into)), sorted([*self.source_files, "glibc_2.36-9+deb12u14.dsc"]))
        with open(os.path.join(into, "glibc_2.36.orig.tar.xz"), "rb") as copy:
            self.assertEqual(copy.read(), ORIG)

    def test_a_root_without_the_source_package_is_refused(self):
        self.alter("usr/src/debian/glibc_2.36-9+deb12u14.dsc", None)

        into, result = self.copied_sources()

        self.assert_refused(result, "no source package of glibc 2.36-9+deb12u14", "install-dependencies.sh --all")
        self.assertEqual(os.listdir(into), [])

    def test_a_file_that_does_not_match_its_dsc_is_refused(self):
        for name, altered in (("changed", "Debian's changes, altered\n"), ("missing", None)):
            with self.subTest(file=name):
                self.alter("usr/src/debian/glibc_2.36-9+deb12u14.debian.tar.xz", altered)

                into, result = self.copied_sources()

                self.assert_refused(result, "glibc_2.36-9+deb12u14.debian.tar.xz")
                self.assertEqual(os.listdir(into), [])

    def test_a_sources_file_names_its_version_without_the_epoch(self):
        # (source, version, its .dsc, its packed tree): Debian names a source's files so.
        for source, version, dsc_name, packed in (
                ("glibc", "2.36-9+deb12u14", "glibc_2.36-9+deb12u14.dsc", "glibc-source_2.36-9+deb12u14.tar.gz"),
                ("libxcrypt", "1:4.4.33-2", "libxcrypt_4.4.33-2.dsc", "libxcrypt-source_4.4.33-2.tar.gz"),
                ("cross-toolchain-base", "66", "cross-toolchain-base_66.dsc", "cross-toolchain-base-source_66.tar.gz"),
                ("gcc-12", "2:12.2.0-14-1", "gcc-12_12.2.0-14-1.dsc", "gcc-12-source_12.2.0-14-1.tar.gz"),
                ("mingw-w64", "10:10.0.0-3", "mingw-w64_10.0.0-3.dsc", "mingw-w64-source_10.0.0-3.tar.gz")):
            with self.subTest(version=version):
                self.assertEqual((source_package_file(source, version), packed_source_file(source, version)),
                                 (dsc_name, packed))


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Sources))


if __name__ == "__main__":
    sys.exit(main())
