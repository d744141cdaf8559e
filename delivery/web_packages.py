# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The page's test packages, Playwright and axe-core, as tests/web/package-lock.json pins them.

The set-up (install-dependencies.sh --web, as root) fetches them from the npm registry once, each
tarball checked by npm against the lock's integrity hash, into an npm cache that every user may
read (model.web_test_packages_folder()). The tests then install them from a copy of that cache
with npm offline: only the set-up uses the network. No package's install script runs, as root or
otherwise.
"""

import os
import shutil
import subprocess
import tempfile

from . import model
from .refused import Refused

# What the registry's answers may take before npm gives up on them, in the set-up, with one retry.
FETCH_TIMEOUT_MS = 30000
FETCH_SECONDS = 300
# What npm offline may take to answer from a local cache: a second here; anything else is a fault.
OFFLINE_TIMEOUT_MS = 5000
# The cache's own folder inside the npm cache that the set-up fills.
CACHE = "_cacache"


def npm_ci(cache, logs, offline):
    """npm ci of the page's test packages, from CACHE (or the registry, filling it), logging to
    LOGS: never an install script, never npm's checks beside the install."""
    command = ["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--update-notifier=false",
               f"--cache={cache}", f"--logs-dir={logs}"]
    if offline:
        return command + ["--offline", "--fetch-retries=0", f"--fetch-timeout={OFFLINE_TIMEOUT_MS}"]
    return command + ["--fetch-retries=1", f"--fetch-timeout={FETCH_TIMEOUT_MS}"]


def in_place(folder, lock=model.WEB_TEST_LOCK):
    """Whether FOLDER holds the packages that LOCK pins, as the set-up left them."""
    kept = os.path.join(folder, os.path.basename(lock))
    if not (os.path.isfile(kept) and os.path.isdir(os.path.join(folder, CACHE))):
        return False
    with open(kept, "rb") as theirs, open(lock, "rb") as ours:
        return theirs.read() == ours.read()


def npm_error(output):
    """npm's first line of error in OUTPUT, or its last line."""
    lines = output.strip().splitlines() or ["(npm said nothing)"]
    return next((line for line in lines if line.startswith("npm error") and "code " not in line), lines[-1])


def readable_by_all(folder):
    for top, folders, files in os.walk(folder):
        os.chmod(top, 0o755)
        for name in files:
            os.chmod(os.path.join(top, name), 0o644)


def fetch(folder=None, lock=model.WEB_TEST_LOCK):
    """Fills FOLDER with the packages LOCK pins, unless it holds them already: aside, then renamed
    into place, so that a fetch cut short leaves nothing the tests would take as whole."""
    folder = folder or model.web_test_packages_folder()
    if in_place(folder, lock):
        return False
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    partial, old = folder + ".partial", folder + ".old"
    for leftover in (partial, old):
        shutil.rmtree(leftover, ignore_errors=True)
    with tempfile.TemporaryDirectory() as work:
        for name in ("package.json", os.path.basename(lock)):
            shutil.copyfile(os.path.join(os.path.dirname(lock), name), os.path.join(work, name))
        try:
            fetched = subprocess.run(npm_ci(partial, os.path.join(work, "logs"), offline=False),
                                     cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=FETCH_SECONDS, check=False)
        except subprocess.TimeoutExpired as stalled:
            shutil.rmtree(partial, ignore_errors=True)
            raise Refused(f"npm fetched nothing of the page's test packages in {FETCH_SECONDS} s") from stalled
        if fetched.returncode != 0:
            shutil.rmtree(partial, ignore_errors=True)
            raise Refused(f"npm cannot fetch the page's test packages: {npm_error(fetched.stderr + fetched.stdout)}")
    shutil.copyfile(lock, os.path.join(partial, os.path.basename(lock)))
    shutil.rmtree(os.path.join(partial, "_logs"), ignore_errors=True)
    readable_by_all(partial)
    if os.path.exists(folder):
        os.rename(folder, old)
    os.rename(partial, folder)
    shutil.rmtree(old, ignore_errors=True)
    return True
