# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""A small root for the tests of the delivery's reading of third-party code: a few packages of
glibc, GCC, libxcrypt and MinGW-w64 in a dpkg database, their copyright files and licence texts,
glibc's source package, and a link map of a program linked there; with the steps that the tests
take on it, each run as the release runs it, a refusal in one line."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import sources  # noqa: E402
from delivery.link_map import Build  # noqa: E402
from delivery.notices import c_library_package, third_party_notices  # noqa: E402
from delivery.refused import Refused  # noqa: E402
from delivery.third_party import linked_components  # noqa: E402

LINK_MAP = """Archive member included to satisfy reference by file (symbol)

libsuccessor_step.a(next_arrangement.cpp.o)
                              CMakeFiles/permlist.dir/src/main.cpp.o (symbol from plugin) (next_arrangement(int*))
/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)
                              CMakeFiles/permlist.dir/src/main.cpp.o (printf)
/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)
                              /build/permlist/tmp/ccXYZabc.ltrans0.ltrans.o (std::ios_base::Init::Init())
/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(cp-demangle.o)
                              /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(vterminate.o) (__cxa_demangle)
/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a(addtf3.o)
                              /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o) (__addtf3)
/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a(_muldi3.o)
                              /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o) (__muldi3)

Discarded input sections

Linker script and memory map

LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crt1.o
LOAD CMakeFiles/permlist.dir/src/main.cpp.o
LOAD /build/permlist/tmp/ccXYZabc.ltrans0.ltrans.o
LOAD libsuccessor_step.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libm.a
"""

# What the build compiled, as CMake lists it in permlist.objects.
OWN = ("/build/permlist/CMakeFiles/permlist.dir/src/main.cpp.o",
       "/build/permlist/CMakeFiles/successor_step.dir/src/next_arrangement.cpp.o", "/build/permlist/libsuccessor_step.a")

# Debian's words on libquadmath, which its terms are read from rather than from the stanzas' headings.
QUADMATH_STANZAS = ("libquadmath/*.[hc]:\n  modify it under the terms of the GNU Library General Public\n"
                    "License as published by the Free Software Foundation; either\n"
                    "version 2 of the License, or (at your option) any later version.\n"
                    "libquadmath/math:\n  under the terms of the GNU Lesser General Public\n"
                    "    License as published by the Free Software Foundation; either\n"
                    "    version 2.1 of the License, or (at your option) any later version.\n"
                    " * Developed at SunPro, a Sun Microsystems, Inc. business.\n")

PACKAGES = {
    # name: (architecture, version, source, built-using, files, copyright)
    "libc6-dev": ("amd64", "2.36-9+deb12u14", "glibc", "",
                  ["/usr/lib/x86_64-linux-gnu/libc.a", "/usr/lib/x86_64-linux-gnu/crt1.o",
                   "/usr/lib/x86_64-linux-gnu/libm.a"],
                  "The GNU C Library is free software; under the terms of the GNU Lesser\n"
                  "    General Public License as published by the Free Software Foundation.\n"),
    "libstdc++-12-dev": ("amd64", "12.2.0-14", "gcc-12", "", ["/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a"],
                         "GCC RUNTIME LIBRARY EXCEPTION\n"),
    "libgcc-12-dev": ("amd64", "12.2.0-14", "gcc-12", "", ["/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a",
                                                          "/usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a",
                                                          "/usr/lib/gcc/x86_64-linux-gnu/12/libcc1extra.a"],
                      "GCC RUNTIME LIBRARY EXCEPTION\n" + QUADMATH_STANZAS),
    "libcrypt-dev": ("amd64", "1:4.4.33-2", "libxcrypt", "", ["/usr/lib/x86_64-linux-gnu/libcrypt.a"],
                     "Files: *\nLicense: LGPL-2.1+\n"),
    "mingw-w64-i686-dev": ("all", "10.0.0-3", "mingw-w64", "", ["/usr/i686-w64-mingw32/lib/libwinpthread.a"],
                           "Files: mingw-w64-libraries/winpthreads/*\nLicense: expat\n"),
    "libc6-dev-arm64-cross": ("all", "2.36-8cross1", "cross-toolchain-base (66)",
                              "gcc-12 (= 12.2.0-14), glibc (= 2.36-8)", ["/usr/aarch64-linux-gnu/lib/libc.a"],
                              "GNU Lesser General Public License\n"),
}
ORIG = b"glibc's upstream source\n"
DEBIAN = b"Debian's changes\n"


def dsc(version, files):
    listed = "".join(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}\n" for name, data in files.items())
    return f"Format: 3.0 (quilt)\nSource: glibc\nVersion: {version}\nChecksums-Sha256:\n{listed}"


