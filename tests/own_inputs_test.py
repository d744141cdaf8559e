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
import unittest.mock

from program_runs import run_suite
from third_party_root import write_file

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import licence_policy, own_inputs  # noqa: E402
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
# A header of Linux's, of another holder (Oracle's) and with its own SPDX line, that a build may copy.
FOREIGN_HEADER = "/usr/include/linux/vbox_err.h"
# How a file of another project says its terms in words alone, as licensecheck reads them.
GPL_HEADER = ("// This program is free software: you can redistribute it and/or modify it under the terms of\n"
              "// the GNU General Public License as published by the Free Software Foundation, version 3.\n")
APACHE_HEADER = ('// Licensed under the Apache License, Version 2.0 (the "License"); you may not use this file\n'
                 "// except in compliance with the License.\n")


def spdx(licence, holder="2019 Another Project's Authors"):
    return f"// {COPYRIGHT_TAG} {holder}\n// {LICENCE_TAG} {licence}\n"


def libstdcxx_header():
    """A header of this machine's g++'s C++ library, whose inline functions the object is compiled
    with (GCC 12's on Debian 12, 14's on Debian 13), or None without g++."""
    if not shutil.which("g++"):
        return None
    major = subprocess.run(["g++", "-dumpversion"], capture_output=True, text=True, check=True).stdout.split(".")[0]
    return f"/usr/include/c++/{major.strip()}/bits/stl_algobase.h"


LIBSTDCXX_HEADER = libstdcxx_header()


def dpkg_owners(*paths):
    """The package dpkg-query -S names as holding each of PATHS, asked apart from the script, in one
    call (a call for each of a hundred headers took nine seconds); None for a path no package holds."""
    answer = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True, check=False,
                            env={**os.environ, "LC_ALL": "C.UTF-8", "DPKG_NLS": "0"})
    owners = dict.fromkeys(paths)
    for line in answer.stdout.splitlines():
        package, _, path = line.partition(": ")
        if path in owners:
            owners[path] = package.split(":")[0]
    return owners


