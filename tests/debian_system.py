# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Clean Debian systems for the tests that install: minimal systems made once by mmdebstrap and
kept as tarballs, and fresh copies of them, one for each test, so that no test sees another's
leftovers: extracted, or overlays on a copy that a test prepared once for many. Needs root
(mmdebstrap's root mode, chroot, mounts), as CI has.

A copy's commands run in a mount and PID namespace of their own: what they mount (/proc, /dev,
/sys) and every process they leave behind (Wine's server, gpg's agent) end with them.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import traceback
import unittest



sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What this machine's apt says of the archive, and Debian's releases, as the delivery reads them.
from delivery import archive, model  # noqa: E402


def archive_of_this_machine(suffix=""):
    """The address from which this machine's apt takes its own release's suite (with SUFFIX, such
    as -security, that suite's)."""
    address = archive.mirror(suffix)
    if not address:
        raise RuntimeError(f"this machine's apt sources name no suite of its release{suffix}")
    return address


MIRROR = os.environ.get("PERMLIST_DEBIAN_MIRROR") or archive_of_this_machine()
SECURITY_MIRROR = os.environ.get("PERMLIST_DEBIAN_SECURITY_MIRROR") or archive_of_this_machine("-security")
RELEASES = {model.root_name(release): codename for release, codename in model.CODENAMES.items()}
# What the tests read of a tool's answers, they read untranslated, whatever the locale they run in.
UNTRANSLATED = {"LC_ALL": "C.UTF-8", "LANGUAGE": ""}
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# Making a minimal system takes under a minute here; this only catches one that hangs.
MAKE_TIMEOUT_SECONDS = 900


class SystemError_(RuntimeError):
    """A command in a system failed; the message ends with the tail of what it said."""


def sources(suite, updates):
    """The apt sources of a Debian release: its main suite, and with UPDATES its point-release and
    security updates too."""
    lines = [f"deb {MIRROR} {suite} main"]
    if updates:
        lines += [f"deb {MIRROR} {suite}-updates main", f"deb {SECURITY_MIRROR} {suite}-security main"]
    return lines


def base_name(release, updates=True):
    """debian-12 for Debian 12 with its updates, debian-12-main for its main suite alone."""
    return f"{release}{'' if updates else '-main'}"


def make_base(folder, release, updates=True, include=("git", "sudo", "passwd")):
    """Makes a minimal Debian RELEASE (debian-12, ...) as FOLDER/NAME.tar and returns its path."""
    suite = RELEASES[release]
    name = base_name(release, updates)
    tarball = os.path.join(folder, f"{name}.tar")
    log = os.path.join(folder, f"{name}.log")
    with open(log, "wb") as output:
        made = subprocess.run(["mmdebstrap", "--mode=root", "--variant=apt", f"--include={','.join(include)}",
                               suite, tarball, *sources(suite, updates)],
                              stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                              timeout=MAKE_TIMEOUT_SECONDS, check=False, env={**os.environ, **UNTRANSLATED})
    if made.returncode != 0:
        raise SystemError_(f"mmdebstrap could not make {name}: {last_error(log)}")
    return tarball


def base(work, release, updates=True, made_in=None):
    """The base system of RELEASE: the one that debian_system.py made in MADE_IN before the tests
    (as CI does, once for all of them), or, without MADE_IN, one made now in WORK."""
    if not made_in:
        return make_base(work, release, updates)
    tarball = os.path.join(made_in, f"{base_name(release, updates)}.tar")
    if not os.path.isfile(tarball):
        raise SystemError_(f"there is no {tarball} (debian_system.py --folder {made_in} makes it)")
    return tarball


def last_error(log):
    with open(log, "rb") as text:
        lines = text.read().decode(errors="replace").splitlines()
    errors = [line for line in lines if re.match(r"^(E|W): ", line)]
    return (errors or lines or ["(it said nothing)"])[0]


def missing_file(output):
    """(package, version, architecture) of the first file the archive lacked, as apt reports it in
    OUTPUT, or None."""
    return archive.missing_file(output)


class SideBySide(unittest.TestCase):
    """Checks that each take a system of their own, all run at once before the tests, and one test
    for each that reports its outcome: passed, failed with its traceback, or skipped with its
    reason. A subclass names its checks with add_checks()."""

    jobs = 16
    checks = {}

    @classmethod
    def add_checks(cls, checks):
        """CHECKS: {name: function}, each raising AssertionError or unittest.SkipTest."""
        cls.checks = checks
        for name in checks:
            setattr(cls, f"test_{name}", lambda self, name=name: self.assert_outcome(name))

    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(cls.jobs) as pool:
            futures = {name: pool.submit(outcome, check) for name, check in cls.checks.items()}
        cls.outcomes = {name: future.result() for name, future in futures.items()}

    def assert_outcome(self, name):
        verdict, details = self.outcomes[name]
        if verdict == "skip":
            self.skipTest(details)
        if verdict == "fail":
            self.fail(details)


def outcome(check):
    try:
        check()
    except unittest.SkipTest as skip:
        return ("skip", str(skip))
    except (AssertionError, SystemError_, subprocess.SubprocessError, OSError):
        return ("fail", traceback.format_exc())
    return ("pass", "")


