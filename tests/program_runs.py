# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""How the tests run the program and the tools around it: the bytes it must write, a run that is
bounded in time and in what it writes and what its tracer logs, its writes counted under strace
or qemu-user, and a suite's exit status as ctest reads it. Every test file that runs the program
imports it; none imports another test file."""

import argparse
import itertools
import os
import re
import selectors
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The delivery's own ending of a process group, which the release's runs use too.
from delivery.processes import end_group  # noqa: E402

SENTENCE = "키보루씨 알고리즘 공부좀 하세요"
LINE_ENDS = {"lf": b"\n", "crlf": b"\r\n"}
# How long a run may take, by what runs it: guards against a program that hangs or runs away, never
# a speed check. Measured with twice as many busy processes as cores, a correct run takes under
# 0.1 s natively, under 1 s under Wine with its relay trace (its server already started), and under
# qemu on two cores running all of CI at once over 15 s.
RUN_SECONDS = {"native": 10, "wine": 30, "qemu-user": 60}
# A few KiB beyond the 273 bytes of the longest correct output: a program that writes more runs
# away. Standard error may hold more, for what a sanitizer reports there is read whole.
OUTPUT_LIMIT = 4 * 1024
ERROR_OUTPUT_LIMIT = 64 * 1024
# What a tracer may log about one run. A correct run's Wine relay trace, the longest, is 0.3 MB
# here, or 35 MB when Wine's own services start with it; it is read a line at a time, never kept.
TRACE_LIMIT = 256 * 1024 * 1024
TRACE_LINE_LIMIT = 1024 * 1024

# Set once a run has had to be stopped: every later run then fails at once.
state = argparse.Namespace(stopped=None)


def expected_lines():
    """The listing as another generator makes it, then the sentence in code page 949."""
    listing = [b"".join(b"%d," % value for value in order) for order in itertools.permutations(range(4))]
    return listing + [SENTENCE.encode("cp949")]


def expected_output(line_end):
    return b"".join(line + line_end for line in expected_lines())


class RunStopped(AssertionError):
    """A run that had to be ended: the program wrote past every bound, or did not end in time."""


def run_command(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=None,
                preexec_fn=None, trace=None, cwd=None, timeout=RUN_SECONDS["native"]):
    """Runs COMMAND to its end, like subprocess.run, but never waits or reads without bound.

    Standard output and standard error, where they are pipes, are kept up to OUTPUT_LIMIT and
    ERROR_OUTPUT_LIMIT bytes. With TRACE, standard error is a tracer's log: each of its lines goes to TRACE and is not
    kept, up to TRACE_LIMIT bytes in all. Past a bound or TIMEOUT seconds, the run's whole
    process group is killed and the test fails, saying why. Every later run in this process then
    fails at once, so that a runaway program costs one time-out, not one for each run.
    """
    if state.stopped:
        raise RunStopped(f"not run: an earlier run {state.stopped}")
    process = subprocess.Popen(command, stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE if trace else stderr, env=env, preexec_fn=preexec_fn,
                               cwd=cwd, start_new_session=True)
    kept = {process.stdout: bytearray(), process.stderr: bytearray()}
    names = {process.stdout: "standard output", process.stderr: "a tracer's log" if trace else "standard error"}
    limits = {process.stdout: OUTPUT_LIMIT, process.stderr: TRACE_LIMIT if trace else ERROR_OUTPUT_LIMIT}
    read = {process.stdout: 0, process.stderr: 0}
    unfinished_line = b""
    deadline = time.monotonic() + timeout
    with process, selectors.DefaultSelector() as selector:
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                selector.register(stream, selectors.EVENT_READ)
        while selector.get_map():
            events = selector.select(deadline - time.monotonic())
            if not events or time.monotonic() > deadline:
                stop(process, f"did not end within {timeout} s")
            for key, _ in events:
                chunk = os.read(key.fd, 65536)
                if not chunk:
                    selector.unregister(key.fileobj)
                    continue
                read[key.fileobj] += len(chunk)
                if read[key.fileobj] > limits[key.fileobj]:
                    stop(process, f"wrote more than {limits[key.fileobj]} bytes to {names[key.fileobj]}: "
                                  f"{read[key.fileobj]} read")
                if trace and key.fileobj is process.stderr:
                    *lines, unfinished_line = (unfinished_line + chunk).split(b"\n")
                    # A line that never ends is handed on in pieces rather than held whole.
                    if len(unfinished_line) > TRACE_LINE_LIMIT:
                        lines.append(unfinished_line)
                        unfinished_line = b""
                    for line in lines:
                        trace(line)
                else:
                    kept[key.fileobj] += chunk
        if unfinished_line:
            trace(unfinished_line)
        try:
            returncode = process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            stop(process, f"did not end within {timeout} s")

    def captured(stream):
        return None if stream is None else bytes(kept[stream])

    return subprocess.CompletedProcess(command, returncode, captured(process.stdout),
                                       None if trace else captured(process.stderr))


def stop(process, reason):
    """Ends the run's whole process group, and with it every later run in this process."""
    end_group(process)
    state.stopped = reason
    raise RunStopped(f"the program {reason}; it was stopped")


def run_under_strace(command, env=None):
    """Runs COMMAND under strace, which traces its writes; returns the result, what each write to
    standard output wrote, and what strace itself complained of."""
    write = re.compile(rb'^(?:\d+ +)?write\(1, "((?:\\x[0-9a-f]{2})*)", \d+\) = \d+$')
    writes, complaints = [], []

    def trace(line):
        if match := write.match(line):
            writes.append(bytes.fromhex(match[1].replace(b"\\x", b"").decode()))
        elif line.startswith(b"strace: "):
            complaints.append(line.decode(errors="replace"))

    traced = run_command([shutil.which("strace"), "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s",
                          "65536", *command], env=env, trace=trace)
    return traced, writes, complaints


def run_counting_writes_under_qemu(qemu, program, *arguments):
    """Runs PROGRAM with ARGUMENTS under qemu-user with its system call trace on; returns the result
    and the number of writes the program made to standard output."""
    write = re.compile(rb"^\d+ write\(1,")
    writes = 0

    def trace(line):
        nonlocal writes
        writes += bool(write.match(line))

    return run_command([*qemu, "-strace", program, *arguments], trace=trace, timeout=RUN_SECONDS["qemu-user"]), writes


def run_suite(suite):
    """Runs SUITE and returns the exit status: 0 all passed, 77 some skipped and none failed, 1 otherwise."""
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    return 77 if result.skipped else 0



def keep_output(program, kept):
    """Runs PROGRAM once, bounded as every native run is, and keeps what it wrote as KEPT, for the
    tests in other languages that compare against it; 1, saying why, if the run failed."""
    try:
        result = run_command([program])
    except RunStopped as stopped:
        print(stopped, file=sys.stderr)
        return 1
    if result.returncode != 0:
        print(f"{program} exited with {result.returncode}: {result.stderr.decode(errors='replace')}", file=sys.stderr)
        return 1
    with open(kept, "wb") as written:
        written.write(result.stdout)
    return 0


if __name__ == "__main__":
    # program_runs.py --keep-output PROGRAM FILE
    if len(sys.argv) != 4 or sys.argv[1] != "--keep-output":
        sys.exit("usage: program_runs.py --keep-output PROGRAM FILE")
    sys.exit(keep_output(sys.argv[2], sys.argv[3]))
