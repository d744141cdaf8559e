# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What keeps a release from seeming whole when it is not: one release at a time in a checkout
(build/release.lock), a stop by SIGINT, SIGTERM or SIGHUP raised as Stopped where the release can
clean up after it, and build/ published in one step, each file synced, or not at all."""

import contextlib
import fcntl
import os
import shutil
import signal
import time

from .refused import Refused

# Held by the release that runs in this checkout.
CHECKOUT_LOCK = "build/release.lock"


# What a release leaves in build/, each the workspace's folder of its name, build/dist last.
PUBLISHED = ("link-maps", "logs", "dist")


def remove_published():
    """Removes what a release published, or began to publish, in build/."""
    for name in PUBLISHED:
        for path in (f"build/{name}", f"build/{name}.partial"):
            shutil.rmtree(path, ignore_errors=True)


def sync_folder(folder):
    """Syncs FOLDER itself to the disk: the names in it, as a rename or a new file left them."""
    held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(held)
    finally:
        os.close(held)


def copy_synced(source, copy):
    """Copies the folder SOURCE as COPY, which is not there yet, each file synced to the disk and
    with its mode and times; refused, naming the file it cannot write and why."""
    try:
        os.mkdir(copy)
    except OSError as error:
        raise Refused(f"cannot write {copy}: {error.strerror}") from None
    for name in sorted(os.listdir(source)):
        path, written = os.path.join(source, name), os.path.join(copy, name)
        if os.path.isdir(path):
            copy_synced(path, written)
            continue
        try:
            with open(path, "rb") as original, open(written, "wb") as copied:
                shutil.copyfileobj(original, copied, 1 << 20)
                copied.flush()
                os.fsync(copied.fileno())
            shutil.copystat(path, written)
        except OSError as error:
            raise Refused(f"cannot write {written}: {error.strerror}") from None
    try:
        shutil.copystat(source, copy)
        sync_folder(copy)
    except OSError as error:
        raise Refused(f"cannot write {copy}: {error.strerror}") from None


class Stopped(BaseException):
    """What a stopping signal raises: not an Exception, so that nothing that catches failures
    takes it for one."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


class Signals:
    """SIGINT, SIGTERM and SIGHUP, each of which stops the release by raising Stopped: at once, or
    while held, once the holding ends (as held() does) or never (as the clean-up does, which
    nothing stops)."""
    STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __init__(self):
        self.holding = False
        self.pending = None
        for number in self.STOPPING:
            signal.signal(number, self.arrived)

    def arrived(self, number, _frame):
        if self.holding:
            self.pending = self.pending or number
        else:
            raise Stopped(number)

    @contextlib.contextmanager
    def held(self):
        self.holding = True
        try:
            yield
        finally:
            self.holding = False
        if self.pending:
            raise Stopped(self.pending)


def lock_the_checkout():
    """Holds build/release.lock for as long as the release runs, so that a second release in this
    checkout refuses at once, naming the first's process, and changes nothing. The lock goes with
    the process, however it ends."""
    os.makedirs("build", exist_ok=True)
    held = os.open(CHECKOUT_LOCK, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        # The first writes its id just after it takes the lock.
        for _ in range(20):
            first = os.pread(held, 32, 0).decode(errors="replace").strip()
            if first:
                break
            time.sleep(0.05)
        os.close(held)
        raise Refused(f"another release, process {first or '(unknown)'}, is running in this checkout; "
                      "this one changed nothing") from None
    os.ftruncate(held, 0)
    os.pwrite(held, f"{os.getpid()}\n".encode(), 0)
    return held
