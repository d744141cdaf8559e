#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of what a release says of code of other holders and terms compiled into its programs,
each planted into a clone of the project, committed and released: a file of another holder
under permlist's own licence, a library of the tree under Apache-2.0 with its NOTICE file, a
copy of another package's header made at configure time, and an icon the resource compiler puts
into the Windows program, each named with its holders in the notices, the Debian package's
copyright file (which lintian must find no error in) and the bill of materials; and a file under
the GPL alone, terms that forbid redistribution and a .license file that contradicts its file's
header, each refused in one line.

Usage: planted_licences_test.py --checkout DIR
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from debian import copyright as debian_copyright

from program_runs import run_suite
from release_script_test import committed_clone, release_of
import release_script_test

config = argparse.Namespace()
# The tags, put together so that REUSE does not take this file's fixtures for its own lines.
LICENCE_TAG, COPYRIGHT_TAG = "SPDX-License-" + "Identifier:", "SPDX-File" + "CopyrightText:"
# A header of Linux's, of another holder (Oracle's) and with its own SPDX line, in every root.
FOREIGN_HEADER = "/usr/include/linux/vbox_err.h"
NOTICE = "tinyhash\nCopyright 2019 Tiny Hash Authors\n\nThis product includes software developed by the Tiny Hash Authors.\n"


def icon():
    """A 1x1 icon of 32 bits a pixel: its directory, its entry, then the bitmap with its mask."""
    bitmap = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0) + bytes(8)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(bitmap), 22) + bitmap


