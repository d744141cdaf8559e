#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a newcomer does, on fresh Debian systems made for the test, as an ordinary user with sudo
for the set-up alone, whose language is Korean on Debian 13 and German on Debian 12: clone the
project into a folder named with a space and Korean letters, run scripts/install-dependencies.sh
(first with no network, where it fails in apt's words and one line of its own, installing
nothing), then the README's two commands, the tests with no network, which skip the Windows and
page tests, naming the tiers that bring them, then those tiers and the two commands again, with no
test skipped, on Debian 12 and 13; each tier again in the newcomer's other languages (Korean, German, Turkish), installing
nothing, the program in each of them and in the POSIX locale, and the tests of every tier in
one more: the POSIX locale on Debian 13, Turkish on Debian 12. And, in another fresh system of
each, side by side with the newcomer's, what a maintainer or a rebuilder does there, in the same
folder and language: the release tier, a release, and on Debian 12 the release's tests. Checks
that no tier adds another CPU's package to the system (but i386 for 32-bit Wine) or changes the
version of one it had, and that running a tier again installs nothing. Each release's
SHA256SUMS is left in DIR as debian-12.SHA256SUMS or debian-13.SHA256SUMS, to be compared with
other hosts'. And in a third fresh system of each, minimal, as root: the set-up and the README's
test command. Debian 11 gets the plain build, with nothing but g++, cmake and make installed.

Usage: fresh_system_test.py --checkout REPO --work DIR [--bases DIR] GROUP...
where each GROUP is one of NewcomerOnDebian12, NewcomerOnDebian13, RebuilderOnDebian12,
RebuilderOnDebian13, AsRootOnDebian12, AsRootOnDebian13, PlainBuildOnDebian11. Needs root and
mmdebstrap.
"""

import argparse
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import time
import unittest

from debian_system import System, base
from program_runs import expected_output, run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery.model import BUILD_ROOT, ROOTS, RUN_COMMAND, SETUP_COMMAND, TEST_COMMAND, WEB_TEST_PACKAGES  # noqa: E402

config = argparse.Namespace()
# The newcomer, an ordinary user, and where they clone the project: in a folder named as a person
# may name one, with a space and letters beyond ASCII.
USER = "newcomer"
CHECKOUT = f"/home/{USER}/내 프로젝트/permlist"
# The languages the newcomer may speak, as the locales package makes them on their machine; each
# newcomer speaks the first of theirs, then runs everything again in the others. The POSIX locale
# is the one that `su -` gives.
LOCALES = ("ko_KR.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8")
POSIX = "C"
# What apt says, in German, when it installs nothing: shown to the person in their own language.
NOTHING_INSTALLED = {"C.UTF-8": r"\b0 upgraded, 0 newly installed, 0 to remove\b",
                     "de_DE.UTF-8": r"\b0 aktualisiert, 0 neu installiert, 0 zu entfernen\b"}
# The tests each tier brings, by their names' prefixes: without it they are skipped, saying so.
TIER_TESTS = {"--windows": "windows.", "--web": "web."}
PLAIN_BUILD = "cmake -S . -B build -DBUILD_TESTING=OFF && cmake --build build && build/permlist"
# Packages that only the release tier installs.
RELEASE_TIER_ONLY = ["qemu-user", "g++-aarch64-linux-gnu", "lintian", "mmdebstrap", "clang", "reprotest"]


def packages(system):
    """{NAME:ARCHITECTURE: VERSION} of every package installed in SYSTEM."""
    listing = system.run("dpkg-query --show --showformat '${db:Status-Abbrev} ${Package}:${Architecture} ${Version}\\n'")
    return dict(line.split()[1:3] for line in listing.output.splitlines() if line.startswith("ii"))


def processor_seconds():
    """The processor time of every command this test has run and waited for, so far."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def skipped_tests(output):
    """The names of the tests that ctest's summary in OUTPUT says did not run."""
    summary = output.split("The following tests did not run:", 1)[1:]
    return re.findall(r"^\s*\d+ - (\S+) \((?:Skipped|Not Run)\)$", summary[0], re.MULTILINE) if summary else []


def what_failed(output):
    """What OUTPUT's failed ctest tests said, each as ctest printed it on failure, and the end of
    OUTPUT: a test's own words come long before the summary, beyond the end's few thousand
    characters."""
    failed = re.findall(r"^\s*\d+/\d+ Test +#\d+: \S+ \.+\*\*\*(?:Failed|Timeout|Exception).*?(?=^\s*(?:Start +\d+:|\d+/\d+ Test +#))",
                        output, re.MULTILINE | re.DOTALL)
    return "\n".join([*(said[-4000:] for said in failed), output[-4000:]])


