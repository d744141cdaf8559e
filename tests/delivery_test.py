#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Unit tests of the delivery's steps on small roots made for each test: the model's roots and
their recipes, a root's links made relative, the release's refusal of a root that is missing or
of another recipe, steps run side by side and every command of theirs ended at a stop or a
failure, the build record, and what apt says of a file the archive lacks.

Usage: delivery_test.py
"""

import hashlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest
from unittest import mock

from program_runs import run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import archive, model, processes, record, release, roots, side_by_side, workspace  # noqa: E402
from delivery.refused import Refused  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def roots_folder_of(test):
    """A folder of TEST's own, which PERMLIST_ROOTS names for as long as TEST runs."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    patcher = mock.patch.dict(os.environ, {"PERMLIST_ROOTS": folder.name})
    patcher.start()
    test.addCleanup(patcher.stop)
    return folder.name


class Model(unittest.TestCase):
    def test_each_cpu_is_built_in_one_root_and_each_root_holds_its_other_cpus_libraries(self):
        self.assertEqual(sorted(cpu.root for cpu in model.CPUS if cpu.root not in model.ROOTS), [])
        for root in model.ROOTS.values():
            with self.subTest(root=root.name):
                for cpu in root.cpus:
                    if cpu.debian != model.HOST_ARCHITECTURE:
                        self.assertIn(f"g++-{cpu.triplet}", root.packages)
                        self.assertIn(f"libc6-dev:{cpu.debian}", root.packages)
                self.assertTrue(root.recipe.startswith(f"{model.CODENAMES[root.release]} {model.HOST_ARCHITECTURE} "))
        self.assertEqual(model.ROOTS[model.BUILD_ROOT].release, model.BUILD_RELEASE)
        self.assertTrue(model.ROOTS[model.BUILD_ROOT].recipe.endswith(" sources:glibc"))

    def moved(self, build_release, table=None):
        """The CPUs and the roots that the model derives once the build root is moved to
        BUILD_RELEASE, from the CPUs' table TABLE in place of packaging/targets.tsv where one is given."""
        path = model.TABLE
        if table:
            folder = tempfile.TemporaryDirectory()
            self.addCleanup(folder.cleanup)
            path = os.path.join(folder.name, "targets.tsv")
            write(path, table)
        cpus = model.read_table(path, build_release)
        return cpus, model.derive_roots(cpus, build_release)

    def assert_every_root_keeps_its_tools_and_sources(self, cpus, moved_roots, build_release):
        today = model.ROOTS[model.BUILD_ROOT]
        build = moved_roots[model.root_name(build_release)]
        self.assertEqual(build.release, build_release)
        self.assertTrue(build.builds_releases)
        self.assertEqual([root.name for root in moved_roots.values() if root.builds_releases], [build.name])
        # Each root holds the source of its own release's GCC.
        today_gcc = model.gcc_source(today.release)
        self.assertEqual([name for name in today.tools if name not in build.tools and name != today_gcc], [])
        self.assertEqual(build.sources, today.sources)
        for name in ("g++-mingw-w64-i686-win32", *(f"g++-{cpu.triplet}" for cpu in build.cpus
                                                   if cpu.debian != model.HOST_ARCHITECTURE)):
            self.assertIn(name, build.tool_packages)
        for name, root in moved_roots.items():
            self.assertEqual(name, root.name)
            self.assertEqual([tool for tool in model.BUILDING if tool not in root.tools], [], name)
            self.assertIn(model.gcc_source(root.release), root.tools, name)
            if name != build.name:
                self.assertIn("glibc-source", root.tools)
                self.assertNotIn("g++-mingw-w64-i686-win32", root.tool_packages)
            for cpu in root.cpus:
                self.assertIn(root.release, cpu.releases)
                self.assertEqual(cpu.root, name)
                if cpu.debian != model.HOST_ARCHITECTURE:
                    self.assertIn(f"libstdc++6:{cpu.debian}", root.packages)
        self.assertEqual(sorted(cpu.name for root in moved_roots.values() for cpu in root.cpus),
                         sorted(cpu.name for cpu in cpus), "each CPU is built in one root")

    def test_the_build_root_moves_to_debian_13_by_one_edit_and_riscv64_joins_it(self):
        cpus, moved_roots = self.moved(13)

        self.assertEqual(list(moved_roots)[0], "debian-13")
        self.assertEqual(moved_roots["debian-13"].suite, "trixie")
        self.assertIn("riscv64", [cpu.name for cpu in moved_roots["debian-13"].cpus])
        self.assertEqual([cpu.name for cpu in moved_roots["debian-13"].cpus],
                         [cpu.name for cpu in cpus if 13 in cpu.releases], "every CPU that Debian 13 ships")
        self.assert_every_root_keeps_its_tools_and_sources(cpus, moved_roots, 13)
        # Built with Debian 13's C library, no package installs on Debian 12 any more.
        self.assertEqual(model.shipping_releases(cpus), [13])
        self.assertEqual({cpu.installs_on for cpu in cpus}, {(13,)})

    def test_a_package_installs_on_the_release_it_is_built_in_and_the_later_ones_that_have_its_architecture(self):
        cases = [((12, 13), 12, (12, 13)), ((13,), 12, (13,)), ((12, 13), 13, (13,)), ((12,), 13, (12,))]
        for releases, build_release, installs_on in cases:
            with self.subTest(releases=releases, build_release=build_release):
                self.assertEqual(model.installing_releases(releases, build_release), installs_on)

    def test_a_cpu_the_build_release_lacks_is_built_in_the_oldest_release_that_ships_it(self):
        with open(model.TABLE, encoding="utf-8") as text:
            table = text.read()
        # As if s390x had left Debian 13, which builds the releases once moved there.
        table = "\n".join(line.replace("\t12,13\t", "\t12\t") if line.startswith("s390x\t") else line
                          for line in table.splitlines())
        cpus, moved_roots = self.moved(13, table)

        self.assertEqual(sorted(moved_roots), ["debian-12", "debian-13"])
        self.assertIn("s390x", [cpu.name for cpu in moved_roots["debian-12"].cpus])
        self.assertEqual([cpu.name for cpu in moved_roots["debian-12"].cpus],
                         [cpu.name for cpu in cpus if 13 not in cpu.releases], "every CPU that Debian 13 lacks")
        self.assertNotIn("g++-s390x-linux-gnu", moved_roots["debian-13"].tool_packages)
        self.assert_every_root_keeps_its_tools_and_sources(cpus, moved_roots, 13)

    def test_the_version_is_the_one_cmakelists_declares(self):
        with open(os.path.join(model.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
            self.assertIn(f"    VERSION {model.declared_version()}\n", cmake.read())


class Roots(unittest.TestCase):
    def setUp(self):
        self.folder = roots_folder_of(self)

    def test_absolute_links_lead_to_the_same_file_from_outside_and_a_dangling_one_is_left(self):
        root = os.path.join(self.folder, "root")
        write(os.path.join(root, "usr/lib/loader.so"), "loader\n")
        os.makedirs(os.path.join(root, "lib64"))
        os.symlink("/usr/lib/loader.so", os.path.join(root, "lib64/loader.so"))
        os.symlink("/usr/lib/missing.so", os.path.join(root, "lib64/missing.so"))
        os.symlink("/usr/lib", os.path.join(root, "lib"))

        roots.make_links_relative(root)

        self.assertEqual(os.readlink(os.path.join(root, "lib64/loader.so")), "../usr/lib/loader.so")
        with open(os.path.join(root, "lib64/loader.so"), encoding="utf-8") as loader:
            self.assertEqual(loader.read(), "loader\n")
        self.assertEqual(os.readlink(os.path.join(root, "lib64/missing.so")), "/usr/lib/missing.so")
        self.assertEqual(os.readlink(os.path.join(root, "lib")), "usr/lib")

    def test_a_root_that_is_missing_or_of_another_recipe_is_refused_naming_the_set_up(self):
        for name, root in model.ROOTS.items():
            write(os.path.join(self.folder, name, ".recipe"), root.recipe + "\n")
        roots.check_roots()
        write(os.path.join(self.folder, model.BUILD_ROOT, ".recipe"), "bookworm amd64 g++\n")
        with self.assertRaisesRegex(Refused, f"{model.BUILD_ROOT} was made for another release .*--all"):
            roots.check_roots()
        os.remove(os.path.join(self.folder, model.BUILD_ROOT, ".recipe"))
        with self.assertRaisesRegex(Refused, f"there is no root .*{model.BUILD_ROOT} .*--all makes it"):
            roots.check_roots()

    def test_an_ordinary_user_without_user_namespaces_is_told_to_run_it_as_root_or_allow_them(self):
        for unshare, refused in (("exit 1", True), ("exit 0", False)):
            with self.subTest(unshare=unshare):
                write(os.path.join(self.folder, "bin", "unshare"), f"#!/bin/sh\n{unshare}\n")
                os.chmod(os.path.join(self.folder, "bin", "unshare"), 0o755)
                path = os.path.join(self.folder, "bin") + os.pathsep + os.environ["PATH"]
                with mock.patch.dict(os.environ, {"PATH": path}), mock.patch("os.geteuid", return_value=1000):
                    if refused:
                        with self.assertRaisesRegex(Refused, "^[^\n]*run it as root.*unprivileged user namespaces"):
                            roots.check_user_namespaces()
                    else:
                        roots.check_user_namespaces()

    def test_a_packed_program_runs_bounded_in_time_and_output_and_past_either_is_stopped(self):
        cases = [("printf 'a,b,\\n'", None), ("yes 0,1,2,3,", "wrote more than 65536 bytes"),
                 ("sleep 30", "did not end within 1 s"), ("sleep 30 & echo started; wait", "did not end within 1 s")]
        for script, refusal in cases:
            with self.subTest(script=script), mock.patch.object(processes, "PROGRAM_TIMEOUT_SECONDS", 1):
                if refusal is None:
                    self.assertEqual(processes.run_program(["sh", "-c", script], "permlist"), (0, b"a,b,\n", ""))
                else:
                    with self.assertRaisesRegex(Refused, f"^permlist {refusal} when it ran; it was stopped$"):
                        processes.run_program(["sh", "-c", script], "permlist")

    def test_a_packed_program_that_fails_is_refused_in_the_last_words_it_said(self):
        # As qemu-user says it under a tight ulimit -v, after what it wrote on standard output.
        unable = ("qemu-i386: Unable to reserve 0xfffff000 bytes of virtual address space at 0x1000 (Success) for use "
                  "as guest address space (check your virtual memory ulimit setting, min_mmap_addr or reserve less "
                  "using -R option)")
        script = f"echo 0,1,2,3,; echo starting >&2; echo '{unable}' >&2; exit 1"
        with self.assertRaises(Refused) as refused:
            roots.runs_like("0" * 64, "build/i686/permlist", ["sh", "-c", script])

        self.assertEqual(str(refused.exception), f"build/i686/permlist fails when it runs as sh -c {script} (status 1): "
                                                 f"starting / {unable}")

    def test_a_host_path_is_the_root_path_inside_the_root(self):
        self.assertEqual(roots.host_path("/var/cache/permlist/debian-12", "/tmp/x"),
                         "/var/cache/permlist/debian-12/tmp/x")


class Record(unittest.TestCase):
    def test_lists_every_installed_package_of_each_root_with_its_suite(self):
        with tempfile.TemporaryDirectory() as folder, mock.patch.dict(os.environ, {"PERMLIST_ROOTS": folder}):
            for name in model.ROOTS:
                write(os.path.join(folder, name, "var/lib/dpkg/status"),
                      "Package: zlib1g\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1:1.2\n\n"
                      "Package: gone\nStatus: deinstall ok config-files\nArchitecture: amd64\nVersion: 1\n\n"
                      "Package: libc6\nStatus: install ok installed\nArchitecture: i386\nVersion: 2.36-9\n")

            text = record.record_text("1.0.0", "c" * 40, "1700000000")

        stanzas = text.split("\n\n")
        self.assertEqual(stanzas[0], f"Format: 1.0\nSource: permlist\nVersion: 1.0.0\nCommit: {'c' * 40}\n"
                                     "Source-Date-Epoch: 1700000000")
        for stanza, root in zip(stanzas[1:], model.ROOTS.values()):
            self.assertEqual(stanza.rstrip("\n"), f"Root: {root.name}\nSuite: {root.suite}\nArchitecture: amd64\n"
                                                  "Installed:\n libc6:i386 (= 2.36-9),\n zlib1g:amd64 (= 1:1.2)")


class Archive(unittest.TestCase):
    def test_the_file_apt_could_not_fetch_is_named_with_its_architecture(self):
        said = ("Get:1 http://deb.example/debian trixie/main amd64 libc6 [2 MB]\n"
                "E: Failed to fetch http://deb.example/debian/pool/main/g/glibc/libc6_2.41-12%2bdeb13u5_armel.deb"
                "  404  Not Found [IP: 192.0.2.1 80]\nE: Unable to fetch some archives\n")

        self.assertEqual(archive.missing_in(said), "libc6 2.41-12+deb13u5 for armel")
        self.assertEqual(archive.missing_in("E: Unable to locate package frob\n"), "")
        # With no network the file may well be in the archive: it is not said to be missing.
        unreached = ("E: Failed to fetch http://deb.example/debian/pool/main/g/glibc/libc6_2.41-12_armel.deb  "
                     "Temporary failure resolving 'deb.example'\n")
        self.assertEqual(archive.missing_in(unreached), "")
        self.assertEqual(archive.first_error("W: a warning\nE: an error\n"), "W: a warning")


class Stop(BaseException):
    """What a stopping signal raises, as the release's handler raises its own."""


def stop_on(test, number):
    """Raises Stop at the signal NUMBER for as long as TEST runs."""
    def stop(*_):
        raise Stop

    previous = signal.signal(number, stop)
    test.addCleanup(signal.signal, number, previous)


class SideBySide(unittest.TestCase):
    """Steps run in threads of their own: said in their order, and every command of each ended at
    a stop in the main thread or at one step's failure."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def started(self, name):
        return os.path.join(self.folder, name)

    def background_command(self, name):
        """A step: a command that starts a child of its own, writes both ids to NAME and waits for
        it, then, unless it is ended first, writes NAME.done."""
        def step():
            processes.run_in_group(["sh", "-c", f'sleep 30 & echo $$ $! >"{self.started(name)}.part"; '
                                            f'mv "{self.started(name)}.part" "{self.started(name)}"; wait; '
                                            f'touch "{self.started(name)}.done"'])
            return name
        return step

    def wait_for(self, *names):
        while not all(os.path.exists(self.started(name)) for name in names):
            time.sleep(0.01)

    def assert_ended(self, *names):
        for name in names:
            with open(self.started(name), encoding="utf-8") as pids:
                for pid in pids.read().split():
                    self.assertFalse(processes.running(int(pid)), f"process {pid} of {name} still runs")
            self.assertFalse(os.path.exists(self.started(name) + ".done"), f"{name} was not ended")

    def test_answers_are_said_in_the_steps_order_whichever_finishes_first(self):
        second_done, something_said = threading.Event(), threading.Event()

        def first():
            second_done.wait()
            # Given the time to say the second's answer before it, which it must not.
            something_said.wait(1)
            return "first"

        def second():
            second_done.set()
            return "second"

        said = []

        def say(answer):
            said.append(answer)
            something_said.set()

        self.assertEqual(side_by_side.run_side_by_side([first, second], say, at_once=2), ["first", "second"])
        self.assertEqual(said, ["first", "second"])

    def test_a_stop_in_the_main_thread_ends_the_commands_that_every_step_runs(self):
        stop_on(self, signal.SIGUSR1)
        ended = []

        def kept(step):
            def keeping():
                try:
                    return step()
                except processes.Ended:
                    ended.append(step)
                    raise
            return keeping

        def stopper():
            self.wait_for("one", "two")
            os.kill(os.getpid(), signal.SIGUSR1)

        one, two = self.background_command("one"), self.background_command("two")
        with self.assertRaises(Stop):
            side_by_side.run_side_by_side([kept(one), kept(two), stopper], at_once=3)
        self.assert_ended("one", "two")
        self.assertCountEqual(ended, [one, two])
        # Commands start again once the stop has been raised.
        self.assertEqual(processes.run_in_group(["true"]).returncode, 0)

    def test_one_steps_failure_ends_the_others_commands_and_the_steps_not_begun_and_is_raised(self):
        begun = []

        def failing():
            self.wait_for("running")
            raise Refused("failed: the second step")

        with self.assertRaisesRegex(Refused, "^failed: the second step$"):
            side_by_side.run_side_by_side([self.background_command("running"), failing, lambda: begun.append(3)],
                                          at_once=2)
        self.assert_ended("running")
        self.assertEqual(begun, [])


def md5(path):
    with open(path, "rb") as data:
        return hashlib.md5(data.read()).hexdigest()


class ReleaseInTheRoots(unittest.TestCase):
    """What a release leaves in the roots it shares with other checkouts' releases, how it checks
    them, and how it publishes, on small roots and folders of the test's own."""

    def setUp(self):
        self.folder = roots_folder_of(self)
        if len(model.ROOTS) == 1:
            # A build root alone, once every CPU is built in it: another root besides, as before.
            other = model.ROOTS[model.BUILD_ROOT]._replace(name="debian-other", cpus=(), builds_releases=False)
            patched = mock.patch.object(model, "ROOTS", {**model.ROOTS, other.name: other})
            patched.start()
            self.addCleanup(patched.stop)
        for name in model.ROOTS:
            os.makedirs(os.path.join(self.folder, name, "tmp"))

    def tmp(self, root, *path):
        return os.path.join(self.folder, root, "tmp", *path)

    def holder(self, folder):
        """A process that holds FOLDER flock'ed, as a live release holds its workspace."""
        process = subprocess.Popen([sys.executable, "-c", "import fcntl, os, sys, time\n"
                                    "fcntl.flock(os.open(sys.argv[1], os.O_RDONLY), fcntl.LOCK_EX)\n"
                                    "print('held', flush=True)\ntime.sleep(60)\n", folder], stdout=subprocess.PIPE)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.assertEqual(process.stdout.readline(), b"held\n")
        return process

    def test_what_dead_releases_left_is_removed_from_every_root_and_a_live_release_is_left_alone(self):
        other = next(name for name in model.ROOTS if name != model.BUILD_ROOT)
        # Live: held in the build root. Dead: held by no one, one still compiling in it, and one
        # that died as it removed itself, whose build root folder was gone.
        for root in model.ROOTS:
            for name in ("permlist-workspace.live", "permlist-workspace.dead"):
                write(self.tmp(root, name, "build/permlist.o"), "object\n")
        write(self.tmp(other, "permlist-workspace.halfgone", "build/x"), "x\n")
        self.holder(self.tmp(model.BUILD_ROOT, "permlist-workspace.live"))
        orphan = subprocess.Popen(["sleep", "60"], cwd=self.tmp(other, "permlist-workspace.dead", "build"))
        self.addCleanup(orphan.kill)
        # Someone else's, and what an older release, which held nothing, works in.
        write(self.tmp(model.BUILD_ROOT, "unrelated"), "someone else's\n")
        for root in model.ROOTS:
            write(self.tmp(root, "permlist-release.older", "build/x"), "x\n")

        made = workspace.Workspace("1.0.0", "1700000000")
        self.addCleanup(made.clean_up)

        self.assertEqual(made.removed, [("permlist-workspace.dead", True), ("permlist-workspace.halfgone", True)])
        self.assertEqual(orphan.wait(timeout=10), -signal.SIGKILL)
        ours = os.path.basename(made.folder_host)
        for root in model.ROOTS:
            self.assertEqual(sorted(os.listdir(self.tmp(root))),
                             sorted(["permlist-workspace.live", "permlist-release.older", ours,
                                     *(["unrelated"] if root == model.BUILD_ROOT else [])]))
        self.assertEqual(sorted(os.listdir(self.tmp(other, "permlist-workspace.live"))), ["build"])
        # A second release sees the first's workspace held, and leaves it too.
        second = workspace.Workspace("1.0.0", "1700000000")
        self.assertEqual(second.removed, [])
        second.clean_up()
        made.clean_up()
        for root in model.ROOTS:
            self.assertNotIn(ours, os.listdir(self.tmp(root)))
            self.assertNotIn(os.path.basename(second.folder_host), os.listdir(self.tmp(root)))

    def test_a_command_stopped_part_way_is_ended_with_every_process_it_started(self):
        started = os.path.join(self.folder, "started")
        stop_on(self, signal.SIGALRM)
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        with self.assertRaises(Stop):
            processes.run_in_group(["sh", "-c", f'sleep 60 & echo $! >"{started}"; sleep 60 & echo $! >>"{started}"; wait'])

        with open(started, encoding="utf-8") as pids:
            for pid in pids.read().split():
                self.assertFalse(processes.running(int(pid)), f"process {pid} still runs")

    def test_every_command_keeps_its_temporary_files_in_the_workspace(self):
        made = workspace.Workspace("1.0.0", "1700000000")
        self.addCleanup(made.clean_up)
        with mock.patch.object(workspace, "run_in_root",
                               return_value=subprocess.CompletedProcess([], 0, "", "")) as run:
            made.quietly(model.BUILD_ROOT, ["cpack"])
            made.quietly(model.BUILD_ROOT, ["cmake", "-S", "."], tmpdir="build/x/tmp")
        self.assertEqual([call.args[1] for call in run.call_args_list],
                         [["env", f"TMPDIR={made.folder_in_root}/tmp", "cpack"],
                          ["env", f"TMPDIR={made.folder_in_root}/build/x/tmp", "cmake", "-S", "."]])
        for root in model.ROOTS:
            self.assertTrue(os.path.isdir(made.in_folder(root, "tmp")))

    def make_packages(self, root):
        """A root with two packages, their files, and dpkg's database of them: each one's list of
        files and checksums, as dpkg --verify reads them."""
        files = {"g++-12-aarch64-linux-gnu": {"usr/bin/aarch64-linux-gnu-g++-12": "compiler\n"},
                 "libc6-dev-arm64-cross": {"usr/aarch64-linux-gnu/lib/libc.a": "archive " * 100,
                                           "usr/share/doc/libc6-dev-arm64-cross/copyright": "terms\n"}}
        info = os.path.join(self.folder, root, "var/lib/dpkg/info")
        write(os.path.join(self.folder, root, "var/lib/dpkg/status"), "".join(
            f"Package: {package}\nStatus: install ok installed\nArchitecture: all\nVersion: 1\n"
            "Maintainer: Someone <someone@example.org>\nDescription: a package\n\n" for package in files))
        write(os.path.join(self.folder, root, "var/lib/dpkg/arch"), "amd64\n")
        for package, paths in files.items():
            folders = sorted({"/" + "/".join(path.split("/")[:depth]) for path in paths
                              for depth in range(1, path.count("/") + 1)})
            for path, text in paths.items():
                write(os.path.join(self.folder, root, path), text)
            # The package lists' folder, which apt ships and every root is made without, is no damage.
            write(os.path.join(info, f"{package}.list"), "".join(f"{entry}\n" for entry in [
                "/.", *folders, *("/" + path for path in paths), "/var/lib/apt/lists/partial"]))
            write(os.path.join(info, f"{package}.md5sums"),
                  "".join(f"{md5(os.path.join(self.folder, root, path))}  {path}\n" for path in paths))

    def test_a_damaged_root_is_refused_naming_the_root_the_package_and_the_file(self):
        for root in model.ROOTS:
            self.make_packages(root)
        folder = os.path.join(self.folder, model.BUILD_ROOT)
        roots.check_roots_whole()

        def deleted(path):
            os.remove(path)

        def cut_short(path):
            os.truncate(path, 4096 if os.path.getsize(path) > 4096 else 3)

        def same_size_other_bytes(path):
            with open(path, "r+b") as data:
                data.write(b"X")

        cases = [("usr/bin/aarch64-linux-gnu-g++-12", "g++-12-aarch64-linux-gnu", deleted, "is missing"),
                 ("usr/aarch64-linux-gnu/lib/libc.a", "libc6-dev-arm64-cross", cut_short, "does not match"),
                 ("usr/aarch64-linux-gnu/lib/libc.a", "libc6-dev-arm64-cross", same_size_other_bytes,
                  "does not match")]
        for path, package, damage, said in cases:
            with self.subTest(damage=damage.__name__):
                saved = os.path.join(self.folder, "saved")
                shutil.copy2(os.path.join(folder, path), saved)
                damage(os.path.join(folder, path))
                with self.assertRaises(Refused) as refused:
                    roots.check_roots_whole()
                shutil.move(saved, os.path.join(folder, path))

                self.assertEqual(str(refused.exception).count("\n"), 0)
                self.assertIn(f"the root {folder} is damaged: /{path} of {package} {said}", str(refused.exception))
                self.assertIn(f"sudo rm -rf {folder} && sudo env PERMLIST_ROOTS={self.folder} "
                              "scripts/install-dependencies.sh --all", str(refused.exception))
        roots.check_roots_whole()

    def test_a_root_whose_record_of_its_packages_is_gone_is_refused_not_taken_for_whole(self):
        for root in model.ROOTS:
            self.make_packages(root)
        folder = os.path.join(self.folder, model.BUILD_ROOT)
        os.remove(os.path.join(folder, "var/lib/dpkg/status"))

        with self.assertRaises(Refused) as refused:
            roots.check_roots_whole()
        self.assertEqual(str(refused.exception).count("\n"), 0)
        self.assertIn(f"the root {folder} is damaged: dpkg cannot list its packages", str(refused.exception))
        self.assertIn(f"sudo rm -rf {folder} && ", str(refused.exception))

    def published_from(self, files):
        """A release whose workspace holds FILES ({path in it: size}) and publishes them."""
        folder = os.path.join(self.folder, "workspace")
        for path, size in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "wb") as written:
                written.write(os.urandom(size))
        return types.SimpleNamespace(workspace=types.SimpleNamespace(folder_host=folder), published=False)

    def small_disk(self, build):
        """Makes BUILD a place that takes 256 KiB, and returns the file and the reason the write of
        one file more fails with: as root a small file system, whose disk fills; as anyone else, or
        as root where there is no mount or it may not mount (a minimal system, a container), a
        limit on a file's size, for the publish's writes alone (a file too large for it)."""
        if os.geteuid() == 0 and shutil.which("mount") and shutil.which("umount"):
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", build],
                                     stdin=subprocess.DEVNULL, capture_output=True, check=False)
            if mounted.returncode == 0:
                self.addCleanup(subprocess.run, ["umount", build], check=True)
                return "permlist_1.0.0_arm64.deb", "No space left on device"
        limits = resource.getrlimit(resource.RLIMIT_FSIZE)
        handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        self.addCleanup(signal.signal, signal.SIGXFSZ, handler)
        publish = release.Release.publish

        def limited(made):
            resource.setrlimit(resource.RLIMIT_FSIZE, (150000, limits[1]))
            try:
                publish(made)
            finally:
                resource.setrlimit(resource.RLIMIT_FSIZE, limits)
        patched = mock.patch.object(release.Release, "publish", limited)
        patched.start()
        self.addCleanup(patched.stop)
        return "permlist_1.0.0_amd64.deb", "File too large"

    def test_a_publish_that_fills_the_disk_leaves_nothing_and_says_which_file_in_one_line(self):
        checkout = os.path.join(self.folder, "checkout")
        os.makedirs(os.path.join(checkout, "build"))
        failing, reason = self.small_disk(os.path.join(checkout, "build"))
        here = os.getcwd()
        os.chdir(checkout)
        self.addCleanup(os.chdir, here)
        # What it lists once it has published.
        listing = mock.patch.object(release.subprocess, "run")
        listing.start()
        self.addCleanup(listing.stop)
        files = {"link-maps/a.map": 20000, "logs/a.build": 3000, "dist/SHA256SUMS": 300,
                 "dist/permlist_1.0.0_amd64.deb": 100000, "dist/permlist_1.0.0_arm64.deb": 100000}
        # What fits is published whole, every byte; one file more fills the disk while dist is written.
        for more, refusal in ((0, None), (90000, f"cannot write build/dist.partial/{failing}: {reason}")):
            with self.subTest(more=more):
                shutil.rmtree(os.path.join(self.folder, "workspace"), ignore_errors=True)
                made = self.published_from({**files, "dist/permlist_1.0.0_amd64.deb": 100000 + more})
                if refusal is None:
                    release.Release.publish(made)
                    self.assertTrue(made.published)
                    for path in files:
                        with open(os.path.join(made.workspace.folder_host, path), "rb") as original:
                            with open(os.path.join("build", path), "rb") as published:
                                self.assertEqual(published.read(), original.read())
                    release.remove_published()
                    continue
                with self.assertRaises(Refused) as refused:
                    release.Release.publish(made)
                self.assertEqual(str(refused.exception), refusal)
                self.assertFalse(made.published)
                self.assertEqual(os.listdir("build"), [])


def main():
    loader = unittest.defaultTestLoader
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case)
                                        for case in (Model, Roots, SideBySide, Record, Archive,
                                                                 ReleaseInTheRoots)))


if __name__ == "__main__":
    sys.exit(main())
