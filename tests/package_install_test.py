#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Every Debian package of a release, installed as its users install it: with apt, in a fresh copy
of a clean Debian 12 or Debian 13 system, on every release that has its architecture. Each one
must install with its dependencies from that release's archive, write the exact bytes in one
write per line, hold just its files, have its manual page found, and purge without a trace
(with its dependencies in place, every file as it was before the install); the amd64 package
passes piuparts too.

Usage: package_install_test.py --dist build/dist --version X.Y.Z --work DIR [--bases DIR] [--jobs N]
Needs root, mmdebstrap, piuparts, strace and qemu-user. Where the archive this machine reaches
lacks a file an install needs, that test is skipped and says which file; it never passes.
"""

import argparse
import concurrent.futures
import functools
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import model  # noqa: E402
from delivery.roots import make_links_relative  # noqa: E402
from debian_system import MIRROR, RELEASES, SideBySide, System, base, missing_file
from program_runs import expected_lines, expected_output, run_counting_writes_under_qemu, run_suite, run_under_strace
from targets import CPUS

config = argparse.Namespace()
NATIVE = {"amd64", "i386"}  # the architectures whose programs run here without an emulator
# The architectures whose packages install on each Debian release.
ARCHITECTURES = {model.root_name(release): [cpu.debian for cpu in CPUS if release in cpu.installs_on]
                 for release in model.SHIPPING_RELEASES}
PACKAGE_FILES = ["/usr", "/usr/bin", "/usr/bin/permlist", "/usr/share", "/usr/share/doc",
                 "/usr/share/doc/permlist", "/usr/share/doc/permlist/changelog.gz",
                 "/usr/share/doc/permlist/copyright", "/usr/share/man", "/usr/share/man/man1",
                 "/usr/share/man/man1/permlist.1.gz"]
# What apt, dpkg and man-db keep for themselves, and which an install and a purge may change: the
# package database, apt's lists and cache, their logs, and man-db's index.
KEPT_BY_THE_TOOLS = ["var/lib/dpkg", "var/lib/apt", "var/cache/apt", "var/log", "var/cache/man"]


def updates_for(architecture):
    # Multi-Arch: same wants one version of each C library on every CPU of a system, and a
    # security update may reach some CPUs days before others: so a system that takes another
    # CPU's package is made from the release's main suite alone, where every CPU has the same
    # versions. This machine's own CPU's system has the release's updates, as users' have.
    return architecture == "amd64"


def prepare(release, updates):
    """A copy of a base system with apt's lists fetched and man-db installed: the start that every
    check on that base shares, made once, of which each check takes a copy."""
    system = System(config.bases[(release, updates)], parent=config.work)
    try:
        system.apt_get("update")
        # man-db is there before the install, as on most systems, so that the purge is compared
        # with a system that had it.
        system.apt_get("install --yes --no-install-recommends man-db")
    except BaseException:
        system.close()
        raise
    return system


def skip_if_the_archive_lacks_a_file(result):
    missing = missing_file(result.output)
    if missing:
        name, version, architecture = missing
        raise unittest.SkipTest(f"the archive this machine reaches lacks {name} {version} for {architecture}")


def run_in(system, architecture):
    """Runs the installed /usr/bin/permlist: amd64's and i386's directly, under strace, and the
    others' under their qemu-user with the system as their root. Returns the result and the
    number of writes to standard output."""
    program = "/usr/bin/permlist"
    if architecture in NATIVE:
        result, writes, _ = run_under_strace(["chroot", system.root, program])
        return result, len(writes)
    qemu = next(cpu.qemu for cpu in CPUS if cpu.debian == architecture)
    # qemu-user reads the system from outside, where its absolute links (ppc64el's loader
    # /lib64/ld64.so.2, say) would leave it: they are made relative first, as in the roots.
    make_links_relative(system.root)
    return run_counting_writes_under_qemu([qemu, "-L", system.root], system.path(program.lstrip("/")))


def check_package(release, architecture):
    """Installs, runs and purges one package; raises AssertionError or SkipTest."""
    check = unittest.TestCase()
    deb = f"permlist_{config.version}_{architecture}.deb"
    with System(config.prepared[(release, updates_for(architecture))].result(), parent=config.work) as system:
        shutil.copy(os.path.join(config.dist, deb), system.path("root", deb))
        native = system.run("dpkg --print-architecture").output.strip()
        if architecture != native:
            system.run(f"dpkg --add-architecture {architecture}")
            # apt's lists for the CPU just added; the others' are there already.
            system.apt_get("update")

        installed = system.apt_get(f"install --yes /root/{deb}", check=False)
        skip_if_the_archive_lacks_a_file(installed)
        check.assertEqual(installed.returncode, 0, installed.output[-4000:])

        result, writes = run_in(system, architecture)
        check.assertEqual(result.stdout, expected_output(b"\n"))
        check.assertEqual((result.returncode, writes), (0, len(expected_lines())))

        listed = system.run("dpkg --listfiles permlist").output.split()
        check.assertEqual(sorted(listed), sorted(PACKAGE_FILES))
        manual = system.run("man -w permlist").output.strip()
        check.assertEqual(manual, "/usr/share/man/man1/permlist.1.gz")

        system.apt_get("purge --yes permlist")
        left = [path for path in PACKAGE_FILES if "permlist" in path and os.path.lexists(system.path(path[1:]))]
        check.assertEqual(left, [], "the purge removes every file of the package")

        # The dependencies stay, as apt leaves them (it never removes another CPU's C library
        # once it is there); with them in place, an install and a purge leave every file as it was.
        before = system.files(KEPT_BY_THE_TOOLS)
        system.apt_get(f"install --yes /root/{deb}")
        system.apt_get("purge --yes permlist")
        after = system.files(KEPT_BY_THE_TOOLS)
        changed = {path: (before.get(path), after.get(path)) for path in before.keys() | after.keys()
                   if before.get(path) != after.get(path)}
        check.assertEqual(changed, {}, "the purge leaves every file as it was before the install")


def check_with_piuparts(release):
    check = unittest.TestCase()
    deb = os.path.join(config.dist, f"permlist_{config.version}_amd64.deb")
    with System(config.bases[(release, updates_for("amd64"))], parent=config.work) as system:
        command = ["piuparts", f"--existing-chroot={system.root}", f"--distribution={RELEASES[release]}",
                   f"--mirror={MIRROR}", "--no-eatmydata", f"--tmpdir={config.work}"]
        result = subprocess.run([*command, deb], stdin=subprocess.DEVNULL, capture_output=True, timeout=1800,
                                check=False)
        output = (result.stdout + result.stderr).decode(errors="replace")
        check.assertEqual(result.returncode, 0, output[-6000:])
        check.assertIn("PASS: All tests.", output)


class Installs(SideBySide):
    """One test for each package on each release, and piuparts for amd64's; all run at once."""


