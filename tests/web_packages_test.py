#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""How the page's test packages reach the tests with no network: web/install_packages.py installs
them from the set-up's cache with no network at all, and through a proxy that accepts and never
answers without asking it anything; a cache of another lock, or one that lacks a package, fails
in seconds, saying so; and without the set-up's cache the page's tests are skipped, naming the
tier that fetches it.

Usage: web_packages_test.py PACKAGES     (the set-up's folder of the page's test packages)
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from program_runs import run_suite

TESTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(TESTS))
from delivery import model, web_packages  # noqa: E402
INSTALL = os.path.join(TESTS, "web", "install_packages.py")
LOCK = os.path.join(TESTS, "web", "package-lock.json")
PACKAGES = None
# What a fault may take to fail the test command, as the README promises.
FAULT_SECONDS = 45
PROXY_VARIABLES = ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "npm_config_proxy",
                   "npm_config_https_proxy")


def locked_packages():
    with open(LOCK, encoding="utf-8") as lock:
        return {name.removeprefix("node_modules/"): entry for name, entry in json.load(lock)["packages"].items()
                if name and not entry.get("optional")}


def no_network():
    """The command that runs another with no network: none where there is no interface but the
    loopback already; else a network namespace of its own, as root unshare -n, otherwise in a user
    namespace; None where neither is allowed here."""
    if {name for _, name in socket.if_nameindex()} <= {"lo"}:
        return []
    for wrapper in (["unshare", "-n"], ["unshare", "-rn"]):
        if subprocess.run([*wrapper, "true"], capture_output=True, check=False).returncode == 0:
            return wrapper
    return None


class StalledProxy:
    """A proxy on the loopback that accepts every connection and never answers one."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.accepted = []
        threading.Thread(target=self.accept, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"

    def accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        self.listener.close()
        for connection in self.accepted:
            connection.close()


class OfflineInstall(unittest.TestCase):
    def setUp(self):
        if not shutil.which("npm"):
            self.skipTest(f"npm is not installed: {model.SETUP_COMMAND} --web installs it")
        if not web_packages.in_place(PACKAGES, LOCK):
            self.skipTest(f"{PACKAGES} does not hold the page's test packages: {model.SETUP_COMMAND} --web")
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.folder = os.path.join(self.work, "web")
        os.mkdir(self.folder)
        self.copy_the_lock()
        self.proxy = StalledProxy()
        self.addCleanup(self.proxy.close)

    def copy_the_lock(self):
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(os.path.join(TESTS, "web", name), os.path.join(self.folder, name))

    def install(self, wrapper=(), packages=None, **environment):
        started = time.monotonic()
        result = subprocess.run([*wrapper, sys.executable, INSTALL, self.folder, packages or PACKAGES],
                                capture_output=True, text=True, env={**os.environ, **environment},
                                timeout=FAULT_SECONDS + 30, check=False)
        return result, time.monotonic() - started

    def through_the_stalled_proxy(self):
        return {name: self.proxy.url for name in PROXY_VARIABLES} | {"no_proxy": "", "NO_PROXY": ""}

    def assert_installed(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name, entry in locked_packages().items():
            with open(os.path.join(self.folder, "node_modules", name, "package.json"), encoding="utf-8") as installed:
                self.assertEqual(json.load(installed)["version"], entry["version"], name)

    def test_with_no_network_at_all(self):
        wrapper = no_network()
        if wrapper is None:
            self.skipTest("this machine lets no one here make a network namespace (unshare -n or -rn)")

        result, _ = self.install(wrapper)

        self.assert_installed(result)

    def test_through_a_proxy_that_never_answers_it_asks_nothing(self):
        result, took = self.install(**self.through_the_stalled_proxy())

        self.assert_installed(result)
        self.assertLess(took, FAULT_SECONDS)
        self.assertEqual(len(self.proxy.accepted), 0, "npm asked the network")

    def cache_without(self, package):
        """A copy of the set-up's cache from which PACKAGE's tarball has gone."""
        packages = os.path.join(self.work, "packages")
        shutil.copytree(PACKAGES, packages)
        algorithm, digest = locked_packages()[package]["integrity"].split("-", 1)
        hexadecimal = base64.b64decode(digest).hex()
        os.remove(os.path.join(packages, web_packages.CACHE, "content-v2", algorithm, hexadecimal[:2],
                               hexadecimal[2:4], hexadecimal[4:]))
        return packages

    def test_a_fault_fails_in_seconds_saying_what_through_a_stalled_proxy(self):
        def another_lock():
            with open(os.path.join(self.folder, "package-lock.json"), "a", encoding="utf-8") as lock:
                lock.write("\n")
            return PACKAGES

        faults = {
            "the cache is of another lock": (another_lock, f"{model.SETUP_COMMAND} --web fetches them"),
            "the cache lacks a package": (lambda: self.cache_without("playwright-core"), "npm ci offline failed"),
        }
        for fault, (make, said) in faults.items():
            with self.subTest(fault=fault):
                self.copy_the_lock()
                packages = make()

                result, took = self.install(packages=packages, **self.through_the_stalled_proxy())

                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(said, result.stderr)
                self.assertLess(took, FAULT_SECONDS)
                self.assertEqual(len(self.proxy.accepted), 0, "npm asked the network")


class WithoutThePackages(unittest.TestCase):
    def test_the_page_tests_are_skipped_in_seconds_naming_the_tier(self):
        with tempfile.TemporaryDirectory() as work:
            started = time.monotonic()
            environment = {**os.environ, "PERMLIST_ROOTS": os.path.join(work, "roots")}
            subprocess.run(["cmake", "-S", model.SOURCE_DIR, "-B", os.path.join(work, "build"), "--preset",
                            "default", "-DPERMLIST_WINDOWS_TESTS=OFF", "-DPERMLIST_DELIVERY_TESTS=OFF",
                            "-DPERMLIST_BENCHMARKS=OFF"], capture_output=True, env=environment, timeout=120, check=True)
            tested = subprocess.run(["ctest", "--test-dir", os.path.join(work, "build"), "-R", r"^web\.trace$"],
                                    capture_output=True, text=True, env=environment, timeout=60, check=False)
            took = time.monotonic() - started
            with open(os.path.join(work, "build", "Testing", "Temporary", "LastTest.log"), encoding="utf-8") as log:
                said = log.read()

        self.assertEqual(tested.returncode, 0, tested.stdout)
        self.assertRegex(tested.stdout, r"web\.trace \(Skipped\)")
        self.assertIn("Playwright and axe-core as package-lock.json pins them "
                      f"({model.SETUP_COMMAND} --web installs them)", said)
        self.assertLess(took, FAULT_SECONDS)


def main():
    global PACKAGES
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    PACKAGES = sys.argv[1]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (OfflineInstall, WithoutThePackages))
    return run_suite(suite)


if __name__ == "__main__":
    sys.exit(main())
