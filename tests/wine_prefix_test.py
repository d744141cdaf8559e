#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of tests/wine_prefix.py, with Wine stood in for by stubs that make a small prefix as
wineboot does, or stop part-way as on a full disk: a prefix cut short in any way is made again,
aside and renamed into place, and a whole one is used as it is.

Usage: wine_prefix_test.py
"""

import os
import shlex
import subprocess
import sys
import tempfile
import unittest

from program_runs import run_suite

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_prefix.py")
KERNEL32 = "drive_c/windows/system32/kernel32.dll"
# wineboot, as the stub plays it: the prefix's files, then (unless the disk is full) its registry.
WINE = f'''case " $* " in
*" wineboot "*)
    mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/dosdevices"
    printf 'MZ, kernel32 as Wine builds it' >"$WINEPREFIX/{KERNEL32}"
    if [ -n "${{STUB_DISK_FULL:-}}" ]; then echo "wine: could not save the registry: No space left on device"; exit 1; fi
    for name in system user userdef; do printf 'WINE REGISTRY Version 2\\n;; keys\\n' >"$WINEPREFIX/$name.reg"; done ;;
esac
'''


def cut_short(prefix, name, size):
    with open(os.path.join(prefix, name), "r+b") as cut:
        cut.truncate(size)


# The ways a prefix is left half made or damaged.
CUTS = {
    "a file cut short": lambda prefix: cut_short(prefix, KERNEL32, 2),
    "a file missing": lambda prefix: os.remove(os.path.join(prefix, KERNEL32)),
    "its registry empty": lambda prefix: cut_short(prefix, "system.reg", 0),
    "its registry missing": lambda prefix: os.remove(os.path.join(prefix, "user.reg")),
    "no list of what it was made with, as a prefix made in place has": lambda prefix: os.remove(
        os.path.join(prefix, ".made-whole")),
    "its list cut short": lambda prefix: cut_short(prefix, ".made-whole", 5),
}


class Prefix(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # In a folder named as a person may name it, with a space and letters beyond ASCII.
        self.folder = os.path.join(folder.name, "내 프로젝트")
        stubs = os.path.join(self.folder, "bin")
        os.makedirs(stubs)
        self.calls = os.path.join(self.folder, "calls")
        for name, body in {"wine": WINE, "wineserver": ""}.items():
            with open(os.path.join(stubs, name), "w", encoding="utf-8") as stub:
                stub.write(f'#!/bin/sh\nprintf "%s\\n" "{name} $* in $WINEPREFIX, $LC_ALL" >>{shlex.quote(self.calls)}\n'
                           f"{body}exit 0\n")
            os.chmod(stub.name, 0o755)
        self.stubs = stubs
        self.prefix = os.path.join(self.folder, "wine-prefix")

    def start(self, **settings):
        if os.path.exists(self.calls):
            os.remove(self.calls)
        environment = {**os.environ, "WINEPREFIX": self.prefix, "LC_ALL": "", "LANG": "C", **settings}
        return subprocess.run([sys.executable, SCRIPT, "--wine", os.path.join(self.stubs, "wine"), "--wineserver",
                               os.path.join(self.stubs, "wineserver"), "--log", os.path.join(self.folder, "log")],
                              capture_output=True, text=True, env=environment, timeout=60, check=False)

    def made(self):
        """The calls that made a prefix, aside."""
        with open(self.calls, encoding="utf-8") as calls:
            return [call for call in calls if ".partial," in call and "wineboot" in call]

    def assert_whole_and_started(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(self.prefix, KERNEL32), "rb") as kernel32:
            self.assertEqual(kernel32.read(), b"MZ, kernel32 as Wine builds it")
        self.assertFalse(os.path.exists(self.prefix + ".partial"))
        with open(self.calls, encoding="utf-8") as calls:
            self.assertEqual(calls.read().splitlines()[-2:],
                             [f"wineserver --persistent=60 in {self.prefix}, C.UTF-8",
                              f"wine wineboot --init in {self.prefix}, C.UTF-8"])

    def test_a_prefix_is_made_aside_in_a_locale_that_reads_its_path_and_renamed_into_place(self):
        result = self.start()

        self.assert_whole_and_started(result)
        self.assertEqual(self.made(), [f"wine wineboot --init in {self.prefix}.partial, C.UTF-8\n"])

    def test_a_whole_prefix_is_used_as_it_is(self):
        self.assertEqual(self.start().returncode, 0)
        result = self.start()

        self.assert_whole_and_started(result)
        self.assertEqual(self.made(), [])

    def test_a_prefix_cut_short_is_made_again(self):
        for cut, damage in CUTS.items():
            with self.subTest(cut=cut):
                self.assertEqual(self.start().returncode, 0)
                damage(self.prefix)

                result = self.start()

                self.assert_whole_and_started(result)
                self.assertEqual(len(self.made()), 1)

    def test_a_make_stopped_by_a_full_disk_fails_saying_so_and_the_next_run_heals(self):
        full = self.start(STUB_DISK_FULL="yes")

        self.assertEqual(full.returncode, 1)
        said = full.stdout.splitlines()
        self.assertIn("No space left on device", full.stdout)
        self.assertTrue(said[-1].startswith("wine_prefix.py: Wine could not make its prefix in "), said[-1])
        self.assertFalse(os.path.exists(self.prefix))
        self.assertFalse(os.path.exists(self.prefix + ".partial"))

        self.assert_whole_and_started(self.start())


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Prefix))


if __name__ == "__main__":
    sys.exit(main())
