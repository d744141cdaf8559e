#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of how the tests run a program: one that writes without end or never ends is stopped at
its bound, with its whole process group, and every later run then fails at once.

Usage: program_runs_test.py
"""

import random
import sys
import time
import unittest

import program_runs
from program_runs import ERROR_OUTPUT_LIMIT, OUTPUT_LIMIT, RunStopped, run_command, run_suite
from delivery.processes import processes, running  # noqa: E402  (program_runs puts the source tree on the path)

# The sleep a program gone wrong leaves, named for this run alone: the same test runs at once in
# other builds, whose sleeps are theirs, and in other PID namespaces, where its PID may recur.
SLEEP = f"sleep 600.{random.SystemRandom().randrange(10 ** 15):015d}"
# Programs gone wrong, as shell commands, and what stops each one.
RUNAWAYS = {
    "writes the listing without end": ("while :; do echo 0,1,2,3,; done", f"more than {OUTPUT_LIMIT} bytes to standard output"),
    "writes its error without end": ("while :; do echo error >&2; done",
                                     f"more than {ERROR_OUTPUT_LIMIT} bytes to standard error"),
    "never ends": (SLEEP, "did not end within 2 s"),
    "ends, but leaves a child holding its output": (f"{SLEEP} & echo started", "did not end within 2 s"),
}


def command_line_of(pid):
    """[argument] of the process PID, as /proc says, or None where it is gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as line:
            return line.read().decode(errors="replace").split("\0")[:-1]
    except OSError:
        return None


def still_running(command_line, within=5):
    """The processes of COMMAND_LINE that /proc lists, once none is left, or after WITHIN seconds."""
    deadline = time.monotonic() + within
    while True:
        left = [pid for pid in processes() if running(pid) and command_line_of(pid) == command_line.split()]
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.1)


class Bounds(unittest.TestCase):
    def setUp(self):
        program_runs.state.stopped = None
        self.addCleanup(setattr, program_runs.state, "stopped", None)

    def test_a_correct_run_is_kept_whole(self):
        result = run_command(["sh", "-c", "printf '0,1,2,3,\\n'; echo said >&2; exit 3"], timeout=2)

        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"0,1,2,3,\n", b"said\n", 3))

    def test_a_run_gone_wrong_is_stopped_at_its_bound_and_every_later_run_fails_at_once(self):
        for name, (script, reason) in RUNAWAYS.items():
            with self.subTest(name=name):
                program_runs.state.stopped = None
                started = time.monotonic()
                with self.assertRaisesRegex(RunStopped, reason):
                    run_command(["sh", "-c", script], timeout=2)
                self.assertLess(time.monotonic() - started, 10, "stopped at its bound, not later")
                # Its whole process group went with it: nothing of it is left running, once the
                # kernel has ended what was killed (on a busy machine, a moment after the kill).
                self.assertEqual(still_running(SLEEP), [])

                started = time.monotonic()
                with self.assertRaisesRegex(RunStopped, "not run: an earlier run"):
                    run_command(["true"])
                self.assertLess(time.monotonic() - started, 1)


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Bounds))


if __name__ == "__main__":
    sys.exit(main())
