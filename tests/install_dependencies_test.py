#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of scripts/install-dependencies.sh's own decisions, with apt, dpkg and mmdebstrap stood
in for by stubs that log how they are called and answer as the archive would: its options, what
each tier asks apt for, a package or a file the archive lacks, apt's own words where it fails
(with no python3-debian yet), one set-up at a time, and the folders of other CPUs' libraries. Nothing here touches the machine's packages; the fresh systems in
tests/fresh_system_test.py run the script for real.

Usage: install_dependencies_test.py
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from program_runs import run_suite
from targets import BUILD_ROOT, ROOTS

from delivery.model import WEB_TEST_LOCK, WEB_TEST_PACKAGES  # noqa: E402  (targets puts the source tree on the path)
from delivery.processes import running  # noqa: E402

# The build root and the others, as the delivery's model names them.
OTHER_ROOTS = sorted(name for name in ROOTS if name != BUILD_ROOT)
SUITE = ROOTS[BUILD_ROOT].suite

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts",
                      "install-dependencies.sh")
MISSING_LIBC = ("E: Failed to fetch http://mirror.example/debian/pool/main/g/glibc/libc6_2.41-12%2bdeb13u5_armel.deb"
                "  404  Not Found [IP: 192.0.2.1 80]")

DPKG_FAILED = "E: Sub-process /usr/bin/dpkg returned an error code (1)"
# What apt says where it fails for a reason of its own: no network, an interrupted dpkg, a lock held.
APT_FAILURES = {
    "no network": "E: Failed to fetch http://mirror.example/debian/pool/main/c/cmake/cmake_3.25.1-1_amd64.deb  "
                  "Temporary failure resolving 'mirror.example'\nE: Unable to fetch some archives, maybe run apt-get "
                  "update or try with --fix-missing?",
    "an interrupted dpkg": "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.",
    "a lock held": "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)\n"
                   "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process "
                   "using it?",
}

# Whether gettext would translate what a tool says: in any locale but C's, into the first language
# of LANGUAGE, or else of the locale (LC_ALL, LC_MESSAGES, then LANG).
TRANSLATED = '''translated() {
    locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
    [ "$locale" != C ] && [ "$locale" != POSIX ] && case ${LANGUAGE:-$locale} in C | C.* | en*) false ;; esac
}
'''
# The locales of the people who run it, as each variable that gettext reads says them (the stubs
# answer in German in any of them). Not LC_ALL: the shell warns of one this machine has not made.
PEOPLES_LOCALES = [{"LANG": "ko_KR.UTF-8"}, {"LANG": "C.UTF-8", "LANGUAGE": "de"}, {"LC_MESSAGES": "de_DE.UTF-8"}]