def text_of(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def checkout_text(path):
    return text_of(os.path.join(config.checkout, path))


def planted(cmake_lines, **files):
    """{path: bytes} of the checkout's CMakeLists.txt with CMAKE_LINES added after the program's
    own libraries, and FILES ({path: text}) besides."""
    anchor = "target_link_libraries(permlist PRIVATE successor_step)\n"
    cmake = checkout_text("CMakeLists.txt")
    assert anchor in cmake
    written = {"CMakeLists.txt": cmake.replace(anchor, anchor + cmake_lines).encode()}
    written.update({path: text if isinstance(text, bytes) else text.encode() for path, text in files.items()})
    return written


def spdx(holder, licence):
    return f"// {COPYRIGHT_TAG} {holder}\n// {LICENCE_TAG} {licence}\n"


class PlantedRelease(unittest.TestCase):
    """One release of a clone that holds every plant that the release must name."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="planted-licences.", dir="/var/tmp")
        version_rc = checkout_text("packaging/version.rc.in").replace(
            "VS_VERSION_INFO VERSIONINFO", '1 ICON "@CMAKE_CURRENT_SOURCE_DIR@/packaging/permlist.ico"\n\n'
                                           "VS_VERSION_INFO VERSIONINFO")
        files = planted(
            "add_library(tinyhash STATIC third_party/tinyhash/tinyhash.cpp)\n"
            "target_link_libraries(tinyhash PRIVATE build_flags)\n"
            f"configure_file({FOREIGN_HEADER} vbox_err.h COPYONLY)\n"
            "target_sources(permlist PRIVATE third_party/splitmix/splitmix.cpp)\n"
            "target_include_directories(permlist PRIVATE ${CMAKE_CURRENT_BINARY_DIR})\n"
            "target_link_libraries(permlist PRIVATE tinyhash)\n",
            **{"packaging/version.rc.in": version_rc,
               "third_party/splitmix/splitmix.cpp": spdx("2015 Example Author", "MIT")
               + '#include "vbox_err.h"\n#include <cstdint>\nstd::uint32_t tinyhash(std::uint32_t value);\n'
               "std::uint64_t splitmix(std::uint64_t value) { return (value + 0x9e3779b97f4a7c15U) ^ "
               "tinyhash(VINF_SUCCESS); }\n",
               "third_party/tinyhash/tinyhash.cpp": spdx("2019 Tiny Hash Authors", "Apache-2.0")
               + "#include <cstdint>\nstd::uint32_t tinyhash(std::uint32_t value) { return value * 2654435761U; }\n",
               "third_party/tinyhash/NOTICE": NOTICE,
               "third_party/tinyhash/NOTICE.license": f"{COPYRIGHT_TAG} 2019 Tiny Hash Authors\n{LICENCE_TAG} Apache-2.0\n",
               "LICENSES/Apache-2.0.txt": text_of("/usr/share/common-licenses/Apache-2.0"),
               "LICENSES/CC0-1.0.txt": "Creative Commons Legal Code\n\nCC0 1.0 Universal\n",
               "packaging/permlist.ico": icon(),
               "packaging/permlist.ico.license": f"{COPYRIGHT_TAG} 2020 An Icon Artist\n{LICENCE_TAG} CC0-1.0\n"})
        cls.clone = committed_clone(cls.folder, files, "Vendored code, a configured header and an icon")
        cls.result = release_of(cls.clone)
        cls.dist = os.path.join(cls.clone, "build", "dist")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def tarball_notices(self):
        [name] = [name for name in os.listdir(self.dist) if name.endswith("-linux-x86_64.tar.gz")]
        with tarfile.open(os.path.join(self.dist, name)) as tarball:
            [member] = [member for member in tarball.getmembers() if member.name.endswith("/THIRD-PARTY-NOTICES")]
            return tarball.extractfile(member).read().decode()

    def zip_notices(self):
        [name] = [name for name in os.listdir(self.dist) if name.endswith("-win32.zip")]
        with zipfile.ZipFile(os.path.join(self.dist, name)) as packed:
            [member] = [member for member in packed.namelist() if member.endswith("/THIRD-PARTY-NOTICES.txt")]
            return packed.read(member).decode().replace("\r\n", "\n")

    def deb(self):
        [name] = [name for name in os.listdir(self.dist) if name.endswith("_amd64.deb")]
        return os.path.join(self.dist, name)

    def test_the_notices_name_each_file_of_another_holder_with_its_holders_and_carry_the_notice_whole(self):
        for download, text in (("the x86-64 tarball", self.tarball_notices()), ("the zip", self.zip_notices())):
            with self.subTest(download=download):
                self.assertIn("third_party/splitmix/splitmix.cpp: MIT\n  SPDX-FileCopyrightText: 2015 Example Author", text)
                # The library of the tree is released as the tree's own files, NOTICE and all.
                self.assertIn("third_party/tinyhash/tinyhash.cpp: Apache-2.0\n  SPDX-FileCopyrightText: 2019 Tiny Hash "
                              "Authors\n  NOTICE: third_party/tinyhash/NOTICE\n", text)
                self.assertIn(NOTICE.strip(), text)
                # The configured copy is the package's header, with its holder.
                self.assertIn(f"MIT, as its own SPDX line says: {FOREIGN_HEADER}\n    Copyright (C) 2017 Oracle", text)
                self.assertNotIn("vbox_err.h:", text)

    def test_the_zip_names_the_icon_inside_its_program(self):
        self.assertIn("packaging/permlist.ico: CC0-1.0\n  SPDX-FileCopyrightText: 2020 An Icon Artist", self.zip_notices())
        self.assertNotIn("permlist.ico", self.tarball_notices())

    def test_the_debian_copyright_file_has_a_stanza_of_each_and_lintian_finds_no_error(self):
        copyright_text = subprocess.run(
            f"dpkg-deb --fsys-tarfile {self.deb()} | tar -xO ./usr/share/doc/permlist/copyright", shell=True,
            capture_output=True, text=True, check=True, timeout=60).stdout
        parsed = debian_copyright.Copyright(copyright_text.splitlines(keepends=True), strict=True)
        splitmix = parsed.find_files_paragraph("third_party/splitmix/splitmix.cpp")
        self.assertEqual(splitmix.copyright.strip(), "2015 Example Author")
        tinyhash = parsed.find_files_paragraph("third_party/tinyhash/tinyhash.cpp")
        self.assertEqual(tinyhash.copyright.strip(), "2019 Tiny Hash Authors")
        self.assertIn("/usr/share/common-licenses/Apache-2.0", tinyhash.license.text)
        self.assertIn("This product includes software developed by the Tiny Hash Authors.", tinyhash.comment)
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        said = subprocess.run([lintian, "--fail-on", "error", "--tag-display-limit", "0", self.deb()],
                              capture_output=True, text=True, check=False, timeout=600,
                              env={**os.environ, "LC_ALL": "C.UTF-8"})
        self.assertEqual(said.returncode, 0, said.stdout + said.stderr)
        self.assertNotIn("E: ", said.stdout)

    def test_the_bill_names_each_file_with_its_holders(self):
        [name] = [name for name in os.listdir(self.dist) if name.endswith(".cdx.json")]
        with open(os.path.join(self.dist, name), encoding="utf-8") as bill:
            files = {entry["name"]: entry for entry in json.load(bill)["components"]}
        for download, named in ((self.deb(), ["third_party/splitmix/splitmix.cpp", "third_party/tinyhash/tinyhash.cpp"]),
                                (next(name for name in files if name.endswith("-win32.zip")), ["packaging/permlist.ico"])):
            inside = {component["name"]: component for component in files[os.path.basename(download)]["components"]}
            for path in named:
                with self.subTest(download=download, path=path):
                    self.assertTrue(inside[path]["copyright"])
        tinyhash = {component["name"]: component for component in files[os.path.basename(self.deb())]["components"]}
        self.assertIn({"name": "permlist:notice", "value": "third_party/tinyhash/NOTICE"},
                      tinyhash["third_party/tinyhash/tinyhash.cpp"]["properties"])


class RefusedTerms(unittest.TestCase):
    def test_terms_the_program_cannot_take_stop_the_release_in_one_line_naming_the_file(self):
        code = "int planted(int value) { return value * 31; }\n"
        gpl_words = ("// This program is free software: you can redistribute it and/or modify it under the terms\n"
                     "// of the GNU General Public License as published by the Free Software Foundation, version 3.\n")
        cases = [("a file under the GPL alone", "src/listing_checksum.cpp",
                  {"src/listing_checksum.cpp": spdx("2021 Another Author", "GPL-3.0-only") + code,
                   "LICENSES/GPL-3.0-only.txt": text_of("/usr/share/common-licenses/GPL-3")},
                  rb"^release: src/listing_checksum\.cpp of the source tree is under GPL-3\.0-only, and GPL-3\.0-only "
                  rb"is not among the licences that packaging/licence-policy\.json lets into the program\n$"),
                 ("terms that forbid redistribution", "src/licensed.cpp",
                  {"src/licensed.cpp": spdx("2021 A Vendor", "LicenseRef-Vendor-EULA") + code,
                   "LICENSES/LicenseRef-Vendor-EULA.txt": "You may not redistribute this software in any form.\n"},
                  rb"^release: src/licensed\.cpp of the source tree is under LicenseRef-Vendor-EULA, and "
                  rb"LicenseRef-Vendor-EULA is not among the licences that packaging/licence-policy\.json lets"),
                 ("a .license file that contradicts its file's header", "src/weight.cpp",
                  {"src/weight.cpp": gpl_words + code,
                   "src/weight.cpp.license": f"{COPYRIGHT_TAG} 2026 The permlist authors\n{LICENCE_TAG} MIT\n"},
                  rb"^release: src/weight\.cpp\.license says MIT, and src/weight\.cpp itself says GPL-3")]
        for case, source, files, refusal in cases:
            with self.subTest(case=case), tempfile.TemporaryDirectory(dir="/var/tmp") as folder:
                clone = committed_clone(folder, planted(f"target_sources(permlist PRIVATE {source})\n", **files), case)

                result = release_of(clone)

                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertRegex(result.stderr, refusal)
                self.assertFalse(os.path.exists(os.path.join(clone, "build", "dist")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checkout", required=True, help="a clone of the project to plant into")
    arguments = parser.parse_args()
    config.checkout = release_script_test.config.checkout = os.path.abspath(arguments.checkout)
    loader = unittest.defaultTestLoader
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in (PlantedRelease, RefusedTerms)))


if __name__ == "__main__":
    sys.exit(main())