def dpkg_owner(path):
    return dpkg_owners(path)[path]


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
        for licence in ("BSD-3-Clause", "Apache-2.0", "GPL-3.0-only", "AGPL-3.0-only", "LicenseRef-EULA", "CC0-1.0",
                        "LGPL-3.0-or-later"):
            self.write(f"tree/LICENSES/{licence}.txt", f"The text of {licence}\n")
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
        named = {path: name for name, entry in found.items() for terms in entry["terms"] for path in terms["files"]}
        self.assertEqual(dpkg_owners(*named), named)

    def test_a_packages_header_whose_terms_the_licence_policy_lacks_is_refused_naming_it(self):
        self.write("tree/src/main.cpp", SPDX + "#include <algorithm>\nint biggest(int a, int b) { return std::max(a, b); }\n")
        self.compile("src/main.cpp")
        allowed = {licence: why for licence, why in licence_policy.policy().items()
                   if licence != "GPL-3.0-or-later WITH GCC-exception-3.1"}

        with unittest.mock.patch.object(licence_policy, "policy", return_value=allowed):
            self.assert_refused(os.path.dirname(LIBSTDCXX_HEADER.removesuffix("/bits/stl_algobase.h")),
                                "GPL-3.0-or-later WITH GCC-exception-3.1", "main.cpp.o")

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
        code = "int borrowed(int value) { return value + 1; }\n"
        cases = [("BSD-3-Clause, with its text", BSD_FILE, None),
                 ("no licence line", code, "no SPDX-License-Identifier"),
                 ("a licence LICENSES/ lacks", BSD_FILE.replace("BSD-3-Clause", "Zlib"), "LICENSES/Zlib.txt"),
                 ("an expression reuse cannot parse", BSD_FILE.replace("BSD-3-Clause", "BSD-3-Clause AND ("),
                  "reuse cannot parse"),
                 ("GPL-3.0-only, which the policy lacks", spdx("GPL-3.0-only") + code, "GPL-3.0-only"),
                 ("AGPL-3.0-only", spdx("AGPL-3.0-only") + code, "AGPL-3.0-only"),
                 ("terms of its own that the policy lacks", spdx("LicenseRef-EULA") + code, "LicenseRef-EULA"),
                 ("MIT OR GPL-3.0-only, taken as MIT", spdx("MIT OR GPL-3.0-only") + code, None)]
        for case, text, refused in cases:
            with self.subTest(case=case):
                self.own = []
                self.write("tree/src/borrowed.cpp", text)
                self.compile("src/main.cpp")
                self.compile("src/borrowed.cpp")
                if refused:
                    self.assert_refused("src/borrowed.cpp", refused)
                    continue

                [found] = self.read()["tree"]

                self.assertEqual(found["file"], "src/borrowed.cpp")
                self.assertEqual(found["copyright"], [f"{COPYRIGHT_TAG} 2019 Another Project's Authors"])
                self.assertEqual(found["texts"], [f"LICENSES/{word}.txt" for word in found["licence"].split(" OR ")])

    def test_a_file_of_another_holder_is_named_whatever_its_licence_and_with_its_notice_files(self):
        code = "int borrowed(int value) { return value + 1; }\n"
        cases = [("MIT of another holder", {"third_party/splitmix/splitmix.cpp": spdx("MIT", "2015 Example Author") + code},
                  ["2015 Example Author"], []),
                 ("Apache-2.0 with NOTICE files beside it and above it",
                  {"third_party/tinyhash/tinyhash.cpp": spdx("Apache-2.0") + code,
                   "third_party/tinyhash/NOTICE": "tinyhash\nCopyright 2019 Another Project's Authors\n",
                   "third_party/NOTICE.txt": "Vendored code\n"},
                  ["2019 Another Project's Authors"], ["third_party/tinyhash/NOTICE", "third_party/NOTICE.txt"]),
                 ("permlist's own, beside a NOTICE", {"third_party/own/own.cpp": SPDX + code,
                                                      "third_party/own/NOTICE": "permlist\n"},
                  ["The permlist authors"], ["third_party/own/NOTICE"])]
        for case, files, holders, notices in cases:
            with self.subTest(case=case):
                self.setUp()
                for path, text in files.items():
                    self.write(f"tree/{path}", text)
                self.compile("src/main.cpp")
                self.compile(next(path for path in files if path.endswith(".cpp")))

                [found] = self.read()["tree"]

                self.assertTrue(all(any(holder in line for line in found["copyright"]) for holder in holders), found)
                self.assertEqual(found["notices"], notices)

    def test_a_license_file_that_contradicts_its_files_header_is_refused_naming_both(self):
        code = "int borrowed(int value) { return value + 1; }\n"
        cases = [("a licence header licensecheck reads", GPL_HEADER + code, "MIT", "GPL-3"),
                 ("an SPDX line", spdx("GPL-3.0-only") + code, "MIT", "GPL-3.0-only"),
                 ("a header that says the same", APACHE_HEADER + code, "Apache-2.0", None),
                 ("no header", code, "Apache-2.0", None)]
        for case, text, companion, refused in cases:
            with self.subTest(case=case):
                self.own = []
                self.write("tree/src/weight.cpp", text)
                self.write("tree/src/weight.cpp.license", spdx(companion).replace("// ", ""))
                self.compile("src/main.cpp")
                self.compile("src/weight.cpp")
                if refused:
                    self.assert_refused("src/weight.cpp.license", "src/weight.cpp itself", companion, refused)
                    continue

                self.assertEqual([entry["licence"] for entry in self.read()["tree"]], [companion])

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

    def configure_copy(self, listed):
        """A copy of FOREIGN_HEADER in the build folder that the program's own code includes, as a
        configure_file() of it makes, the configuration's list of what it read naming it as the
        generator LISTED (Makefiles or Ninja) writes it, if any."""
        shutil.copy(FOREIGN_HEADER, os.path.join(self.folder, "vbox_err.h"))
        self.write("tree/LICENSES/MIT.txt", "MIT License\n")
        if listed == "Makefiles":
            self.write("build/CMakeFiles/Makefile.cmake",
                       f'set(CMAKE_MAKEFILE_DEPENDS\n  "CMakeCache.txt"\n  "{FOREIGN_HEADER}"\n  "{self.tree}/CMakeLists.txt"\n  )\n')
        elif listed == "Ninja":
            self.write("build/build.ninja", f"rule RERUN_CMAKE\n  command = cmake\n\nbuild build.ninja: RERUN_CMAKE | "
                                            f"{self.tree}/CMakeLists.txt {FOREIGN_HEADER} CMakeCache.txt\n  pool = console\n")
        self.write("tree/src/main.cpp", SPDX + f'#include "{self.folder}/vbox_err.h"\nint main() {{ return VINF_SUCCESS; }}\n')
        self.compile("src/main.cpp")

    @unittest.skipUnless(os.path.exists(FOREIGN_HEADER), f"needs {FOREIGN_HEADER}")
    def test_a_copy_of_another_packages_file_in_the_build_folder_is_that_file_or_refused(self):
        for generator in ("Makefiles", "Ninja"):
            with self.subTest(generator=generator):
                self.setUp()
                self.configure_copy(generator)

                found = self.read()

                self.assertEqual(found["tree"], [])
                [terms] = [entry for entry in self.packages(found)[dpkg_owner(FOREIGN_HEADER)]["terms"]
                           if FOREIGN_HEADER in entry["files"]]
                self.assertEqual(terms["licence"], "MIT")
                # Its holder, whom its package's copyright file need not name, is named from its own line.
                self.assertTrue(any("Oracle" in holder for holder in terms["copyright"]), terms)
        with self.subTest(generator="none, as file(COPY) leaves it"):
            self.setUp()
            self.configure_copy(None)

            self.assert_refused("vbox_err.h of the build folder", "Oracle")

    def test_a_file_the_build_made_of_its_own_is_its_own(self):
        self.write("build/generated/version.h", SPDX + "constexpr int version = 1;\n")
        self.write("tree/src/main.cpp", SPDX + f'#include "{self.folder}/generated/version.h"\nint main() {{ return version; }}\n')
        self.compile("src/main.cpp")

        self.assertEqual(self.read()["tree"], [])

    def resource(self, script):
        """A resource object of the resource script SCRIPT, as windres makes one: the object, and
        the dependency file its preprocessor writes, which names the script alone."""
        self.write("build/version.rc", SPDX + script)
        obj = self.write("build/CMakeFiles/permlist.dir/version.rc.res", "a resource object\n")
        self.write("build/CMakeFiles/permlist.dir/version.rc.res.d", f"{obj}: {self.folder}/version.rc\n")
        self.own.append(obj)

    def test_every_file_the_resource_compiler_opens_is_read_for_its_holders_and_terms(self):
        self.write("outside/other.ico", "an icon of no package\n")
        cases = [("an icon of another holder", f'1 ICON "{self.tree}/packaging/permlist.ico"\n', "CC0-1.0", None),
                 ("a manifest by its type's number", f"1 24 {self.tree}/packaging/permlist.ico\n", "CC0-1.0", None),
                 ("an icon under terms the policy lacks", f'1 ICON "{self.tree}/packaging/permlist.ico"\n',
                  "LGPL-3.0-or-later", ["packaging/permlist.ico", "LGPL-3.0-or-later"]),
                 ("data held by no package", f'7 RCDATA "{self.top}/outside/other.ico"\n', "CC0-1.0",
                  ["no package of the root", "outside/other.ico"]),
                 ("a bitmap that is no file", '2 BITMAP "missing.bmp"\n', "CC0-1.0", ["version.rc", "missing.bmp"])]
        for case, script, licence, refused in cases:
            with self.subTest(case=case):
                self.own = []
                self.write("tree/packaging/permlist.ico", "an icon\n")
                self.write("tree/packaging/permlist.ico.license", spdx(licence, "2020 An Artist").replace("// ", ""))
                self.compile("src/main.cpp")
                self.resource(script)
                if refused:
                    self.assert_refused(*refused)
                    continue

                [found] = self.read()["tree"]

                self.assertEqual((found["file"], found["licence"]), ("packaging/permlist.ico", licence))
                self.assertIn(f"{COPYRIGHT_TAG} 2020 An Artist", found["copyright"])

    def test_an_own_archive_of_its_own_objects_is_accepted(self):
        obj = self.compile("src/main.cpp")
        self.archive("libsuccessor_step.a", obj)

        self.assertEqual(self.read()["tree"], [])


