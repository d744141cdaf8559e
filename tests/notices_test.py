#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/notices.py on a small root made for each test (third_party_root.py): a
download's notices: every component, its copyright file and licence texts, the release's files of
the sources by SHA-256, and how to link the program again.

Usage: notices_test.py
"""

import hashlib
import sys
import unittest

from program_runs import run_suite
from third_party_root import SmallRoot, dsc


class Notices(SmallRoot):
    def test_a_member_of_two_licence_blocks_is_named_with_both_their_words_and_texts(self):
        self.link_also("/usr/lib/x86_64-linux-gnu/libc.a(filedoalloc.o)")

        result = self.notices_text()

        self.assertEqual(result.returncode, 0, result.stderr)
        words = " ".join(result.stdout.split())
        self.assertIn("/usr/lib/x86_64-linux-gnu/libc.a(filedoalloc.o): (LGPL-2.1-or-later WITH GNU-compiler-exception) AND "
                      "BSD-3-Clause, as the headers of glibc's libio/filedoalloc.c and wfiledoalloc.c", words)
        # libio's permission, which Debian's copyright file of glibc lacks, in its own words, each line of the notices short.
        self.assertIn("As a special exception, if you link the code in this file with files compiled with a GNU compiler to "
                      "produce an executable, that does not cause the resulting executable", words)
        self.assertEqual([line for line in result.stdout.splitlines() if len(line) > 104 and "As a special" in line], [])
        self.assertIn("The University of California's licence", result.stdout)

    def test_notices_name_every_component_and_carry_its_copyright_file_and_licence_texts(self):
        result = self.notices_text()

        self.assertEqual(result.returncode, 0, result.stderr)
        for wanted in ("glibc 2.36-9+deb12u14 (debian-12)", "LGPL-2.1-or-later", "glibc_2.36-9+deb12u14.dsc",
                       "Linked: /usr/lib/x86_64-linux-gnu/crt1.o, /usr/lib/x86_64-linux-gnu/libc.a",
                       "gcc-12 12.2.0-14", "GCC RUNTIME LIBRARY EXCEPTION", "The LGPL, version 2.1",
                       "The GPL, version 3", "The GPL, version 2", "GNU Lesser\n    General Public License",
                       "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(cp-demangle.o): GPL-2.0-or-later WITH "
                       "GCC-exception-2.0, as the header of gcc's libiberty/cp-demangle.c says", "(LICENSE)"):
            self.assertIn(wanted, result.stdout)

    def test_a_linked_packages_notice_file_is_carried_whole_once(self):
        notice = "libstdc++ of GCC\nThis product includes software developed elsewhere.\n"
        self.write("usr/share/doc/libstdc++-12-dev/NOTICE", notice)

        result = self.notices_text()

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("gcc-12 12.2.0-14: /usr/share/doc/libstdc++-12-dev/NOTICE", result.stdout)
        self.assertEqual(result.stdout.count(notice.strip()), 1)

    def test_notices_name_the_release_files_of_the_sources_by_sha256_and_say_how_to_relink(self):
        result = self.notices_text("LICENSE.txt", {"preset": "linux-aarch64", "root": "Debian 12",
                                              "flags": "-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu",
                                              "multiarch": "aarch64-linux-gnu"})

        self.assertEqual(result.returncode, 0, result.stderr)
        listed = dict(line.split()[::-1] for line in result.stdout.split("\nThe sources\n", 1)[1].split("\n\n")[1]
                      .splitlines())
        wanted = {"permlist-1.0.0.tar.gz": hashlib.sha256(b"permlist's source\n").hexdigest(),
                  "glibc_2.36-9+deb12u14.dsc": hashlib.sha256(
                      dsc("2.36-9+deb12u14", self.source_files).encode()).hexdigest(),
                  **{name: hashlib.sha256(data).hexdigest() for name, data in self.source_files.items()}}
        self.assertEqual(listed, wanted)
        self.assertIn("(LICENSE.txt)", result.stdout)
        self.assertIn("  cmake --preset linux-aarch64 -B build/relinked", result.stdout)
        self.assertIn('libc="$(realpath DIR)"', result.stdout)
        self.assertIn('"-DCMAKE_EXE_LINKER_FLAGS=-B$libc/ -L$libc -B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu"',
                      result.stdout)
        self.assertIn("hold permlist's own source and the source of glibc 2.36-9+deb12u14, whose licence asks for it",
                      " ".join(result.stdout.split()))
        self.assertIn("the source of each other component above is in Debian's archive", " ".join(result.stdout.split()))
        self.assertIn("libc6-dev 2.36-9+deb12u14 amd64 it is this download's", " ".join(result.stdout.split()))


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Notices))


if __name__ == "__main__":
    sys.exit(main())
