#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/link_map.py on a small root made for each test (third_party_root.py): what a
program's link took, read off its link map, and which of it is the build's own: a map that is not
whole, the linker's remarks, the build's own objects whatever path names them, and what the build
did not compile, refused by name however the map names it; code committed ready-built, found by its
content.

Usage: link_map_test.py
"""

import json
import os
import sys
import unittest

from program_runs import run_suite
from third_party_root import LINK_MAP, OWN, SmallRoot

from delivery.link_map import binaries_in  # noqa: E402
from delivery.third_party import linked_components  # noqa: E402


class LinkMap(SmallRoot):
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

                self.assert_refused(self.linked(), refusal)
        self.write_outside("permlist.map", LINK_MAP)
        self.assert_refused(self.step(lambda: linked_components(LINK_MAP, self.build(own=()))), "lacks the program")
        self.assert_refused(self.step(lambda: linked_components(LINK_MAP, self.build(own=("main.cpp.o",)))),
                            "relative path: main.cpp.o")

    def test_an_own_library_the_link_took_nothing_from_is_whole_with_the_objects_it_holds(self):
        own = (*OWN, "/build/permlist/CMakeFiles/tinyhash.dir/tinyhash.cpp.o", "/build/permlist/libtinyhash.a")
        self.write_outside("permlist.map", LINK_MAP.replace("LOAD libsuccessor_step.a\n",
                                                            "LOAD libsuccessor_step.a\nLOAD libtinyhash.a\n"))
        for held, refusal in (("tinyhash.cpp.o", None), ("other.cpp.o", "lacks the program's own /build/permlist/"
                                                                        "CMakeFiles/tinyhash.dir/tinyhash.cpp.o")):
            with self.subTest(held=held):
                content = b"an object\n"
                header = f"{held + '/':<16}{0:<12}{0:<6}{0:<6}{644:<8}{len(content):<10}`\n".encode()
                os.makedirs(os.path.join(self.root, "build/permlist"), exist_ok=True)
                with open(os.path.join(self.root, "build/permlist/libtinyhash.a"), "wb") as archive:
                    archive.write(b"!<arch>\n" + header + content)

                result = self.step(lambda: json.dumps(linked_components(self.map_text(), self.build(own=own))))

                if refusal:
                    self.assert_refused(result, refusal)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotIn("libtinyhash.a", result.stdout)

    def map_text(self):
        with open(os.path.join(self.folder, "permlist.map"), encoding="utf-8") as link_map:
            return link_map.read()

    def test_the_linkers_remarks_among_the_members_are_not_members(self):
        self.link_also("Local IFUNC function `__rawmemchr' in /usr/lib/x86_64-linux-gnu/libc.a(rawmemchr.o)")

        self.assertEqual(self.linked().returncode, 0, self.linked().stderr)

    def test_the_builds_own_objects_and_partitions_are_left_out_whatever_path_names_them(self):
        # An archive of the program's objects, as MinGW's link rule makes, and an absolute path to the own archive.
        windows = LINK_MAP.replace("LOAD CMakeFiles/permlist.dir/src/main.cpp.o\n", "LOAD CMakeFiles/permlist.dir/objects.a\n")
        windows = windows.replace("LOAD libsuccessor_step.a", "LOAD /build/permlist/./libsuccessor_step.a")
        heading = "Archive member included to satisfy reference by file (symbol)\n\n"
        windows = windows.replace(heading, heading + "CMakeFiles/permlist.dir/objects.a(main.cpp.o)\n", 1)
        own = (*OWN, "/build/permlist/CMakeFiles/permlist.dir/objects.a")

        result = self.step(lambda: json.dumps(linked_components(windows, self.build(own=own))))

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

        self.assertEqual(binaries_in(tree), ["vendor/fast.bc", "vendor/fast.dat", "vendor/fast.obj",
                                                         "vendor/libfast.a", "vendor/thin.a"])

    def test_a_c_library_copied_outside_the_build_folder_is_not_taken_for_the_projects_own(self):
        for folder in ("/tmp/elsewhere", "/build/permlist-other", "/build"):
            with self.subTest(folder=folder):
                self.write(f"{folder.lstrip('/')}/libc.a", "a copy of the C library\n")
                self.write_outside("permlist.map", LINK_MAP.replace(
                    "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a", f"{folder}/libc.a"))

                self.assert_refused(self.linked(), "no package", f"{folder}/libc.a")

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
             ["LOAD vendor.a", "vendor.a(vendor.o)"], "holds vendor.a of the build folder, which the build made and does "
                                                      "not list as its own in permlist.objects (/build/permlist/vendor.a),"),
            ("an archive of the source tree", {"src/permlist/third_party/vendor.a": "!<arch>\n"},
             ["LOAD /src/permlist/third_party/vendor.a"], "holds third_party/vendor.a of the source tree"),
            ("an object of an odd name", {"tmp/vendor.blob": "\x7fELF\x01\x01"}, ["LOAD /tmp/vendor.blob"],
             "holds /tmp/vendor.blob,"),
            ("a partition's name outside the build's TMPDIR", {}, ["LOAD /tmp/ccABCDEF.ltrans0.ltrans.o"],
             "holds /tmp/ccABCDEF.ltrans0.ltrans.o,"),
            ("another name in the build's TMPDIR", {}, ["LOAD /build/permlist/tmp/vendor.o"],
             "holds tmp/vendor.o of the build folder"),
            ("a pseudo-input's name, changed", {}, ["LOAD linker stubs too"],
             "holds linker stubs too of the build folder"),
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

                self.assert_refused(self.linked(), refusal)


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(LinkMap))


if __name__ == "__main__":
    sys.exit(main())
