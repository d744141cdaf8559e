#!/usr/bin/env python3
"""Tests of scripts/third-party.py on a small root made for each test: a link map traced to the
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

from program_runs import run_suite

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "third-party.py")

LINK_MAP = """Archive member included to satisfy reference by file (symbol)

/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)
                              CMakeFiles/permlist.dir/src/main.cpp.o (printf)
/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(ios_init.o)
                              /tmp/ccXYZ.ltrans0.ltrans.o (std::ios_base::Init::Init())

Discarded input sections

Linker script and memory map

LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crt1.o
LOAD /tmp/ccXYZ.ltrans0.ltrans.o
LOAD libsuccessor_step.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a
LOAD /usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libm.a
"""

PACKAGES = {
    # name: (architecture, version, source, built-using, files, copyright)
    "libc6-dev": ("amd64", "2.36-9+deb12u14", "glibc", "",
                  ["/usr/lib/x86_64-linux-gnu/libc.a", "/usr/lib/x86_64-linux-gnu/crt1.o"],
                  "The GNU C Library is free software; under the terms of the GNU Lesser\n"
                  "    General Public License as published by the Free Software Foundation.\n"),
    "libstdc++-12-dev": ("amd64", "12.2.0-14", "gcc-12", "", ["/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a"],
                         "GCC RUNTIME LIBRARY EXCEPTION\n"),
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
            status.append(f"Package: {name}\nStatus: install ok installed\nArchitecture: {architecture}\n"
                          f"Version: {version}\nSource: {source}\n" + (f"Built-Using: {built_using}\n" if built_using else ""))
            self.write(f"var/lib/dpkg/info/{name}:{architecture}.list", "".join(path + "\n" for path in files))
            for path in files:
                self.write(path.lstrip("/"), "an archive\n")
            self.write(f"usr/share/doc/{name}/copyright", copyright_text)
        self.write("var/lib/dpkg/status", "\n".join(status))
        self.write("usr/lib/x86_64-linux-gnu/libm.a", "GROUP ( libm-2.36.a )\n")
        self.write("usr/share/common-licenses/LGPL-2.1", "The LGPL, version 2.1\n")
        self.write("usr/share/common-licenses/GPL-3", "The GPL, version 3\n")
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

    def script(self, *arguments):
        return subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True, text=True, timeout=60,
                              check=False)

    def components(self):
        return self.script("components", "--map", os.path.join(self.folder, "permlist.map"), "--root", self.root)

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
        self.assertEqual(found["glibc"]["licence"], "LGPL-2.1-or-later")
        self.assertTrue(found["glibc"]["source_required"])
        self.assertEqual(sorted(found["glibc"]["files"]),
                         ["/usr/lib/x86_64-linux-gnu/crt1.o", "/usr/lib/x86_64-linux-gnu/libc.a"])
        self.assertEqual(found["gcc-12"]["files"], ["/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a"])
        self.assertFalse(found["gcc-12"]["source_required"])

    def test_a_cross_library_is_the_build_its_version_begins_with(self):
        cross = LINK_MAP.replace("/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(printf.o)",
                                 "/usr/aarch64-linux-gnu/lib/libc.a(printf.o)")
        self.write_outside("permlist.map", cross)

        glibc = {component["version"]: component for component in json.loads(self.components().stdout)
                 if component["source"] == "glibc"}

        # Its start file is still the native one's: two builds of glibc, each named.
        self.assertEqual(sorted(glibc), ["2.36-8", "2.36-9+deb12u14"])
        self.assertEqual(glibc["2.36-8"]["packages"], ["libc6-dev-arm64-cross 2.36-8cross1 all"])
        self.assertEqual(glibc["2.36-8"]["files"], ["/usr/aarch64-linux-gnu/lib/libc.a"])

    def test_notices_name_every_component_and_carry_its_copyright_file_and_licence_texts(self):
        self.write_outside("components.json", self.components().stdout)

        result = self.script("notices", "--components", os.path.join(self.folder, "components.json"), "--root",
                             self.root, "--download", "permlist-1.0.0-linux-x86_64.tar.gz")

        self.assertEqual(result.returncode, 0, result.stderr)
        for wanted in ("glibc 2.36-9+deb12u14", "LGPL-2.1-or-later", "glibc_2.36-9+deb12u14.dsc",
                       "Linked: /usr/lib/x86_64-linux-gnu/crt1.o, /usr/lib/x86_64-linux-gnu/libc.a",
                       "gcc-12 12.2.0-14", "GCC RUNTIME LIBRARY EXCEPTION", "The LGPL, version 2.1",
                       "The GPL, version 3", "GNU Lesser\n    General Public License"):
            self.assertIn(wanted, result.stdout)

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
        self.write_outside("components.json", self.components().stdout)
        into = os.path.join(self.folder, "dist")
        os.makedirs(into, exist_ok=True)
        return into, self.script("sources", "--components", os.path.join(self.folder, "components.json"),
                                 "--root", self.root, "--into", into)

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
