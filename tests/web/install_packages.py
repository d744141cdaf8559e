#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Installs the page's test packages into FOLDER/node_modules with no network: from a copy of the
npm cache that the set-up filled (install-dependencies.sh --web), in FOLDER/npm-cache, with npm
offline and each tarball checked against package-lock.json's integrity hash. A cache missing or
of another lock, a package missing from it, or an npm that does not end in seconds fails at once,
saying which.

Usage: install_packages.py FOLDER PACKAGES
  FOLDER holds package.json and package-lock.json; PACKAGES is the set-up's folder of them
"""

import os
import shutil
import sys

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [TESTS, os.path.dirname(TESTS)]
from program_runs import RunStopped, run_command  # noqa: E402
from delivery import model, web_packages  # noqa: E402

# npm offline takes about a second here; this bound only catches one that waits on something.
INSTALL_SECONDS = 30


def install(folder, packages):
    if not web_packages.in_place(packages, os.path.join(folder, os.path.basename(model.WEB_TEST_LOCK))):
        return (f"{packages} does not hold the page's test packages as package-lock.json pins them: "
                f"{model.SETUP_COMMAND} --web fetches them")
    cache = os.path.join(folder, "npm-cache")
    # npm reads a cache it may not write as if it were empty: the tests install from a copy.
    shutil.rmtree(cache, ignore_errors=True)
    shutil.copytree(os.path.join(packages, web_packages.CACHE), os.path.join(cache, web_packages.CACHE))
    try:
        installed = run_command(web_packages.npm_ci(cache, os.path.join(folder, "npm-logs"), offline=True), cwd=folder,
                                timeout=INSTALL_SECONDS)
    except RunStopped as stopped:
        return f"npm ci offline: {stopped}"
    if installed.returncode != 0:
        return f"npm ci offline failed: {web_packages.npm_error(installed.stderr.decode(errors='replace'))}"
    print(installed.stdout.decode(errors="replace").strip())
    return None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    failure = install(*sys.argv[1:])
    if failure:
        sys.exit(f"install_packages.py: {failure}")
