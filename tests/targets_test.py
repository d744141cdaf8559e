#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks that what packaging/targets.tsv says of each CPU is what the presets build: its preset
configures, builds, tests and runs as a workflow for that CPU's triplet, emulator and Debian
architecture, the CPUs' presets file is the one `python3 -m delivery presets` writes, no Linux
preset is left out of the table, and a row of another length is refused; and that what a CPU more
needs beyond its row is there: its releases are those whose suite has its architecture, and the
test of its libraries' members' terms knows its sources' folders.

Usage: targets_test.py
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import member_terms_test
from program_runs import run_suite
from targets import CPUS, TABLE, read_table
from delivery import model  # noqa: E402  (targets puts the source tree on the path)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


PRESETS_FILE = os.path.join(SOURCE_DIR, "cmake", "cpu-presets.json")


def read_presets(path):
    """[preset] of every kind in the presets file PATH and the files it includes, as CMake reads them."""
    with open(path, encoding="utf-8") as file:
        read = json.load(file)
    every = [(kind, preset) for kind, listed in read.items() if kind.endswith("Presets") for preset in listed]
    for included in read.get("include", []):
        every += read_presets(os.path.join(os.path.dirname(path), included))
    return every


def presets(kind):
    every = read_presets(os.path.join(SOURCE_DIR, "CMakePresets.json"))
    return {preset["name"]: preset for listed_kind, preset in every if listed_kind == kind}


def configured(name):
    """The cache variables that the configure preset NAME sets, its ancestors' included."""
    configure = presets("configurePresets")
    preset = configure[name]
    inherits = preset.get("inherits", [])
    variables = {}
    for parent in [inherits] if isinstance(inherits, str) else inherits:
        variables.update(configured(parent))
    variables.update(preset.get("cacheVariables", {}))
    return variables


class Table(unittest.TestCase):
    def test_each_cpus_preset_builds_for_its_triplet_emulator_and_architecture(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                variables = configured(cpu.preset)

                self.assertEqual(variables.get("PERMLIST_STATIC"), "ON")
                if cpu.debian == "amd64":
                    self.assertNotIn("PERMLIST_TARGET", variables, "this machine's program is built natively")
                else:
                    self.assertEqual((variables["PERMLIST_TARGET"], variables["PERMLIST_QEMU"],
                                      variables["PERMLIST_DEBIAN_ARCHITECTURE"]), (cpu.triplet, cpu.qemu, cpu.debian))

    def test_each_cpus_preset_builds_tests_and_runs_as_a_workflow(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                self.assertEqual(presets("buildPresets")[cpu.preset]["configurePreset"], cpu.preset)
                self.assertEqual(presets("testPresets")[cpu.preset]["configurePreset"], cpu.preset)
                steps = presets("workflowPresets")[cpu.preset]["steps"]
                self.assertEqual([(step["type"], step["name"]) for step in steps],
                                 [("configure", cpu.preset), ("build", cpu.preset), ("test", cpu.preset)])

    def test_the_cpus_presets_file_is_the_one_the_delivery_writes_from_the_table(self):
        with tempfile.TemporaryDirectory() as folder:
            written = os.path.join(folder, "cpu-presets.json")
            subprocess.run([sys.executable, "-m", "delivery", "presets", written], cwd=SOURCE_DIR, check=True)
            with open(written, encoding="utf-8") as file:
                wanted = file.read()
        with open(PRESETS_FILE, encoding="utf-8") as file:
            committed = file.read()

        self.assertTrue(committed == wanted, f"{os.path.relpath(PRESETS_FILE, SOURCE_DIR)} is not what the table "
                                             "says: run python3 -m delivery presets, and commit what it writes")

    def test_no_linux_preset_is_left_out_of_the_table(self):
        linux = sorted(name for name, preset in presets("configurePresets").items()
                       if name.startswith("linux-") and not preset.get("hidden"))

        self.assertEqual(linux, sorted(cpu.preset for cpu in CPUS))

    def test_each_cpus_releases_are_those_whose_suite_has_its_architecture(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                shipping = [release for release, architectures in model.SUITE_ARCHITECTURES.items()
                            if cpu.debian in architectures]

                self.assertEqual(list(cpu.releases), shipping,
                                 f"packaging/targets.tsv's releases of {cpu.name}: the Debian releases whose suite has "
                                 f"{cpu.debian} (SUITE_ARCHITECTURES in delivery/model.py)")

    def test_the_terms_test_knows_the_folders_of_each_cpus_library_sources(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                # The CPU as the libraries' paths name it: their triplet's first part.
                named = cpu.triplet.split("-")[0]
                for table, what in ((member_terms_test.SYSDEPS, "glibc's sysdeps folders of its start files"),
                                    (member_terms_test.LIBGCC_CONFIG, "libgcc's config folders of its own files")):
                    self.assertTrue(table.get(named), f"tests/member_terms_test.py names no {what} for {named}")

    def test_a_row_of_another_length_is_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".tsv", encoding="utf-8") as table:
            table.write("# a comment\ncpu\tpreset\nx86_64\n")
            table.flush()
            with self.assertRaisesRegex(ValueError, "1 columns, not 2"):
                read_table(table.name)

    def test_every_row_has_every_column(self):
        with open(TABLE, encoding="utf-8") as table:
            rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]

        self.assertEqual({len(row) for row in rows}, {len(rows[0])})


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Table))


if __name__ == "__main__":
    sys.exit(main())
