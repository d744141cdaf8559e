#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests the terms that a release gave each linked member of GCC's and glibc's libraries against
what the member's own source files state: each member is tied to the source files it is built
from, by the rules of GCC's and glibc's builds, and their headers are read for their terms. A
member whose sources state other terms than the release gave it, or whose source cannot be
found, fails.

Usage: member_terms_test.py --link-maps build/link-maps --sources DIR

DIR holds the unpacked sources, each in a folder of its name: gcc-12, gcc-14, glibc-2.36,
glibc-2.41 (doc/releasing.md says where each comes from); a source a download needs that DIR
lacks fails the test, so that a new compiler or C library cannot pass unread.
"""

import argparse
import functools
import glob
import json
import os
import re
import sys
import unittest

from program_runs import run_suite

config = argparse.Namespace()

# What each header says, by its words (spaces aside), the first that fits.
STATEMENTS = [
    ("GPL-3.0-or-later WITH GCC-exception-3.1", ("GCC Runtime Library Exception", "version 3")),
    ("LGPL-2.1-or-later WITH GCC-exception-2.0", ("Lesser General Public", "version 2.1", "unlimited permission to link")),
    ("LGPL-2.1-or-later", ("Lesser General Public", "version 2.1")),
    ("GPL-2.0-or-later WITH GCC-exception-2.0", ("General Public License", "version 2",
                                                 "unlimited permission to link")),
    ("Apache-2.0 OR BSL-1.0", ("Apache License", "Boost Software License")),
    ("MIT", ("MIT License", "Permission is hereby granted, free of charge")),
    ("LGPL-2.0-or-later", ("Library General Public", "version 2")),
]
# What a multiarch triplet's glibc start files are built from: its sysdeps folders, nearest first.
SYSDEPS = {"x86_64": ["x86_64"], "i386": ["i386"], "i686": ["i386"], "aarch64": ["aarch64"], "arm": ["arm"],
           "powerpc64le": ["powerpc/powerpc64", "powerpc"], "s390x": ["s390/s390-64", "s390"], "riscv64": ["riscv"]}
# libgcc's folders of a CPU's own files (config.host's tmake_file), nearest first.
LIBGCC_CONFIG = {"x86_64": ["i386/64", "i386"], "i686": ["i386/32", "i386"], "aarch64": ["aarch64"], "arm": ["arm"],
                 "powerpc64le": ["rs6000"], "s390x": ["s390"], "riscv64": ["riscv"]}
# What a file that states no terms of its own is under: its project's.
PROJECT_TERMS = {"gcc": "GPL-3.0-or-later WITH GCC-exception-3.1", "glibc": "LGPL-2.1-or-later"}
# libstdc++'s files that its configure links under another name (acinclude.m4's CLOCALE_CC,
# BASIC_FILE_CC, ...), by the member's name.
LINKED_AS = {"c++locale": "config/locale/gnu/c_locale.cc", "basic_file": "config/io/basic_file_stdio.cc",
             "cp-demangle": "../libiberty/cp-demangle.c"}


def stated(path):
    """The SPDX expression of the terms that a file's header states, or None."""
    with open(path, encoding="utf-8", errors="replace") as source:
        head = " ".join(source.read(6000).split())
    for expression, words in STATEMENTS:
        if all(word in head for word in words):
            return expression
    return None


def included(path, *folders):
    """The files that a source file includes by a quoted name, found in its own folder or FOLDERS."""
    with open(path, encoding="utf-8", errors="replace") as source:
        names = re.findall(r'^\s*#\s*include\s+"([^"]+)"', source.read(), re.MULTILINE)
    found = []
    for name in names:
        for folder in (os.path.dirname(path), *folders):
            if os.path.isfile(os.path.join(folder, name)):
                found.append(os.path.join(folder, name))
                break
    return found


def terms_of_files(paths, project, top):
    """{expression} of what the files state, with the terms of other projects' files they include
    (Ryu's, fast_float's); a file that states none, a wrapper, has those of the files it includes,
    or else its PROJECT's (in the tree TOP)."""
    found = set()
    for path in paths:
        terms = stated(path)
        inner = included(path, top, os.path.join(top, "libgcc"))
        if terms is None:
            terms = {stated(other) for other in inner} - {None} or {PROJECT_TERMS[project]}
            found |= terms
        else:
            found.add(terms)
        found |= {readme_terms(other) or stated(other) for other in inner} & {"Apache-2.0 OR BSL-1.0", "Apache-2.0 OR MIT"}
    return found


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return " ".join(text.read().split())


