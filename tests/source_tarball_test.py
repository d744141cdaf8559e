#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a packager or a rebuilder does with a release's source tarball, with no git at hand:
unpack it, run the README's two commands and the plain build, and make the release again from
it, which must be the first release byte for byte, and which a file left in it stops.

Usage: source_tarball_test.py --dist DIST --version X.Y.Z --work DIR
DIST is a release made from a checkout; DIR, a folder outside any git repository, gets the
unpacked tarball. Every command runs with a PATH on which there is no git.
"""

import argparse
import filecmp
import os
import subprocess
import sys
import unittest

from program_runs import expected_output, run_suite
from release_support import path_without

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery.gate_support import CTEST_SKIPPED  # noqa: E402  (ctest's report of a skip, as CI reads it)

# The test command takes a minute on a busy machine, the release about as long, and each far more
# on two busy cores; these only catch one that hangs.
COMMAND_TIMEOUT_SECONDS = 2400

config = argparse.Namespace()


def in_source(command):
    """Runs the shell COMMAND in the unpacked source, without git, and returns what it did."""
    return subprocess.run(["sh", "-c", command], cwd=config.source, env={**os.environ, "PATH": config.path},
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=COMMAND_TIMEOUT_SECONDS, check=False)


class FromTheSourceTarball(unittest.TestCase):
    def assert_succeeded(self, result):
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr)[-6000:].decode(errors="replace"))

    def test_the_run_command_writes_the_listing(self):
        result = in_source("cmake --preset program >&2 && cmake --build --preset program >&2 && build/program/permlist")

        self.assert_succeeded(result)
        self.assertEqual(result.stdout, expected_output(b"\n"))

    def test_the_test_command_passes_every_test(self):
        result = in_source("cmake --workflow --preset default")

        self.assert_succeeded(result)
        self.assertRegex(result.stdout, rb"100% tests passed, 0 tests failed out of \d+")
        self.assertNotRegex(result.stdout.decode(errors="replace"), CTEST_SKIPPED, "every test runs")

    def test_the_plain_build_writes_the_listing(self):
        result = in_source("cmake -S . -B build/plain -DBUILD_TESTING=OFF >&2 && cmake --build build/plain >&2 && "
                           "build/plain/permlist")

        self.assert_succeeded(result)
        self.assertEqual(result.stdout, expected_output(b"\n"))

    def test_the_release_made_from_it_is_the_first_byte_for_byte(self):
        result = in_source("scripts/release.sh")
        remade = os.path.join(config.source, "build", "dist")

        self.assert_succeeded(result)
        self.assertEqual(sorted(os.listdir(remade)), sorted(os.listdir(config.dist)))
        _, mismatched, errors = filecmp.cmpfiles(remade, config.dist, os.listdir(config.dist), shallow=False)
        self.assertEqual((mismatched, errors), ([], []))

    def test_a_file_left_in_it_is_refused_naming_it(self):
        backup = os.path.join(config.source, "src", "main.cpp~")
        with open(os.path.join(config.source, "src", "main.cpp"), "rb") as main_source, open(backup, "wb") as kept:
            kept.write(main_source.read())
        try:
            result = in_source("scripts/release.sh")
        finally:
            os.remove(backup)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, rb"^release: this tree is not commit [0-9a-f]{12}, as its source tarball lists "
                                        rb"it: src/main\.cpp~ is not in it\n$")
        self.assertFalse(os.path.exists(os.path.join(config.source, "build", "dist")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="an unsigned release made from a checkout")
    parser.add_argument("--version", required=True, help="the version the project declares")
    parser.add_argument("--work", required=True, help="a folder, outside any git repository, to unpack it in")
    arguments = parser.parse_args()
    config.dist = os.path.abspath(arguments.dist)
    os.makedirs(arguments.work, exist_ok=True)
    subprocess.run(["tar", "--extract", "--file", os.path.join(config.dist, f"permlist-{arguments.version}.tar.gz"),
                    "--directory", arguments.work], check=True, timeout=COMMAND_TIMEOUT_SECONDS)
    config.source = os.path.join(os.path.abspath(arguments.work), f"permlist-{arguments.version}")
    # The release comes last, so that it is made in a folder the other commands have built in.
    names = ["test_the_run_command_writes_the_listing", "test_the_plain_build_writes_the_listing",
             "test_the_test_command_passes_every_test", "test_the_release_made_from_it_is_the_first_byte_for_byte",
             "test_a_file_left_in_it_is_refused_naming_it"]
    with path_without("git") as path:
        config.path = path
        return run_suite(unittest.TestSuite(FromTheSourceTarball(name) for name in names))


if __name__ == "__main__":
    sys.exit(main())
