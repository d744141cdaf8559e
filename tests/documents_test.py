#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks the documents against the delivery's model, so that they cannot drift from what a
release holds: doc/releasing.md's table of files names every file of a release and nothing
else, with the Debian release that builds each program, its `uname -m` table gives every CPU's
tarball, the README names every download and says which release builds which, and the README's
set-up and two commands are the ones CI runs.

Usage: documents_test.py
"""

import os
import re
import sys
import unittest

from program_runs import run_suite
from targets import BUILD_ROOT, CPUS, ROOTS

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import model, sources  # noqa: E402

VERSION, GLIBC = "<version>", "<glibc version>"


def document(name):
    with open(os.path.join(model.SOURCE_DIR, name), encoding="utf-8") as text:
        return text.read()


def table(text, heading):
    """The rows of the Markdown table whose header row begins with HEADING, as lists of cells."""
    lines = text.split(f"\n{heading}", 1)[1].split("\n\n", 1)[0].splitlines()[2:]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines]


def named(cell):
    """The file names a cell gives in backticks."""
    return re.findall(r"`([^`]+)`", cell)


def c_library_source_names():
    """The files of the C library's source that each root's programs bring into a release."""
    names = []
    # The names made of a version that Debian's parser of versions takes, then put in the document's words.
    sample = "1:0.0-0"
    for root in ROOTS.values():
        if "glibc" in root.sources:
            names.append(sources.source_package_file("glibc", sample).replace("0.0-0", GLIBC))
        elif "glibc-source" in root.tools:
            names.append(sources.packed_source_file("glibc", sample).replace("0.0-0", GLIBC))
    return names


def built_by(cpu):
    return f"Debian {ROOTS[cpu.root].release}"


class Releasing(unittest.TestCase):
    text = document("doc/releasing.md")

    def test_the_table_of_files_names_every_file_of_a_release_and_no_other(self):
        listed = []
        for row in table(self.text, "| file | for |"):
            names = named(row[0])
            # A source package's row names its .dsc, then the kinds of file the .dsc names.
            listed += names[:1] if names[0].endswith(".dsc") else names

        self.assertEqual(sorted(listed), sorted([*model.release_files(VERSION), *c_library_source_names()]))

    def test_the_table_of_files_names_the_debian_release_that_builds_each_program(self):
        rows = {named(row[0])[0]: row[2] for row in table(self.text, "| file | for |")}
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                self.assertEqual(rows[model.static_tarball_name(VERSION, cpu)], built_by(cpu))
                self.assertEqual(rows[model.debian_package_name(VERSION, cpu)], built_by(cpu))
        self.assertEqual(rows[model.windows_zip_name(VERSION)], built_by(model.HOST_CPU))

    def test_uname_names_every_cpus_tarball(self):
        tarballs = {name for row in table(self.text, "| `uname -m` prints |") for name in named(row[1])}

        for cpu in CPUS:
            self.assertIn(f"linux-{cpu.name}", tarballs)


class Readme(unittest.TestCase):
    text = document("README.md")

    def test_names_every_download(self):
        rows = table(self.text, "| your system | download |")
        tarballs = " ".join(row[0] + row[1] for row in rows if "Linux" in row[0])
        packages = next(row[1] for row in rows if "Debian" in row[0])
        for cpu in CPUS:
            self.assertRegex(tarballs, rf"`(linux-)?{re.escape(cpu.name)}`")
        for cpu in CPUS:
            self.assertRegex(packages, rf"\b{re.escape(cpu.debian)}\b")

    def test_says_which_debian_release_builds_the_programs(self):
        self.assertIn(f"by Debian {ROOTS[BUILD_ROOT].release}'s compilers", self.text)
        for cpu in CPUS:
            if cpu.root != BUILD_ROOT:
                self.assertIn(f"{cpu.name}'s by Debian {ROOTS[cpu.root].release}'s", self.text)

    def test_its_set_up_and_two_commands_are_the_ones_ci_runs(self):
        blocks = re.findall(r"```sh\n(.*?)\n```", self.text.split("\n## Build and run it, test it\n", 1)[1]
                            .split("\n## ", 1)[0], re.DOTALL)
        setup = [named(row[0])[0] for row in table(self.text, "| set-up | adds |")]

        self.assertEqual(blocks, [model.RUN_COMMAND, model.TEST_COMMAND])
        self.assertEqual(setup[0], model.SETUP_COMMAND)
        self.assertEqual(setup[1:], [f"{model.SETUP_COMMAND} {tier}" for tier in ("--windows", "--web", "--all")])


def main():
    loader = unittest.defaultTestLoader
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in (Releasing, Readme)))


if __name__ == "__main__":
    sys.exit(main())
