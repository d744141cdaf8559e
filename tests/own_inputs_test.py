#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/own_inputs.py: what went into the program's own objects, read off what this
machine's g++ and assembler write beside them as the build has them write it, traced to this
machine's packages (which dpkg-query -S, asked apart, must name alike), and the tree's licences,
read as REUSE reads them; each planted input named rightly or refused in one line.

Usage: own_inputs_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from program_runs import run_suite
from third_party_root import write_file

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import own_inputs  # noqa: E402
from delivery.link_map import Build  # noqa: E402
from delivery.refused import Refused  # noqa: E402

# The tags, put together so that REUSE does not take this file's fixtures for its own lines.
LICENCE_TAG, COPYRIGHT_TAG = "SPDX-License-" + "Identifier:", "SPDX-File" + "CopyrightText:"
SPDX = f"// {COPYRIGHT_TAG} 2026 The permlist authors\n// {LICENCE_TAG} MIT\n"
MAIN = SPDX + "#include <cstdio>\nint main() { std::puts(\"0,1,2,3,\"); }\n"
# A file the assembler reads, by .incbin in inline assembly: PATH is filled in.
INCBIN = (SPDX + "asm(\".pushsection .rodata\\n.globl pulled_in\\npulled_in:\\n.incbin \\\"PATH\\\"\\n.popsection\\n\");\n"
          "extern \"C\" const char pulled_in[];\nconst char *pulled() { return pulled_in; }\n")
BSD_FILE = (f"// {COPYRIGHT_TAG} 2019 Another Project's Authors\n// {LICENCE_TAG} BSD-3-Clause\n"
            "int borrowed(int value) { return value + 1; }\n")
# A file of a package, held by dpkg, that states no terms and whose package the table does not know.
UNKNOWN_PACKAGE_FILE = "/usr/share/common-licenses/GPL-3"


def libstdcxx_header():
    """A header of this machine's g++'s C++ library, whose inline functions the object is compiled
    with (GCC 12's on Debian 12, 14's on Debian 13), or None without g++."""
    if not shutil.which("g++"):
        return None
    major = subprocess.run(["g++", "-dumpversion"], capture_output=True, text=True, check=True).stdout.split(".")[0]
    return f"/usr/include/c++/{major.strip()}/bits/stl_algobase.h"


LIBSTDCXX_HEADER = libstdcxx_header()


def dpkg_owner(path):
    """The package dpkg-query -S names as holding PATH, asked apart from the script."""
    answer = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True, check=False,
                            env={**os.environ, "LC_ALL": "C.UTF-8", "DPKG_NLS": "0"})
    return answer.stdout.split(":")[0] if answer.returncode == 0 else None


