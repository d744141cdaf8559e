#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks that what packaging/targets.tsv says of each CPU is what the presets build: its preset
configures, builds, tests and runs as a workflow for that CPU's triplet, emulator and Debian
architecture, the CPUs' presets file is the one `python3 -m delivery presets` writes, no Linux
preset is left out of the table, and a row of another length is refused; and that what a CPU more
needs beyond its row is there: its releases are those whose suite has its architecture, and the
test of its libraries' members' terms knows its sources' folders.

Usage: targets_test.py [--against-the-roots]   (what the --all tier installs, and the roots, alone)
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import library_sources
from program_runs import run_suite
from targets import CPUS, ROOTS, TABLE, read_table, readelf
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
                for table, what in ((library_sources.SYSDEPS, "glibc's sysdeps folders of its start files"),
                                    (library_sources.LIBGCC_CONFIG, "libgcc's config folders of its own files")):
                    self.assertTrue(table.get(named), f"tests/library_sources.py names no {what} for {named}")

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


def untranslated(command):
    """What COMMAND says on its standard output, in the C locale, or None where it fails or is absent."""
    try:
        said = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                              check=False, env={**os.environ, "LC_ALL": "C", "DPKG_NLS": "0"})
    except FileNotFoundError:
        return None
    return said.stdout if said.returncode == 0 else None


def architecture_table(architecture):
    """{variable: value} of what dpkg-architecture, Debian's own table, says of ARCHITECTURE as a
    build's host."""
    said = untranslated(["dpkg-architecture", f"--host-arch={architecture}", "--force"])
    return dict(line.split("=", 1) for line in (said or "").splitlines() if "=" in line)


def row(cpu):
    return f"packaging/targets.tsv's row {cpu.name}"


class DebianTables(unittest.TestCase):
    """Each row against what Debian says of its architecture, so that a wrong value is refused at
    once, naming the row: dpkg-architecture's triplet, word size and byte order; the archive's
    cross compilers; the terms tables' folders of its C library."""

    def test_each_rows_triplet_word_size_and_byte_order_are_dpkg_architectures(self):
        if not architecture_table(model.HOST_ARCHITECTURE):
            self.fail("no dpkg-architecture here: the set-up installs dpkg-dev")
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                said = architecture_table(cpu.debian)
                self.assertTrue(said, f"{row(cpu)}: dpkg-architecture knows no architecture {cpu.debian}")
                self.assertEqual(cpu.triplet, said["DEB_HOST_GNU_TYPE"], f"{row(cpu)}: its triplet")
                self.assertEqual(cpu.elf_class, f"ELF{said['DEB_HOST_ARCH_BITS']}", f"{row(cpu)}: its class")
                self.assertEqual(cpu.endianness, f"{said['DEB_HOST_ARCH_ENDIAN']} endian", f"{row(cpu)}: its endianness")

    def test_each_rows_cross_compiler_is_a_package_of_the_archive(self):
        compilers = {cpu.name: f"g++-{cpu.triplet}" for cpu in CPUS if cpu.debian != model.HOST_ARCHITECTURE}
        # One question for all, as the set-up asks it: apt-cache names each package it has a version of.
        said = untranslated(["apt-cache", "policy", "g++", *compilers.values()]) or ""
        candidates = dict(re.findall(r"^(\S+?)(?::[a-z0-9]+)?:\n(?:  .*\n)*?  Candidate: (\S+)$", said, re.MULTILINE))
        if candidates.get("g++", "(none)") == "(none)":
            self.fail("apt's package lists are empty here: the set-up's apt-get update fills them")
        for cpu in CPUS:
            if cpu.name in compilers:
                with self.subTest(cpu=cpu.name):
                    self.assertNotEqual(candidates.get(compilers[cpu.name], "(none)"), "(none)",
                                        f"{row(cpu)}: the archive has no cross compiler {compilers[cpu.name]}")

    def test_the_terms_tables_know_each_rows_c_library_folders_by_its_multiarch_name(self):
        if not architecture_table(model.HOST_ARCHITECTURE):
            self.fail("no dpkg-architecture here: the set-up installs dpkg-dev")
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                named = architecture_table(cpu.debian)["DEB_HOST_MULTIARCH"].split("-")[0]
                for table, what in ((library_sources.GLIBC_CPU_FOLDERS, "glibc's folders of its own files"),
                                    (library_sources.IEEE754, "glibc's formats of floating point")):
                    self.assertIn(named, table, f"{row(cpu)}: tests/library_sources.py names no {what} for {named}")