STUBS = {
    "id": 'echo 0\n',
    "dpkg": '''case $1 in
--print-foreign-architectures) [ -n "${STUB_NO_I386:-}" ] || echo i386 ;;
--print-architecture) echo amd64 ;;
esac
''',
    # Answers indextargets as for a machine whose sources are a mirror's suite of this machine's
    # own release and its updates.
    "apt-get": TRANSLATED + '''printf '%s\\n' "$*: ${LC_ALL:-} ${LANG:-}" >>"$STUB_LOCALES"
case " $* " in
*" indextargets "*)
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf '%s\\n' "http://mirror.example/debian/ $codename-updates" "http://mirror.example/debian/ $codename" ;;
*" --download-only "*)
    if [ -z "${STUB_DOWNLOAD_SAYS:-}" ]; then exit 0; fi
    if translated; then echo "$STUB_DOWNLOAD_SAYS" | sed 's/Failed to fetch/Fehlschlag beim Holen von/' >&2
    else echo "$STUB_DOWNLOAD_SAYS" >&2; fi
    exit 100 ;;
*" install "*" man-db "*)
    # The install of every package: it may say whether a root was begun while it ran, or fail.
    if [ -n "${STUB_ROOT_BEGUN:-}" ]; then
        : >"$STUB_ROOT_BEGUN.installing"
        for _ in $(seq 100); do [ -e "$STUB_ROOT_BEGUN" ] && break; sleep 0.2; done
        if [ -e "$STUB_ROOT_BEGUN" ]; then echo begun; else echo "not begun"; fi >>"$STUB_ROOT_BEGUN.seen"
    fi
    if [ -n "${STUB_INSTALL_FAILS:-}" ]; then echo "$STUB_INSTALL_FAILS" >&2; exit 100; fi ;;
esac
''',
    # Answers as apt-cache policy does: a block for each package that the archive has, in German
    # where the person's locale asks for it, as a translated apt says it.
    "apt-cache": TRANSLATED + '''shift
installed=Installed candidate=Candidate
if translated; then installed=Installiert candidate=Installationskandidat; fi
for package; do
    [ "$package" = -- ] || [ "$package" = "${STUB_UNAVAILABLE:-}" ] && continue
    printf '%s:\\n  %s: (none)\\n  %s: 1.0-1\\n' "$package" "$installed" "$candidate"
done
''',
    "locale": 'echo et_EE.utf8\n',
    # The lock of one set-up at a time: free, unless another set-up holds it.
    "flock": '[ -z "${STUB_LOCKED:-}" ] || exit 1\n',
    # Fills the npm cache it is given as a fetch from the registry would, or cannot reach it.
    "npm": '''if [ -n "${STUB_NPM_FAILS:-}" ]; then
    printf '%s\\n' "npm error code ENOTFOUND" \\
        "npm error request to https://registry.npmjs.org/axe-core failed, reason: getaddrinfo ENOTFOUND" >&2
    exit 1
fi
for argument; do case $argument in --cache=*) cache=${argument#--cache=} ;; esac; done
mkdir -p "$cache/_cacache/index-v5" "$cache/_logs" && echo entry >"$cache/_cacache/index-v5/entry"
''',
    # In a root: dpkg-query names the source of two packages; apt-get source fetches, or cannot.
    "chroot": '''case " $* " in
*" dpkg-query "*) printf '%s\\n' "glibc 2.36-9+deb12u14" "gcc-12 12.2.0-14" "glibc 2.36-9+deb12u14" ;;
*" apt-get source "*)
    if [ -n "${STUB_MISSING_SOURCE:-}" ]; then echo "$STUB_MISSING_SOURCE"; exit 100; fi ;;
esac
''',
    # Anyone but root enters a root through a user namespace of their own, which answers alike.
    "unshare": None,
    # Makes a small root as mmdebstrap would, with a loader linked by its absolute name.
    "mmdebstrap": TRANSLATED + '''for argument; do case $argument in *.partial) target=$argument ;; esac; done
if [ -n "${STUB_ROOT_BEGUN:-}" ]; then
    echo $$ >>"$STUB_ROOT_BEGUN"
    for _ in $(seq 100); do [ -e "$STUB_ROOT_BEGUN.installing" ] && break; sleep 0.2; done
    if [ -e "$STUB_ROOT_BEGUN.installing" ]; then echo installing; else echo "not installing"; fi >>"$STUB_ROOT_BEGUN.seen"
    sleep "${STUB_ROOT_SECONDS:-0}"
fi
mkdir -p "$target/var/lib/dpkg" "$target/usr/lib/powerpc64le-linux-gnu" "$target/lib64"
if [ -n "${STUB_MISSING_ROOT_FILE:-}" ]; then
    if translated; then echo "$STUB_MISSING_ROOT_FILE" | sed 's/Failed to fetch/Fehlschlag beim Holen von/'
    else echo "$STUB_MISSING_ROOT_FILE"; fi
    exit 25
fi
echo loader >"$target/usr/lib/powerpc64le-linux-gnu/ld64.so.2"
ln -s /usr/lib/powerpc64le-linux-gnu/ld64.so.2 "$target/lib64/ld64.so.2"
''',
}


def is_install(call):
    """Whether the apt-get CALL (its arguments, after its options) installs or fetches packages."""
    return " install " in f" {call} "