@unittest.skipUnless(LIBSTDCXX_HEADER and os.path.exists(LIBSTDCXX_HEADER), "needs g++ and its libstdc++")
class OwnInputs(unittest.TestCase):
    """A build of this test's own on this machine, whose root is '/': a tree, a build folder and
    what the compiler wrote, as the release's builds write it."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.top = os.path.realpath(folder.name)
        self.tree, self.folder = os.path.join(self.top, "tree"), os.path.join(self.top, "build")
        os.makedirs(os.path.join(self.folder, "tmp"))
        self.write("tree/LICENSES/MIT.txt", "MIT License\n")
        self.write("tree/LICENSES/BSD-3-Clause.txt", "BSD 3-Clause License\n")
        self.write("tree/src/main.cpp", MAIN)
        self.own = []
        self.link_map = ""

    def write(self, path, text):
        return write_file(self.top, path, text)

    def compile(self, source, lto=False):
        """Compiles SOURCE (in the tree) in the build folder as CMake's rule does with the build's
        flags: the compiler's dependency file beside the object, and without link-time optimisation
        the assembler's too."""
        obj = f"CMakeFiles/permlist.dir/{source}.o"
        os.makedirs(os.path.join(self.folder, os.path.dirname(obj)), exist_ok=True)
        command = ["g++", "-O2", "-std=c++20", *(["-flto", "-fno-fat-lto-objects"] if lto else []),
                   "-MD", "-MT", obj, "-MF", obj + ".d", "-o", obj, "-c", os.path.join(self.tree, source)]
        if not lto:
            command.append(f"-Wa,--MD,{obj}.as.d")
        subprocess.run(command, cwd=self.folder, check=True, env={**os.environ, "TMPDIR": f"{self.folder}/tmp"})
        self.own.append(os.path.join(self.folder, obj))
        return os.path.join(self.folder, obj)

    def link(self):
        """Links the objects with link-time optimisation, as the release's Release builds do, the
        link's assembler writing what it read beside the program."""
        subprocess.run(["g++", "-O2", "-flto", *self.own, "-o", "permlist", "-Wl,-Map=permlist.map",
                        "-Wa,--MD,permlist.as.d"], cwd=self.folder, check=True,
                       env={**os.environ, "TMPDIR": f"{self.folder}/tmp"})
        with open(os.path.join(self.folder, "permlist.map"), encoding="utf-8") as link_map:
            self.link_map = link_map.read()

    def archive(self, name, *objects):
        if os.path.exists(os.path.join(self.folder, name)):
            os.remove(os.path.join(self.folder, name))
        subprocess.run(["ar", "rcs", name, *objects], cwd=self.folder, check=True)
        self.own.append(os.path.join(self.folder, name))

    def read(self):
        build = Build("/", self.folder, tuple(self.own), self.tree)
        return own_inputs.read_inputs(build, self.link_map)

    def assert_refused(self, *named):
        with self.assertRaises(Refused) as refusal:
            self.read()
        said = str(refusal.exception)
        self.assertNotIn("\n", said)
        for name in named:
            self.assertIn(name, said)
        return said

    def packages(self, found):
        return {entry["package"]: entry for entry in found["compiled_in"]}

    def test_a_packages_header_only_code_names_its_package_with_the_files_terms(self):
        self.write("tree/src/main.cpp", SPDX + "#include <algorithm>\nint biggest(int a, int b) { return std::max(a, b); }\n")
        self.compile("src/main.cpp")

        found = self.packages(self.read())

        owner = dpkg_owner(LIBSTDCXX_HEADER)
        self.assertIn(owner, found)
        terms = {path: entry["licence"] for entry in found[owner]["terms"] for path in entry["files"]}
        self.assertEqual(terms[LIBSTDCXX_HEADER], "GPL-3.0-or-later WITH GCC-exception-3.1")
        # Every file named is one dpkg says its package holds.
        for name, entry in found.items():
            for terms in entry["terms"]:
                for path in terms["files"]:
                    self.assertEqual(dpkg_owner(path), name, path)

    def test_a_header_of_its_own_spdx_line_has_that_lines_terms(self):
        with open("/usr/include/linux/types.h", encoding="utf-8") as header:
            own_line = next(line for line in header if LICENCE_TAG in line)
        self.write("tree/src/main.cpp", SPDX + "#include <linux/types.h>\n__u32 widened(__u16 value) { return value; }\n")
        self.compile("src/main.cpp")

        found = self.packages(self.read())

        terms = {path: entry["licence"] for entry in found[dpkg_owner("/usr/include/linux/types.h")]["terms"]
                 for path in entry["files"]}
        self.assertIn(terms["/usr/include/linux/types.h"], own_line)
        self.assertIn("Linux-syscall-note", terms["/usr/include/linux/types.h"])

    def test_a_file_the_assembler_pulls_in_is_read_with_and_without_link_time_optimisation(self):
        cases = [("held by no package", self.write("outside/blob.bin", "another project's data\n"),
                  ["no package of the root", "outside/blob.bin"]),
                 ("held by a package the table does not know", UNKNOWN_PACKAGE_FILE,
                  [UNKNOWN_PACKAGE_FILE, str(dpkg_owner(UNKNOWN_PACKAGE_FILE)), "cannot be read"])]
        for lto in (False, True):
            for case, pulled, named in cases:
                with self.subTest(case=case, lto=lto):
                    self.own = []
                    self.write("tree/src/pulled.cpp", INCBIN.replace("PATH", pulled))
                    self.compile("src/main.cpp", lto)
                    self.compile("src/pulled.cpp", lto)
                    if lto:
                        self.link()

                    self.assert_refused(*named)

    def test_the_links_assembler_file_must_be_there_where_the_link_assembles_the_code(self):
        self.compile("src/main.cpp", lto=True)
        self.link()
        os.remove(os.path.join(self.folder, "permlist.as.d"))

        self.assert_refused("permlist.as.d")

    def test_an_object_without_its_dependency_files_is_refused(self):
        for removed in (".d", ".as.d"):
            with self.subTest(removed=removed):
                self.own = []
                obj = self.compile("src/main.cpp")
                os.remove(obj + removed)

                self.assert_refused(obj + removed)

    def test_the_trees_files_under_another_licence_are_named_and_those_without_one_refused(self):
        cases = [("BSD-3-Clause, with its text", BSD_FILE, None),
                 ("no licence line", "int borrowed(int value) { return value + 1; }\n", "no SPDX-License-Identifier"),
                 ("a licence LICENSES/ lacks", BSD_FILE.replace("BSD-3-Clause", "Zlib"), "LICENSES/Zlib.txt"),
                 ("an expression reuse cannot parse", BSD_FILE.replace("BSD-3-Clause", "BSD-3-Clause AND ("),
                  "reuse cannot parse")]
        for case, text, refused in cases:
            with self.subTest(case=case):
                self.own = []
                self.write("tree/src/borrowed.cpp", text)
                self.compile("src/main.cpp")
                self.compile("src/borrowed.cpp")
                if refused:
                    self.assert_refused("src/borrowed.cpp", refused)
                    continue

                found = self.read()

                self.assertEqual(found["tree"], [{"file": "src/borrowed.cpp", "licence": "BSD-3-Clause",
                                                  "copyright": [f"{COPYRIGHT_TAG} 2019 Another Project's Authors"],
                                                  "texts": ["LICENSES/BSD-3-Clause.txt"]}])

    def test_a_license_file_beside_a_file_gives_its_licence_as_reuse_reads_it(self):
        self.write("tree/src/borrowed.cpp", "int borrowed(int value) { return value + 1; }\n")
        self.write("tree/src/borrowed.cpp.license", BSD_FILE.replace("// ", "").split("int ")[0])
        self.compile("src/main.cpp")
        self.compile("src/borrowed.cpp")

        self.assertEqual([entry["licence"] for entry in self.read()["tree"]], ["BSD-3-Clause"])

    def test_an_own_archive_holds_only_the_builds_own_objects(self):
        self.write("outside/foreign.cpp", "int foreign() { return 7; }\n")
        subprocess.run(["g++", "-O2", "-c", os.path.join(self.top, "outside/foreign.cpp"), "-o",
                        os.path.join(self.top, "outside/foreign.o")], check=True)
        for case, member in (("another's object", "foreign.o"), ("another's under an own object's name", "main.cpp.o")):
            with self.subTest(case=case):
                self.own = []
                obj = self.compile("src/main.cpp")
                shutil.copy(os.path.join(self.top, "outside/foreign.o"), os.path.join(self.folder, member))
                self.archive("libsuccessor_step.a", obj)
                subprocess.run(["ar", "q", "libsuccessor_step.a", member], cwd=self.folder, check=True)

                self.assert_refused("libsuccessor_step.a", member)

    def test_an_own_archive_of_its_own_objects_is_accepted(self):
        obj = self.compile("src/main.cpp")
        self.archive("libsuccessor_step.a", obj)

        self.assertEqual(self.read()["tree"], [])


