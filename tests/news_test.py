#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of the release notes: NEWS.md has a section for the version that CMakeLists.txt
declares, newest first, and the Debian package's changelog is made from it; a version with no
section stops the package's configuration, naming the version.

Usage: news_test.py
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


def declared_version(source):
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"^\s+VERSION (\d+\.\d+\.\d+)$", cmake.read(), re.MULTILINE)[1]


class News(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.source = os.path.join(folder.name, "source")
        # The source tree as it is, a checkout or an unpacked tarball, less what builds made.
        shutil.copytree(SOURCE_DIR, self.source, symlinks=True,
                        ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        with open(os.path.join(SOURCE_DIR, "NEWS.md"), encoding="utf-8") as news:
            self.news = news.read()

    def configure(self):
        return subprocess.run(["cmake", "--preset", "debian-amd64", "-B", os.path.join(self.source, "build")],
                              cwd=self.source, capture_output=True, text=True, timeout=120, check=False)

    def test_the_newest_section_is_the_declared_versions(self):
        versions = re.findall(r"^## (\S+)$", self.news, re.MULTILINE)

        self.assertEqual(versions[0], declared_version(SOURCE_DIR))
        self.assertEqual(len(versions), len(set(versions)), "a section for each version, once")

    def test_the_packages_changelog_is_the_versions_section_as_debian_writes_it(self):
        configured = self.configure()

        self.assertEqual(configured.returncode, 0, configured.stderr)
        with open(os.path.join(self.source, "build", "changelog"), encoding="utf-8") as changelog:
            entry = changelog.read()
        section = self.news.split(f"## {declared_version(SOURCE_DIR)}\n", 1)[1].split("\n## ", 1)[0].strip()
        items = [" ".join(item.split()) for item in re.split(r"^- ", section, flags=re.MULTILINE) if item.strip()]
        body = entry.split("\n\n")[1]
        listed = [" ".join(item.split()) for item in re.split(r"^  \* ", body, flags=re.MULTILINE) if item.strip()]
        self.assertEqual(listed, items)
        self.assertTrue(entry.startswith(f"permlist ({declared_version(SOURCE_DIR)}) unstable; urgency=medium\n\n"))
        self.assertEqual([line for line in entry.splitlines() if len(line) > 80], [])

    def test_a_version_with_no_section_stops_the_configuration_naming_it(self):
        with open(os.path.join(self.source, "NEWS.md"), "w", encoding="utf-8") as news:
            news.write(self.news.replace(f"## {declared_version(SOURCE_DIR)}\n", "## 0.9.0\n"))

        configured = self.configure()

        self.assertNotEqual(configured.returncode, 0)
        self.assertIn(f"NEWS.md has no section for version {declared_version(SOURCE_DIR)}",
                      " ".join(configured.stderr.split()))


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(News))


if __name__ == "__main__":
    sys.exit(main())