class ResourceScripts(unittest.TestCase):
    def test_the_files_a_scripts_statements_take_their_data_from_are_found(self):
        cases = [('1 ICON "icons/permlist.ico"', ["icons/permlist.ico"]),
                 ("IDB_LOGO BITMAP PRELOAD DISCARDABLE logo.bmp", ["logo.bmp"]),
                 ('2 CURSOR "C:\\\\cursors\\\\hand.cur"', ["C:\\cursors\\hand.cur"]),
                 ('3 RCDATA "data.bin" // the table', ["data.bin"]),
                 ("1 MESSAGETABLE messages.bin", ["messages.bin"]),
                 ('CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "permlist.manifest"', ["permlist.manifest"]),
                 ('1 24 "permlist.manifest"', ["permlist.manifest"]),
                 ("5 MYDATA blob.dat", ["blob.dat"]),
                 ('VS_VERSION_INFO VERSIONINFO\nFILEVERSION 1,0,0,0\nFILEFLAGS 0\nBEGIN\n  VALUE "CompanyName", "x"\nEND', []),
                 ('#include "other.rc"\nLANGUAGE 9, 1\nIDD_ABOUT DIALOG 0, 0, 100, 50', [])]
        for script, files in cases:
            with self.subTest(script=script):
                self.assertEqual(own_inputs.resource_files(script), files)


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
    cases = (OwnInputs, ResourceScripts, SourceTree, DependencyFiles)
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases))


if __name__ == "__main__":
    sys.exit(main())
