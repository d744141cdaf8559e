#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The one browser that the page's test groups share (web/browser_server.js), in a folder of its
own: only its own user reaches it, and its stop leaves no process of it behind; it ends with the
browser when the ctest that started it ends without stopping it; a browser that crashes or hangs is
ended, and a group on it, or starting later, fails in seconds, saying why. And each group that
comes is a session of its own, spoken to here as Playwright speaks through web/browser_pipe.js: its
answers and events reach it alone, it cannot use another's pages, its close ends only its own part,
and one that asks for other switches than the browser runs with is turned away.

Usage: web_browser_test.py FOLDER   (the build's folder of the page's tests, packages installed)
"""

import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from program_runs import run_suite

FOLDER = None
# Far beyond what each takes here (a second or two), to end a test that would otherwise hang.
BOUND_SECONDS = 30
# The hang that the server notices, made short for the test of it: the groups' own is 15 s, which
# the other tests keep, so that a busy machine's slow answer is not taken for one.
ANSWER_SECONDS = 2


def lineage(pid):
    """Process PID's process group and session, or None once it has ended."""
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


class Group:
    """A group as the browser's socket sees it: the switches it was launched with, then the
    browser's protocol, each message ended by a NUL."""

    def __init__(self, path, switches):
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connection.settimeout(BOUND_SECONDS)
        self.connection.connect(path)
        self.kept = b""
        self.events = []
        self.next_id = 0
        self.send_raw({"switches": switches})
        self.answer = self.receive()

    def send_raw(self, message):
        self.connection.sendall(json.dumps(message).encode() + b"\0")

    def receive(self, seconds=BOUND_SECONDS):
        """The next message, or None if the browser hung up or said nothing for SECONDS."""
        deadline = time.monotonic() + seconds
        while b"\0" not in self.kept:
            if not select.select([self.connection], [], [], max(0.0, deadline - time.monotonic()))[0]:
                return None
            more = self.connection.recv(1 << 16)
            if not more:
                return None
            self.kept += more
        message, self.kept = self.kept.split(b"\0", 1)
        return json.loads(message)

    def ask(self, method, params=None, session=None):
        """The answer to METHOD, keeping the events that come before it."""
        self.next_id += 1
        self.send_raw({"id": self.next_id, "method": method, "params": params or {},
                       **({"sessionId": session} if session else {})})
        while (message := self.receive()) is not None:
            if message.get("id") == self.next_id:
                return message
            self.events.append(message)
        raise AssertionError(f"no answer to {method}")

    def event(self, method, seconds=BOUND_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            for event in self.events:
                if event.get("method") == method:
                    self.events.remove(event)
                    return event
            message = self.receive(max(0.0, deadline - time.monotonic()))
            if message is None:
                return None
            self.events.append(message)

    def close(self):
        self.connection.close()


class SharedBrowserTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="browser-", dir=FOLDER)
        self.addCleanup(subprocess.run, ["rm", "-rf", self.work], check=False)
        self.leaders = []
        self.addCleanup(self.end_what_is_left)
        self.environment = dict(os.environ, PERMLIST_BROWSER_ENDPOINT=os.path.join(self.work, "endpoint"))

    def end_what_is_left(self):
        for pid in self.leaders:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass

    def server(self, *command, timeout=BOUND_SECONDS):
        return subprocess.run(["node", os.path.join(FOLDER, "browser_server.js"), *command], cwd=FOLDER,
                              env=self.environment, capture_output=True, text=True, timeout=timeout, check=False)

    def started(self):
        with open(os.path.join(self.work, "pids.json"), encoding="utf-8") as kept:
            started = json.load(kept)
        self.leaders += [started["server"], started["browser"]]
        self.assertTrue(left_of([started["browser"]]), "no process of the browser runs")
        return started

    def start(self, *answer_seconds):
        started = self.server("start", self.work, *answer_seconds)
        self.assertEqual(started.returncode, 0, started.stderr)
        return self.started()

    def socket_path(self):
        with open(os.path.join(self.work, "endpoint"), encoding="utf-8") as endpoint:
            return endpoint.read()

    def group(self, started, switches=None):
        group = Group(self.socket_path(), started["switches"] if switches is None else switches)
        self.addCleanup(group.close)
        return group

    def step_check(self):
        """The check that runs before the groups, through the shared browser, as Playwright launches it."""
        return subprocess.run(["node", os.path.join(FOLDER, "step_check.js")], cwd=FOLDER, env=self.environment,
                              capture_output=True, text=True, timeout=BOUND_SECONDS, check=False)

    def assert_all_ended(self, why):
        self.assertTrue(wait_for(lambda: not left_of(self.leaders)),
                        f"{why}: processes {left_of(self.leaders)} are left")
        self.assertFalse(os.path.exists(os.path.join(self.work, "endpoint")), "the socket's path is left for groups")

    def test_only_its_user_reaches_it_and_its_stop_leaves_no_process(self):
        self.start()
        socket_path = self.socket_path()
        folder = os.stat(os.path.dirname(socket_path))
        self.assertEqual((folder.st_uid, folder.st_mode & 0o777), (os.getuid(), 0o700))
        checked = self.step_check()
        self.assertEqual(checked.returncode, 0, checked.stderr)
        stopped = self.server("stop", self.work)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertEqual(left_of(self.leaders), [], "the stop left processes")
        self.assertFalse(os.path.exists(os.path.join(self.work, "endpoint")))
        self.assertFalse(os.path.exists(os.path.dirname(socket_path)), "the stop left the socket's folder")

    def test_ends_when_the_ctest_that_started_it_ends(self):
        # The start's parent stands for ctest, killed before any stop could run.
        starter = subprocess.Popen(["sh", "-c", 'node "$0" start "$1" && exec sleep 600',
                                    os.path.join(FOLDER, "browser_server.js"), self.work], cwd=FOLDER,
                                   env=self.environment)
        self.addCleanup(starter.wait)
        self.addCleanup(starter.kill)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(self.work, "pids.json"))
                                 and json.load(open(os.path.join(self.work, "pids.json"), encoding="utf-8"))["browser"]),
                        "it never started")
        self.started()
        starter.kill()
        self.assert_all_ended("its ctest ended")

    def test_a_browser_that_crashes_fails_the_groups_at_once(self):
        started = self.start()
        group = self.group(started)
        os.killpg(started["browser"], signal.SIGKILL)
        self.assertIsNone(group.receive(), "a group on the browser was not hung up on")
        self.assert_all_ended("the browser crashed")
        checked = self.step_check()
        self.assertNotEqual(checked.returncode, 0)
        self.assertIn("is not running", checked.stdout + checked.stderr)

    def test_a_browser_that_hangs_is_ended_with_the_group_on_it(self):
        started = self.start(str(ANSWER_SECONDS))
        group = self.group(started)
        os.killpg(started["browser"], signal.SIGSTOP)
        self.assertIsNone(group.receive(ANSWER_SECONDS * 5), "a group on the hung browser was not hung up on")
        self.assert_all_ended("the browser hung")
        with open(os.path.join(self.work, "server.log"), encoding="utf-8") as log:
            self.assertIn(f"answered nothing for {ANSWER_SECONDS} s", log.read())

    def test_each_group_is_a_session_of_its_own(self):
        started = self.start()
        first, second = self.group(started), self.group(started)
        self.assertIn("taken", first.answer)
        self.assertIn("taken", second.answer)
        # Each makes a context and a page in it, and is told of its own page alone.
        pages = {}
        for group in (first, second):
            context = group.ask("Target.createBrowserContext", {"disposeOnDetach": True})["result"]["browserContextId"]
            group.ask("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
            target = group.ask("Target.createTarget", {"url": "about:blank", "browserContextId": context})
            attached = group.event("Target.attachedToTarget")
            self.assertIsNotNone(attached, "a group was not attached to its own page")
            self.assertEqual(attached["params"]["targetInfo"]["targetId"], target["result"]["targetId"])
            self.assertNotIn("sessionId", attached, "the group's own session is its root")
            pages[group] = (context, attached["params"]["sessionId"])
            group.ask("Runtime.runIfWaitingForDebugger", session=pages[group][1])
        # Both asked with the same ids, and each has its own answers.
        self.assertEqual(first.next_id, second.next_id)
        for group, value in ((first, 3), (second, 4)):
            said = group.ask("Runtime.evaluate", {"expression": f"{value} * 2", "returnByValue": True},
                             session=pages[group][1])
            self.assertEqual(said["result"]["result"]["value"], value * 2)
            self.assertEqual(said["sessionId"], pages[group][1])
        self.assertEqual([event for event in second.events if pages[first][1] in json.dumps(event)], [])
        self.assertEqual([event for event in first.events if pages[second][1] in json.dumps(event)], [])
        # Another's page is not there for a group.
        refused = second.ask("Runtime.evaluate", {"expression": "1"}, session=pages[first][1])
        self.assertEqual(refused["error"]["message"], "Session with given id not found.")
        # A group's close ends its part alone: its contexts go, and the browser goes on.
        self.assertEqual(first.ask("Browser.close"), {"id": first.next_id, "result": {}})
        self.assertIsNone(first.receive(), "the closing group was not hung up on")
        self.assertTrue(wait_for(lambda: pages[first][0] not in second.ask("Target.getBrowserContexts")
                                 ["result"]["browserContextIds"]), "the closed group's context was left")
        self.assertIn(pages[second][0], second.ask("Target.getBrowserContexts")["result"]["browserContextIds"])
        self.assertIn("HeadlessChrome", second.ask("Browser.getVersion")["result"]["product"])

    def test_a_group_of_other_switches_is_turned_away_naming_both(self):
        started = self.start()
        group = self.group(started, [*started["switches"], "--lang=ko"])
        self.assertIn("refused", group.answer)
        self.assertIn("--lang=ko", group.answer["refused"])
        self.assertIn(" ".join(started["switches"]), group.answer["refused"])
        self.assertIsNone(group.receive())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    FOLDER = sys.argv.pop(1)
    sys.exit(run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(SharedBrowserTest)))
