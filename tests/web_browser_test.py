#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The one browser that the page's test groups share (web/browser_server.js), in a folder of its
own: only its own user reaches it, and its stop leaves no process of it behind; it ends with the browser when the ctest that started
it ends without stopping it; and a browser that crashes or hangs is ended, and a group connected
to it, or connecting later, fails in seconds, saying why.

Usage: web_browser_test.py FOLDER   (the build's folder of the page's tests, packages installed)
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from program_runs import run_suite

FOLDER = None
# Far beyond what each takes here (a second or two), to end a test that would otherwise hang.
BOUND_SECONDS = 30
# The hang that the server notices, made short for the test: the groups' own is 15 s.
ANSWER_SECONDS = 2


def lineage(pid):
    """Process PID's state, process group and session, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else (int(fields[2]), int(fields[3]))


def left_of(leaders):
    """The processes, not yet ended, in the process group or session of any of LEADERS."""
    return [int(pid) for pid in os.listdir("/proc") if pid.isdigit()
            and (found := lineage(pid)) and set(found) & set(leaders)]


def wait_for(condition, seconds=BOUND_SECONDS):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class SharedBrowserTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="browser-", dir=FOLDER)
        self.addCleanup(subprocess.run, ["rm", "-rf", self.work], check=False)
        self.leaders = []
        self.addCleanup(self.end_what_is_left)

    def end_what_is_left(self):
        for pid in self.leaders:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass

    def server(self, *command, timeout=BOUND_SECONDS):
        return subprocess.run(["node", os.path.join(FOLDER, "browser_server.js"), *command], cwd=FOLDER,
                              capture_output=True, text=True, timeout=timeout, check=False)

    def started(self):
        with open(os.path.join(self.work, "pids.json"), encoding="utf-8") as kept:
            started = json.load(kept)
        self.leaders += [started["server"], started["browser"]]
        self.assertTrue(left_of([started["browser"]]), "no process of the browser runs")
        return started

    def start(self):
        started = self.server("start", self.work, str(ANSWER_SECONDS))
        self.assertEqual(started.returncode, 0, started.stderr)
        return self.started()

    def connect(self):
        """The check that the groups' first test runs, through the shared browser."""
        environment = dict(os.environ, PERMLIST_BROWSER_ENDPOINT=os.path.join(self.work, "endpoint"))
        return subprocess.run(["node", os.path.join(FOLDER, "step_check.js")], cwd=FOLDER, env=environment,
                              capture_output=True, text=True, timeout=BOUND_SECONDS, check=False)

    def assert_all_ended(self, why):
        self.assertTrue(wait_for(lambda: not left_of(self.leaders)),
                        f"{why}: processes {left_of(self.leaders)} are left")
        self.assertFalse(os.path.exists(os.path.join(self.work, "endpoint")), "the address is left for groups")

    def test_only_its_user_reaches_it_and_its_stop_leaves_no_process(self):
        self.start()
        with open(os.path.join(self.work, "endpoint"), encoding="utf-8") as endpoint:
            socket = re.fullmatch(r"ws\+unix:(/.+):/[0-9a-f]{32}", endpoint.read()).group(1)
        folder = os.stat(os.path.dirname(socket))
        self.assertEqual((folder.st_uid, folder.st_mode & 0o777), (os.getuid(), 0o700))
        self.assertEqual(self.connect().returncode, 0)
        stopped = self.server("stop", self.work)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertEqual(left_of(self.leaders), [], "the stop left processes")
        self.assertFalse(os.path.exists(os.path.join(self.work, "endpoint")))
        self.assertFalse(os.path.exists(os.path.dirname(socket)), "the stop left the socket's folder")

    def test_ends_when_the_ctest_that_started_it_ends(self):
        # The start's parent stands for ctest, killed before any stop could run.
        starter = subprocess.Popen(["sh", "-c", 'node "$0" start "$1" && exec sleep 600',
                                    os.path.join(FOLDER, "browser_server.js"), self.work], cwd=FOLDER)
        self.addCleanup(starter.wait)
        self.addCleanup(starter.kill)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(self.work, "endpoint"))), "it never started")
        self.started()
        starter.kill()
        self.assert_all_ended("its ctest ended")

    def test_a_browser_that_crashes_fails_the_groups_at_once(self):
        started = self.start()
        os.killpg(started["browser"], signal.SIGKILL)
        self.assert_all_ended("the browser crashed")
        connected = self.connect()
        self.assertNotEqual(connected.returncode, 0)
        self.assertIn("is not running", connected.stderr)

    def test_a_browser_that_hangs_is_ended_with_the_group_on_it(self):
        started = self.start()
        os.killpg(started["browser"], signal.SIGSTOP)
        connected = self.connect()
        self.assertNotEqual(connected.returncode, 0)
        self.assert_all_ended("the browser hung")
        with open(os.path.join(self.work, "server.log"), encoding="utf-8") as log:
            self.assertIn(f"answered nothing for {ANSWER_SECONDS} s", log.read())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    FOLDER = sys.argv.pop(1)
    sys.exit(run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(SharedBrowserTest)))