def readme_terms(path):
    """What the README.md beside an included file of another project says its terms are: its
    header may carry one of the notices that its project offers (fast_float's carries MIT's)."""
    readme = os.path.join(os.path.dirname(path), "README.md")
    if not os.path.isfile(readme):
        return None
    with open(readme, encoding="utf-8", errors="replace") as text:
        words = " ".join(text.read().split())
    if re.search(r"Licensed under either of <a [^>]*>Apache License, Version 2\.0</a> or <a [^>]*>MIT license</a>", words):
        return "Apache-2.0 OR MIT"
    return None


def cpu_of(path):
    """The CPU of a library, from the triplet among its path's folders."""
    for folder in path.split("/"):
        triplet = re.match(r"^([a-z0-9_]+)-(?:linux|w64)", folder)
        if triplet:
            return triplet[1]
    return ""


def expression_terms(expression):
    """{term} of an expression joined by AND at its top, each without its parentheses."""
    terms, depth, start = set(), 0, 0
    for at, character in enumerate(expression):
        depth += {"(": 1, ")": -1}.get(character, 0)
        if depth == 0 and expression[at:at + 5] == " AND ":
            terms.add(expression[start:at])
            start = at + 5
    terms.add(expression[start:])
    return {term[1:-1] if term.startswith("(") and term.endswith(")") else term for term in terms}


@functools.lru_cache(maxsize=None)
def files_named(top, name):
    return sorted(glob.glob(os.path.join(top, "**", name), recursive=True))


def gcc_sources(tree, library, member, cpu):
    """[path] of the files a member of GCC's LIBRARY for CPU is built from, by GCC's build rules."""
    stem = member.removesuffix(".o")
    if library in ("libstdc++.a", "libsupc++.a"):
        stem = re.sub(r"^lt\d+-", "", stem)  # libtool's name for a second file of one name
        stem = stem.removesuffix("_cow")  # src/c++98's links to the same locale files, built for the old string
        if stem in LINKED_AS:
            return [os.path.normpath(os.path.join(tree, "libstdc++-v3", LINKED_AS[stem]))]
        return [path for extension in ("cc", "c") for path in files_named(os.path.join(tree, "libstdc++-v3"),
                                                                          f"{stem}.{extension}")]
    if library.startswith("crt"):
        return [os.path.join(tree, "libgcc", "crtstuff.c")]
    libgcc = os.path.join(tree, "libgcc")
    # rs6000's t-float128-hw copies NAME.c to NAME-hw.c; t-float128's sed rule makes NAME-sw.c of
    # soft-fp's NAME.c, kf for tf, where rs6000 has no NAME-sw.c of its own.
    folders = [os.path.join(libgcc, "config", folder) for folder in LIBGCC_CONFIG.get(cpu, [])]
    own = next(([os.path.join(folder, f"{name}.{extension}")] for name in (stem, stem.removesuffix("-hw"))
                for folder in folders for extension in ("c", "S", "asm")
                if os.path.isfile(os.path.join(folder, f"{name}.{extension}"))), [])
    if not own and stem.endswith("-sw"):
        return files_named(os.path.join(libgcc, "soft-fp"), stem.removesuffix("-sw").replace("kf", "tf") + ".c")
    if own:
        return own
    own = [path for path in (os.path.join(libgcc, f"{stem}.c"), os.path.join(libgcc, "soft-fp", f"{stem}.c"))
           if os.path.isfile(path)]
    if own:
        return own[:1]
    # aarch64's t-lse builds each atomic operation of each size and model from lse.S.
    if re.fullmatch(r"(?:cas|swp|ldadd|ldset|ldclr|ldeor)_\d+_\d+", stem):
        return [os.path.join(libgcc, "config", "aarch64", "lse.S")]
    # libgcc2.c's and the CPUs' lib1funcs' functions: one file, built once per function with -DL_NAME.
    guard = re.compile(rf"^\s*#\s*(?:if|ifdef|elif).*\bL{re.escape(stem)}\b", re.MULTILINE)
    found = []
    for path in [os.path.join(libgcc, "libgcc2.c"), *(path for folder in folders for pattern in ("*.S", "*.asm", "*.c")
                                                      for path in sorted(glob.glob(os.path.join(folder, pattern))))]:
        with open(path, encoding="utf-8", errors="replace") as source:
            if guard.search(source.read()):
                found.append(path)
    return found


