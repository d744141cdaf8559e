#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Runs the delivery's quick tests on a copy of the tree whose model builds the releases in the
newest Debian release it knows, by the one edit of BUILD_RELEASE that such a move is, followed,
as a maintainer's move is, by `python3 -m delivery documents`, which writes the documents' parts
that say what the model holds: a test that assumes a second root, or a release named by hand in
a test or a document, fails here at once.

Usage: moved_build_release_test.py
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from program_runs import run_suite

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SOURCE_DIR)
from delivery import model  # noqa: E402

# The quick tests that read the model: its roots, the CPUs' table, the set-up's decisions, the documents.
QUICK_TESTS = ("delivery_test.py", "targets_test.py", "install_dependencies_test.py", "documents_test.py")
# Each takes a few seconds; this only catches one that hangs.
TEST_TIMEOUT_SECONDS = 300
# What is no part of the tree: builds, git's own, npm's, Python's caches (written as tests run).
NOT_COPIED = shutil.ignore_patterns(".git", "build", "build-*", "node_modules", "__pycache__")


def moved_release():
    """The newest Debian release whose architectures the model knows, other than the build release."""
    return max(release for release in model.SUITE_ARCHITECTURES if release != model.BUILD_RELEASE)


def move(tree, release):
    """Edits the copy TREE's model, and nothing else, to build the releases in RELEASE."""
    path = os.path.join(tree, "delivery", "model.py")
    with open(path, encoding="utf-8") as source:
        text = source.read()
    moved, edits = re.subn(r"^BUILD_RELEASE = \d+$", f"BUILD_RELEASE = {release}", text, flags=re.MULTILINE)
    if edits != 1:
        raise AssertionError("delivery/model.py holds no one line BUILD_RELEASE = N")
    with open(path, "w", encoding="utf-8") as source:
        source.write(moved)


class MovedBuildRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.tree = os.path.join(cls.folder, "permlist")
        shutil.copytree(SOURCE_DIR, cls.tree, symlinks=True, ignore=NOT_COPIED)
        move(cls.tree, moved_release())
        written = subprocess.run([sys.executable, "-m", "delivery", "documents"], cwd=cls.tree,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=TEST_TIMEOUT_SECONDS, check=False)
        if written.returncode != 0:
            raise AssertionError(f"python3 -m delivery documents on the model moved: {written.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_the_deliverys_quick_tests_pass_on_the_model_moved(self):
        for test in QUICK_TESTS:
            with self.subTest(test=test):
                ran = subprocess.run([sys.executable, os.path.join(self.tree, "tests", test)], cwd=self.tree,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=TEST_TIMEOUT_SECONDS, check=False)
                # 77: some skipped, none failed.
                self.assertIn(ran.returncode, (0, 77), f"{test} with BUILD_RELEASE = {moved_release()}:\n"
                                                       f"{ran.stderr[-4000:]}")


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(MovedBuildRelease))


if __name__ == "__main__":
    sys.exit(main())