class Script(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.stubs = os.path.join(folder.name, "bin")
        self.roots = os.path.join(folder.name, "roots")
        self.calls = os.path.join(folder.name, "calls")
        self.locales = os.path.join(folder.name, "locales")
        os.mkdir(self.stubs)
        for name, body in STUBS.items():
            body = STUBS["chroot"] if body is None else body
            stub = os.path.join(self.stubs, name)
            with open(stub, "w", encoding="utf-8") as text:
                text.write(f'#!/bin/sh\nprintf "%s\\n" "{name} $*" >>{shlex.quote(self.calls)}\n{body}exit 0\n')
            os.chmod(stub, 0o755)

    def install(self, *arguments, **stub_settings):
        environment = {**os.environ, "PATH": self.stubs + os.pathsep + os.environ["PATH"],
                       "PERMLIST_ROOTS": self.roots, "STUB_LOCALES": self.locales, **stub_settings}
        return subprocess.run([SCRIPT, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                              env=environment, timeout=120, check=False)

    def called(self, program):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls, encoding="utf-8") as calls:
            return [line.split(" ", 1)[1].rstrip("\n") for line in calls if line.split(" ", 1)[0] == program]

    def installed(self):
        """What the script asked apt to install, as opposed to download."""
        return [f"install {call.split(' install ', 1)[1]}" for call in self.called("apt-get")
                if is_install(call) and "--download-only" not in call]

    def assert_failed_in_one_line(self, result, *words):
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        for word in words:
            self.assertIn(word, lines[0])

    def made_roots(self):
        """The roots in the roots' folder, beside the page's test packages that --all fetches too."""
        return sorted(name for name in os.listdir(self.roots) if name != WEB_TEST_PACKAGES)

    def entered_roots(self):
        """The commands run inside a root: through chroot as root, or a user namespace otherwise."""
        return self.called("chroot") + self.called("unshare")

    def test_help_prints_the_usage_and_an_unknown_option_prints_it_on_standard_error_with_status_2(self):
        helped = self.install("--help")
        self.assertEqual((helped.returncode, helped.stderr), (0, b""))
        self.assertTrue(helped.stdout.startswith(b"usage: scripts/install-dependencies.sh [--windows] [--web] [--all]"))
        for arguments in (["--everything"], ["all"], ["-x"], ["--all", "--more"], ["--windows", "web"]):
            with self.subTest(arguments=arguments):
                refused = self.install(*arguments)

                self.assertEqual((refused.returncode, refused.stdout), (2, b""))
                self.assertTrue(refused.stderr.startswith(b"usage: scripts/install-dependencies.sh"))
        self.assertEqual(self.called("apt-get"), [])

    # What each tier must and must not ask apt to install, on a system without i386.
    TIERS = {
        (): ([" g++ ", " cmake ", " libgtest-dev ", " libbenchmark-dev ", " strace ", " groff-base ", " man-db "],
             ["wine", "mingw", "clang", "chromium", "qemu", "lintian", "mmdebstrap"]),
        ("--windows",): ([" g++ ", " man-db ", " wine32 ", " g++-mingw-w64-i686 "], ["clang", "chromium", "qemu"]),
        ("--web",): ([" g++ ", " clang-19 ", " lld-19 ", " llvm-19 ", " libc++-19-dev-wasm32 ", " chromium ",
                      " chromium-headless-shell "], ["wine", "qemu"]),
        ("--windows", "--web"): ([" wine32 ", " clang-19 ", " chromium "], ["qemu", "lintian"]),
    }

    def test_each_tier_installs_what_it_names_and_no_other_cpus_tools_and_upgrades_nothing_it_does_not_need(self):
        for tier, (wanted, unwanted) in self.TIERS.items():
            with self.subTest(tier=tier):
                if os.path.exists(self.calls):
                    os.remove(self.calls)
                result = self.install(*tier, STUB_NO_I386="yes")

                self.assertEqual(result.returncode, 0, result.stderr)
                [install] = self.installed()
                self.assertIn(" --no-upgrade ", f" {install} ")
                for package in wanted:
                    self.assertIn(package, f" {install} ")
                for package in unwanted:
                    self.assertNotIn(package, install)
                self.assertNotIn(":", install, "no package of another architecture")
                # Only 32-bit Wine needs i386.
                self.assertEqual(self.called("dpkg").count("--add-architecture i386"), int("--windows" in tier))
                self.assertEqual(self.called("mmdebstrap"), [])

    def test_all_adds_every_tier_and_the_other_cpus_tools_but_none_of_their_libraries(self):
        result = self.install("--all")

        self.assertEqual(result.returncode, 0, result.stderr)
        # What makes the roots first, so that they are made while apt installs the rest.
        tools, install = self.installed()
        self.assertEqual(tools.split()[-2:], ["python3-debian", "mmdebstrap"])
        for wanted in ("g++-aarch64-linux-gnu", "g++-s390x-linux-gnu", "qemu-user", "lintian", "mmdebstrap", "wine32",
                       "clang-19", "chromium", "man-db"):
            self.assertIn(wanted, install)
        self.assertNotIn(":", install, "no package of another architecture")
        # i386 was there already: no architecture is added.
        self.assertEqual([call for call in self.called("dpkg") if "--add-architecture" in call], [])

    def test_the_roots_are_begun_while_apt_installs_and_ended_if_the_install_fails(self):
        begun = os.path.join(self.stubs, "root-begun")
        made = self.install("--all", STUB_ROOT_BEGUN=begun)

        self.assertEqual(made.returncode, 0, made.stderr)
        with open(begun + ".seen", encoding="utf-8") as seen:
            # Each of the two sees the other begun before it ends: apt the roots, each root apt.
            self.assertEqual(sorted(seen.read().split("\n")), sorted(["", "begun", *["installing"] * len(ROOTS)]))

        for made_by_it in (begun, begun + ".seen", begun + ".installing"):
            os.remove(made_by_it)
        shutil.rmtree(self.roots)
        failed = self.install("--all", STUB_ROOT_BEGUN=begun, STUB_ROOT_SECONDS="60",
                              STUB_INSTALL_FAILS=DPKG_FAILED)
        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertNotIn(b"roots:", failed.stderr)
        with open(begun, encoding="utf-8") as pids:
            making = [int(pid) for pid in pids.read().split()]
        self.assertTrue(making)
        for pid in making:
            # Ended with the script: given a moment to go, it is gone (or a zombie of no one's).
            for _ in range(50):
                if not running(pid):
                    break
                time.sleep(0.1)
            self.assertFalse(running(pid), f"the root being made by process {pid} is left running")
        self.assertFalse(os.path.exists(os.path.join(self.roots, BUILD_ROOT)))

    def test_web_fetches_the_page_test_packages_once_with_no_install_script_for_every_user_to_read(self):
        packages = os.path.join(self.roots, WEB_TEST_PACKAGES)
        for tier in ((), ("--windows",)):
            self.assertEqual(self.install(*tier).returncode, 0)
        self.assertEqual(self.called("npm"), [], "only --web fetches them")

        fetched = self.install("--web")

        self.assertEqual(fetched.returncode, 0, fetched.stderr)
        [fetch] = self.called("npm")
        self.assertTrue(fetch.startswith("ci "), fetch)
        self.assertIn(" --ignore-scripts ", f" {fetch} ")
        with open(os.path.join(packages, "package-lock.json"), "rb") as kept, open(WEB_TEST_LOCK, "rb") as lock:
            self.assertEqual(kept.read(), lock.read())
        self.assertEqual(sorted(os.listdir(packages)), ["_cacache", "package-lock.json"])
        for top, _, files in os.walk(packages):
            self.assertEqual(os.stat(top).st_mode & 0o777, 0o755, top)
            for name in files:
                self.assertEqual(os.stat(os.path.join(top, name)).st_mode & 0o777, 0o644, name)
        self.assertEqual(self.install("--web").returncode, 0)
        self.assertEqual(len(self.called("npm")), 1, "a second run fetches nothing")

    def test_a_fetch_of_the_page_test_packages_that_fails_says_why_and_leaves_nothing(self):
        result = self.install("--web", STUB_NPM_FAILS="yes")

        self.assert_failed_in_one_line(result, "page's test packages", "registry.npmjs.org/axe-core")
        self.assertEqual(os.listdir(self.roots), [])

    def test_a_tier_that_needs_root_says_how_to_run_it(self):
        with open(os.path.join(self.stubs, "id"), "w", encoding="utf-8") as stub:
            stub.write("#!/bin/sh\necho 1000\n")

        self.assert_failed_in_one_line(self.install("--windows"), "sudo scripts/install-dependencies.sh --windows")
        self.assertEqual(self.called("apt-get"), [])

    def test_a_package_the_archive_lacks_is_named_before_anything_is_fetched(self):
        result = self.install("--all", STUB_UNAVAILABLE="g++-s390x-linux-gnu")

        self.assert_failed_in_one_line(result, "g++-s390x-linux-gnu")
        self.assertEqual([call for call in self.called("apt-get") if is_install(call)], [])

    def test_a_file_the_archive_lacks_is_named_with_its_architecture_before_anything_is_installed(self):
        result = self.install(STUB_DOWNLOAD_SAYS=MISSING_LIBC.replace("armel", "i386"))

        self.assert_failed_in_one_line(result, "libc6 2.41-12+deb13u5 for i386")
        self.assertEqual(self.installed(), [])

    def without_python3_debian(self):
        """The setting under which Python finds no python3-debian, as on a system that the set-up
        has not installed it on yet."""
        shadow = os.path.join(os.path.dirname(self.stubs), "no-python3-debian")
        os.makedirs(os.path.join(shadow, "debian"), exist_ok=True)
        with open(os.path.join(shadow, "debian", "__init__.py"), "w", encoding="utf-8") as module:
            module.write('raise ModuleNotFoundError("No module named \'debian\'")\n')
        return {"PYTHONPATH": shadow}

    def test_where_apt_fails_it_says_apts_own_words_and_one_line_of_its_own_and_reads_no_python3_debian(self):
        for failure, said in APT_FAILURES.items():
            for step, setting in (("fetch", "STUB_DOWNLOAD_SAYS"), ("install", "STUB_INSTALL_FAILS")):
                with self.subTest(failure=failure, step=step):
                    result = self.install(**{setting: said}, **self.without_python3_debian())

                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(lines, [*said.splitlines(), f"install-dependencies.sh: apt cannot {step} the "
                                                                 "packages: what it said is above"])
        missing = self.install(STUB_DOWNLOAD_SAYS=MISSING_LIBC.replace("armel", "i386"), **self.without_python3_debian())
        self.assert_failed_in_one_line(missing, "libc6 2.41-12+deb13u5 for i386")

    def test_a_second_set_up_while_one_runs_refuses_in_one_line_and_apt_waits_a_while_for_its_lock(self):
        refused = self.install(STUB_LOCKED="yes")

        self.assert_failed_in_one_line(refused, "another run of install-dependencies.sh is running", "changed nothing")
        self.assertEqual(self.called("apt-get"), [])
        self.assertEqual(self.install("--windows").returncode, 0)
        script_calls = [call for call in self.called("apt-get") if "indextargets" not in call]
        self.assertEqual(len(script_calls), 3, script_calls)
        for call in script_calls:
            self.assertRegex(call, r"^-o DPkg::Lock::Timeout=[1-9][0-9]* (update$|install )")

    def test_in_the_persons_own_language_it_reads_apt_untranslated_and_installs_in_theirs(self):
        for settings in PEOPLES_LOCALES:
            person = {name: "" for name in ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE")} | settings
            with self.subTest(settings=settings):
                for leftover in (self.calls, self.locales):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                result = self.install("--windows", **person)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.locales, encoding="utf-8") as locales:
                    installing = [f"install {line.split(' install ', 1)[1]}" for line in locales
                                  if is_install(line) and "--download-only" not in line]
                self.assertEqual(installing, [f"{self.installed()[0]}: {person['LC_ALL']} {person['LANG']}\n"],
                                 "what apt shows the person is in their language")

                unavailable = self.install("--windows", STUB_UNAVAILABLE="wine32", **person)
                self.assert_failed_in_one_line(unavailable, "cannot install wine32")
                missing = self.install(STUB_DOWNLOAD_SAYS=MISSING_LIBC.replace("armel", "i386"), **person)
                self.assert_failed_in_one_line(missing, "libc6 2.41-12+deb13u5 for i386")
                root_missing = self.install("--all", STUB_MISSING_ROOT_FILE=MISSING_LIBC, **person)
                self.assert_failed_in_one_line(root_missing, "libc6 2.41-12+deb13u5 for armel")

    def test_the_roots_are_made_whole_with_links_that_stay_inside_and_made_once(self):
        first = self.install("--all")
        second = self.install("--all")

        self.assertEqual((first.returncode, second.returncode), (0, 0), first.stderr + second.stderr)
        self.assertEqual(self.made_roots(), sorted(ROOTS))
        # The roots are made side by side: each call is known by its suite.
        calls = self.called("mmdebstrap")
        self.assertEqual(len(calls), len(ROOTS), "the second run makes no root")
        made = {name: [call for call in calls if f" {ROOTS[name].suite} " in f" {call} "] for name in ROOTS}
        self.assertEqual({name: len(made_as) for name, made_as in made.items()}, {name: 1 for name in ROOTS})
        build = f" {made[BUILD_ROOT][0]} "
        # The build root: the release's tools, and the libraries of the CPUs it packages, from
        # its release's main suite alone, with that suite's sources.
        architectures = ["amd64", *(cpu.debian for cpu in ROOTS[BUILD_ROOT].cpus if cpu.debian != "amd64")]
        for wanted in ("libstdc++6:s390x", "g++-aarch64-linux-gnu", "g++-mingw-w64-i686", "cmake",
                       "strip-nondeterminism", f"--architectures={','.join(architectures)} ", f" {SUITE} ",
                       f"deb http://mirror.example/debian {SUITE} main",
                       f"deb-src http://mirror.example/debian {SUITE} main"):
            self.assertIn(wanted, build)
        self.assertNotIn("-updates", build)
        for name in OTHER_ROOTS:
            other = f" {made[name][0]} "
            self.assertNotIn("deb-src", other, f"no source is kept of {name}'s libraries")
            self.assertNotIn("g++-mingw-w64-i686", other)
            for cpu in ROOTS[name].cpus:
                self.assertIn(f"libc6:{cpu.debian}", other)
        fetched = [call for call in self.entered_roots() if "apt-get source" in call]
        self.assertEqual(len(fetched), 1, fetched)
        self.assertIn("glibc=2.36-9+deb12u14", fetched[0])
        loader = os.path.join(self.roots, BUILD_ROOT, "lib64", "ld64.so.2")
        self.assertFalse(os.readlink(loader).startswith("/"), os.readlink(loader))
        with open(loader, encoding="utf-8") as text:
            self.assertEqual(text.read(), "loader\n")

    def test_a_root_of_another_recipe_is_made_anew_and_only_that_one(self):
        self.assertEqual(self.install("--all").returncode, 0)
        with open(os.path.join(self.roots, BUILD_ROOT, ".recipe"), "w", encoding="utf-8") as recipe:
            recipe.write(f"{SUITE} amd64 g++,libc6:i386\n")

        result = self.install("--all")

        self.assertEqual(result.returncode, 0, result.stderr)
        made = self.called("mmdebstrap")
        self.assertEqual(len(made), len(ROOTS) + 1)
        self.assertIn(f" {SUITE} ", f" {made[-1]} ")
        with open(os.path.join(self.roots, BUILD_ROOT, ".recipe"), encoding="utf-8") as recipe:
            self.assertIn("g++-s390x-linux-gnu", recipe.read())

    def test_a_source_the_archive_lacks_is_named_and_leaves_no_part_of_its_root_behind(self):
        missing = ("E: Failed to fetch http://mirror.example/debian/pool/main/g/glibc/glibc_2.36-9+deb12u14.debian.tar.xz"
                   "  404  Not Found")
        result = self.install("--all", STUB_MISSING_SOURCE=missing)

        self.assert_failed_in_one_line(result, "source of glibc", "glibc_2.36-9+deb12u14.debian.tar.xz")
        # The other roots, made beside it and whole, keep no source: they stay.
        self.assertEqual(self.made_roots(), OTHER_ROOTS)

    def test_a_root_whose_file_the_archive_lacks_is_named_and_leaves_nothing_behind(self):
        result = self.install("--all", STUB_MISSING_ROOT_FILE=MISSING_LIBC)

        self.assert_failed_in_one_line(result, "libc6 2.41-12+deb13u5 for armel")
        self.assertEqual(self.made_roots(), [])


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(Script))


if __name__ == "__main__":
    sys.exit(main())