def glibc_sources(tree, name, cpu):
    """[path] of the files one of glibc's start files for CPU is built from (csu/Makefile's rules)."""
    folders = [os.path.join(tree, "sysdeps", folder) for folder in SYSDEPS.get(cpu, [cpu])]

    def nearest(file_name):
        for folder in [*folders, os.path.join(tree, "sysdeps", "generic"), os.path.join(tree, "csu")]:
            if os.path.isfile(os.path.join(folder, file_name)):
                return [os.path.join(folder, file_name)]
        return [f"{tree}/sysdeps/*/{file_name} (none for {cpu})"]
    if name in ("crti.o", "crtn.o"):
        return nearest(name.replace(".o", ".S"))
    start = [*nearest("start.S"), os.path.join(tree, "csu", "abi-note.c"), os.path.join(tree, "csu", "init.c")]
    return start + ([os.path.join(tree, "csu", "static-reloc.c")] if name == "crt1.o" else [])


# glibc's folders of each CPU's own files, and those of its other word size it does not build.
GLIBC_CPU_FOLDERS = {"x86_64": ({"x86_64", "x86"}, {"x32"}), "i386": ({"i386", "x86"}, set()),
                     "aarch64": ({"aarch64"}, set()), "arm": ({"arm"}, set()),
                     "powerpc64le": ({"powerpc"}, {"powerpc32"}), "s390x": ({"s390"}, {"s390-32"}),
                     "riscv64": ({"riscv"}, {"rv32"})}
GLIBC_CPUS = {"aarch64", "alpha", "arc", "arm", "csky", "hppa", "i386", "ia64", "loongarch", "m68k", "microblaze",
              "mips", "nios2", "or1k", "powerpc", "riscv", "s390", "sh", "sparc", "x86", "x86_64"}


@functools.lru_cache(maxsize=None)
def glibc_files(tree):
    """{name without its extension: [path]} of glibc's C, assembly and bison files."""
    found = {}
    for pattern in ("*.c", "*.S", "*.y"):
        for path in files_named(tree, pattern):
            found.setdefault(os.path.basename(path).rsplit(".", 1)[0], []).append(path)
    return found


@functools.lru_cache(maxsize=None)
def syscall_wrappers(tree):
    """The functions that make-syscalls.sh writes from the syscalls.list files, by their names."""
    names = set()
    for listed in files_named(os.path.join(tree, "sysdeps"), "syscalls.list"):
        with open(listed, encoding="utf-8") as text:
            names |= {line.split()[0] for line in text if line.strip() and not line.startswith("#")}
    return names


def glibc_member_sources(tree, member, cpu):
    """[path] of the files a member of glibc's libraries may be built from: each file named after
    it (a member of libc_nonshared.a ends in .oS) in the folders that build for CPU, or, for a
    system call's wrapper, the template make-syscalls.sh fills in."""
    stem = re.sub(r"\.oS?$", "", member)
    if cpu == "powerpc64le":
        # powerpc64le's fpu/multiarch/Makefile wraps each _Float128 routine as NAME-power9 and NAME-ifunc.
        stem = re.sub(r"-(?:power9|ifunc)$", "", stem)
    ours, skipped = GLIBC_CPU_FOLDERS.get(cpu, (set(), set()))
    skipped = skipped | {"hurd", "mach", "htl"}  # the GNU Hurd's own files
    found = []
    for path in glibc_files(tree).get(stem, []):
        folders = os.path.relpath(path, tree).split(os.sep)[:-1]
        cpus = {folder for folder in folders if folder in GLIBC_CPUS}
        if cpus <= ours and not set(folders) & skipped:
            found.append(path)
    if not found and stem in syscall_wrappers(tree):
        found = [os.path.join(tree, "sysdeps", "unix", "syscall-template.S")]
    return found


def source_tree(component):
    """The unpacked source of a component's GCC or glibc, in --sources."""
    for source, version in [(component["source"], component["version"]), *component["built_using"]]:
        if re.fullmatch(r"gcc-\d+", source):
            return source
        if source == "glibc":
            return "glibc-" + re.match(r"[\d.]+", version)[0].rstrip(".")
    return None