def write_file(folder, path, text):
    """Writes TEXT to PATH in FOLDER, making the folders it is in; returns the file's path."""
    full = os.path.join(folder, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as written:
        written.write(text)
    return full


class SmallRoot(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.root = os.path.join(folder.name, "root")
        status = []
        for name, (architecture, version, source, built_using, files, copyright_text) in PACKAGES.items():
            # dpkg names the file list of a package of one architecture among several by it, as Multi-Arch: same asks.
            same = architecture != "all"
            status.append(f"Package: {name}\nStatus: install ok installed\nArchitecture: {architecture}\n"
                          + ("Multi-Arch: same\n" if same else "") + f"Version: {version}\nSource: {source}\n"
                          + (f"Built-Using: {built_using}\n" if built_using else ""))
            self.write(f"var/lib/dpkg/info/{name}{':' + architecture if same else ''}.list",
                       "".join(path + "\n" for path in files))
            for path in files:
                self.write(path.lstrip("/"), "an archive\n")
            self.write(f"usr/share/doc/{name}/copyright", copyright_text)
        self.write("var/lib/dpkg/status", "\n".join(status))
        self.write("var/lib/dpkg/info/format", "1\n")  # the database's file lists named as Multi-Arch asks
        self.write("etc/os-release", 'ID=debian\nVERSION_ID="12"\n')
        self.write("usr/lib/x86_64-linux-gnu/libm.a", "GROUP ( libm-2.36.a )\n")
        self.write("usr/share/common-licenses/LGPL-2.1", "The LGPL, version 2.1\n")
        self.write("usr/share/common-licenses/GPL-3", "The GPL, version 3\n")
        self.write("usr/share/common-licenses/GPL-2", "The GPL, version 2\n")
        self.write("usr/share/common-licenses/Apache-2.0", "The Apache License, version 2.0\n")
        self.write("usr/share/common-licenses/BSD", "The University of California's licence\n")
        # gcc's own folders lead to the multiarch ones by '..', as Debian's do.
        os.makedirs(os.path.join(self.root, "usr/lib/gcc/x86_64-linux-gnu/12"), exist_ok=True)
        self.source_files = {"glibc_2.36.orig.tar.xz": ORIG, "glibc_2.36-9+deb12u14.debian.tar.xz": DEBIAN}
        for name, data in self.source_files.items():
            self.write(f"usr/src/debian/{name}", data.decode())
        self.write("usr/src/debian/glibc_2.36-9+deb12u14.dsc", dsc("2.36-9+deb12u14", self.source_files))
        self.write_outside("permlist.map", LINK_MAP)

    def write(self, path, text):
        self.write_outside(os.path.join("root", path), text)

    def alter(self, path, text):
        """Writes TEXT to PATH in the root, or with None removes it."""
        if text is None:
            os.remove(os.path.join(self.root, path))
        else:
            self.write(path, text)

    def write_outside(self, path, text):
        write_file(self.folder, path, text)

    def step(self, step):
        """What STEP (a function of no arguments) returns, as a run of it that prints that on
        standard output; a refusal is said on standard error, in one line, with the status 1."""
        try:
            answer = step()
        except Refused as refusal:
            return subprocess.CompletedProcess([], 1, "", f"release: {refusal}\n")
        return subprocess.CompletedProcess([], 0, answer, "")

    def linked(self):
        with open(os.path.join(self.folder, "permlist.map"), encoding="utf-8") as link_map:
            text = link_map.read()
        return self.step(lambda: json.dumps(linked_components(text, self.build())))

    def build(self, own=OWN):
        return Build(self.root, "/build/permlist", own, "/src/permlist")

    def link_also(self, *members):
        """Adds to the link map each archive member, as 'ARCHIVE(MEMBER)', that the program takes."""
        added = "".join(f"{member}\n                              main.cpp.o (symbol)\n" for member in members)
        heading = "Archive member included to satisfy reference by file (symbol)\n\n"
        self.write_outside("permlist.map", LINK_MAP.replace(heading, heading + added, 1))

    def assert_refused(self, result, *words):
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)

    def notices_text(self, licence_file="LICENSE", relink=None):
        found = json.loads(self.linked().stdout)
        self.write_outside("permlist-1.0.0.tar.gz", "permlist's source\n")
        os.makedirs(os.path.join(self.folder, "packed"), exist_ok=True)

        def write():
            files = sources.release_source_files(found, os.path.join(self.folder, "permlist-1.0.0.tar.gz"),
                                                 os.path.join(self.folder, "packed"))
            linked = {**relink, "library": c_library_package(found)} if relink else None
            return third_party_notices(found, "permlist-1.0.0-linux-x86_64.tar.gz", licence_file, files, linked)
        return self.step(write)

    def copied_sources(self):
        found = json.loads(self.linked().stdout)
        into = os.path.join(self.folder, "dist")
        os.makedirs(into, exist_ok=True)
        os.makedirs(os.path.join(self.folder, "packed"), exist_ok=True)
        return into, self.step(lambda: "\n".join(sources.copy_sources(found, os.path.join(self.folder, "packed"), into)))

    def hold_the_source_as_a_package(self, version):
        """Replaces the root's glibc source package by Debian's binary package glibc-source VERSION."""
        for name in os.listdir(os.path.join(self.root, "usr/src/debian")):
            os.remove(os.path.join(self.root, "usr/src/debian", name))
        tree = {"usr/src/glibc/glibc-2.36.tar.xz": "glibc's upstream source\n",
                "usr/src/glibc/debian/changelog": "Debian's changes\n"}
        for path, text in tree.items():
            self.write(path, text)
        # dpkg's record of the package, as dpkg --verify reads it: its files, and their checksums.
        self.write("var/lib/dpkg/info/glibc-source.md5sums", "".join(
            f"{hashlib.md5(text.encode()).hexdigest()}  {path}\n" for path, text in tree.items()))
        folders = sorted({"/" + "/".join(path.split("/")[:depth]) for path in tree for depth in range(1, path.count("/") + 1)})
        self.write("var/lib/dpkg/info/glibc-source.list", "".join(f"{entry}\n" for entry in
                                                                  ["/.", *folders, *("/" + path for path in tree)]))
        with open(os.path.join(self.root, "var/lib/dpkg/status"), "a", encoding="utf-8") as status:
            status.write(f"\nPackage: glibc-source\nStatus: install ok installed\nArchitecture: all\n"
                         f"Version: {version}\nSource: glibc\nMaintainer: GNU Libc Maintainers "
                         "<debian-glibc@lists.debian.org>\nDescription: GNU C Library: sources\n")

    def source_tree(self):
        return self.step(lambda: "{} {}\n".format(*sources.source_tree_of(self.root, "glibc")))