class Newcomer(unittest.TestCase):
    """The steps are one test: each needs the one before."""

    release = None
    # The newcomer's own language first, then the others they run everything in again, and the
    # one more that they run the tests in.
    locales = LOCALES
    also_tested_in = POSIX

    def setUp(self):
        self.system = System(base(config.work, self.release, made_in=config.bases), parent=config.work)
        self.addCleanup(self.system.close)
        # The languages, made as a machine's administrator makes them.
        self.system.apt_get("update")
        self.system.apt_get("install --yes --no-install-recommends locales")
        self.system.run(f"printf '%s UTF-8\\n' {' '.join(LOCALES)} >/etc/locale.gen && locale-gen")
        self.system.add_user(USER)
        clone = self.system.path(CHECKOUT[1:])
        subprocess.run(["git", "clone", "--quiet", config.checkout, clone], check=True)
        self.system.run(f"chown -R {USER}: {shlex.quote(os.path.dirname(CHECKOUT))}")

    def in_checkout(self, command, locale=None, env=None, **options):
        """Runs COMMAND in the newcomer's clone, as the newcomer, whose LANG is LOCALE (by default
        the first of theirs)."""
        locale = locale or self.locales[0]
        started, used = time.monotonic(), processor_seconds()
        result = self.system.run(f"cd {shlex.quote(CHECKOUT)} && {command}", user=USER,
                                 env={"LANG": locale, **(env or {})}, **options)
        # What a newcomer waits for, as the README reports it, and what it costs CI on few cores.
        print(f"{self.release}: LANG={locale} {command}: {time.monotonic() - started:.0f} s, "
              f"{processor_seconds() - used:.0f} s of processor", file=sys.stderr)
        return result

    def install(self, *tier, locale=None):
        """Runs the dependency script as the README says and returns what it printed."""
        return self.in_checkout(" ".join([SETUP_COMMAND, *tier]), locale, env=self.npm_trust()).output

    def assert_installs_nothing_again(self, *tier, locale=None):
        before = packages(self.system)
        output = self.install(*tier, locale=locale)

        if (locale or self.locales[0]) in NOTHING_INSTALLED:
            self.assertRegex(output, NOTHING_INSTALLED[locale or self.locales[0]])
        self.assertNotIn("Making ", output, "no folder of libraries is made again")
        self.assertEqual(packages(self.system), before)

    def assert_no_other_cpus_packages(self, *tier):
        foreign = self.system.run("dpkg --print-foreign-architectures").output.split()
        architectures = {name.rsplit(":", 1)[1] for name in packages(self.system)}
        wine = bool({"--windows", "--all"} & set(tier))

        self.assertEqual(foreign, ["i386"] if wine else [], "only 32-bit Wine's architecture is added, with it")
        self.assertLessEqual(architectures, {"amd64", "all", "i386"} if wine else {"amd64", "all"})

    def assert_kept_every_version(self, before):
        after = packages(self.system)
        changed = {name: (version, after.get(name)) for name, version in before.items() if after.get(name) != version}

        self.assertEqual(changed, {}, "a package the system had was changed or removed")

    def run_the_two_commands(self, *tiers, locale=None):
        """The README's two commands, in the newcomer's LOCALE, which must skip just the tests of
        the tiers not installed, each naming its tier."""
        self.run_the_program(locale)
        self.run_the_tests(*tiers, locale=locale)

    def run_the_program(self, locale=None):
        ran = self.in_checkout(f"{RUN_COMMAND} >/tmp/permlist.out", locale)
        with open(self.system.path("tmp/permlist.out"), "rb") as written:
            self.assertEqual(written.read(), expected_output(b"\n"), ran.output)

    def run_the_tests(self, *tiers, locale=None):
        # Only the set-up uses the network: the tests run with none.
        tested = self.in_checkout(TEST_COMMAND, locale, check=False, network=False)
        self.assertEqual(tested.returncode, 0, what_failed(tested.output))
        self.assertRegex(tested.output, r"\b0 tests failed out of \d+")
        missing = [tier for tier in TIER_TESTS if tier not in tiers]
        skipped = skipped_tests(tested.output)
        self.assertEqual(sorted({next((tier for tier in missing if name.startswith(TIER_TESTS[tier])), name)
                                 for name in skipped}), sorted(missing), "only the missing tiers' tests are skipped")
        with open(self.system.path(CHECKOUT[1:], "build/default/Testing/Temporary/LastTest.log"), encoding="utf-8",
                  errors="replace") as log:
            said = log.read()
        for tier in missing:
            self.assertIn(f"sudo scripts/install-dependencies.sh {tier} installs them", said)

    def npm_trust(self):
        """The environment in which npm in the system reaches its registry: through this machine's
        network, whose certificate authorities the host trusts and a fresh system does not, npm
        there is handed the host's list, which sudo passes on to the set-up as its administrator
        would have it."""
        host_certificates = os.environ.get("NODE_EXTRA_CA_CERTS", "")
        if not os.path.isfile(host_certificates):
            return {}
        shutil.copyfile(host_certificates, self.system.path("tmp/host-certificates.crt"))
        with open(self.system.path("etc/sudoers.d/host-certificates"), "w", encoding="utf-8") as sudoers:
            sudoers.write('Defaults env_keep += "NODE_EXTRA_CA_CERTS"\n')
        os.chmod(self.system.path("etc/sudoers.d/host-certificates"), 0o440)
        return {"NODE_EXTRA_CA_CERTS": "/tmp/host-certificates.crt"}

    def first_tier(self):
        """The first tier with no network, which fails in apt's words and one line of the
        script's, installing nothing; then in the newcomer's language, and again in each other,
        installing nothing."""
        before = packages(self.system)
        offline = self.in_checkout(f"sudo unshare --net {SETUP_COMMAND.removeprefix('sudo ')}", check=False)
        self.assertEqual(offline.returncode, 1, offline.output)
        self.assertRegex(offline.output, r"(?m)^E: ")
        self.assertRegex(offline.output.rstrip().splitlines()[-1],
                         r"^install-dependencies\.sh: apt cannot .*: what it said is above$")
        self.assertNotIn("Traceback", offline.output)
        self.assertEqual(packages(self.system), before)
        self.install()

        self.assert_kept_every_version(before)
        self.assert_no_other_cpus_packages()
        for package in RELEASE_TIER_ONLY:
            self.assertNotIn(f"{package}:amd64", packages(self.system), "the first tier installs only what it needs")
        for locale in self.locales[1:]:
            self.assert_installs_nothing_again(locale=locale)
        self.run_the_two_commands()

    def first_tier_then_every_tier(self):
        """The first tier and the two commands, then the tiers that the skipped tests name, and the
        two commands again, with no test skipped: the program in each of the newcomer's languages
        and in the POSIX locale, the tests of the first tier in their own and those of every tier
        in one more (each system another, for a run of the tests takes most of a minute, and
        several of a processor)."""
        self.first_tier()
        before = packages(self.system)
        self.install(*TIER_TESTS)

        self.assert_kept_every_version(before)
        self.assert_no_other_cpus_packages(*TIER_TESTS)
        for locale in self.locales[1:]:
            self.assert_installs_nothing_again(*TIER_TESTS, locale=locale)
        for locale in (*self.locales, POSIX):
            self.run_the_program(locale)
        self.run_the_tests(*TIER_TESTS, locale=self.also_tested_in)

    def release_tier_and_release(self):
        """The release tier, on a system that has none of the others; then a release, whose
        SHA256SUMS is kept in the work folder as RELEASE.SHA256SUMS, for CI to compare with its
        own. The release runs as root, for an ordinary user's release enters its roots in a user
        namespace, which the kernel refuses to make inside this system's chroot."""
        before = packages(self.system)
        self.install("--all")
        self.assert_kept_every_version(before)
        self.assert_no_other_cpus_packages("--all")
        self.assert_installs_nothing_again("--all", locale="C.UTF-8")
        self.assertEqual(sorted(os.listdir(self.system.path("var/cache/permlist"))),
                         sorted([*ROOTS, WEB_TEST_PACKAGES]))
        print(f"{self.release}: this system's libc6 is {packages(self.system)['libc6:amd64']}; the release is built "
              "with libc6-dev", self.system.run(f"dpkg-query --admindir=/var/cache/permlist/{BUILD_ROOT}/var/lib/dpkg "
                                                "--show --showformat '${Version}' libc6-dev:amd64").output, file=sys.stderr)

        self.in_checkout("sudo scripts/release.sh")
        shutil.copyfile(self.system.path(CHECKOUT[1:], "build/dist/SHA256SUMS"),
                        os.path.join(config.work, f"{self.release}.SHA256SUMS"))