class System:
    """A fresh copy of a base system, in a folder of its own under PARENT, removed by close(). The
    base is a tarball, whose files are extracted, or another System, of which the copy is an
    overlay: that one must stay as it is, and open, while the copy lives."""

    def __init__(self, base, parent=None):
        self.folder = tempfile.mkdtemp(prefix="system.", dir=parent)
        self.root = os.path.join(self.folder, "root")
        os.mkdir(self.root)
        self.overlay = isinstance(base, System)
        if self.overlay:
            # A mount, where a copy would write every file of the system again and delete it after.
            changes, work = os.path.join(self.folder, "changes"), os.path.join(self.folder, "work")
            os.mkdir(changes)
            os.mkdir(work)
            subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                            f"lowerdir={base.root},upperdir={changes},workdir={work}", self.root],
                           check=True, timeout=60)
        else:
            subprocess.run(["tar", "--extract", "--same-owner", "--preserve-permissions", "--file", base,
                            "--directory", self.root], check=True, timeout=600)
        shutil.copyfile("/etc/resolv.conf", os.path.join(self.root, "etc/resolv.conf"))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def path(self, *names):
        return os.path.join(self.root, *names)

    def add_user(self, name):
        """Adds an ordinary user NAME, who may use sudo, as on a newcomer's own machine."""
        # sudo looks the machine's own name up, which a fresh system's /etc/hosts lacks.
        self.run(f"useradd --create-home --shell /bin/bash {name} && "
                 f"echo '{name} ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/{name} && "
                 'echo "127.0.1.1 $(hostname)" >>/etc/hosts')

    def run(self, script, timeout=5400, check=True, env=None, user=None, network=True):
        """Runs SCRIPT with bash inside the system, in a login-like environment, as root or as
        the ordinary USER, and returns its CompletedProcess, with standard output and standard
        error together; without NETWORK, in a network of its own that has only a loopback, as a
        machine off the network has. The time-out only catches a hang: the release tier, which
        makes the roots, took over half an hour on two busy cores."""
        home = f"/home/{user}" if user else "/root"
        environment = {"HOME": home, "PATH": PATH, "LANG": "C.UTF-8", "TERM": "dumb", "USER": user or "root",
                       "LOGNAME": user or "root", **(env or {})}
        as_user = ["setpriv", f"--reuid={user}", f"--regid={user}", "--init-groups"] if user else []
        inner = ('mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && '
                 'mount -t sysfs sysfs "$0/sys" && exec chroot "$0" "$@"')
        if not network:
            inner = f"ip link set lo up && {inner}"
        command = ["unshare", "--mount", "--propagation=private", "--pid", "--fork", "--kill-child",
                   *([] if network else ["--net"]),
                   "sh", "-c", inner, self.root,
                   "env", "-i", *(f"{name}={value}" for name, value in environment.items()),
                   *as_user, "bash", "-c", script]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=timeout, check=False)
        result.output = result.stdout.decode(errors="replace")
        if check and result.returncode != 0:
            tail = "\n".join(result.output.splitlines()[-40:])
            raise SystemError_(f"exit status {result.returncode} from: {script}\n{tail}")
        return result

    def apt_get(self, arguments, check=True):
        """Runs apt-get ARGUMENTS in the system, asking no questions."""
        return self.run(f"DEBIAN_FRONTEND=noninteractive apt-get {arguments}", check=check)

    def files(self, leave_out=()):
        """Every path in the system but in the folders LEAVE_OUT (relative to the root, such as
        var/lib/dpkg), each with its type, mode, owner, and its SHA-256 sum or where it links."""
        described = {}
        for place, folders, names in os.walk(self.root):
            relative = os.path.relpath(place, self.root)
            folders[:] = [folder for folder in folders
                          if os.path.normpath(os.path.join(relative, folder)) not in leave_out
                          and not os.path.ismount(os.path.join(place, folder))]
            for name in folders + names:
                path = os.path.join(place, name)
                status = os.lstat(path)
                if stat.S_ISLNK(status.st_mode):
                    content = "-> " + os.readlink(path)
                elif stat.S_ISREG(status.st_mode):
                    with open(path, "rb") as data:
                        content = hashlib.sha256(data.read()).hexdigest()
                else:
                    content = ""
                described[os.path.relpath(path, self.root)] = f"{status.st_mode:o} {status.st_uid}:{status.st_gid} {content}"
        return described

    def close(self):
        # The namespaces' mounts ended with their commands; a mount still here (but an overlay's
        # own) would be the host's, and nothing of the host's may be deleted through it.
        if self.overlay and self.mounted(f" {self.root} ") and not self.mounted(f" {self.root}/"):
            subprocess.run(["umount", self.root], check=True, timeout=60)
        if self.mounted(f" {self.root}/") or self.mounted(f" {self.root} "):
            raise SystemError_(f"{self.root} still has something mounted in it; it is left as it is")
        shutil.rmtree(self.folder)

    @staticmethod
    def mounted(place):
        with open("/proc/self/mountinfo", encoding="utf-8") as mounts:
            return any(place in line for line in mounts)


def main():
    """Makes the base systems NAME... (debian-12, debian-12-main, ...) in FOLDER, side by side,
    for the tests that take them with --bases FOLDER."""
    kinds = {base_name(release, updates): (release, updates) for release in RELEASES for updates in (True, False)}
    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True)
    parser.add_argument("names", nargs="+", metavar="NAME", choices=kinds)
    arguments = parser.parse_args()
    os.makedirs(arguments.folder, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor() as pool:
        made = [pool.submit(make_base, arguments.folder, *kinds[name]) for name in arguments.names]
    for tarball in made:
        print(f"made {tarball.result()}")


if __name__ == "__main__":
    main()
