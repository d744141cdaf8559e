#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of the release artefacts that scripts/release.sh writes: what each one holds, the source
tarball against the commit it was made from, what each program is built for, that each writes
the exact bytes in one write per line, and that SHA256SUMS verifies them.

Run from a checkout of the released commit, which the source tarball is compared with.

Usage: release_test.py --dist build/dist --version X.Y.Z --source-date-epoch SECONDS [--wine WINE]
                       [--roots /var/cache/permlist]
The packages' programs run on the other CPUs' libraries in the folders that
scripts/install-dependencies.sh --all makes (PERMLIST_ROOTS, /var/cache/permlist by default).
"""

import argparse
import base64
import datetime
import email.utils
import functools
import gzip
import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from program_runs import expected_output, run_command, run_counting_writes_under_qemu, run_suite
from targets import BUILD_ROOT, CPUS, ROOTS, interpreter, readelf
from delivery import model  # noqa: E402  (targets puts the source tree on the path)
from debian import changelog, deb822
from third_party_support import (compiled_from_elsewhere, holding_packages, kept_dependency_files, linked_files,
                                 owning_packages, package_field, undisclosed)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Lintian takes half a minute on a busy machine; this only catches a tool that hangs.
TOOL_TIMEOUT_SECONDS = 600
# A program's run under Wine here starts Wine's server anew: on two cores running all of CI at once
# that took over 15 s, the bound of a run that needs no such start. This only catches a hang.
WINE_RUN_TIMEOUT_SECONDS = 300


config = argparse.Namespace()


def run(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TOOL_TIMEOUT_SECONDS,
                          check=False, **options)


def artefact(name):
    return os.path.join(config.dist, name)


def tarball(cpu):
    return model.static_tarball_name(config.version, cpu)


def package(cpu):
    return model.debian_package_name(config.version, cpu)


def source(*path):
    with open(os.path.join(SOURCE_DIR, *path), "rb") as text:
        return text.read()


class ProgramChecks(unittest.TestCase):
    def assert_built_for(self, cpu, program):
        header = dict(re.findall(r"^\s*(\w[\w ]*?):\s+(.*?)\s*$", readelf("--file-header", program), re.MULTILINE))

        self.assertEqual(header["Machine"], cpu.machine)
        self.assertEqual(header["Class"], cpu.elf_class)
        self.assertTrue(header["Data"].endswith(cpu.endianness), header["Data"])
        if cpu.float_abi:
            self.assertIn(cpu.float_abi, header["Flags"])
            attributes = readelf("--arch-specific", program)
            self.assertRegex(attributes, rf"Tag_CPU_arch: {cpu.arm_architecture}\n")

    def assert_writes_the_exact_bytes_a_line_at_a_time(self, cpu, program, root=None):
        result, writes = run_counting_writes_under_qemu([cpu.qemu, *(["-L", root] if root else [])], program)

        self.assertEqual(result.stdout, expected_output(b"\n"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(writes, 25)


class Checksums(unittest.TestCase):
    def test_dist_holds_every_artefact_and_their_checksums(self):
        self.assertEqual(sorted(os.listdir(config.dist)), sorted(["SHA256SUMS", *config.artefacts]))

    def test_sha256sum_verifies_every_artefact(self):
        result = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=config.dist)

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        verified = sorted(line.rsplit(b": ", 1)[0].decode() for line in result.stdout.splitlines())
        self.assertEqual(verified, sorted(config.artefacts))


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(artefact(config.zip))
        cls.top = config.zip.removesuffix(".zip") + "/"

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def test_holds_the_program_its_readme_and_its_licence_in_one_folder(self):
        files = [name for name in self.zip.namelist() if not name.endswith("/")]

        self.assertEqual(sorted(files), [self.top + name for name in ("LICENSE.txt", "README.txt",
                                                                      "THIRD-PARTY-NOTICES.txt", "permlist.exe")])

    def test_text_files_have_windows_line_ends(self):
        licence = self.zip.read(self.top + "LICENSE.txt")
        readme = self.zip.read(self.top + "README.txt")
        notices = self.zip.read(self.top + "THIRD-PARTY-NOTICES.txt")

        self.assertEqual(licence, source("LICENSE").replace(b"\n", b"\r\n"))
        for text in (readme, notices):
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
        self.assertIn(b"MIT", readme)
        self.assertIn(b"THIRD-PARTY-NOTICES.txt", readme)

    def test_every_file_bears_the_commit_time(self):
        # A zip's times count in steps of two seconds.
        commit_time = datetime.datetime.fromtimestamp(config.source_date_epoch // 2 * 2, datetime.timezone.utc)

        for member in self.zip.infolist():
            with self.subTest(member=member.filename):
                self.assertEqual(member.date_time, commit_time.timetuple()[:6])

    def test_program_is_stamped_with_the_commit_time(self):
        image = self.zip.read(self.top + "permlist.exe")
        header = struct.unpack_from("<I", image, 0x3C)[0]

        self.assertEqual(image[header:header + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<I", image, header + 8)[0], config.source_date_epoch)

    def test_program_writes_the_exact_bytes_under_wine(self):
        if not config.wine:
            self.skipTest("needs --wine")
        with tempfile.TemporaryDirectory() as folder:
            self.zip.extractall(folder)
            environment = {**os.environ, "WINEPREFIX": os.path.join(folder, "wine-prefix"), "WINEARCH": "win32",
                           "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
            # A first start builds Wine's state, and says so; the program's own run comes after.
            subprocess.run([config.wine, "wineboot", "--init"], env=environment, capture_output=True, check=True,
                           timeout=TOOL_TIMEOUT_SECONDS)
            result = run_command([config.wine, os.path.join(folder, self.top, "permlist.exe")], env=environment,
                                 timeout=WINE_RUN_TIMEOUT_SECONDS)
            subprocess.run([shutil.which("wineserver") or "wineserver", "--kill"], env=environment, check=False)

        self.assertEqual(result.stdout, expected_output(b"\r\n"))
        self.assertEqual(result.returncode, 0)


class LinuxTarballs(ProgramChecks):
    """One static program for each CPU, with its manual page, the README and the licence."""

    def members(self):
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name), tarfile.open(artefact(tarball(cpu))) as archive:
                yield cpu, archive, tarball(cpu).removesuffix(".tar.gz")

    def test_each_holds_the_program_its_manual_its_readme_and_its_licence_in_one_folder(self):
        for _, archive, top in self.members():
            self.assertEqual(sorted(archive.getnames()),
                             [top] + [f"{top}/{name}" for name in ("LICENSE", "README", "THIRD-PARTY-NOTICES",
                                                                   "permlist", "permlist.1")])
            self.assertEqual(archive.extractfile(f"{top}/LICENSE").read(), source("LICENSE"))
            self.assertEqual(archive.extractfile(f"{top}/README").read(),
                             source("packaging", "README-linux.txt").replace(b"@PROJECT_VERSION@", config.version.encode()))
            self.assertEqual(archive.extractfile(f"{top}/permlist.1").read(), source("doc", "permlist.1"))

    def test_members_belong_to_root_and_bear_the_commit_time(self):
        for _, archive, _ in self.members():
            for member in archive.getmembers():
                self.assertEqual((member.uid, member.gid, member.uname, member.gname), (0, 0, "", ""), member.name)
                self.assertEqual(member.mtime, config.source_date_epoch, member.name)
                self.assertEqual(member.mode, 0o755 if member.isdir() or member.name.endswith("/permlist") else 0o644,
                                 member.name)

    def test_each_program_is_static_for_its_cpu_and_writes_the_exact_bytes_a_line_at_a_time(self):
        for cpu, archive, top in self.members():
            with tempfile.TemporaryDirectory() as folder:
                archive.extractall(folder)
                program = os.path.join(folder, top, "permlist")

                self.assert_built_for(cpu, program)
                self.assertIsNone(interpreter(program), "a static program needs no dynamic loader")
                self.assert_writes_the_exact_bytes_a_line_at_a_time(cpu, program)

    def test_this_machines_programs_run_here_without_an_emulator(self):
        native = {"x86_64": ["x86_64", "i686"]}.get(os.uname().machine, [])
        for cpu, archive, top in self.members():
            if cpu.name not in native:
                continue
            with tempfile.TemporaryDirectory() as folder:
                archive.extractall(folder)
                result = run_command([os.path.join(folder, top, "permlist")])

            self.assertEqual(result.stdout, expected_output(b"\n"))
            self.assertEqual(result.returncode, 0)


class DebianPackages(ProgramChecks):
    """One package for each Debian architecture, of the program linked against that CPU's libraries."""

    FILES = ["usr/bin/permlist", "usr/share/doc/permlist/changelog.gz", "usr/share/doc/permlist/copyright",
             "usr/share/man/man1/permlist.1.gz"]

    def packages(self):
        for cpu in CPUS:
            with self.subTest(architecture=cpu.debian):
                yield cpu, artefact(package(cpu))

    def test_control_fields_name_the_version_the_architecture_and_the_libraries_it_needs(self):
        for cpu, deb in self.packages():
            fields = {name: run(["dpkg-deb", "--field", deb, name]).stdout.decode().strip()
                      for name in ("Package", "Version", "Architecture", "Depends")}

            self.assertEqual(fields["Package"], "permlist")
            self.assertEqual(fields["Version"], config.version)
            self.assertEqual(fields["Architecture"], cpu.debian)
            with tempfile.TemporaryDirectory() as folder:
                subprocess.run(["dpkg-deb", "-x", deb, folder], check=True, timeout=TOOL_TIMEOUT_SECONDS)
                needed = re.findall(r"\(NEEDED\).*\[(.*)\]", readelf("--dynamic", os.path.join(folder, "usr/bin/permlist")))
            packages = {"libc.so.6": "libc6", "libm.so.6": "libc6", "libgcc_s.so.1": "libgcc-s1",
                        "libstdc++.so.6": "libstdc++6"}
            self.assertIn("libstdc++.so.6", needed)
            # The dynamic loader, which some CPUs' programs name too, is the C library's.
            for library in {packages.get(name, "libc6" if name.startswith("ld") else name) for name in needed}:
                self.assertRegex(fields["Depends"], rf"(^|, ){re.escape(library)} \(>= [^)]+\)")

    def test_unpacked_each_holds_its_files_and_its_program_is_built_for_its_cpu_and_writes_the_exact_bytes(self):
        for cpu, deb in self.packages():
            with tempfile.TemporaryDirectory() as folder:
                subprocess.run(["dpkg-deb", "-x", deb, folder], check=True, timeout=TOOL_TIMEOUT_SECONDS)
                files = sorted(os.path.relpath(os.path.join(place, name), folder)
                               for place, _, names in os.walk(folder) for name in names)
                with gzip.open(os.path.join(folder, "usr/share/man/man1/permlist.1.gz")) as manual:
                    manual_page = manual.read()
                with open(os.path.join(folder, "usr/share/doc/permlist/copyright"), encoding="utf-8") as copyright_file:
                    copyright_text = copyright_file.read()
                with gzip.open(os.path.join(folder, "usr/share/doc/permlist/changelog.gz")) as history:
                    entries = changelog.Changelog(history.read().decode())
                program = os.path.join(folder, "usr/bin/permlist")

                self.assertEqual(files, self.FILES)
                self.assertEqual(manual_page, source("doc", "permlist.1"))
                self.assert_machine_readable_copyright_of_the_licence(copyright_text)
                self.assertEqual((entries.package, str(entries.version), entries.distributions),
                                 ("permlist", config.version, "unstable"))
                self.assert_built_for(cpu, program)
                # Dynamic, and run here on that CPU's own Debian libraries.
                loader = interpreter(program)
                root = os.path.join(config.roots, cpu.root)
                self.assertIsNotNone(loader, "the packaged program uses the system's libraries")
                self.assertTrue(os.path.exists(root + loader), f"{loader} is not in {root}")
                self.assert_writes_the_exact_bytes_a_line_at_a_time(cpu, program, root)

    def assert_machine_readable_copyright_of_the_licence(self, text):
        header, files = list(deb822.Deb822.iter_paragraphs(text))[:2]
        licence = source("LICENSE").decode().rstrip("\n")

        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "permlist")
        self.assertEqual(files["Files"], "*")
        self.assertEqual(files["Copyright"], re.search(r"Copyright \(c\) (.*)", licence)[1])
        name, _, body = files["License"].partition("\n")
        self.assertEqual(name, "Expat")
        self.assertEqual(re.sub(r"^ \.?", "", body, flags=re.MULTILINE), licence)

    def test_lintian_finds_no_error_no_warning_and_no_hardening_tag(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        result = run([lintian, "--fail-on", "error,warning", "--display-info",
                      *(artefact(package(cpu)) for cpu in CPUS)])

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn(b"hardening-", result.stdout)

    # What lintian --pedantic says of every package, each explained in doc/releasing.md.
    EXPLAINED_TAGS = {"binary-has-unneeded-section"}

    def test_lintian_pedantic_says_nothing_that_is_not_explained(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        result = run([lintian, "--pedantic", "--display-info", "--display-experimental",
                      *(artefact(package(cpu)) for cpu in CPUS)], text=True)

        tags = set(re.findall(r"^[A-Z]: permlist[^:]*: ([\w-]+)", result.stdout, re.MULTILINE))
        self.assertEqual(tags - self.EXPLAINED_TAGS, set(), result.stdout)
        with open(os.path.join(SOURCE_DIR, "doc", "releasing.md"), encoding="utf-8") as releasing:
            explained = releasing.read()
        for tag in self.EXPLAINED_TAGS:
            self.assertIn(f"`{tag}`", explained)

    def test_each_packages_build_log_passes_blhc_and_builds_with_debians_flags_alone(self):
        blhc = shutil.which("blhc")
        if blhc is None:
            self.skipTest("blhc is not installed")
        for cpu in CPUS:
            with self.subTest(architecture=cpu.debian):
                with open(os.path.join(config.logs, f"{package(cpu)}.build"), encoding="utf-8") as log:
                    text = log.read()
                compiles = [line for line in text.splitlines() if re.match(r"\S*(?:g|c)\+\+ .* -c ", line)]
                self.assertTrue(compiles, "a verbose log names each compiler command")
                for line in compiles:
                    self.assertIn(" -O2 ", line)
                    self.assertNotIn(" -O3 ", line)
                # blhc reads a log from dpkg-buildpackage's first line on; this one's build has no such
                # line, so the check gives it the line that names the architecture.
                with tempfile.NamedTemporaryFile("w", suffix=".build", encoding="utf-8") as headed:
                    headed.write(f"dpkg-buildpackage: info: host architecture {cpu.debian}\n{text}")
                    headed.flush()
                    result = run([blhc, "--bindnow", "--line-numbers", headed.name], text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_program_is_hardened_as_debian_hardens_its_own(self):
        checker = shutil.which("hardening-check")
        if checker is None:
            self.skipTest("hardening-check (devscripts) is not installed")
        for cpu, deb in self.packages():
            with tempfile.TemporaryDirectory() as folder:
                subprocess.run(["dpkg-deb", "-x", deb, folder], check=True, timeout=TOOL_TIMEOUT_SECONDS)
                report = run([checker, "--verbose", os.path.join(folder, "usr/bin/permlist")]).stdout.decode()

                code = run(["objdump", "--disassemble", os.path.join(folder, "usr/bin/permlist")]).stdout

            checks = dict(re.findall(r"^ ([^:\n]+): (.*)$", report, re.MULTILINE))
            for check in ("Position Independent Executable", "Stack protected", "Read-only relocations",
                          "Immediate binding"):
                self.assertTrue(checks.get(check, "").startswith("yes"), f"{check}: {report}")
            if cpu.debian == "amd64":
                # Its code is built for control-flow protection: each indirect branch's target
                # begins with ENDBR64. Debian 12's C library start files are not, so the linker
                # does not mark the whole program as such, and hardening-check, which reads the
                # mark, says no.
                self.assertIn(b"endbr64", code)


class BuildRecord(unittest.TestCase):
    """The record lists every package of each root the release was built in or read from, at the
    versions those roots hold, and nothing of this machine's."""

    @classmethod
    def setUpClass(cls):
        with open(artefact(config.record), encoding="utf-8") as record:
            cls.stanzas = list(deb822.Deb822.iter_paragraphs(record.read()))
        cls.roots = {stanza["Root"]: stanza for stanza in cls.stanzas[1:]}

    @staticmethod
    def listed(field):
        return dict(re.findall(r"^ ?(\S+) \(= ([^)]+)\),?$", field, re.MULTILINE))

    @staticmethod
    def installed(root):
        """What dpkg says is installed in ROOT: {NAME:ARCHITECTURE: VERSION}."""
        shown = run(["dpkg-query", f"--admindir={os.path.join(config.roots, root, 'var/lib/dpkg')}", "--show",
                     "--showformat", "${db:Status-Abbrev} ${Package}:${Architecture} ${Version}\n"])
        return dict(line.split()[1:] for line in shown.stdout.decode().splitlines() if line.startswith("ii"))

    def test_names_the_release_its_commit_and_the_commit_time(self):
        build = self.stanzas[0]

        self.assertEqual((build["Source"], build["Version"]), ("permlist", config.version))
        self.assertEqual(build["Source-Date-Epoch"], str(config.source_date_epoch))
        self.assertEqual(build["Commit"], config.commit)

    def test_lists_every_package_of_each_root_and_its_suite(self):
        self.assertEqual(sorted(self.roots), sorted(ROOTS))
        for name, stanza in self.roots.items():
            with self.subTest(root=name), open(os.path.join(config.roots, name, ".recipe"), encoding="utf-8") as recipe:
                self.assertEqual(stanza["Suite"], recipe.read().split()[0])
                self.assertEqual(stanza["Architecture"], "amd64")
                self.assertEqual(self.listed(stanza["Installed"]), self.installed(name))

    def test_the_build_root_holds_the_compilers_cmake_and_every_library_they_link(self):
        listed = self.listed(self.roots[BUILD_ROOT]["Installed"])
        crosses = [cpu.debian for cpu in CPUS if cpu.debian != "amd64" and cpu.root == BUILD_ROOT]
        cross_libraries = [name for name in listed
                           if re.fullmatch(rf"libstdc\+\+-\d+-dev-({'|'.join(crosses)})-cross:all", name)]
        wanted = ["g++:amd64", "cmake:amd64", "libc6-dev:amd64", "binutils:amd64", "mingw-w64-i686-dev:all",
                  "dpkg-dev:all", "apt-utils:amd64", "strip-nondeterminism:all",
                  *(f"libc6-dev-{architecture}-cross:all" for architecture in crosses)]

        self.assertEqual(len(cross_libraries), len(crosses), "each cross compiler's C++ library")
        self.assertEqual([name for name in wanted if name not in listed], [])

    def test_lists_each_cpus_c_and_c_plus_plus_libraries_in_the_root_they_were_read_in(self):
        for cpu in CPUS:
            with self.subTest(architecture=cpu.debian):
                listed = self.listed(self.roots[cpu.root]["Installed"])
                for library in ("libc6", "libgcc-s1", "libstdc++6"):
                    self.assertIn(f"{library}:{cpu.debian}", listed)


def git(*arguments):
    return subprocess.run(["git", "-C", SOURCE_DIR, *arguments], capture_output=True, check=True,
                          timeout=TOOL_TIMEOUT_SECONDS).stdout


class SourceTarball(unittest.TestCase):
    """The source tarball: the commit's files, as git has them, in one folder."""

    @classmethod
    def setUpClass(cls):
        cls.top = f"permlist-{config.version}"
        cls.archive = tarfile.open(artefact(f"{cls.top}.tar.gz"))
        cls.members = {member.name: member for member in cls.archive.getmembers()}

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_holds_exactly_the_commits_files_with_their_content_and_modes(self):
        tree = {}
        for entry in git("ls-tree", "-r", "-z", config.commit).split(b"\0")[:-1]:
            details, path = entry.decode().split("\t", 1)
            mode, kind, blob = details.split()
            tree[f"{self.top}/{path}"] = (mode, kind, blob)
        files = {name: member for name, member in self.members.items() if not member.isdir()}

        self.assertEqual(sorted(files), sorted(tree))
        for name, member in files.items():
            with self.subTest(file=name):
                mode, kind, blob = tree[name]
                self.assertEqual(kind, "blob")
                self.assertTrue(member.isfile())
                self.assertEqual(member.mode, 0o755 if mode == "100755" else 0o644)
                if name == f"{self.top}/packaging/source-commit":
                    continue
                data = self.archive.extractfile(member).read()
                self.assertEqual(hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest(), blob)

    def test_names_its_commit_its_time_and_tree_and_lists_every_other_file_with_its_mode_and_sha256(self):
        named = self.archive.extractfile(f"{self.top}/packaging/source-commit").read().decode()
        listed = []
        for name, member in sorted(self.members.items()):
            if member.isfile() and name != f"{self.top}/packaging/source-commit":
                digest = hashlib.sha256(self.archive.extractfile(member).read()).hexdigest()
                listed.append(f"file {member.mode & 0o777:o} {digest} {name.removeprefix(self.top + '/')}\n")

        tree = git("rev-parse", f"{config.commit}^{{tree}}").decode().strip()
        self.assertEqual(named, f"commit {config.commit}\ntime {config.source_date_epoch}\ntree {tree}\n{''.join(listed)}")

    def test_everything_is_in_one_folder_owned_by_root_at_the_commit_time_and_no_git(self):
        for name, member in self.members.items():
            with self.subTest(member=name):
                self.assertTrue(name == self.top or name.startswith(self.top + "/"))
                self.assertNotIn("/.git/", name + "/")
                self.assertEqual((member.uid, member.gid, member.uname, member.gname), (0, 0, "", ""))
                self.assertEqual(member.mtime, config.source_date_epoch)
                if member.isdir():
                    self.assertEqual(member.mode, 0o755)


def read_link_map(download):
    with open(os.path.join(config.link_maps, f"{download}.map"), encoding="utf-8") as link_map:
        return link_map.read()


def read_own(download):
    """What the build of DOWNLOAD's program compiled, as its permlist.objects lists it."""
    with open(os.path.join(config.link_maps, f"{download}.objects"), encoding="utf-8") as listed:
        return [line for line in listed.read().splitlines() if line]


def linked(download):
    """The files DOWNLOAD's program took code from that its build did not compile, as its root sees them."""
    return linked_files(root_of(download), read_link_map(download), read_own(download))


def compiled_from_elsewhere_by(download):
    return compiled_from_elsewhere(root_of(download), read_own(download), kept_dependency_files(config.link_maps, download))


@functools.lru_cache(maxsize=None)
def holding_packages_in(root):
    """What holds each file that the downloads built in ROOT were compiled with, asked once a root."""
    downloads = [download for download in [config.zip, *map(tarball, CPUS), *map(package, CPUS)]
                 if root_of(download) == root]
    return holding_packages(root, set().union(*map(compiled_from_elsewhere_by, downloads)))


def own_code_compiled_with(download):
    """{path: package} of what went into DOWNLOAD's own objects from the root's packages, read
    off the dependency files the release kept."""
    held = holding_packages_in(root_of(download))
    return {path: held[path] for path in compiled_from_elsewhere_by(download)}


def downloads_with_notices():
    """{download: the path of its notices inside it} for the zip and each tarball."""
    named = {config.zip: f"{config.zip.removesuffix('.zip')}/THIRD-PARTY-NOTICES.txt"}
    for cpu in CPUS:
        named[tarball(cpu)] = f"{tarball(cpu).removesuffix('.tar.gz')}/THIRD-PARTY-NOTICES"
    return named


def read_member(download, member):
    if download.endswith(".zip"):
        with zipfile.ZipFile(artefact(download)) as archive:
            return archive.read(member).decode().replace("\r\n", "\n")
    with tarfile.open(artefact(download)) as archive:
        return archive.extractfile(member).read().decode()


def build_root():
    return os.path.join(config.roots, BUILD_ROOT)


def root_of(download):
    """The root that the program of DOWNLOAD was built in: its CPU's, or the build root."""
    for cpu in CPUS:
        if download in (tarball(cpu), package(cpu)):
            return os.path.join(config.roots, cpu.root)
    return build_root()


def c_library_sources(download):
    """{version} of glibc, the library whose licence asks for its source, that the download's
    program links, as dpkg says of the packages that hold what it links."""
    versions, root = set(), root_of(download)
    for package in set(owning_packages(root, linked(download)).values()):
        if package and package_field(root, package, "source:Package") == "glibc":
            versions.add(package_field(root, package, "source:Version"))
    return versions


class ThirdPartyNotices(unittest.TestCase):
    """The zip and each tarball carry the notices of every file their program was linked with."""

    @classmethod
    def setUpClass(cls):
        cls.notices = {download: read_member(download, member) for download, member in downloads_with_notices().items()}

    def test_each_names_every_file_its_program_links_and_the_package_that_holds_it(self):
        for download, notices in self.notices.items():
            with self.subTest(download=download):
                link_map = read_link_map(download)

                root = root_of(download)
                self.assertGreater(len(linked(download)), 3, "the C library, libstdc++, libgcc, the start files")
                self.assertEqual(undisclosed(root, link_map, read_own(download), notices), [])
                for package in set(owning_packages(root, linked(download)).values()):
                    name = package.split(":")[0]
                    self.assertIn(f"{name} {package_field(root, package, 'Version')}", notices)

    def test_each_names_every_file_its_own_code_was_compiled_with_and_the_package_that_holds_it(self):
        for download, notices in self.notices.items():
            with self.subTest(download=download):
                root = root_of(download)
                held = own_code_compiled_with(download)

                self.assertTrue(any("/c++/" in path for path in held), "the C++ library's headers, which main.cpp includes")
                self.assertNotIn(None, held.values())
                section = notices.split("\nCompiled into permlist's own code\n", 1)[1].split("\nThe sources\n", 1)[0]
                words = " ".join(section.split())
                for path, package in held.items():
                    self.assertIn(f"{package.split(':')[0]} {package_field(root, package, 'Version')} ", section)
                    self.assertRegex(words, re.escape(path) + r"(?:,|\s|$)")

    def test_each_carries_the_licences_and_copyright_files_of_what_it_links(self):
        for download, notices in self.notices.items():
            with self.subTest(download=download):
                windows = download.endswith(".zip")
                texts = ["GPL-3"] + ([] if windows else ["LGPL-2.1"])
                for text in texts:
                    with open(os.path.join(root_of(download), "usr/share/common-licenses", text),
                              encoding="utf-8") as licence:
                        self.assertIn(licence.read().rstrip(), notices)
                self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", notices)
                self.assertIn("GPL-3.0-or-later WITH GCC-exception-3.1", notices)
                if windows:
                    self.assertIn("ZPL-2.1", notices)
                    self.assertIn("Lucent Technologies", notices)
                    self.assertIn("David M. Gay", notices)
                    self.assertNotIn("winpthread", notices.split("\n=")[0], "the win32 thread model links no winpthreads")
                else:
                    self.assertIn("LGPL-2.1-or-later", notices)
                    for version in c_library_sources(download):
                        self.assertIn(f"glibc {version}", notices)
                        self.assertIn(f"glibc_{version}.dsc" if root_of(download) == build_root()
                                      else f"glibc-source_{version}.tar.gz", notices)

    def test_each_names_the_files_of_the_release_that_hold_the_sources_with_their_sha256(self):
        with open(artefact("SHA256SUMS"), encoding="utf-8") as sums:
            listed = dict(line.split("  ", 1)[::-1] for line in sums.read().splitlines())
        for download, notices in self.notices.items():
            with self.subTest(download=download):
                named = dict(line.split()[::-1] for line in
                             notices.split("\nThe sources\n", 1)[1].split("\n\n")[1].splitlines())
                self.assertEqual(named[model.source_tarball_name(config.version)],
                                 listed[model.source_tarball_name(config.version)])
                for name, digest in named.items():
                    self.assertEqual(digest, listed.get(name), name)
                if not download.endswith(".zip"):
                    self.assertTrue(any(name.startswith("glibc") for name in named), named)

    def test_the_zip_names_its_own_licence_file_and_the_mingw_compilers_source(self):
        notices = self.notices[config.zip]

        self.assertIn("(LICENSE.txt)", notices)
        self.assertRegex(notices, rf"(?m)^gcc-mingw-w64 \S+ \({BUILD_ROOT}\)$")
        self.assertIn(f"Built with the source of: gcc-{model.GCC_VERSIONS[ROOTS[BUILD_ROOT].release]}", notices)

    def test_each_tarballs_relinking_commands_give_its_program_again_from_a_libc_a_elsewhere(self):
        for cpu in [cpu for cpu in CPUS if cpu.name in ("aarch64", "riscv64")]:
            with self.subTest(cpu=cpu.name):
                self.assert_relinks(cpu)

    def assert_relinks(self, cpu):
        """Follows the notices' relinking commands to the letter, with DIR a relative folder as a
        reader types it: an unmodified copy of the C library gives the released program, and one
        whose libc-start.o carries a marker gives a program that carries it."""
        notices = self.notices[tarball(cpu)]
        commands = [line.strip() for line in notices.split("Relinking the program with a modified C library", 1)[1]
                    .split("\n\n")[2].replace("\\\n", "").splitlines()]
        root = os.path.join(config.roots, cpu.root)
        multiarch = run(["chroot", root, "dpkg-architecture", "--host-arch", cpu.debian, "--query",
                         "DEB_HOST_MULTIARCH"], text=True).stdout.strip()
        self.assertIn(f"cp /usr/lib/{multiarch}/libc.so DIR/", " ".join(notices.split()))
        marker = b"permlist, relinked with a modified libc.a"
        modify = (f"cd modified && {cpu.triplet}-ar x libc.a libc-start.o && printf '%s' '{marker.decode()}' >marker && "
                  f"{cpu.triplet}-objcopy --add-section .permlist_relinked=marker "
                  "--set-section-flags .permlist_relinked=alloc,readonly,data libc-start.o && "
                  f"{cpu.triplet}-ar r libc.a libc-start.o && rm libc-start.o marker && cd ..")
        with tarfile.open(artefact(tarball(cpu))) as archive:
            released = archive.extractfile(f"{tarball(cpu).removesuffix('.tar.gz')}/permlist").read()
        for folder, prepare in (("unmodified", ""), ("modified", modify + " && ")):
            with self.subTest(libc=folder):
                # The root's /var/tmp, with TMPDIR inside: the roots' /tmp is the releases' own,
                # which release_script_test watches for anything a stopped release leaves.
                work = tempfile.mkdtemp(prefix="relinking.", dir=os.path.join(root, "var/tmp"))
                self.addCleanup(shutil.rmtree, work)
                os.mkdir(os.path.join(work, folder))
                shutil.copy(os.path.join(root, f"usr/lib/{multiarch}", "libc.a"), os.path.join(work, folder))
                shutil.copy(artefact(model.source_tarball_name(config.version)), work)
                script = prepare + " && ".join(command.replace("DIR", folder) for command in commands)
                result = run(["chroot", root, "env", "-i", "PATH=/usr/bin:/bin", "HOME=/root", "LC_ALL=C", "TZ=UTC",
                              f"SOURCE_DATE_EPOCH={config.source_date_epoch}",
                              f"TMPDIR=/var/tmp/{os.path.basename(work)}", "sh", "-c",
                              f"cd /var/tmp/{os.path.basename(work)} && {script}"], text=True)
                self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
                with open(os.path.join(work, f"permlist-{config.version}", "build/relinked/installed/bin/permlist"),
                          "rb") as relinked:
                    program = relinked.read()
                if folder == "unmodified":
                    self.assertEqual(program, released)
                else:
                    self.assertIn(marker, program)
                    self.assertNotIn(marker, released)

    def test_a_program_linked_with_what_its_notices_omit_fails_the_check(self):
        # winpthreads, as the posix thread model of MinGW-w64 would link it.
        windows_map = read_link_map(config.zip)
        winpthreads = (f"/usr/lib/gcc/i686-w64-mingw32/{model.GCC_VERSIONS[ROOTS[BUILD_ROOT].release]}-win32/../../../../"
                       "i686-w64-mingw32/lib/libwinpthread.a"
                       "(libwinpthread_la-thread.o)\n                              permlist.o (pthread_create)\n")
        with_winpthreads = windows_map.replace("Archive member included to satisfy reference by file (symbol)\n\n",
                                               "Archive member included to satisfy reference by file (symbol)\n\n"
                                               + winpthreads, 1)
        self.assertNotEqual(with_winpthreads, windows_map)
        self.assertIn("/usr/i686-w64-mingw32/lib/libwinpthread.a",
                      [path for path, _ in undisclosed(build_root(), with_winpthreads, read_own(config.zip),
                                                       self.notices[config.zip])])
        # Notices made for another CPU's program.
        x86_64, aarch64 = (tarball(cpu) for cpu in CPUS if cpu.name in ("x86_64", "aarch64"))
        self.assertNotEqual(undisclosed(build_root(), read_link_map(x86_64), read_own(x86_64), self.notices[aarch64]), [])
        self.assertNotEqual(undisclosed(build_root(), read_link_map(aarch64), read_own(aarch64), self.notices[x86_64]),
                            [])

    def test_the_readme_says_where_the_notices_and_the_sources_are(self):
        readme = source("README.md").decode()

        self.assertIn("THIRD-PARTY-NOTICES", readme)
        self.assertIn(".dsc", readme)


class Sources(unittest.TestCase):
    """The source package of each glibc a static program links is in the release, whole."""

    def test_every_glibc_a_static_program_links_has_its_source_package_checked_against_its_dsc(self):
        wanted = set()
        for cpu in CPUS:
            versions = c_library_sources(tarball(cpu))
            self.assertEqual(len(versions), 1, f"{cpu.name} links one C library")
            wanted |= versions
        packed = {version for cpu in CPUS if cpu.root != BUILD_ROOT for version in c_library_sources(tarball(cpu))}
        for version in sorted(packed):
            with self.subTest(version=version), tarfile.open(artefact(f"glibc-source_{version}.tar.gz")) as archive:
                top = f"glibc-source_{version}"
                names = archive.getnames()
                self.assertIn(f"{top}/debian/changelog", names)
                self.assertTrue(any(re.fullmatch(rf"{re.escape(top)}/glibc-[\d.]+\.tar\.xz", name) for name in names))
                entries = changelog.Changelog(archive.extractfile(f"{top}/debian/changelog").read().decode())
                self.assertEqual((entries.package, str(entries.version)), ("glibc", version))
        for version in sorted(wanted - packed):
            with self.subTest(version=version), open(artefact(f"glibc_{version}.dsc"), encoding="utf-8") as dsc:
                stanza = deb822.Dsc(dsc)
                self.assertEqual((stanza["Source"], stanza["Version"]), ("glibc", version))
                listed = [(entry["sha256"], entry["size"], entry["name"]) for entry in stanza["Checksums-Sha256"]]
                self.assertTrue(any(name.endswith(".orig.tar.xz") for _, _, name in listed), listed)
                for digest, size, name in listed:
                    with open(artefact(name), "rb") as data:
                        content = data.read()
                    self.assertEqual((hashlib.sha256(content).hexdigest(), len(content)), (digest, int(size)), name)

    def test_no_other_source_package_is_shipped(self):
        shipped = {name.split("_")[0] for name in os.listdir(config.dist) if name.endswith(".dsc")}

        self.assertEqual(shipped, {"glibc"})


class BillOfMaterials(unittest.TestCase):
    """The CycloneDX bill of materials names every file of the release and what each download links."""

    @classmethod
    def setUpClass(cls):
        with open(artefact(config.bom), encoding="utf-8") as bom:
            cls.bom = json.load(bom)
        cls.files = {component["name"]: component for component in cls.bom["components"]}

    def test_is_valid_cyclonedx_1_6_by_the_cyclonedx_projects_own_schema_validator(self):
        if not config.cyclonedx:
            self.skipTest("needs --cyclonedx, the folder that npm installed the validator in")
        validator = os.path.join(SOURCE_DIR, "tests", "cyclonedx_validate.js")
        result = run(["node", validator, artefact(config.bom)], env={**os.environ, "NODE_PATH": config.cyclonedx})

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(self.bom["specVersion"], "1.6")
        # The validator is no formality: it refuses what the schema forbids.
        broken = {**self.bom, "components": [{**self.bom["components"][0], "type": "no-such-type"}]}
        with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8") as copy:
            json.dump(broken, copy)
            copy.flush()
            refused = run(["node", validator, copy.name], env={**os.environ, "NODE_PATH": config.cyclonedx})
        self.assertNotEqual(refused.returncode, 0)

    def test_lists_every_file_of_the_release_with_its_sha256(self):
        with open(artefact("SHA256SUMS"), encoding="utf-8") as sums:
            listed = dict(reversed(line.split("  ", 1)) for line in sums.read().splitlines())

        self.assertEqual(sorted(self.files), sorted(name for name in listed if name != config.bom))
        for name, component in self.files.items():
            self.assertEqual(component["hashes"], [{"alg": "SHA-256", "content": listed[name]}], name)

    def test_lists_in_each_download_the_packages_its_own_code_was_compiled_with(self):
        for download in [config.zip, *map(tarball, CPUS), *map(package, CPUS)]:
            with self.subTest(download=download):
                held = own_code_compiled_with(download)
                listed = {component["name"]: component for component in self.files[download]["components"]
                          if "#compiled-in:" in component["bom-ref"]}

                self.assertEqual(set(listed), {package.split(":")[0] for package in held.values()})
                for name, component in listed.items():
                    self.assertEqual({prop["value"] for prop in component["properties"]},
                                     {path for path, package in held.items() if package.split(":")[0] == name})
                    self.assertRegex(component["purl"], rf"^pkg:deb/debian/{re.escape(name)}@[^?]+\?arch=[a-z0-9]+&distro=debian-1[23]$")
                    self.assertEqual(len(component["licenses"]), 1)

    def test_lists_in_each_download_what_its_link_map_lists(self):
        for download in [config.zip, *map(tarball, CPUS), *map(package, CPUS)]:
            with self.subTest(download=download):
                owned = owning_packages(root_of(download), linked(download))
                expected = set(owned)
                inside = [component for component in self.files[download].get("components", [])
                          if not any(kind in component["bom-ref"] for kind in ("#depends:", "#compiled-in:", "#source:"))]
                files = [file for component in inside for file in component.get("components", [])]
                listed = {prop["value"] for file in files for prop in file["properties"]
                          if prop["name"] == "permlist:linked-file"}

                self.assertEqual(listed, expected)
                self.assertNotIn(None, owned.values())
                for component in inside:
                    distro = os.path.basename(root_of(download))
                    self.assertRegex(component["purl"],
                                     rf"^pkg:deb/debian/{re.escape(component['name'])}@[^?]+\?arch=source&distro={distro}$")
                    self.assertEqual(len(component["licenses"]), 1)
                # Each linked file has its own licence, and so has each member of other terms within it.
                for file in files + [member for file in files for member in file.get("components", [])]:
                    self.assertEqual(len(file["licenses"]), 1, file["name"])
                if download in downloads_with_notices() and not download.endswith(".zip"):
                    glibc = [component for component in inside if component["name"] == "glibc"]
                    self.assertEqual({component["version"] for component in glibc}, c_library_sources(download))
                    libraries = {file["name"]: file["licenses"] for component in glibc for file in component["components"]}
                    self.assertEqual(libraries["libc.a"], [{"expression": "LGPL-2.1-or-later"}])
                    self.assertIn("GCC-exception-2.0", json.dumps(libraries["crt1.o"]))
                if download.endswith("-ppc64le.tar.gz"):
                    members = {member["name"]: member["licenses"] for file in files
                               for member in file.get("components", [])}
                    self.assertEqual(members["libgcc.a(addkf3-sw.o)"],
                                     [{"expression": "LGPL-2.1-or-later WITH GCC-exception-2.0"}])

    def test_names_each_library_member_the_pages_module_links_as_its_link_map_says(self):
        page = model.learners_page_name(config.version)
        with open(os.path.join(config.link_maps, f"{page}.map"), encoding="utf-8") as link_map:
            # wasm-ld names an input section "<file>(<member>):(<section>)", a file by its path.
            members = {f"{os.path.basename(found[0])}({found[1]})"
                       for found in re.findall(r"\s(/\S+?)\(([^()\s]+)\):\(", link_map.read())}
        entry = self.files[page]

        self.assertEqual({component["name"] for component in entry.get("components", [])}, members)
        self.assertEqual(entry["properties"], [{"name": "permlist:module-links-library-members",
                                                "value": str(len(members))}])

    def test_names_permlist_its_supplier_the_tools_and_what_each_download_depends_on(self):
        metadata = self.bom["metadata"]
        self.assertEqual((metadata["component"]["name"], metadata["component"]["version"],
                          metadata["component"]["licenses"]), ("permlist", config.version, [{"expression": "MIT"}]))
        self.assertEqual(metadata["supplier"]["name"], "The permlist authors")
        tools = {tool["name"]: tool for tool in metadata["tools"]["components"]}
        self.assertIn("cmake", tools)
        self.assertRegex(tools["cmake"]["purl"], rf"^pkg:deb/debian/cmake@[^?]+\?arch=amd64&distro={BUILD_ROOT}$")
        graph = {entry["ref"]: entry["dependsOn"] for entry in self.bom["dependencies"]}
        self.assertEqual(sorted(graph["permlist"]), sorted(self.files))
        for download, entry in self.files.items():
            self.assertEqual(sorted(graph[download]), sorted(component["bom-ref"]
                                                              for component in entry.get("components", [])))
        for cpu in CPUS:
            with self.subTest(package=package(cpu)):
                control = run(["dpkg-deb", "--field", artefact(package(cpu)), "Depends"], text=True).stdout
                wanted = {re.match(r"[\w.+-]+", item.strip())[0]: item.strip() for item in control.split(",")}
                depends = {component["name"]: component for component in self.files[package(cpu)]["components"]
                           if "#depends:" in component["bom-ref"]}
                self.assertEqual(sorted(depends), sorted(wanted))
                for name, component in depends.items():
                    constraint = {prop["value"] for prop in component["properties"]}
                    self.assertEqual({f"{name} ({value})" for value in constraint} or {name}, {wanted[name]})
                    self.assertIn(f"?arch={cpu.debian}&distro=debian-1", component["purl"])

    def test_every_package_url_parses_with_the_package_url_projects_own_library(self):
        if not config.cyclonedx:
            self.skipTest("needs --cyclonedx, the folder that npm installed packageurl-js in")
        parser = os.path.join(SOURCE_DIR, "tests", "purl_parse.js")
        purls = sorted({found for found in re.findall(r'"purl": "([^"]+)"', json.dumps(self.bom, indent=1))})
        result = run(["node", parser, *purls], env={**os.environ, "NODE_PATH": config.cyclonedx}, text=True)

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        parsed = json.loads(result.stdout)
        self.assertEqual(len(parsed), len(purls))
        for purl, fields in zip(purls, parsed):
            self.assertEqual(fields["type"], purl.split(":")[1].split("/")[0], purl)
        glibc = [fields for fields in parsed if fields["name"] == "glibc"]
        self.assertTrue(glibc)
        self.assertTrue(all(fields["qualifiers"]["distro"].startswith("debian-1") for fields in glibc))
        refused = run(["node", parser, "pkg:deb/debian/"], env={**os.environ, "NODE_PATH": config.cyclonedx})
        self.assertNotEqual(refused.returncode, 0)


class LearnersPage(unittest.TestCase):
    """The learner's page: one file that holds the step's own source and module, and may fetch
    nothing."""

    def test_holds_the_commits_step_and_a_module_and_may_fetch_nothing(self):
        with open(artefact(model.learners_page_name(config.version)), encoding="utf-8") as page:
            text = page.read()
        data = json.loads(re.search(r'<script type="application/json" id="page-data">(.*?)</script>', text, re.DOTALL)[1])
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', text)[1]

        self.assertEqual(data["stepSource"], git("show", f"{config.commit}:src/next_arrangement.cpp").decode())
        self.assertEqual(data["version"], config.version)
        self.assertTrue(base64.b64decode(data["module"]).startswith(b"\0asm"))
        self.assertIn("default-src 'none'", policy)


class RepositoryIndices(unittest.TestCase):
    """The release's folder is a flat apt repository: its indices describe every package exactly."""

    @classmethod
    def setUpClass(cls):
        with open(artefact("Packages"), encoding="utf-8") as packages:
            cls.packages = packages.read()
        with open(artefact("Release"), encoding="utf-8") as release:
            cls.release = list(deb822.Deb822.iter_paragraphs(release.read()))[0]

    def test_packages_describes_each_package_as_the_package_itself_says(self):
        stanzas = {stanza["Filename"]: stanza for stanza in deb822.Deb822.iter_paragraphs(self.packages)}

        self.assertEqual(sorted(stanzas), sorted(package(cpu) for cpu in CPUS))
        for cpu in CPUS:
            with self.subTest(architecture=cpu.debian), open(artefact(package(cpu)), "rb") as deb:
                stanza, data = stanzas[package(cpu)], deb.read()
                fields = {name: run(["dpkg-deb", "--field", artefact(package(cpu)), name]).stdout.decode().strip()
                          for name in ("Package", "Version", "Architecture", "Depends")}

                self.assertEqual({name: stanza[name] for name in fields}, fields)
                self.assertEqual((stanza["Size"], stanza["SHA256"]), (str(len(data)), hashlib.sha256(data).hexdigest()))

    def test_the_compressed_index_is_the_same_index(self):
        with lzma.open(artefact("Packages.xz"), "rt", encoding="utf-8") as compressed:
            self.assertEqual(compressed.read(), self.packages)

    def test_release_lists_both_indices_by_their_sums_for_every_architecture_dated_by_the_commit(self):
        listed = {line.split()[2]: line.split()[:2] for line in self.release["SHA256"].strip().splitlines()}
        for index in ("Packages", "Packages.xz"):
            with open(artefact(index), "rb") as data:
                content = data.read()
            self.assertEqual(listed.pop(index), [hashlib.sha256(content).hexdigest(), str(len(content))])
        self.assertEqual(listed, {}, "nothing else")
        self.assertEqual(email.utils.parsedate_to_datetime(self.release["Date"]).timestamp(), config.source_date_epoch)
        self.assertEqual(self.release["Architectures"].split(), sorted(cpu.debian for cpu in CPUS))
        self.assertEqual(self.release["Origin"], "permlist")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the folder release.sh wrote")
    parser.add_argument("--version", required=True, help="the version the project declares")
    parser.add_argument("--source-date-epoch", type=int, required=True, help="the time of the released commit")
    parser.add_argument("--wine", help="runs the Windows program; without it that test is skipped")
    parser.add_argument("--roots", default=os.environ.get("PERMLIST_ROOTS", "/var/cache/permlist"),
                        help="the folders of other CPUs' libraries")
    parser.add_argument("--link-maps", help="the link maps that release.sh kept (by default beside DIST)")
    parser.add_argument("--cyclonedx", help="the node_modules folder of the CycloneDX validator")
    arguments = parser.parse_args()
    config.dist = arguments.dist
    config.version = arguments.version
    config.source_date_epoch = arguments.source_date_epoch
    config.wine = arguments.wine
    config.roots = arguments.roots
    config.link_maps = arguments.link_maps or os.path.join(os.path.dirname(os.path.abspath(arguments.dist)), "link-maps")
    config.cyclonedx = arguments.cyclonedx
    config.logs = os.path.join(os.path.dirname(os.path.abspath(arguments.dist)), "logs")
    config.bom = model.bill_of_materials_name(arguments.version)
    config.zip = model.windows_zip_name(arguments.version)
    config.record = model.build_record_name(arguments.version)
    sources = [name for name in os.listdir(config.dist) if name.startswith(("glibc_", "glibc-source_"))]
    # Every file of an unsigned release, as the model names them, but SHA256SUMS, and the sources.
    signed = [model.CHECKSUMS, *model.SIGNATURES, model.KEYRING]
    config.artefacts = [name for name in model.release_file_names(arguments.version, model.CPUS) if name not in signed] + sources
    config.commit = git("rev-parse", "HEAD").decode().strip()
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (Checksums, SourceTarball, WindowsZip, LinuxTarballs, DebianPackages,
                                            BuildRecord, LearnersPage, RepositoryIndices, ThirdPartyNotices, Sources,
                                            BillOfMaterials))
    return run_suite(suite)


if __name__ == "__main__":
    sys.exit(main())
