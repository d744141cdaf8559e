#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/licence_terms.py and its table, packaging/licence-terms.json, on a small root
made for each test (third_party_root.py): each linked file's and member's terms, as the table
gives them, read from Debian's words where they are its, and each refusal: a library of no known
terms, a licence that cannot be read, a table that is not one.

Usage: licence_terms_test.py
"""

import json
import os
import sys
import typing
import unittest

from program_runs import run_suite
from third_party_root import QUADMATH_STANZAS, SmallRoot

from delivery.licence_terms import TABLE, read_table, terms_of  # noqa: E402
from delivery.refused import Refused  # noqa: E402

# An entry of each kind, whole, that the table's refusals are planted into.
FILE_ENTRY = {"source": "glibc", "files": ["libc.a"], "expression": "LGPL-2.1-or-later", "stated": [],
              "where": "glibc's Debian copyright file", "texts": ["LGPL-2.1"], "source_required": True}
MEMBER_ENTRY = {"source": "glibc", "libraries": ["libc.a"], "members": r"printf\.o", "expression": "MIT", "stated": [],
                "where": "the header of printf.c", "texts": [], "source_required": False}


class Package(typing.NamedTuple):
    source: str
    built_using: dict
    source_version: str


class LicenceTerms(SmallRoot):
    def test_each_library_and_each_member_of_other_terms_has_its_own_licence(self):
        found = {component["source"]: component for component in json.loads(self.linked().stdout)}
        terms = {(entry["file"].rsplit("/", 1)[1], tuple(entry["members"])): entry["licence"]
                 for entry in found["gcc-12"]["terms"]}

        self.assertEqual(terms, {
            ("libstdc++.a", ("ios_init.o",)): "GPL-3.0-or-later WITH GCC-exception-3.1",
            ("libstdc++.a", ("cp-demangle.o",)): "GPL-2.0-or-later WITH GCC-exception-2.0",
            ("libgcc.a", ("_muldi3.o",)): "GPL-3.0-or-later WITH GCC-exception-3.1",
            ("libgcc.a", ("addtf3.o",)): "LGPL-2.1-or-later WITH GCC-exception-2.0",
        })
        self.assertEqual(found["gcc-12"]["licence"], "(GPL-3.0-or-later WITH GCC-exception-3.1) AND "
                         "(GPL-2.0-or-later WITH GCC-exception-2.0) AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertEqual(sorted(found["gcc-12"]["texts"]), ["GPL-2", "GPL-3", "LGPL-2.1"])

    def test_members_of_other_terms_get_them_on_every_cpu(self):
        libstdcxx, libgcc = "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a", "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a"
        libc = "/usr/lib/x86_64-linux-gnu/libc.a"
        # (member, its terms): std::to_chars and std::from_chars of a double, and soft-fp's variants.
        cases = [
            (f"{libstdcxx}(floating_to_chars.o)", "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR BSL-1.0)"),
            (f"{libstdcxx}(floating_from_chars.o)", "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR MIT)"),
            (f"{libgcc}(addkf3-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(trunckfdf2-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(floatuntikf-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(extendkftf2-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(negtf2.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(_divkc3.o)", "GPL-3.0-or-later WITH GCC-exception-3.1"),
            (f"{libgcc}(float128-hw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(float128-ifunc.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            # A member whose source holds a second licence block, and one whose holds another's notice alone.
            (f"{libc}(filedoalloc.o)", "(LGPL-2.1-or-later WITH GNU-compiler-exception) AND BSD-3-Clause"),
            (f"{libc}(wfiledoalloc.o)", "(LGPL-2.1-or-later WITH GNU-compiler-exception) AND BSD-3-Clause"),
            (f"{libc}(inet_pton.o)", "LGPL-2.1-or-later AND ISC"),
            (f"{libc}(random_r.o)", "LGPL-2.1-or-later AND BSD-3-Clause"),
            (f"{libc}(fileno.o)", "LGPL-2.1-or-later WITH GNU-compiler-exception"),
            (f"{libc}(printf.o)", "LGPL-2.1-or-later"),
        ]
        self.link_also(*[member for member, _ in cases])

        found = {component["source"]: component for component in json.loads(self.linked().stdout)}

        terms = {f"{entry['file']}({member})": entry["licence"] for component in found.values()
                 for entry in component["terms"] for member in entry["members"]}
        for member, expected in cases:
            self.assertEqual(terms[member], expected, member)
        glibc = {entry["file"]: entry["licence"] for entry in found["glibc"]["terms"] if not entry["members"]}
        self.assertEqual(glibc["/usr/lib/x86_64-linux-gnu/crt1.o"],
                         "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertIn("Apache-2.0", found["gcc-12"]["texts"])
        self.assertEqual({entry["copyright"] for entry in found["gcc-12"]["terms"] if entry["copyright"]},
                         {"Copyright 2018 Ulf Adams",
                          "Copyright (c) 2021 The fast_float authors"})

    def test_libquadmaths_terms_are_read_from_debians_words_not_from_a_heading(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a(quadmath_snprintf.o)")
        for case, words in (("the heading alone", "libquadmath/*.[hc]: the GNU Library General Public License\n"),
                            ("another version", QUADMATH_STANZAS.replace("version 2 of", "version 3 of")),
                            ("the math under other terms", QUADMATH_STANZAS.replace("version 2.1 of", "version 3 of"))):
            with self.subTest(case=case):
                self.alter("usr/share/doc/libgcc-12-dev/copyright", "GCC RUNTIME LIBRARY EXCEPTION\n" + words)

                self.assert_refused(self.linked(), "licence of gcc-12's /usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a",
                                    "does not say")

    def test_a_library_of_no_known_terms_is_refused_by_name(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libcc1extra.a(plugin.o)")

        self.assert_refused(self.linked(), "licence of gcc-12's /usr/lib/gcc/x86_64-linux-gnu/12/libcc1extra.a")

    def test_a_licence_that_cannot_be_read_is_refused(self):
        for name, copyright_text in (("a copyright file that says another", "Some other licence\n"), ("none", None)):
            with self.subTest(copyright=name):
                self.alter("usr/share/doc/libc6-dev/copyright", copyright_text)

                self.assert_refused(self.linked(), "licence of glibc", "/usr/share/doc/libc6-dev/copyright")

    def test_a_component_of_unknown_licence_is_refused(self):
        self.write("var/lib/dpkg/status", open(os.path.join(self.root, "var/lib/dpkg/status"), encoding="utf-8").read()
                   .replace("Source: gcc-12", "Source: newlib"))

        self.assert_refused(self.linked(), "licence of newlib")

    def test_a_table_that_is_not_one_is_refused_in_a_line_naming_the_entry(self):
        def table(files=(FILE_ENTRY,), members=(MEMBER_ENTRY,)):
            return json.dumps({"files": list(files), "members": list(members)})
        for case, text, refusal in (
                ("whole", table(), None),
                ("not JSON", table()[:-1], "t.json is not JSON"),
                ("another list", json.dumps({"files": [], "members": [], "others": []}), "other than"),
                ("a value of another type", table(files=[FILE_ENTRY, {**FILE_ENTRY, "where": None}]),
                 "entry 2 of \"files\": where is not a str"),
                ("a key it does not know", table(members=[{**MEMBER_ENTRY, "licence": "MIT"}]),
                 "entry 1 of \"members\" has keys the table does not know: licence"),
                ("a key lacking", table(files=[{key: value for key, value in FILE_ENTRY.items() if key != "texts"}]),
                 "entry 1 of \"files\" lacks texts"),
                ("a text that is no list", table(files=[{**FILE_ENTRY, "texts": "LGPL-2.1"}]), "texts is not a list of strings"),
                ("a member's pattern that is none", table(members=[{**MEMBER_ENTRY, "members": "printf(.o"}]),
                 "printf(.o is no pattern"),
                ("an empty expression", table(files=[{**FILE_ENTRY, "expression": " "}]), "empty expression")):
            with self.subTest(case=case):
                if refusal is None:
                    self.assertEqual(len(read_table(text, "t.json").members), 1)
                    continue
                with self.assertRaises(Refused) as refused:
                    read_table(text, "t.json")
                self.assertIn(refusal, str(refused.exception))
                self.assertNotIn("\n", str(refused.exception))

    def test_the_first_entry_that_fits_gives_the_terms_and_a_members_library_is_of_its_source(self):
        newlib = {**FILE_ENTRY, "source": "newlib", "expression": "BSD-3-Clause"}
        table = read_table(json.dumps({"files": [FILE_ENTRY, {**FILE_ENTRY, "expression": "GPL-2.0-only"}, newlib],
                                       "members": [{**MEMBER_ENTRY, "members": r"puts\.o", "version": "2.41*",
                                                    "expression": "BSD-2-Clause"},
                                                   MEMBER_ENTRY, {**MEMBER_ENTRY, "expression": "ISC"}]}), "t.json")
        # (package, its version, what it is built using, the file, its members,
        #  [(members, terms, whether the file's own)]); None: refused.
        for source, version, built_using, path, members, wanted in (
                ("glibc", "2.36-9", {}, "/usr/lib/libc.a", ["printf.o", "puts.o"],
                 [(["puts.o"], "LGPL-2.1-or-later", True), (["printf.o"], "MIT", False)]),
                ("glibc", "2.41-10", {}, "/usr/lib/libc.a", ["printf.o", "puts.o"],
                 [(["printf.o"], "MIT", False), (["puts.o"], "BSD-2-Clause", False)]),
                ("cross-toolchain-base", "66", {"glibc": "2.36-8"}, "/usr/aarch64-linux-gnu/lib/libc.a", ["printf.o"],
                 [(["printf.o"], "MIT", False)]),
                ("cross-toolchain-base", "86", {"glibc": "2.41-6"}, "/usr/aarch64-linux-gnu/lib/libc.a", ["puts.o"],
                 [(["puts.o"], "BSD-2-Clause", False)]),
                ("newlib", "4.3", {}, "/usr/lib/libc.a", ["printf.o"], [(["printf.o"], "BSD-3-Clause", True)]),
                ("musl", "1.2", {}, "/usr/lib/libc.a", ["printf.o"], None),
                ("glibc", "2.36-9", {}, "/usr/lib/crt1.o", [], None)):
            with self.subTest(source=source, version=version, path=path):
                package = Package(source, built_using, version)
                if wanted is None:
                    self.assertRaises(Refused, terms_of, package, path, members, table)
                    continue
                self.assertEqual([(names, terms.expression, own) for names, terms, own in
                                  terms_of(package, path, members, table)], wanted)

    def test_every_text_the_table_names_is_one_debian_ships(self):
        with open(TABLE, encoding="utf-8") as text:
            table = read_table(text.read(), TABLE)
        for row in (*table.files, *table.members):
            with self.subTest(where=row.terms.where):
                for text in row.terms.texts:
                    self.assertTrue(os.path.isfile(os.path.join("/usr/share/common-licenses", text)), text)


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(LicenceTerms))


if __name__ == "__main__":
    sys.exit(main())
