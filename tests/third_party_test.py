#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/third_party.py on a small root made for each test: a link map traced to the
packages and the sources that hold what it links, and each refusal, in one line that names what
is missing: a file no package holds, a licence that cannot be read, a source package the root
lacks, a file that does not match its .dsc.

Usage: third_party_test.py
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

import third_party_support
from program_runs import run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import model, third_party  # noqa: E402
from delivery.refused import Refused  # noqa: E402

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


class ThirdParty(unittest.TestCase):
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
        full = os.path.join(self.folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)

    def step(self, step):
        """What STEP (a function of no arguments) returns, as a run of it that prints that on
        standard output; a refusal is said on standard error, in one line, with the status 1."""
        try:
            answer = step()
        except Refused as refusal:
            return subprocess.CompletedProcess([], 1, "", f"release: {refusal}\n")
        return subprocess.CompletedProcess([], 0, answer, "")

    def components(self):
        with open(os.path.join(self.folder, "permlist.map"), encoding="utf-8") as link_map:
            text = link_map.read()
        return self.step(lambda: json.dumps(third_party.components(text, self.build())))

    def build(self, own=OWN):
        return third_party.Build(self.root, "/build/permlist", own, "/src/permlist")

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

    def test_each_linked_file_is_traced_to_its_package_and_source_and_the_projects_own_left_out(self):
        result = self.components()

        self.assertEqual(result.returncode, 0, result.stderr)
        found = {component["source"]: component for component in json.loads(result.stdout)}
        self.assertEqual(sorted(found), ["gcc-12", "glibc"])
        self.assertEqual(found["glibc"]["version"], "2.36-9+deb12u14")
        self.assertEqual(found["glibc"]["licence"],
                         "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertTrue(found["glibc"]["source_required"])
        self.assertEqual(sorted(found["glibc"]["files"]),
                         ["/usr/lib/x86_64-linux-gnu/crt1.o", "/usr/lib/x86_64-linux-gnu/libc.a"])
        self.assertEqual(found["gcc-12"]["files"], ["/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a",
                                                     "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a"])
        self.assertFalse(found["gcc-12"]["source_required"])
        self.assertEqual(found["glibc"]["distro"], "debian-12")

    def test_each_library_and_each_member_of_other_terms_has_its_own_licence(self):
        found = {component["source"]: component for component in json.loads(self.components().stdout)}
        terms = {(entry["file"].rsplit("/", 1)[1], tuple(entry["members"])): entry["licence"]
                 for entry in found["gcc-12"]["terms"]}

        self.assertEqual(terms, {
            ("libstdc++.a", ("ios_init.o",)): "GPL-3.0-or-later WITH GCC-exception-3.1",
            ("libstdc++.a", ("cp-demangle.o",)): "GPL-2.0-or-later WITH GCC-exception-2.0",
            ("libgcc.a", ("_muldi3.o",)): "GPL-3.0-or-later WITH GCC-exception-3.1",
            ("libgcc.a", ("addtf3.o",)): "LGPL-2.1-or-later WITH GCC-exception-2.0",
        })
        self.assertEqual(found["gcc-12"]["licence"], "(GPL-3.0-or-later WITH GCC-exception-3.1) AND "
                         "(GPL-2.0-or-later WITH GCC-exception-2.0) AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertEqual(sorted(found["gcc-12"]["texts"]), ["GPL-2", "GPL-3", "LGPL-2.1"])

    def test_members_of_other_terms_get_them_on_every_cpu(self):
        libstdcxx, libgcc = "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a", "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a"
        # (member, its terms): std::to_chars and std::from_chars of a double, and soft-fp's variants.
        cases = [
            (f"{libstdcxx}(floating_to_chars.o)", "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR BSL-1.0)"),
            (f"{libstdcxx}(floating_from_chars.o)", "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR MIT)"),
            (f"{libgcc}(addkf3-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(trunckfdf2-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(floatuntikf-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(extendkftf2-sw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(negtf2.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(_divkc3.o)", "GPL-3.0-or-later WITH GCC-exception-3.1"),
            (f"{libgcc}(float128-hw.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
            (f"{libgcc}(float128-ifunc.o)", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
        ]
        self.link_also(*[member for member, _ in cases])

        found = {component["source"]: component for component in json.loads(self.components().stdout)}

        terms = {f"{entry['file']}({member})": entry["licence"] for component in found.values()
                 for entry in component["terms"] for member in entry["members"]}
        for member, expected in cases:
            self.assertEqual(terms[member], expected, member)
        glibc = {entry["file"]: entry["licence"] for entry in found["glibc"]["terms"] if not entry["members"]}
        self.assertEqual(glibc["/usr/lib/x86_64-linux-gnu/crt1.o"],
                         "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)")
        self.assertIn("Apache-2.0", found["gcc-12"]["texts"])
        self.assertEqual({entry["copyright"] for entry in found["gcc-12"]["terms"] if entry["copyright"]},
                         {"Copyright 2018 Ulf Adams",
                          "Copyright (c) 2021 The fast_float authors"})

    def test_the_bill_of_materials_gives_each_linked_file_and_each_member_of_other_terms_its_own_licence(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(floating_to_chars.o)")
        found = json.loads(self.components().stdout)
        dist = os.path.join(self.folder, "dist")
        os.makedirs(dist)
        self.write_outside("dist/permlist-1.0.0-linux-x86_64.tar.gz", "a download\n")

        made = third_party.bom("1.0.0", "0" * 40, 1700000000, dist, {"permlist-1.0.0-linux-x86_64.tar.gz": found}, [])

        inside = {component["name"]: component for component in made["components"][0]["components"]}
        self.assertEqual(inside["gcc-12"]["purl"], "pkg:deb/debian/gcc-12@12.2.0-14?arch=source&distro=debian-12")
        files = {component["name"]: component for component in inside["gcc-12"]["components"]}
        self.assertEqual(files["libstdc++.a"]["licenses"], [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        self.assertEqual(files["libgcc.a"]["licenses"], [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        members = {component["name"]: component["licenses"] for component in files["libstdc++.a"]["components"]}
        self.assertEqual(members, {
            "libstdc++.a(cp-demangle.o)": [{"expression": "GPL-2.0-or-later WITH GCC-exception-2.0"}],
            "libstdc++.a(floating_to_chars.o)": [
                {"expression": "(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR BSL-1.0)"}]})
        glibc = {component["name"]: component["licenses"] for component in inside["glibc"]["components"]}
        self.assertEqual(glibc, {"crt1.o": [{"expression": "LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)"}],
                                 "libc.a": [{"expression": "LGPL-2.1-or-later"}]})

    def test_libraries_planted_into_the_link_get_their_own_licence_and_source_or_a_refusal(self):
        quadmath = "/usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a"
        winpthread = "/usr/i686-w64-mingw32/lib/libwinpthread.a"
        self.link_also(f"{quadmath}(quadmath_snprintf.o)", f"{winpthread}(thread.o)")

        result = self.components()

        self.assertEqual(result.returncode, 0, result.stderr)
        found = {component["source"]: component for component in json.loads(result.stdout)}
        licences = {entry["file"]: entry["licence"] for component in found.values() for entry in component["terms"]}
        self.assertEqual(licences[quadmath], "LGPL-2.0-or-later AND LGPL-2.1-or-later AND SunPro")
        self.assertEqual(licences[winpthread], "MIT AND BSD-3-Clause AND LicenseRef-public-domain")
        self.assertTrue(found["gcc-12"]["source_required"])
        self.assertFalse(found["mingw-w64"]["source_required"])
        # libquadmath's licence asks for gcc's source, which this root lacks: no release, and no silent
        # label; the real build root holds gcc-12-source, which the set-up's --all tier installs.
        into, refused = self.sources()
        self.assert_refused(refused, "no source package of gcc-12 12.2.0-14", third_party.where_roots_get("gcc-12"))
        self.assertEqual(os.listdir(into), [])
        self.assert_refused(self.notices(), "no source package of gcc-12 12.2.0-14")

    def test_a_missing_sources_hint_says_what_makes_a_root_hold_it_or_that_none_does(self):
        for source, hint in (("glibc", "install-dependencies.sh --all fetches it"),
                             (f"gcc-{model.GCC_VERSIONS[model.BUILD_RELEASE]}", "install-dependencies.sh --all fetches it"),
                             ("cross-toolchain-base", "no root keeps the source of cross-toolchain-base")):
            with self.subTest(source=source):
                self.assertIn(hint, third_party.where_roots_get(source))

    def test_libquadmaths_terms_are_read_from_debians_words_not_from_a_heading(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a(quadmath_snprintf.o)")
        for case, words in (("the heading alone", "libquadmath/*.[hc]: the GNU Library General Public License\n"),
                            ("another version", QUADMATH_STANZAS.replace("version 2 of", "version 3 of")),
                            ("the math under other terms", QUADMATH_STANZAS.replace("version 2.1 of", "version 3 of"))):
            with self.subTest(case=case):
                self.alter("usr/share/doc/libgcc-12-dev/copyright", "GCC RUNTIME LIBRARY EXCEPTION\n" + words)

                self.assert_refused(self.components(), "licence of gcc-12's /usr/lib/gcc/x86_64-linux-gnu/12/libquadmath.a",
                                    "does not say")

    def test_a_library_of_no_known_terms_is_refused_by_name(self):
        self.link_also("/usr/lib/gcc/x86_64-linux-gnu/12/libcc1extra.a(plugin.o)")

        self.assert_refused(self.components(), "licence of gcc-12's /usr/lib/gcc/x86_64-linux-gnu/12/libcc1extra.a")

    def test_a_c_library_copied_outside_the_build_folder_is_not_taken_for_the_projects_own(self):
        for folder in ("/tmp/elsewhere", "/build/permlist-other", "/build"):
            with self.subTest(folder=folder):
                self.write(f"{folder.lstrip('/')}/libc.a", "a copy of the C library\n")
                self.write_outside("permlist.map", LINK_MAP.replace(
                    "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a", f"{folder}/libc.a"))

                self.assert_refused(self.components(), "no package", f"{folder}/libc.a")

    def test_what_the_build_did_not_compile_and_no_package_holds_is_refused_by_name_however_the_map_names_it(self):
        crypt = "/usr/lib/x86_64-linux-gnu/libcrypt.a"
        unknown = f"licence of libxcrypt's {crypt}"
        # (case, files to plant in the root {path: text, or '->target' for a link}, lines the map adds, refusal)
        planted = [
            ("a relative path out of the build folder", {}, ["LOAD ../../usr/lib/x86_64-linux-gnu/libcrypt.a",
                                                             "../../usr/lib/x86_64-linux-gnu/libcrypt.a(crypt.o)"], unknown),
            ("a symbolic link in the build folder", {"build/permlist/libcrypt.a": f"->{crypt}"},
             ["LOAD libcrypt.a", "libcrypt.a(crypt.o)"], unknown),
            ("an absolute symbolic link", {"build/permlist/libvendor.a": f"=>{crypt}"},
             ["LOAD libvendor.a", "libvendor.a(crypt.o)"], unknown),
            ("a relative path above the root's top", {}, ["LOAD ../../../../../../usr/lib/x86_64-linux-gnu/libcrypt.a",
                                                          "../../../../../../usr/lib/x86_64-linux-gnu/libcrypt.a(crypt.o)"],
             unknown),
            ("an archive copied into the build folder", {"build/permlist/vendor.a": "!<arch>\n"},
             ["LOAD vendor.a", "vendor.a(vendor.o)"], "no package of the root"),
            ("an archive of the source tree", {"src/permlist/third_party/vendor.a": "!<arch>\n"},
             ["LOAD /src/permlist/third_party/vendor.a"], "holds third_party/vendor.a of the source tree"),
            ("an object of an odd name", {"tmp/vendor.blob": "\x7fELF\x01\x01"}, ["LOAD /tmp/vendor.blob"],
             "holds /tmp/vendor.blob,"),
            ("a partition's name outside the build's TMPDIR", {}, ["LOAD /tmp/ccABCDEF.ltrans0.ltrans.o"],
             "holds /tmp/ccABCDEF.ltrans0.ltrans.o,"),
            ("another name in the build's TMPDIR", {}, ["LOAD /build/permlist/tmp/vendor.o"],
             "holds /build/permlist/tmp/vendor.o,"),
            ("a pseudo-input's name, changed", {}, ["LOAD linker stubs too"], "holds /build/permlist/linker stubs too,"),
        ]
        for case, files, lines, refusal in planted:
            with self.subTest(case=case):
                for path, text in files.items():
                    if text.startswith(("->", "=>")):
                        # A relative link, or one to an absolute path, which leads there inside the root alone.
                        os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
                        target = text[2:] if text.startswith("=>") else os.path.relpath(
                            os.path.join(self.root, text[3:]), os.path.dirname(os.path.join(self.root, path)))
                        os.symlink(target, os.path.join(self.root, path))
                    else:
                        self.write(path, text)
                loads = "".join(f"{line}\n" for line in lines if line.startswith("LOAD "))
                members = "".join(f"{line}\n                              main.cpp.o (symbol)\n" for line in lines
                                  if not line.startswith("LOAD "))
                heading = "Archive member included to satisfy reference by file (symbol)\n\n"
                self.write_outside("permlist.map", LINK_MAP.replace(heading, heading + members, 1) + loads)

                self.assert_refused(self.components(), refusal)

    def test_the_tests_own_reading_counts_as_own_only_what_the_build_compiled(self):
        notices = self.notices().stdout
        self.write("build/permlist/vendor.a", "!<arch>\n")
        self.write("tmp/vendor.blob", "\x7fELF\x01\x01")
        heading = "Archive member included to satisfy reference by file (symbol)\n\n"
        for case, members, loads, missing in (
                ("as released", "", "", []),
                ("a relative path out of the build folder", "../../usr/lib/x86_64-linux-gnu/libcrypt.a(crypt.o)\n", "",
                 [("/usr/lib/x86_64-linux-gnu/libcrypt.a", "libcrypt-dev:amd64")]),
                ("an archive copied into the build folder", "vendor.a(vendor.o)\n", "LOAD vendor.a\n",
                 [("/build/permlist/vendor.a", None)]),
                ("an object of an odd name", "", "LOAD /tmp/vendor.blob\n", [("/tmp/vendor.blob", None)]),
                ("a partition outside the build's tmp folder", "", "LOAD /tmp/ccABCDEF.ltrans0.ltrans.o\n",
                 [("/tmp/ccABCDEF.ltrans0.ltrans.o", None)])):
            with self.subTest(case=case):
                link_map = LINK_MAP.replace(heading, heading + members, 1) + loads

                self.assertEqual(third_party_support.undisclosed(self.root, link_map, OWN, notices), missing)

    def test_a_map_that_is_not_whole_is_refused_in_a_line(self):
        without_start_files = "\n".join(line for line in LINK_MAP.splitlines() if "crt1.o" not in line)
        without_own = LINK_MAP.replace("LOAD CMakeFiles/permlist.dir/src/main.cpp.o\n", "")
        unreadable = LINK_MAP.replace("/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a(_muldi3.o)",
                                      "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a (x) 3.o)")
        for case, link_map, refusal in (("empty", "", "the link map is empty"), ("blank", "\n \n", "is empty"),
                                        ("without the program's own objects", without_own,
                                         "lacks the program's own /build/permlist/CMakeFiles/permlist.dir/src/main.cpp.o"),
                                        ("without the start files", without_start_files, "none of the C library's start"),
                                        ("with a member that cannot be read", unreadable, "cannot read: /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a (x)")):
            with self.subTest(case=case):
                self.write_outside("permlist.map", link_map)

                self.assert_refused(self.components(), refusal)
        self.write_outside("permlist.map", LINK_MAP)
        self.assert_refused(self.step(lambda: third_party.components(LINK_MAP, self.build(own=()))), "lacks the program")
        self.assert_refused(self.step(lambda: third_party.components(LINK_MAP, self.build(own=("main.cpp.o",)))),
                            "relative path: main.cpp.o")

    def test_the_linkers_remarks_among_the_members_are_not_members(self):
        self.link_also("Local IFUNC function `__rawmemchr' in /usr/lib/x86_64-linux-gnu/libc.a(rawmemchr.o)")

        self.assertEqual(self.components().returncode, 0, self.components().stderr)

    def test_the_builds_own_objects_and_partitions_are_left_out_whatever_path_names_them(self):
        # An archive of the program's objects, as MinGW's link rule makes, and an absolute path to the own archive.
        windows = LINK_MAP.replace("LOAD CMakeFiles/permlist.dir/src/main.cpp.o\n", "LOAD CMakeFiles/permlist.dir/objects.a\n")
        windows = windows.replace("LOAD libsuccessor_step.a", "LOAD /build/permlist/./libsuccessor_step.a")
        heading = "Archive member included to satisfy reference by file (symbol)\n\n"
        windows = windows.replace(heading, heading + "CMakeFiles/permlist.dir/objects.a(main.cpp.o)\n", 1)
        own = (*OWN, "/build/permlist/CMakeFiles/permlist.dir/objects.a")

        result = self.step(lambda: json.dumps(third_party.components(windows, self.build(own=own))))

        self.assertEqual(result.returncode, 0, result.stderr)
        files = [path for component in json.loads(result.stdout) for path in component["files"]]
        self.assertFalse([path for path in files if path.startswith("/build/")], files)

    def test_a_committed_archive_or_object_file_is_found_by_its_content_and_a_picture_is_not(self):
        tree = os.path.join(self.folder, "tree")
        for path, data in (("doc/screenshot.png", b"\x89PNG\r\n\x1a\n"), ("src/main.cpp", b"int main() {}\n"),
                           ("vendor/libfast.a", b"!<arch>\nfast.o/"), ("vendor/fast.dat", b"\x7fELF\x02\x01\x01"),
                           ("vendor/fast.obj", b"\x4c\x01\x03\x00"), ("vendor/fast.bc", b"BC\xc0\xde5\x14"),
                           ("vendor/thin.a", b"!<thin>\n")):
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "wb") as file:
                file.write(data)

        self.assertEqual(third_party.binaries_in(tree), ["vendor/fast.bc", "vendor/fast.dat", "vendor/fast.obj",
                                                         "vendor/libfast.a", "vendor/thin.a"])

    def test_a_cross_library_is_its_own_packages_and_names_the_build_it_repackages(self):
        cross = LINK_MAP.replace("/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)",
                                 "/usr/aarch64-linux-gnu/lib/libc.a(printf.o)")
        self.write_outside("permlist.map", cross)

        found = {component["source"]: component for component in json.loads(self.components().stdout)}

        # Its start file is still the native one's: two builds of glibc, each named.
        cross = found["cross-toolchain-base"]
        self.assertEqual(cross["version"], "66")
        self.assertEqual(cross["built_using"], [["gcc-12", "12.2.0-14"], ["glibc", "2.36-8"]])
        self.assertEqual(cross["packages"], ["libc6-dev-arm64-cross 2.36-8cross1 all"])
        self.assertEqual(cross["files"], ["/usr/aarch64-linux-gnu/lib/libc.a"])
        self.assertEqual(cross["licence"], "LGPL-2.1-or-later")
        self.assertEqual(found["glibc"]["version"], "2.36-9+deb12u14")

    def notices(self, licence_file="LICENSE", relink=None):
        found = json.loads(self.components().stdout)
        self.write_outside("permlist-1.0.0.tar.gz", "permlist's source\n")
        os.makedirs(os.path.join(self.folder, "packed"), exist_ok=True)

        def write():
            files = third_party.release_files(found, os.path.join(self.folder, "permlist-1.0.0.tar.gz"),
                                              os.path.join(self.folder, "packed"))
            linked = {**relink, "library": third_party.c_library_package(found)} if relink else None
            return third_party.notices(found, "permlist-1.0.0-linux-x86_64.tar.gz", licence_file, files, linked)
        return self.step(write)

    def test_notices_name_every_component_and_carry_its_copyright_file_and_licence_texts(self):
        result = self.notices()

        self.assertEqual(result.returncode, 0, result.stderr)
        for wanted in ("glibc 2.36-9+deb12u14 (debian-12)", "LGPL-2.1-or-later", "glibc_2.36-9+deb12u14.dsc",
                       "Linked: /usr/lib/x86_64-linux-gnu/crt1.o, /usr/lib/x86_64-linux-gnu/libc.a",
                       "gcc-12 12.2.0-14", "GCC RUNTIME LIBRARY EXCEPTION", "The LGPL, version 2.1",
                       "The GPL, version 3", "The GPL, version 2", "GNU Lesser\n    General Public License",
                       "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(cp-demangle.o): GPL-2.0-or-later WITH "
                       "GCC-exception-2.0, as the header of gcc's libiberty/cp-demangle.c says", "(LICENSE)"):
            self.assertIn(wanted, result.stdout)

    def test_notices_name_the_release_files_of_the_sources_by_sha256_and_say_how_to_relink(self):
        result = self.notices("LICENSE.txt", {"preset": "linux-aarch64", "root": "Debian 12",
                                              "flags": "-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu",
                                              "multiarch": "aarch64-linux-gnu"})

        self.assertEqual(result.returncode, 0, result.stderr)
        listed = dict(line.split()[::-1] for line in result.stdout.split("\nThe sources\n", 1)[1].split("\n\n")[1]
                      .splitlines())
        wanted = {"permlist-1.0.0.tar.gz": hashlib.sha256(b"permlist's source\n").hexdigest(),
                  "glibc_2.36-9+deb12u14.dsc": hashlib.sha256(
                      dsc("2.36-9+deb12u14", self.source_files).encode()).hexdigest(),
                  **{name: hashlib.sha256(data).hexdigest() for name, data in self.source_files.items()}}
        self.assertEqual(listed, wanted)
        self.assertIn("(LICENSE.txt)", result.stdout)
        self.assertIn("  cmake --preset linux-aarch64 -B build/relinked", result.stdout)
        self.assertIn('libc="$(realpath DIR)"', result.stdout)
        self.assertIn('"-DCMAKE_EXE_LINKER_FLAGS=-B$libc/ -L$libc -B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu"',
                      result.stdout)
        self.assertIn("hold permlist's own source and the source of glibc 2.36-9+deb12u14, whose licence asks for it",
                      " ".join(result.stdout.split()))
        self.assertIn("the source of each other component above is in Debian's archive", " ".join(result.stdout.split()))
        self.assertIn("libc6-dev 2.36-9+deb12u14 amd64 it is this download's", " ".join(result.stdout.split()))

    def test_a_file_that_no_package_holds_is_refused(self):
        self.write_outside("permlist.map", LINK_MAP + "LOAD /usr/local/lib/crtextra.o\n")
        self.write("usr/local/lib/crtextra.o", "an object\n")

        self.assert_refused(self.components(), "no package", "/usr/local/lib/crtextra.o")

    def test_a_licence_that_cannot_be_read_is_refused(self):
        for name, copyright_text in (("a copyright file that says another", "Some other licence\n"), ("none", None)):
            with self.subTest(copyright=name):
                self.alter("usr/share/doc/libc6-dev/copyright", copyright_text)

                self.assert_refused(self.components(), "licence of glibc", "/usr/share/doc/libc6-dev/copyright")

    def test_a_component_of_unknown_licence_is_refused(self):
        self.write("var/lib/dpkg/status", open(os.path.join(self.root, "var/lib/dpkg/status"), encoding="utf-8").read()
                   .replace("Source: gcc-12", "Source: newlib"))

        self.assert_refused(self.components(), "licence of newlib")

    def sources(self):
        found = json.loads(self.components().stdout)
        into = os.path.join(self.folder, "dist")
        os.makedirs(into, exist_ok=True)
        os.makedirs(os.path.join(self.folder, "packed"), exist_ok=True)
        return into, self.step(lambda: "\n".join(third_party.copy_sources(found, os.path.join(self.folder, "packed"),
                                                                          into)))

    def hold_the_source_as_a_package(self, version):
        """Replaces the root's glibc source package by Debian's binary package glibc-source VERSION."""
        for name in os.listdir(os.path.join(self.root, "usr/src/debian")):
            os.remove(os.path.join(self.root, "usr/src/debian", name))
        tree = {"usr/src/glibc/glibc-2.36.tar.xz": "glibc's upstream source\n",
                "usr/src/glibc/debian/changelog": "Debian's changes\n"}
        for path, text in tree.items():
            self.write(path, text)
        self.write("var/lib/dpkg/info/glibc-source.md5sums", "".join(
            f"{hashlib.md5(text.encode()).hexdigest()}  {path}\n" for path, text in tree.items()))
        with open(os.path.join(self.root, "var/lib/dpkg/status"), "a", encoding="utf-8") as status:
            status.write(f"\nPackage: glibc-source\nStatus: install ok installed\nArchitecture: all\n"
                         f"Version: {version}\nSource: glibc\n")

    def source_tree(self):
        return self.step(lambda: "{} {}\n".format(*third_party.source_tree_of(self.root, "glibc")))

    def test_a_root_may_hold_the_source_as_debians_glibc_source_package_of_the_same_version(self):
        self.hold_the_source_as_a_package("2.36-9+deb12u14")
        self.write_outside("packed/glibc-source_2.36-9+deb12u14.tar.gz", "the packed tree\n")

        tree = self.source_tree()
        into, result = self.sources()

        self.assertEqual((tree.returncode, tree.stdout), (0, "/usr/src/glibc 2.36-9+deb12u14\n"), tree.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(into), ["glibc-source_2.36-9+deb12u14.tar.gz"])

    def test_a_glibc_source_package_of_another_version_or_altered_is_refused(self):
        self.hold_the_source_as_a_package("2.36-9+deb12u13")
        self.write_outside("packed/glibc-source_2.36-9+deb12u14.tar.gz", "the packed tree\n")

        into, result = self.sources()

        self.assert_refused(result, "glibc-source 2.36-9+deb12u13", "(2.36-9+deb12u14)")
        self.assertEqual(os.listdir(into), [])
        self.alter("usr/src/glibc/debian/changelog", "altered\n")
        self.assert_refused(self.source_tree(), "/usr/src/glibc/debian/changelog", "glibc-source")

    def test_the_source_package_is_copied_whole_once_its_files_match_the_dsc(self):
        into, result = self.sources()

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(into)), sorted([*self.source_files, "glibc_2.36-9+deb12u14.dsc"]))
        with open(os.path.join(into, "glibc_2.36.orig.tar.xz"), "rb") as copy:
            self.assertEqual(copy.read(), ORIG)

    def test_a_root_without_the_source_package_is_refused(self):
        self.alter("usr/src/debian/glibc_2.36-9+deb12u14.dsc", None)

        into, result = self.sources()

        self.assert_refused(result, "no source package of glibc 2.36-9+deb12u14", "install-dependencies.sh --all")
        self.assertEqual(os.listdir(into), [])

    def test_a_file_that_does_not_match_its_dsc_is_refused(self):
        for name, altered in (("changed", "Debian's changes, altered\n"), ("missing", None)):
            with self.subTest(file=name):
                self.alter("usr/src/debian/glibc_2.36-9+deb12u14.debian.tar.xz", altered)

                into, result = self.sources()

                self.assert_refused(result, "glibc_2.36-9+deb12u14.debian.tar.xz")
                self.assertEqual(os.listdir(into), [])


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(ThirdParty))


if __name__ == "__main__":
    sys.exit(main())