Installs.add_checks({
    **{f"{release.replace('-', '_')}_{architecture}": functools.partial(check_package, release, architecture)
       for release, architectures in ARCHITECTURES.items() for architecture in architectures},
    **{f"{release.replace('-', '_')}_piuparts": functools.partial(check_with_piuparts, release)
       for release in ARCHITECTURES},
})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the folder release.sh wrote")
    parser.add_argument("--version", required=True)
    parser.add_argument("--work", required=True, help="a folder for the systems, on a disk with room")
    parser.add_argument("--bases", help="where debian_system.py made the base systems (else made in --work)")
    parser.add_argument("--jobs", type=int, default=8, help="how many systems at once")
    arguments = parser.parse_args()
    config.dist = os.path.abspath(arguments.dist)
    config.version = arguments.version
    config.work = os.path.abspath(arguments.work)
    Installs.jobs = arguments.jobs
    os.makedirs(config.work, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor() as pool:
        bases = {(release, updates): pool.submit(base, config.work, release, updates, arguments.bases)
                 for release in ARCHITECTURES for updates in (True, False)}
    config.bases = {key: future.result() for key, future in bases.items()}
    # Each check waits for its prepared base, and fails with it if it could not be made.
    with concurrent.futures.ThreadPoolExecutor() as pool:
        config.prepared = {(release, updates): pool.submit(prepare, release, updates)
                           for release, architectures in ARCHITECTURES.items()
                           for updates in {updates_for(architecture) for architecture in architectures}}
        try:
            return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Installs))
        finally:
            for prepared in config.prepared.values():
                if not prepared.exception():
                    prepared.result().close()


if __name__ == "__main__":
    sys.exit(main())
