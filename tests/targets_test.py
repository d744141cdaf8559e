#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks that what packaging/targets.tsv says of each CPU is what the presets build and what the
delivery's shell scripts read: its preset configures, builds, tests and runs as a workflow for that
CPU's triplet, emulator and Debian architecture, no Linux preset is left out of the table, and
scripts/roots.sh reads the same rows as the tests do.

Usage: targets_test.py
"""

import json
import os
import subprocess
import sys
import unittest

from program_runs import run_suite
from targets import CPUS, TABLE

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def presets(kind):
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json"), encoding="utf-8") as file:
        return {preset["name"]: preset for preset in json.load(file)[kind]}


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

    def test_no_linux_preset_is_left_out_of_the_table(self):
        linux = sorted(name for name, preset in presets("configurePresets").items()
                       if name.startswith("linux-") and not preset.get("hidden"))

        self.assertEqual(linux, sorted(cpu.preset for cpu in CPUS))

    def test_the_shell_scripts_read_the_same_rows(self):
        columns = "cpu preset debian triplet qemu root tarball"
        shown = subprocess.run(["bash", "-c", f"source scripts/roots.sh && targets {columns}"], cwd=SOURCE_DIR,
                               capture_output=True, text=True, check=True, timeout=60).stdout
        expected = "".join(f"{cpu.name}\t{cpu.preset}\t{cpu.debian}\t{cpu.triplet}\t{cpu.qemu}\t{cpu.root}\t"
                           f"{'yes' if cpu.tarball else 'no'}\n" for cpu in CPUS)

        self.assertEqual(shown, expected)
        riscv = subprocess.run(["bash", "-c", "source scripts/roots.sh && targets --where root=debian-13 debian"],
                               cwd=SOURCE_DIR, capture_output=True, text=True, check=True, timeout=60).stdout
        self.assertEqual(riscv, "".join(f"{cpu.debian}\n" for cpu in CPUS if cpu.root == "debian-13"))

    def test_a_column_the_table_lacks_is_refused(self):
        refused = subprocess.run(["bash", "-c", "source scripts/roots.sh && targets cpu colour"], cwd=SOURCE_DIR,
                                 capture_output=True, text=True, check=False, timeout=60)

        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no column colour", refused.stderr)

    def test_every_row_has_every_column(self):
        with open(TABLE, encoding="utf-8") as table:
            rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]

        self.assertEqual({len(row) for row in rows}, {len(rows[0])})


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Table))


if __name__ == "__main__":
    sys.exit(main())
