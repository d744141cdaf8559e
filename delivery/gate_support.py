# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What CI's gates share: a gate's failure in one line, its scratch folder, the commands it runs
and a workflow run with no test skipped."""

import json
import os
import re
import subprocess

from . import model

# How ctest reports a test that was skipped or could not run.
CTEST_SKIPPED = re.compile(r"\((Skipped|Not Run)\)")


class Failed(Exception):
    """A gate's check that does not hold, in one line."""


def scratch(*path):
    """A path in CI's scratch folder, on the big disk, which .ci/run makes and removes."""
    return os.path.join(os.environ["PERMLIST_CI_SCRATCH"], *path)


def releases(*path):
    return scratch("releases", *path)


def run(*command, **options):
    print("+ " + " ".join(command), flush=True)
    subprocess.run(command, check=True, cwd=options.pop("cwd", model.SOURCE_DIR), **options)


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, cwd=model.SOURCE_DIR).stdout


def tracked(*patterns):
    return output("git", "ls-files", *patterns).split()


def workflow_without_skips(preset, command=None):
    """Runs PRESET's workflow (or the shell COMMAND that runs it) and fails when any test was
    skipped (here every tool is installed) or has no time-out of its own."""
    workflow = subprocess.run(["sh", "-c", command] if command else ["cmake", "--workflow", "--preset", preset],
                              cwd=model.SOURCE_DIR, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=False)
    print(workflow.stdout, flush=True)
    if workflow.returncode != 0:
        raise Failed(f"the workflow {preset} failed")
    if CTEST_SKIPPED.search(workflow.stdout):
        raise Failed("CI needs every test to run; some were skipped")
    tests = json.loads(output("ctest", "--preset", preset, "--show-only=json-v1"))["tests"]
    untimed = [test["name"] for test in tests
               if not any(prop["name"] == "TIMEOUT" for prop in test.get("properties", []))]
    if untimed or not tests:
        raise Failed(f"no TIMEOUT: {', '.join(untimed) or 'no test at all'}")