class OnDebian12:
    """Debian 12 with its security updates, whose C library may be newer than the release's, and
    whose Node.js (18) is older than Debian 13's, which the page's tests run on."""

    release = "debian-12"
    locales = ("de_DE.UTF-8", "ko_KR.UTF-8", "tr_TR.UTF-8")
    also_tested_in = "tr_TR.UTF-8"


class OnDebian13:
    """The current Debian, whose compilers are not the release's."""

    release = "debian-13"


class NewcomerOnDebian12(OnDebian12, Newcomer):
    def test_every_tier_and_the_two_commands(self):
        self.first_tier_then_every_tier()


class NewcomerOnDebian13(OnDebian13, Newcomer):
    def test_every_tier_and_the_two_commands(self):
        self.first_tier_then_every_tier()


class RebuilderOnDebian12(OnDebian12, Newcomer):
    def test_the_release_tier_a_release_and_its_tests(self):
        self.release_tier_and_release()

        version = re.search(r"^project\(permlist\s+VERSION (\S+)$",
                            self.in_checkout("cat CMakeLists.txt").output, re.MULTILINE)[1]
        self.in_checkout("tests/install-cyclonedx-validator.sh /tmp/cyclonedx", env=self.npm_trust())
        # As root, who alone may enter the roots here (release_tier_and_release says why), and
        # untranslated: the release's tests read what the tools around it say.
        tested = self.in_checkout(f"sudo python3 tests/release_test.py --dist build/dist --version {version} "
                                  '--source-date-epoch "$(git log -1 --format=%ct)" --wine "$(command -v wine)" '
                                  "--cyclonedx /tmp/cyclonedx/node_modules", "C.UTF-8", check=False)
        self.assertEqual(tested.returncode, 0, what_failed(tested.output))
        self.assertNotIn("skipped", tested.output)