class SourceTree(unittest.TestCase):
    """Every file of the tree, which the source tarball packs, read as REUSE reads a tree."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tree = folder.name
        for path, text in (("LICENSE", "MIT License, permlist's\n"), ("LICENSES/MIT.txt", "MIT License\n"),
                           ("LICENSES/BSD-3-Clause.txt", "BSD 3-Clause License\n"), ("src/main.cpp", MAIN),
                           ("doc/page.png", "\x89PNG"), ("doc/page.png.license", SPDX.replace("// ", "")),
                           ("root/etc/os-release", 'ID=debian\nVERSION_ID="12"\n')):
            self.write(path, text)

    def write(self, path, text):
        write_file(self.tree, path, text)

    def read(self):
        return own_inputs.source_inputs(self.tree, os.path.join(self.tree, "root"))["tree"]

    def test_the_licence_texts_and_the_companions_licences_stand_for_themselves(self):
        self.write("root/etc/os-release.license", SPDX.replace("// ", ""))

        self.assertEqual(self.read(), [])

    def test_a_file_under_another_licence_is_named_and_one_without_refused(self):
        self.write("root/etc/os-release.license", SPDX.replace("// ", ""))
        self.write("src/borrowed.cpp", BSD_FILE)
        self.assertEqual([(entry["file"], entry["licence"]) for entry in self.read()], [("src/borrowed.cpp", "BSD-3-Clause")])

        os.remove(os.path.join(self.tree, "root/etc/os-release.license"))
        with self.assertRaises(Refused) as refusal:
            self.read()
        self.assertIn("root/etc/os-release", str(refusal.exception))


class DependencyFiles(unittest.TestCase):
    def test_prerequisites_are_read_as_make_reads_them(self):
        cases = [("a.o: a.cpp \\\n /usr/include/stdio.h\n", ["a.cpp", "/usr/include/stdio.h"]),
                 ("a.o: my\\ file.h b$$c.h\n", ["my file.h", "b$c.h"]),
                 ("a.o b.o: x.h\nc.o: x.h y.h\n", ["x.h", "y.h"]),
                 ("C:/build/a.obj: C:/src/a.cpp\n", ["C:/src/a.cpp"]),
                 ("a.o:\n", [])]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(own_inputs.prerequisites(text), expected)

    def test_a_line_that_is_no_rule_is_refused(self):
        with self.assertRaises(Refused):
            own_inputs.prerequisites("this is no rule\n")


def main():
    loader = unittest.defaultTestLoader
    cases = (OwnInputs, SourceTree, DependencyFiles)
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases))


if __name__ == "__main__":
    sys.exit(main())
