# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Commands run in process groups of their own, and their ending: a group is ended whole, every
process of it, for a build's compilers are its grandchildren; every group still running is known,
so that a stop in one thread ends the commands of all. The roots, the release and the tests run
their commands through it."""

import os
import selectors
import signal
import subprocess
import threading
import time

from .refused import Refused


class Ended(Exception):
    """What a command raises whose process group a stop or another thread's failure ended: its
    thread stops there, saying nothing, as what ended it is said once, by the thread that did."""


class LiveGroups:
    """The process groups that run_in_group() and run_program() started and that still run,
    whichever thread started them: a stop is raised in the main thread alone, which ends every
    one of them, so that no thread's compilers go on running."""

    def __init__(self):
        self.lock = threading.Lock()
        self.live = {}  # {pid: its Popen}
        self.ended = set()  # pids of the groups end_all() ended
        self.ending = False

    def start(self, command, **options):
        """A Popen of COMMAND leading a process group of its own, kept until finished(); refused
        as Ended once end_all() has begun, so that no command starts after it."""
        with self.lock:
            if self.ending:
                raise Ended(f"not started, as every command is being ended: {' '.join(command)}")
            process = subprocess.Popen(command, start_new_session=True, **options)
            self.live[process.pid] = process
        return process

    def finished(self, process):
        """Lets go of PROCESS, which has ended; raises Ended where end_all() ended it."""
        with self.lock:
            self.live.pop(process.pid, None)
            if process.pid in self.ended:
                self.ended.discard(process.pid)
                raise Ended(f"ended: {' '.join(process.args)}")

    def end_all(self):
        """Ends every live group, every process of each, and waits until they are gone; no command
        starts until resume()."""
        with self.lock:
            self.ending = True
            live = list(self.live)
            self.ended.update(live)
        end_groups(live)

    def resume(self):
        """Lets commands start again, once every thread whose command end_all() ended has stopped."""
        with self.lock:
            self.ending = False


# Every command of this process, whichever thread runs it.
LIVE_GROUPS = LiveGroups()


def run_in_group(command, capture_output=False, text=False, stdout=None, stderr=None, env=None):
    """subprocess.run(COMMAND), with no input, in a process group of its own, which is ended
    whole, every process of it, if the caller is stopped while it runs: a build's compilers are
    its grandchildren, which ending the command alone would leave running; ENV is its environment
    (this process's, where None). LIVE_GROUPS keeps it while it runs, for a stop in another thread
    to end."""
    if capture_output:
        stdout = stderr = subprocess.PIPE
    with LIVE_GROUPS.start(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, text=text,
                           env=env) as process:
        try:
            said, complained = process.communicate()
        except BaseException:
            end_group(process)
            raise
        finally:
            LIVE_GROUPS.finished(process)
    return subprocess.CompletedProcess(command, process.returncode, said, complained)


# How long the processes of an ended group may take to die, which SIGKILL makes a matter of moments.
ENDING_SECONDS = 10


def processes():
    """The process ids that /proc lists (none where it is not mounted)."""
    try:
        return [int(name) for name in os.listdir("/proc") if name.isdigit()]
    except OSError:
        return []


def state_and_group(pid):
    """(state, process group) of the process PID, as /proc says, or None where it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            # The name in parentheses may hold anything; the fields after its last ) do not.
            state, _, group = stat.read().rsplit(")", 1)[1].split()[:3]
    except (OSError, ValueError, IndexError):
        return None
    return state, int(group)


def running(pid):
    """Whether the process PID runs: is there, and no zombie."""
    found = state_and_group(pid)
    return found is not None and found[0] != "Z"


def group_members(group):
    """The processes that run in the process group GROUP."""
    members = []
    for pid in processes():
        found = state_and_group(pid)
        if found is not None and found[0] != "Z" and found[1] == group:
            members.append(pid)
    return members


def end_processes(pids):
    """Kills PIDS and waits, ENDING_SECONDS at most, until none of them is left running."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + ENDING_SECONDS
    while time.monotonic() < deadline:
        if not any(running(pid) for pid in pids):
            return
        time.sleep(0.05)


def end_groups(groups):
    """Kills every process of each of the process groups GROUPS (their leaders' ids) and waits,
    ENDING_SECONDS at most, until none of them is left running."""
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
    end_processes([member for group in groups for member in [group, *group_members(group)]])


def end_group(process):
    """Ends PROCESS (a Popen that leads a process group of its own) and every process of its
    group, and waits until they are gone, so that none goes on writing where it ran."""
    end_groups([process.pid])
    process.wait()


# What a program that the release packs may take to run, and write: a correct run takes well under
# a second, natively or under qemu-user, and writes 273 bytes at most.
PROGRAM_TIMEOUT_SECONDS = 60
PROGRAM_OUTPUT_LIMIT = 64 * 1024


# How much of what a packed program says on standard error is kept, to quote where it fails.
PROGRAM_COMPLAINT_LIMIT = 4096


def run_program(command, name):
    """Runs COMMAND, a program the release packs (called NAME), with no input, and returns (exit
    status, standard output, the end of what it said on standard error, as text). Past
    PROGRAM_TIMEOUT_SECONDS, or past PROGRAM_OUTPUT_LIMIT bytes written, its whole process group
    is ended and the run refused."""
    process = LIVE_GROUPS.start(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with process:
        try:
            return read_bounded(process, name)
        except BaseException:
            end_group(process)
            raise
        finally:
            LIVE_GROUPS.finished(process)


def read_bounded(process, name):
    """(exit status, standard output, the end of standard error) of the run_program() PROCESS,
    refused past its bounds."""
    written, complained = bytearray(), bytearray()
    deadline = time.monotonic() + PROGRAM_TIMEOUT_SECONDS
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ, written)
        selector.register(process.stderr, selectors.EVENT_READ, complained)
        while selector.get_map():
            refusal = None
            ready = selector.select(max(0.0, deadline - time.monotonic()))
            if not ready:
                refusal = f"did not end within {PROGRAM_TIMEOUT_SECONDS} s"
            for key, _ in ready:
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    selector.unregister(key.fileobj)
                    continue
                key.data.extend(chunk)
                if key.data is complained:
                    del complained[:-PROGRAM_COMPLAINT_LIMIT]
                elif len(written) > PROGRAM_OUTPUT_LIMIT:
                    refusal = f"wrote more than {PROGRAM_OUTPUT_LIMIT} bytes"
            if refusal:
                raise Refused(f"{name} {refusal} when it ran; it was stopped")
        try:
            status = process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Refused(f"{name} did not end within {PROGRAM_TIMEOUT_SECONDS} s when it ran; it was stopped") from None
    return status, bytes(written), complained.decode(errors="replace")