class RebuilderOnDebian13(OnDebian13, Newcomer):
    def test_the_release_tier_and_a_release(self):
        self.release_tier_and_release()


class AsRootOnAMinimalSystem(unittest.TestCase):
    """A container's or a build chroot's administrator: on a fresh minimal system (mmdebstrap's
    apt variant, which has no mount, ps or pgrep), as root, the set-up and then the README's test
    command, which must skip only the tiers' tests."""

    release = None

    def test_the_set_up_and_the_test_command_as_root(self):
        with System(base(config.work, self.release, made_in=config.bases), parent=config.work) as system:
            subprocess.run(["git", "clone", "--quiet", config.checkout, system.path("root/permlist")], check=True)
            self.assertEqual(system.run("command -v mount ps pgrep || true").output.strip(), "",
                             "the system is to be minimal: no mount, ps or pgrep")
            # Root runs the set-up itself, sudo or not.
            tested = system.run(f"cd /root/permlist && {SETUP_COMMAND.removeprefix('sudo ')} && {TEST_COMMAND}",
                                check=False, env={"LANG": "C.UTF-8"})
            self.assertEqual(tested.returncode, 0, what_failed(tested.output))
            self.assertRegex(tested.output, r"\b0 tests failed out of \d+")
            skipped = skipped_tests(tested.output)
            self.assertEqual([name for name in skipped if not name.startswith(tuple(TIER_TESTS.values()))], [],
                             "only the tiers' tests are skipped")


class AsRootOnDebian12(AsRootOnAMinimalSystem):
    release = "debian-12"


class AsRootOnDebian13(AsRootOnAMinimalSystem):
    release = "debian-13"


class PlainBuildOnDebian11(unittest.TestCase):
    def test_the_plain_build_with_only_a_compiler_and_cmake(self):
        with System(base(config.work, "debian-11", made_in=config.bases), parent=config.work) as system:
            subprocess.run(["git", "clone", "--quiet", config.checkout, system.path("root/permlist")], check=True)
            system.apt_get("update")
            system.apt_get("install --yes --no-install-recommends g++ cmake make")
            built = system.run(f"cd /root/permlist && cmake --version && {PLAIN_BUILD} >/root/permlist.out")
            with open(system.path("root/permlist.out"), "rb") as written:
                self.assertEqual(written.read(), expected_output(b"\n"), built.output)
            self.assertIn("cmake version 3.18", built.output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checkout", required=True, help="the repository a newcomer clones")
    parser.add_argument("--work", required=True, help="a folder for the systems, on a disk with room")
    parser.add_argument("--bases", help="where debian_system.py made the base systems (else made in --work)")
    parser.add_argument("groups", nargs="+", metavar="GROUP")
    arguments = parser.parse_args()
    config.checkout = os.path.abspath(arguments.checkout)
    config.work = os.path.abspath(arguments.work)
    config.bases = arguments.bases and os.path.abspath(arguments.bases)
    os.makedirs(config.work, exist_ok=True)
    return run_suite(unittest.defaultTestLoader.loadTestsFromNames(arguments.groups, sys.modules[__name__]))


if __name__ == "__main__":
    sys.exit(main())