class MemberTerms(unittest.TestCase):
    def test_each_linked_member_has_the_terms_its_sources_state(self):
        checked = 0
        for kept in sorted(glob.glob(os.path.join(config.link_maps, "*.json"))):
            download = os.path.basename(kept).removesuffix(".json")
            with open(kept, encoding="utf-8") as read:
                found = json.load(read)
            for component in found:
                name = source_tree(component)
                if name is None:
                    continue
                tree = os.path.join(config.sources, name)
                self.assertTrue(os.path.isdir(tree), f"{download} links {name}, whose source --sources lacks")
                for terms in component["terms"]:
                    library = os.path.basename(terms["file"])
                    cpu = cpu_of(terms["file"])
                    if name.startswith("glibc") and terms["members"]:
                        for member in terms["members"]:
                            with self.subTest(download=download, member=f"{library}({member})"):
                                paths = glibc_member_sources(tree, member, cpu)
                                self.assertTrue(paths, f"no source file of {library}({member}) in {tree}")
                                self.assertEqual(terms_of_files(paths, "glibc", tree),
                                                 expression_terms(terms["licence"]),
                                                 f"{library}({member}) from {', '.join(paths)}")
                                checked += 1
                        continue
                    for member in terms["members"] or [library]:
                        with self.subTest(download=download, member=f"{library}({member})"):
                            paths = (gcc_sources(tree, library, member, cpu) if name.startswith("gcc")
                                     else glibc_sources(tree, library, cpu))
                            self.assertTrue(paths, f"no source file of {library}({member}) in {tree}")
                            self.assertEqual(terms_of_files(paths, name.split("-")[0], tree),
                                             expression_terms(terms["licence"]),
                                             f"{library}({member}) from {', '.join(paths)}")
                            if terms.get("copyright"):
                                self.assertTrue(any(terms["copyright"] in read_text(inner) for path in paths
                                                    for inner in [path, *included(path)]), terms["copyright"])
                            checked += 1
        self.assertGreater(checked, 100, "the link maps name the members of GCC's and glibc's libraries")

    def test_the_rules_tie_a_member_to_its_file(self):
        """The rules, on names whose sources are known, in each GCC the release links."""
        for name in sorted(os.listdir(config.sources)):
            if not name.startswith("gcc-"):
                continue
            tree = os.path.join(config.sources, name)
            for library, member, wanted in (
                    ("libgcc.a", "addkf3-sw.o", "libgcc/soft-fp/addtf3.c"),
                    ("libgcc.a", "floattikf-sw.o", "libgcc/config/rs6000/floattikf-sw.c"),
                    ("libgcc.a", "_mulkc3-hw.o", "libgcc/config/rs6000/_mulkc3.c"),
                    ("libgcc.a", "_muldi3.o", "libgcc/libgcc2.c"),
                    ("libgcc.a", "cas_4_1.o", "libgcc/config/aarch64/lse.S"),
                    ("libstdc++.a", "floating_to_chars.o", "libstdc++-v3/src/c++17/floating_to_chars.cc"),
                    ("libstdc++.a", "cp-demangle.o", "libiberty/cp-demangle.c")):
                with self.subTest(gcc=name, member=member):
                    cpu = "aarch64" if member.startswith("cas") else "powerpc64le"
                    self.assertIn(os.path.join(tree, wanted), gcc_sources(tree, library, member, cpu))
            self.assertEqual(terms_of_files([os.path.join(tree, "libstdc++-v3/src/c++17/floating_to_chars.cc")], "gcc", tree),
                             {"GPL-3.0-or-later WITH GCC-exception-3.1", "Apache-2.0 OR BSL-1.0"})
            self.assertEqual(terms_of_files([os.path.join(tree, "libgcc/config/i386/64/letf2.c")], "gcc", tree),
                             {"LGPL-2.1-or-later WITH GCC-exception-2.0"}, "a wrapper has its inclusion's terms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--link-maps", required=True, help="build/link-maps of a release")
    parser.add_argument("--sources", required=True, help="the folder of the unpacked sources")
    parser.parse_args(namespace=config)
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(MemberTerms))


if __name__ == "__main__":
    sys.exit(main())
