#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/licence_policy.py and its list, packaging/licence-policy.json: which SPDX
expressions may be compiled into the program, each refusal naming the file and the licence, and
every term that the table of linked files' terms gives allowed by the list.

Usage: licence_policy_test.py
"""

import json
import os
import sys
import unittest

from program_runs import run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery.licence_policy import check_allowed, policy, read_policy, refused_term  # noqa: E402
from delivery.licence_terms import TABLE  # noqa: E402
from delivery.refused import Refused  # noqa: E402

ALLOWED = {"MIT": "ours", "Apache-2.0": "permissive", "LGPL-2.1-or-later": "the C library",
           "GPL-3.0-or-later WITH GCC-exception-3.1": "GCC's runtime", "GPL-2.0-only WITH Linux-syscall-note": "Linux's"}


class Expressions(unittest.TestCase):
    def test_each_expression_is_allowed_or_refused_by_its_first_term_the_list_lacks(self):
        cases = [("MIT", None),
                 ("MIT OR GPL-3.0-only", None),  # one alternative the program can take is enough
                 ("GPL-3.0-only OR AGPL-3.0-only", "GPL-3.0-only OR AGPL-3.0-only"),
                 ("GPL-3.0-only", "GPL-3.0-only"),
                 ("GPL-3.0-or-later", "GPL-3.0-or-later"),
                 ("GPL-2.0-or-later WITH Classpath-exception-2.0", "GPL-2.0-or-later WITH Classpath-exception-2.0"),
                 ("GPL-3.0-or-later WITH GCC-exception-3.1", None),
                 ("GPL-2.0 WITH Linux-syscall-note", None),  # the deprecated name of GPL-2.0-only
                 ("LGPL-2.1-or-later WITH GCC-exception-2.0", None),  # an exception only adds permissions
                 ("MIT AND AGPL-3.0-or-later", "AGPL-3.0-or-later"),
                 ("(MIT OR Apache-2.0) AND LicenseRef-EULA", "LicenseRef-EULA"),
                 ("mit or GPL-3.0-only", None)]
        for expression, refused in cases:
            with self.subTest(expression=expression):
                self.assertEqual(refused_term(expression, ALLOWED), refused)

    def test_an_expression_spdx_does_not_know_is_refused(self):
        for expression in ("MIT AND", "(MIT", "MIT)", "AND MIT", "MIT WITH"):
            with self.subTest(expression=expression), self.assertRaises(Refused):
                refused_term(expression, ALLOWED)

    def test_a_refusal_names_the_file_and_the_licence_in_one_line(self):
        with self.assertRaises(Refused) as refusal:
            check_allowed("MIT AND GPL-3.0-only", "src/listing_checksum.cpp of the source tree", ALLOWED)

        said = str(refusal.exception)
        self.assertNotIn("\n", said)
        for named in ("src/listing_checksum.cpp", "GPL-3.0-only", "packaging/licence-policy.json"):
            self.assertIn(named, said)


class ThePolicy(unittest.TestCase):
    def test_every_entry_has_its_reason_and_no_gpl_stands_without_an_exception(self):
        allowed = policy()
        self.assertIn("MIT", allowed)
        for licence, reason in allowed.items():
            with self.subTest(licence=licence):
                self.assertTrue(reason.strip())
                if licence.split()[0].startswith(("GPL-", "AGPL-")):
                    self.assertIn(" WITH ", licence)

    def test_every_term_of_the_table_of_linked_files_is_allowed(self):
        with open(TABLE, encoding="utf-8") as table:
            entries = [entry for rows in json.load(table).values() for entry in rows]
        for entry in entries:
            with self.subTest(expression=entry["expression"]):
                self.assertIsNone(refused_term(entry["expression"], policy()))

    def test_a_list_that_is_not_one_is_refused_in_one_line(self):
        cases = ['{"allowed": [{"licence": "MIT"}]}', '{"allowed": [{"licence": "MIT", "why": " "}]}',
                 '{"allowed": {}}', '{"allowed": [], "denied": []}', "not json"]
        for text in cases:
            with self.subTest(text=text), self.assertRaises(Refused) as refusal:
                read_policy(text, "packaging/licence-policy.json")
            self.assertNotIn("\n", str(refusal.exception))


def main():
    loader = unittest.defaultTestLoader
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in (Expressions, ThePolicy)))


if __name__ == "__main__":
    sys.exit(main())
