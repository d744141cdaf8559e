#!/usr/bin/env python3
"""Tests of the release artefacts that scripts/release.sh writes: what each one holds, that its
program writes the exact bytes, and that SHA256SUMS verifies them.

Usage: release_test.py --dist build/dist --version X.Y.Z --source-date-epoch SECONDS [--wine WINE]
"""

import argparse
import datetime
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from output_test import expected_output, run_command, run_suite

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PT_INTERP = 3
# Lintian takes half a minute on a busy machine; this only catches a tool that hangs.
TOOL_TIMEOUT_SECONDS = 600

config = argparse.Namespace()


def run(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TOOL_TIMEOUT_SECONDS,
                          check=False, **options)


def artefact(name):
    return os.path.join(config.dist, name)


def source(*path):
    with open(os.path.join(SOURCE_DIR, *path), "rb") as text:
        return text.read()


def has_interpreter(program):
    """Whether an ELF program names a dynamic loader, as every dynamically linked program does."""
    with open(program, "rb") as elf:
        image = elf.read()
    if image[:5] != b"\x7fELF\x02":
        raise ValueError("not a 64-bit ELF program")
    program_headers = struct.unpack_from("<Q", image, 0x20)[0]
    entry_size, entry_count = struct.unpack_from("<HH", image, 0x36)
    return any(struct.unpack_from("<I", image, program_headers + index * entry_size)[0] == PT_INTERP
               for index in range(entry_count))


class Checksums(unittest.TestCase):
    def test_dist_holds_the_three_artefacts_and_their_checksums(self):
        self.assertEqual(sorted(os.listdir(config.dist)),
                         sorted(["SHA256SUMS", config.zip, config.tarball, config.deb]))

    def test_sha256sum_verifies_every_artefact(self):
        result = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=config.dist)

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        verified = sorted(line.rsplit(b": ", 1)[0].decode() for line in result.stdout.splitlines())
        self.assertEqual(verified, sorted([config.zip, config.tarball, config.deb]))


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

        self.assertEqual(sorted(files), [self.top + name for name in ("LICENSE.txt", "README.txt", "permlist.exe")])

    def test_text_files_have_windows_line_ends(self):
        licence = self.zip.read(self.top + "LICENSE.txt")
        readme = self.zip.read(self.top + "README.txt")

        self.assertEqual(licence, source("LICENSE").replace(b"\n", b"\r\n"))
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"))
        self.assertIn(b"MIT", readme)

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
            subprocess.run([config.wine, "wineboot", "--init"], env=environment, capture_output=True, check=True)
            result = run_command([config.wine, os.path.join(folder, self.top, "permlist.exe")], env=environment)
            subprocess.run([shutil.which("wineserver") or "wineserver", "--kill"], env=environment, check=False)

        self.assertEqual(result.stdout, expected_output(b"\r\n"))
        self.assertEqual(result.returncode, 0)


class LinuxTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tar = tarfile.open(artefact(config.tarball))
        cls.top = config.tarball.removesuffix(".tar.gz")

    @classmethod
    def tearDownClass(cls):
        cls.tar.close()

    def test_holds_the_program_its_manual_its_readme_and_its_licence_in_one_folder(self):
        self.assertEqual(sorted(self.tar.getnames()),
                         [self.top] + [f"{self.top}/{name}" for name in ("LICENSE", "README.md", "permlist",
                                                                         "permlist.1")])
        for name in ("LICENSE", "README.md"):
            self.assertEqual(self.tar.extractfile(f"{self.top}/{name}").read(), source(name))
        self.assertEqual(self.tar.extractfile(f"{self.top}/permlist.1").read(), source("doc", "permlist.1"))

    def test_members_belong_to_root_and_bear_the_commit_time(self):
        for member in self.tar.getmembers():
            with self.subTest(member=member.name):
                self.assertEqual((member.uid, member.gid, member.uname, member.gname), (0, 0, "", ""))
                self.assertEqual(member.mtime, config.source_date_epoch)
                self.assertEqual(member.mode, 0o755 if member.isdir() or member.name.endswith("/permlist") else 0o644)

    def test_program_is_static_and_writes_the_exact_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            self.tar.extractall(folder)
            program = os.path.join(folder, self.top, "permlist")
            result = run_command([program])

            self.assertFalse(has_interpreter(program), "a static program needs no dynamic loader")
        self.assertEqual(result.stdout, expected_output(b"\n"))
        self.assertEqual(result.returncode, 0)


class DebianPackage(unittest.TestCase):
    FILES = ["usr/bin/permlist", "usr/share/doc/permlist/changelog.gz", "usr/share/doc/permlist/copyright",
             "usr/share/man/man1/permlist.1.gz"]

    def field(self, name):
        return run(["dpkg-deb", "--field", artefact(config.deb), name]).stdout.decode().strip()

    def test_control_fields_name_the_version_and_the_libraries_it_needs(self):
        self.assertEqual(self.field("Package"), "permlist")
        self.assertEqual(self.field("Version"), config.version)
        self.assertEqual(config.deb, f"permlist_{config.version}_{self.field('Architecture')}.deb")
        self.assertIn("libc6", self.field("Depends"))

    def test_unpacked_it_holds_its_files_and_its_program_writes_the_exact_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["dpkg-deb", "-x", artefact(config.deb), folder], check=True)
            files = sorted(os.path.relpath(os.path.join(place, name), folder)
                           for place, _, names in os.walk(folder) for name in names)
            with gzip.open(os.path.join(folder, "usr/share/man/man1/permlist.1.gz")) as manual:
                manual_page = manual.read()
            with open(os.path.join(folder, "usr/share/doc/permlist/copyright"), "rb") as copyright_file:
                copyright_text = copyright_file.read()
            with gzip.open(os.path.join(folder, "usr/share/doc/permlist/changelog.gz")) as changelog:
                latest_entry = changelog.readline()
            result = run_command([os.path.join(folder, "usr/bin/permlist")])

        self.assertEqual(files, self.FILES)
        self.assertEqual(manual_page, source("doc", "permlist.1"))
        self.assertEqual(copyright_text, source("LICENSE"))
        self.assertTrue(latest_entry.startswith(f"permlist ({config.version}) ".encode()), latest_entry)
        self.assertEqual(result.stdout, expected_output(b"\n"))
        self.assertEqual(result.returncode, 0)

    def test_lintian_finds_no_error_and_no_warning(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        result = run([lintian, "--fail-on", "error,warning", artefact(config.deb)])

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the folder release.sh wrote")
    parser.add_argument("--version", required=True, help="the version the project declares")
    parser.add_argument("--source-date-epoch", type=int, required=True, help="the time of the released commit")
    parser.add_argument("--wine", help="runs the Windows program; without it that test is skipped")
    arguments = parser.parse_args()
    config.dist = arguments.dist
    config.version = arguments.version
    config.source_date_epoch = arguments.source_date_epoch
    config.wine = arguments.wine
    architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    config.zip = f"permlist-{arguments.version}-win32.zip"
    config.tarball = f"permlist-{arguments.version}-linux-{os.uname().machine}.tar.gz"
    config.deb = f"permlist_{arguments.version}_{architecture}.deb"
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (Checksums, WindowsZip, LinuxTarball, DebianPackage))
    return run_suite(suite)


if __name__ == "__main__":
    sys.exit(main())
