#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Unit tests of the release's own source, on small git checkouts made for each test: the commit
exported the same whatever the user's line-end settings, its files listed with their modes and
SHA-256s, an unpacked source refused where it differs from that list, a tree git archive exported
released if it is the commit's tree and refused otherwise, what a checkout has not committed
named, and git's own words where it fails.

Usage: source_tree_test.py
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from program_runs import run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import model, source_tree  # noqa: E402
from delivery.refused import Refused  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def git_in(folder, *arguments, config=()):
    """Runs git in FOLDER as a user with CONFIG (["name=value"]) set would, with no settings of
    their own from elsewhere."""
    settings = [option for name_value in config for option in ("-c", name_value)]
    return subprocess.run(["git", "-C", folder, "-c", "user.name=permlist tests", "-c", "user.email=tests@example.invalid",
                           *settings, *arguments], capture_output=True, check=True, timeout=60,
                          env={**os.environ, "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}).stdout


# What may be done to an unpacked source, in the working folder, each with how its list names it.
DAMAGES = {"a backup": (lambda: write("src/step.cpp~", "int step();\n"), "src/step.cpp~ is not in it"),
           "a change": (lambda: write("src/step.cpp", "int step() { return 2; }\n"), "src/step.cpp is changed"),
           "a lost mode": (lambda: os.chmod("scripts/run.sh", 0o644), "scripts/run.sh is changed"),
           "a removal": (lambda: os.remove("README.md"), "README.md is missing")}


class SourceTree(unittest.TestCase):
    """The release's source: a checkout's commit as git archive exports it whatever the user's
    line-end settings, and an unpacked source tarball, which must hold the files it lists."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        self.checkout = os.path.join(self.folder, "checkout")
        files = {source_tree.COMMIT_FILE: source_tree.committed_record(),
                 "src/step.cpp": "int step();\nint step() { return 1; }\n", "scripts/run.sh": "#!/bin/sh\necho run\n",
                 "README.md": "Read me.\n"}
        for path, text in files.items():
            write(os.path.join(self.checkout, path), text)
        os.chmod(os.path.join(self.checkout, "scripts/run.sh"), 0o755)
        shutil.copy(os.path.join(model.SOURCE_DIR, ".gitattributes"), self.checkout)
        git_in(self.checkout, "init", "--quiet")
        git_in(self.checkout, "add", ".")
        git_in(self.checkout, "commit", "--quiet", "--message", "The first")
        self.commit = git_in(self.checkout, "rev-parse", "HEAD").decode().strip()

    def exported(self, checkout, name):
        """The source that the release exports from CHECKOUT, in a folder NAME of its own."""
        os.chdir(checkout)
        into = os.path.join(self.folder, name)
        os.mkdir(into)
        source_tree.export(into, self.commit)
        return into

    def test_the_users_line_end_settings_change_no_byte_of_what_the_commit_exports(self):
        plain = self.exported(self.checkout, "plain")
        for settings in (["core.autocrlf=true"], ["core.eol=crlf"], ["core.autocrlf=true", "core.eol=crlf"]):
            with self.subTest(settings=settings):
                for name_value in settings:
                    git_in(self.checkout, "config", *name_value.split("="))
                exported = self.exported(self.checkout, "-".join(settings))
                for name_value in settings:
                    git_in(self.checkout, "config", "--unset", name_value.split("=")[0])

                self.assertEqual(source_tree.list_files(exported), source_tree.list_files(plain))
                with open(os.path.join(exported, "src/step.cpp"), "rb") as step:
                    self.assertNotIn(b"\r", step.read())

        # A commit without the attributes file, exported by a clone that converts line ends.
        git_in(self.checkout, "rm", "--quiet", ".gitattributes")
        git_in(self.checkout, "commit", "--quiet", "--message", "No attributes")
        git_in(self.checkout, "config", "core.autocrlf", "true")
        with open(os.path.join(self.exported(self.checkout, "converting"), "src/step.cpp"), "rb") as step:
            self.assertEqual(step.read(), b"int step();\nint step() { return 1; }\n")

    def test_the_source_lists_each_file_with_its_mode_and_sha256_after_the_commit_it_names(self):
        exported = self.exported(self.checkout, "source")

        with open(os.path.join(exported, source_tree.COMMIT_FILE), encoding="utf-8") as record:
            lines = record.read().splitlines()
        self.assertRegex(lines[0], f"^commit {self.commit}$")
        self.assertRegex(lines[1], r"^time [0-9]+$")
        self.assertEqual(lines[2], f"tree {git_in(self.checkout, 'rev-parse', 'HEAD^{tree}').decode().strip()}")
        with open(os.path.join(model.SOURCE_DIR, ".gitattributes"), "rb") as attributes:
            files = [("644", attributes.read(), ".gitattributes"), ("644", b"Read me.\n", "README.md"),
                     ("755", b"#!/bin/sh\necho run\n", "scripts/run.sh"),
                     ("644", b"int step();\nint step() { return 1; }\n", "src/step.cpp")]
        self.assertEqual(lines[3:], [f"file {mode} {hashlib.sha256(data).hexdigest()} {path}" for mode, data, path in files])

    def test_an_unpacked_source_is_released_as_it_lists_itself_or_refused_naming_what_differs(self):
        source = self.exported(self.checkout, "source")
        self.assertEqual(source_tree.name_the_commit()[0], self.commit)
        self.assertEqual(source_tree.list_files(self.exported(source, "again")), source_tree.list_files(source))
        # What building and testing made in it is left out, and not taken for a stray.
        write(os.path.join(source, "build/plain/permlist"), "built\n")
        write(os.path.join(source, "tests/__pycache__/step.pyc"), "compiled\n")
        self.exported(source, "built")

        for what, (damage, said) in DAMAGES.items():
            with self.subTest(what=what):
                self.assertEqual(self.refusal_of(source, damage, f"tarball-{what}"),
                                 f"this tree is not commit {self.commit[:12]}, as its source tarball lists it: {said}")

    def refusal_of(self, source, damage, name):
        """What the release's export says of a copy of SOURCE, in a folder NAME, with DAMAGE done to it."""
        damaged = os.path.join(self.folder, name)
        shutil.copytree(source, damaged, symlinks=True)
        os.chdir(damaged)
        damage()
        into = os.path.join(self.folder, f"{name}-exported")
        os.mkdir(into)
        with self.assertRaises(Refused) as refused:
            source_tree.export(into, self.commit)
        return str(refused.exception)

    def git_archive(self, name):
        """A folder NAME with what git archive exports of the checkout's commit, as a user unpacks it."""
        exported = os.path.join(self.folder, name)
        os.mkdir(exported)
        archived = git_in(self.checkout, "archive", "HEAD")
        subprocess.run(["tar", "-x", "-C", exported], input=archived, check=True, timeout=60)
        return exported

    def test_a_tree_git_archive_exported_is_released_as_the_commit_if_it_is_its_tree(self):
        listed = source_tree.list_files(self.exported(self.checkout, "from-the-checkout"))
        with open(os.path.join(self.folder, "from-the-checkout", source_tree.COMMIT_FILE), encoding="utf-8") as record:
            recorded = record.read()
        exported = self.git_archive("exported")

        from_exported = self.exported(exported, "from-the-export")
        self.assertEqual(source_tree.list_files(from_exported), listed)
        with open(os.path.join(from_exported, source_tree.COMMIT_FILE), encoding="utf-8") as record:
            self.assertEqual(record.read(), recorded)

        tree = git_in(self.checkout, "rev-parse", "HEAD^{tree}").decode().strip()
        for what, (damage, _) in DAMAGES.items():
            with self.subTest(what=what):
                self.assertRegex(self.refusal_of(exported, damage, f"export-{what}"),
                                 f"^this tree is not commit {self.commit[:12]}: its files are tree [0-9a-f]{{12}}, not "
                                 f"{tree[:12]} ")

    def test_a_tree_that_names_no_tree_or_no_commit_is_refused(self):
        exported = self.git_archive("exported")
        os.chdir(exported)
        with open(source_tree.COMMIT_FILE, encoding="utf-8") as record:
            filled = record.read()
        write(source_tree.COMMIT_FILE, "".join(line + "\n" for line in filled.splitlines() if not line.startswith("tree ")))
        with self.assertRaisesRegex(Refused, f"^this tree names commit {self.commit[:12]} but neither its tree nor"):
            self.exported(exported, "into")
        os.remove(source_tree.COMMIT_FILE)
        with self.assertRaisesRegex(Refused, "neither a git checkout nor an unpacked source tarball"):
            source_tree.name_the_commit()
        write(source_tree.COMMIT_FILE, source_tree.committed_record())
        with self.assertRaises(Refused):
            source_tree.name_the_commit()

    def test_the_committed_record_is_what_the_release_computes_a_tree_with(self):
        with open(os.path.join(model.SOURCE_DIR, source_tree.COMMIT_FILE), encoding="utf-8") as record:
            text = record.read()
        if "$Format:" in text:
            self.assertEqual(text, source_tree.committed_record())
        else:
            # An unpacked source tarball's, filled in: the same words, in the same order.
            words = [line.split()[0] for line in text.splitlines() if not line.startswith("file ")]
            self.assertEqual(words, [word for word, _ in source_tree.RECORDED])

    def test_what_a_checkout_does_not_commit_is_named_as_left_out(self):
        os.chdir(self.checkout)
        self.assertEqual(source_tree.left_out(), [])
        write("src/step.cpp", "int step() { return 3; }\n")
        write("src/extra.cpp", "int extra();\n")
        write("build/made.o", "ignored\n")
        write(".gitignore", "build/\n")

        self.assertEqual(source_tree.left_out(), [".gitignore (not tracked)", "src/extra.cpp (not tracked)",
                                                  "src/step.cpp (not committed)"])
        write("notes/one.txt", "1\n")
        self.assertEqual(source_tree.first_named(source_tree.left_out()),
                         ".gitignore (not tracked), notes/one.txt (not tracked), src/extra.cpp (not tracked), and 1 more")

    def test_a_git_that_fails_is_quoted_in_its_own_last_words(self):
        os.chdir(self.checkout)
        shutil.rmtree(os.path.join(self.checkout, ".git", "objects"))
        with self.assertRaisesRegex(Refused, r"^git rev-parse fails: .*(fatal|not a git repository)"):
            source_tree.name_the_commit()


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(SourceTree))


if __name__ == "__main__":
    sys.exit(main())