class TheRoots(unittest.TestCase):
    """Each row against what the set-up's --all tier installs, and CI has (--against-the-roots):
    qemu-user's programs, and the ELF facts of the row's own C library in its root, which its
    qemu program runs; and the terms tables' folders against the roots' own glibc sources."""

    def test_each_rows_qemu_program_is_one_of_qemu_users(self):
        listed = untranslated(["dpkg-query", "--listfiles", "qemu-user"])
        if listed is None:
            self.fail("qemu-user is not installed here: the set-up's --all tier installs it")
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                self.assertIn(f"/usr/bin/{cpu.qemu}", listed.split(), f"{row(cpu)}: qemu-user has no {cpu.qemu}")

    def test_the_terms_tables_name_only_folders_of_the_roots_own_glibc_sources(self):
        for name in ROOTS:
            with self.subTest(root=name):
                folders = library_sources.glibc_source_folders(model.root_folder(name))
                if folders is None:
                    self.fail(f"the root {model.root_folder(name)} keeps no glibc source here: the set-up's "
                                  "--all tier makes it")
                for cpu in (cpu for cpu in CPUS if cpu.root == name):
                    named = cpu.triplet.split("-")[0]
                    multiarch = architecture_table(cpu.debian).get("DEB_HOST_MULTIARCH", cpu.triplet).split("-")[0]
                    ours, skipped = library_sources.GLIBC_CPU_FOLDERS.get(multiarch, (set(), set()))
                    wanted = [*(f"sysdeps/{folder}" for folder in library_sources.SYSDEPS.get(named, [])),
                              *(f"sysdeps/ieee754/{form}" for form in library_sources.IEEE754.get(multiarch, ()))]
                    named_anywhere = {part for folder in folders for part in folder.split("/")}
                    missing = [folder for folder in wanted if folder not in folders]
                    missing += sorted(folder for folder in ours | skipped if folder not in named_anywhere)
                    self.assertEqual(missing, [], f"{row(cpu)}: tests/library_sources.py names folders that "
                                                  f"the glibc source of {name} lacks")

    def test_each_rows_elf_facts_are_its_c_librarys_in_its_root_which_its_qemu_program_runs(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                folder = model.root_folder(cpu.root)
                try:
                    with open(os.path.join(folder, f"var/lib/dpkg/info/libc6:{cpu.debian}.list"),
                              encoding="utf-8") as listed:
                        library = next(path for path in listed.read().split() if path.endswith("/libc.so.6"))
                except (OSError, StopIteration):
                    self.fail(f"the root {folder} holds no C library of {cpu.debian} here: the set-up's --all "
                                  "tier makes it")
                host_library = os.path.join(folder, library.lstrip("/"))
                header = readelf("--file-header", host_library)
                self.assertRegex(header, rf"Class:\s+{cpu.elf_class}\n", f"{row(cpu)}: its class")
                self.assertRegex(header, rf"Data:\s+2's complement, {cpu.endianness}\n", f"{row(cpu)}: its endianness")
                self.assertRegex(header, rf"Machine:\s+{re.escape(cpu.machine)}\n", f"{row(cpu)}: its ELF machine")
                ran = untranslated([cpu.qemu, "-L", folder, host_library])
                self.assertIn("GNU C Library", ran or "", f"{row(cpu)}: {cpu.qemu} does not run {library} of {folder}")


def main(arguments):
    loader = unittest.defaultTestLoader
    cases = (TheRoots,) if arguments == ["--against-the-roots"] else (Table, DebianTables)
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
