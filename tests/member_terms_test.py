#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests the terms that a release gave each linked member of GCC's and glibc's libraries, and
those its table gives every member of each library a program may link, in every root, MinGW-w64's
runtime and import libraries among them, against what the member's own source files state: each
member is tied to the source files it is built from, by the rules of GCC's, glibc's and
mingw-w64-crt's builds, and every licence block of them and of what they include is read for its
terms. A member whose sources state other terms than the release gave it (for a MinGW-w64 library
labelled whole, terms its label lacks), or whose source cannot be found, fails, and so does a
linked member's block that says terms this test cannot read; of the members not linked, and of
MinGW-w64's, those are listed.

Usage: member_terms_test.py --link-maps build/link-maps --sources DIR

DIR holds the unpacked sources, each in a folder of its name: gcc-12, gcc-14, glibc-2.36,
glibc-2.41, mingw-w64-10.0.0 (doc/releasing.md says where each comes from); a source a download
needs that DIR lacks fails the test, so that a new compiler or C library cannot pass unread.
"""

import argparse
import functools
import glob
import json
import os
import re
import subprocess
import sys
import unittest

from library_sources import GLIBC_CPU_FOLDERS, GLIBC_CPUS, IEEE754, LIBGCC_CONFIG, SYSDEPS
from program_runs import run_suite

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import model  # noqa: E402
from delivery.dpkg import installed_packages  # noqa: E402
from delivery.licence_terms import terms_of, terms_table  # noqa: E402
from delivery.link_map import in_root  # noqa: E402
from delivery.third_party import owners  # noqa: E402

config = argparse.Namespace()

# Keith Marshall's terms, of MinGW-w64's printf family, basename and dirname
KEITH_MARSHALL = "This is free software. You may redistribute and/or modify it as you see fit, without restriction of copyright."
# What a licence block says, by its words (spaces aside), the first that fits: each comment of a
# file is one block, and a file may hold several (glibc's libio/filedoalloc.c: the Lesser GPL with
# libio's exception, then the University of California's licence).
STATEMENTS = [
    ("GPL-3.0-or-later WITH GCC-exception-3.1", ("GCC Runtime Library Exception", "version 3")),
    ("LGPL-2.1-or-later WITH GCC-exception-2.0", ("Lesser General Public", "version 2.1", "unlimited permission to link")),
    ("LGPL-2.1-or-later WITH GNU-compiler-exception", ("Lesser General Public", "version 2.1",
                                                       "link the code in this file with files compiled with a GNU compiler "
                                                       "to produce an executable, that does not cause the resulting "
                                                       "executable to be covered by the GNU Lesser General Public License")),
    ("LGPL-2.1-or-later", ("Lesser General Public", "version 2.1")),
    ("GPL-2.0-or-later WITH GCC-exception-2.0", ("General Public License", "version 2",
                                                 "unlimited permission to link")),
    ("Apache-2.0 OR BSL-1.0", ("Apache License", "Boost Software License")),
    ("MIT", ("Permission is hereby granted, free of charge, to any person obtaining a copy",
             "The above copyright notice and this permission notice shall be included in all copies or substantial "
             "portions of the Software")),
    ("LGPL-2.0-or-later", ("Library General Public", "version 2")),
    ("SunPro", ("Developed at SunPro", "Permission to use, copy, modify, and distribute this software is freely "
                "granted, provided that this notice is preserved")),
    ("ISC", ("Permission to use, copy, modify, and distribute this software for any purpose with or without fee is "
             "hereby granted, provided that the above copyright notice and this permission notice appear in all copies",
             "DISCLAIMS ALL WARRANTIES")),
    ("Inner-Net-2.0", ("The Inner Net License, Version 2.00",)),
    ("BSD-4-Clause-UC", ("Redistribution and use in source and binary forms", "All advertising materials mentioning")),
    ("BSD-3-Clause", ("Redistribution and use in source and binary forms", "Redistributions of source code must retain",
                      "Redistributions in binary form must reproduce", "Neither the name of")),
    ("BSD-2-Clause", ("Redistribution and use in source and binary forms", "Redistributions of source code must retain",
                      "Redistributions in binary form must reproduce")),
    # MinGW-w64's own notices: its DISCLAIMER.PD, its ZPL, and gdtoa's, as Debian's copyright file names them
    ("LicenseRef-public-domain", ("This file has no copyright assigned and is placed in the Public Domain",)),
    ("LicenseRef-public-domain", ("THIS SOFTWARE IS NOT COPYRIGHTED", "This source code is offered for use in the public "
                                  "domain. You may use, modify or distribute it freely.")),
    ("LicenseRef-public-domain", ("placed in the PUBLIC DOMAIN by Doug Gwyn",)),
    ("LicenseRef-public-domain", ("This source code is placed in the PUBLIC DOMAIN. It is modified from the Q8 package",)),
    ("LicenseRef-public-domain", ("This routine has been placed in the public domain.",)),
    ("ZPL-2.1", ("This Software is provided under the Zope Public License (ZPL) Version 2.1",)),
    # Keith Marshall's printf, whose block quotes gdtoa's Lucent notice it is modelled on
    ("LicenseRef-Keith-Marshall AND LicenseRef-Lucent", (KEITH_MARSHALL, "Lucent Technologies")),
    ("LicenseRef-Keith-Marshall", (KEITH_MARSHALL,)),
    ("LicenseRef-Lucent", ("Lucent Technologies", "Permission to use, copy, modify, and distribute this software and "
                           "its documentation for any purpose and without fee is hereby granted",
                           "LUCENT DISCLAIMS ALL WARRANTIES")),
    ("LicenseRef-David-Gay", ("Copyright (C) 2005 by David M. Gay", "Permission to use, copy, modify, and distribute "
                              "this software and its documentation for any purpose and without fee is hereby granted")),
]
# Words that only a licence says: a block with them that no statement above fits fails the test,
# so that terms it does not know cannot pass unread.
LICENCE_WORDS = re.compile(r"\b(?:under the terms of|permission is hereby granted|permission to use|redistribution and "
                           r"use|is hereby granted|placed in the public domain|without (?:any )?(?:express or implied )?"
                           r"warranty)\b", re.IGNORECASE)
# A comment: C's, or a run of C++'s line comments, their paragraphs parted by blank lines alone.
COMMENT = re.compile(r"/\*.*?\*/|(?:[ \t]*//[^\n]*\n(?:[ \t]*\n)*)+", re.DOTALL)


# The CPUs whose libgcc's decimal floating point is in the BID format (GCC's config/dfp.m4).
BID_CPUS = {"x86_64", "i686"}
# What a file that states no terms of its own is under: its project's.
PROJECT_TERMS = {"gcc": "GPL-3.0-or-later WITH GCC-exception-3.1", "glibc": "LGPL-2.1-or-later", "mingw-w64": "ZPL-2.1"}
# Where a MinGW-w64 runtime's file finds what it includes by a quoted name (mingw-w64-crt's -I
# flags, the .def.in files' def-include), beside its own folder.
INCLUDE_FOLDERS = {"mingw-w64": ("mingw-w64-crt/include", "mingw-w64-crt/def-include", "mingw-w64-headers/crt",
                                 "mingw-w64-libraries/winpthreads/include")}
# libstdc++'s files that its configure links under another name (acinclude.m4's CLOCALE_CC,
# BASIC_FILE_CC, ...), by the member's name.
LINKED_AS = {"c++locale": "config/locale/gnu/c_locale.cc", "basic_file": "config/io/basic_file_stdio.cc",
             "cp-demangle": "../libiberty/cp-demangle.c",
             # configure.host's atomicity_dir of every Linux CPU here
             "atomicity": "config/cpu/generic/atomicity_builtins/atomicity.h"}


@functools.lru_cache(maxsize=None)
def stated(path):
    """{expression} of what each licence block of a file states (an empty set where none says
    any terms), or a set holding an 'unread' entry, naming the block, where one says terms that no
    statement fits."""
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    found = set()
    for block in COMMENT.findall(text):
        words = " ".join(re.sub(r"^\s*(?:\*|//|#)+", " ", block, flags=re.MULTILINE).split())
        expression = next((expression for expression, phrases in STATEMENTS
                           if all(" ".join(phrase.split()) in words for phrase in phrases)), None)
        if expression:
            found |= expression_terms(expression)
        elif LICENCE_WORDS.search(words):
            found.add(f"unread: {words[:100]}")
    return frozenset(found)


@functools.lru_cache(maxsize=None)
def included(path, *folders):
    """The files that a source file includes by a quoted name, found in its own folder or FOLDERS,
    but those that it includes for libstdc++'s shared library alone (under _GLIBCXX_SHARED, which
    the static library's objects are built without: compatibility.cc's list.cc)."""
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.read().splitlines()
    names, skipping = [], []
    for line in lines:
        directive = re.match(r'^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)', line)
        if directive and directive[1].startswith("if"):
            skipping.append(directive[1] != "ifndef" and re.search(r"(?<!!)defined\s*\(?\s*_GLIBCXX_SHARED\b|"
                                                                   r"^\s*_GLIBCXX_SHARED\b", directive[2]) is not None)
        elif directive and directive[1] in ("elif", "else") and skipping:
            skipping[-1] = False  # the other branch of a condition on _GLIBCXX_SHARED is the static library's
        elif directive and directive[1] == "endif" and skipping:
            skipping.pop()
        elif not any(skipping):
            name = re.match(r'^\s*#\s*include\s+"([^"]+)"', line)
            if name:
                names.append(name[1])
    found = []
    for name in names:
        for folder in (os.path.dirname(path), *folders):
            if os.path.isfile(os.path.join(folder, name)):
                found.append(os.path.join(folder, name))
                break
    return tuple(found)


def file_terms(path):
    """What a file's licence blocks state; for another project's file whose README offers a choice
    of licences, of which its header carries one (fast_float's carries MIT's), that choice."""
    readme = readme_terms(path)
    return {readme} if readme else set(stated(path))


def terms_of_files(paths, project, top):
    """{expression} of what every licence block of the files and of the files they include states;
    a file that states none and includes none that does has its PROJECT's (in the tree TOP)."""
    found = set()
    for path in paths:
        inner = [file_terms(other) for other in included(path, *(os.path.join(top, folder)
                                                                for folder in INCLUDE_FOLDERS.get(project, ("", "libgcc"))))]
        found |= set(stated(path)).union(*inner) or {PROJECT_TERMS[project]}
    return found


def archive_members(path):
    """[name] of the members of the ar archive PATH, in order, as GNU ar names them (its table of
    long names read)."""
    with open(path, "rb") as archive:
        data = archive.read()
    if not data.startswith(b"!<arch>\n"):
        return []
    names, long_names, at = [], b"", 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name, size = header[:16].decode().rstrip(), int(header[48:58].decode())
        body = data[at + 60:at + 60 + size]
        if name == "//":
            long_names = body
        elif name.startswith("/") and name[1:].isdigit():
            end = long_names.index(b"/\n", int(name[1:]))
            names.append(long_names[int(name[1:]):end].decode())
        elif name not in ("/", "/SYM64/"):
            names.append(name.removesuffix("/"))
        at += 60 + size + size % 2
    return names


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
def fixed_point_functions(libgcc):
    """The names of libgcc's fixed-point functions, as its Makefile.in has gen-fixed.sh list them."""
    names = set()
    for kind in ("arith", "conv"):
        names |= set(subprocess.run(["sh", os.path.join(libgcc, "gen-fixed.sh"), kind, "funcs"], check=True,
                                    capture_output=True, text=True).stdout.split())
    return names


@functools.lru_cache(maxsize=None)
def names_in(top):
    """{name: [path]} of everything under TOP, hidden names aside, as a recursive glob finds it:
    a tree walked once, not once for each name looked for."""
    found = {}
    for folder, folders, files in os.walk(top, followlinks=True):
        folders[:] = [name for name in folders if not name.startswith(".")]
        for name in folders + files:
            if not name.startswith("."):
                found.setdefault(name, []).append(os.path.join(folder, name))
    return found


@functools.lru_cache(maxsize=None)
def files_named(top, name):
    """The paths under TOP of what NAME (a name, or a glob pattern) names."""
    if any(character in name for character in "*?["):
        return sorted(glob.glob(os.path.join(top, "**", name), recursive=True))
    return sorted(names_in(top).get(name, []))


def gcc_sources(tree, library, member, cpu):
    """[path] of the files a member of GCC's LIBRARY for CPU is built from, by GCC's build rules."""
    stem = member.removesuffix(".o")
    if library in ("libstdc++.a", "libsupc++.a"):
        stem = re.sub(r"^lt\d+-", "", stem)  # libtool's name for a second file of one name
        stem = stem.removesuffix("_cow")  # src/c++98's links to the same locale files, built for the old string
        if stem in LINKED_AS:
            return [os.path.normpath(os.path.join(tree, "libstdc++-v3", LINKED_AS[stem]))]
        return [path for extension in ("cc", "c") for path in files_named(os.path.join(tree, "libstdc++-v3"),
                                                                          f"{stem}.{extension}")
                if "/testsuite/" not in path]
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
    # t-softfp builds soft-fp's NAME.c; libgcc's own NAME.c of the same name is for other systems (NetBSD's ARM).
    own = [path for path in (os.path.join(libgcc, "soft-fp", f"{stem}.c"), os.path.join(libgcc, f"{stem}.c"))
           if os.path.isfile(path)]
    if own:
        return own[:1]
    # Decimal floating point (Makefile.in's dfp rules): x86's in the BID format, from config/libbid's
    # NAME.c; the other CPUs' in DPD's, from dfp-bit.c and libdecnumber (config/dfp.m4 chooses).
    if cpu in BID_CPUS and os.path.isfile(os.path.join(libgcc, "config", "libbid", f"{stem}.c")):
        return [os.path.join(libgcc, "config", "libbid", f"{stem}.c")]
    if cpu not in BID_CPUS and re.fullmatch(r"_\w+_[sdt]d|_[sdt]d_\w+", stem):
        return [os.path.join(libgcc, "dfp-bit.c")]
    decnumber = [path for path in (os.path.join(tree, "libdecnumber", "dpd", f"{stem}.c"),
                                   os.path.join(tree, "libdecnumber", f"{stem}.c")) if os.path.isfile(path)]
    if cpu not in BID_CPUS and decnumber:
        return decnumber[:1]
    # Fixed-point arithmetic: each function gen-fixed.sh names, built from fixed-bit.c (fixed-obj.mk).
    if stem in fixed_point_functions(libgcc):
        return [os.path.join(libgcc, "fixed-bit.c")]
    if stem == "enable-execute-stack":
        # config.host's enable_execute_stack: mprotect's on Linux (the empty one elsewhere).
        return [os.path.join(libgcc, "enable-execute-stack-mprotect.c")]
    # aarch64's t-lse builds each atomic operation of each size and model from lse.S.
    if re.fullmatch(r"(?:cas|swp|ldadd|ldset|ldclr|ldeor)_\d+_\d+", stem):
        return [os.path.join(libgcc, "config", "aarch64", "lse.S")]
    # libgcc2.c's and the CPUs' lib1funcs' functions: one file, built once per function with -DL_NAME.
    # siditi-object.mk builds each TImode conversion from its DImode function's, with a wider word.
    label = re.sub(r"^(_(?:fix|fixuns|float|floatun)\w*?)ti(\w*)$", r"\1di\2", stem)
    guard = re.compile(rf"^\s*#\s*(?:if|ifdef|elif).*\bL{re.escape(label)}\b", re.MULTILINE)
    found = []
    for path in [os.path.join(libgcc, "libgcc2.c"), *(path for folder in folders for pattern in ("*.S", "*.asm", "*.c")
                                                      for path in sorted(glob.glob(os.path.join(folder, pattern))))]:
        with open(path, encoding="utf-8", errors="replace") as source:
            if guard.search(re.sub(r"\\\n", " ", source.read())):  # a condition continued over lines, one
                found.append(path)
    return found or lib1asm_sources(libgcc, folders, stem)


def lib1asm_sources(libgcc, folders, stem):
    """[path] of the CPU's LIB1ASMSRC where its config's makefile fragments list STEM among their
    LIB1ASMFUNCS, which Makefile.in builds from that one file with -DL_NAME."""
    listed, sources = False, []
    for folder in folders:
        for fragment in sorted(glob.glob(os.path.join(folder, "t-*"))):
            with open(fragment, encoding="utf-8", errors="replace") as text:
                rules = re.sub(r"\\\n", " ", text.read())
            listed = listed or any(stem in line.split() for line in re.findall(r"^LIB1ASMFUNCS\s*\+?=(.*)$", rules, re.MULTILINE))
            sources += re.findall(r"^LIB1ASMSRC\s*=\s*(\S+)", rules, re.MULTILINE)
    return sorted({os.path.join(libgcc, "config", source) for source in sources}) if listed else []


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


def sysdeps_rank(tree, path):
    """Where a file lies in the order in which glibc's build looks for a source (the sysdeps
    folders, most particular first, then the subdirectory's own): 0, the CPU's Linux folders;
    1, the other system folders; 2, the CPU's; 3, the formats'; 4, the generic ones; 5, the
    subdirectory."""
    folders = os.path.relpath(path, tree).split(os.sep)[:-1]
    if folders[0] != "sysdeps":
        return 5
    cpu = bool(set(folders) & GLIBC_CPUS)
    if folders[1] == "unix":
        return 0 if cpu else 1
    if cpu:
        return 2
    if folders[1] == "generic":
        return 4
    return 3 if folders[1] == "ieee754" or folders[1].startswith("wordsize") else 1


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


@functools.lru_cache(maxsize=None)
def nscd_daemon_modules(tree):
    """The files that nscd/Makefile builds into the nscd program alone (its nscd-modules)."""
    with open(os.path.join(tree, "nscd", "Makefile"), encoding="utf-8") as makefile:
        listed = re.search(r"^nscd-modules\s*:=((?:.*\\\n)*.*)", makefile.read(), re.MULTILINE)
    return set(listed[1].replace("\\\n", " ").split()) if listed else set()


def glibc_member_sources(tree, member, cpu):
    """[path] of the files a member of glibc's libraries may be built from: each file named after
    it (a member of libc_nonshared.a ends in .oS) in the folders that build for CPU, or, for a
    system call's wrapper, the template make-syscalls.sh fills in."""
    stem = re.sub(r"\.oS?$", "", member)
    if cpu == "powerpc64le":
        # powerpc64le's fpu/multiarch/Makefile wraps each _Float128 routine as NAME-power9 and NAME-ifunc.
        stem = re.sub(r"-(?:power9|ifunc)$", "", stem)
    ours, skipped = GLIBC_CPU_FOLDERS.get(cpu, (set(), set()))
    skipped = skipped | {"hurd", "mach", "htl", "bsd"}  # the GNU Hurd's and (Debian's patches) kFreeBSD's own files
    found = []
    for path in glibc_files(tree).get(stem, []):
        folders = os.path.relpath(path, tree).split(os.sep)[:-1]
        if folders == ["nscd"] and stem in nscd_daemon_modules(tree):
            continue  # the daemon's own file of a name that libc's nss/ or grp/ has too
        cpus = {folder for folder in folders if folder in GLIBC_CPUS}
        formats = folders[2:3] if folders[:2] == ["sysdeps", "ieee754"] else []
        if cpus <= ours and not set(folders) & skipped and set(formats) <= IEEE754.get(cpu, set(formats)):
            found.append(path)
    if not found and stem in syscall_wrappers(tree):
        found = [os.path.join(tree, "sysdeps", "unix", "syscall-template.S")]
    if not found:
        # math/Makefile's type-generic functions: math/NAME_template.c, built once per type suffix.
        typed = re.fullmatch(r"(.+?)(?:f128|f64x|f32x|f64|f32|l|f)?(_r)?", stem)
        found = [path for path in (os.path.join(tree, "math", f"{name}_template.c")
                                   for name in (stem, typed[1] + (typed[2] or "")))
                 if os.path.isfile(path)][:1]
    if not found and stem == "stub-syscalls":
        # misc/Makefile writes the stubs of the system calls this system lacks with make-syscalls.sh.
        found = [os.path.join(tree, "sysdeps", "unix", "make-syscalls.sh")]
    # The build takes the first it finds, in the order of its folders.
    nearest = min((sysdeps_rank(tree, path) for path in found), default=None)
    return [path for path in found if sysdeps_rank(tree, path) == nearest]


@functools.lru_cache(maxsize=None)
def automake_objects(folder):
    """{object's file name: its source, from FOLDER} of each rule 'OBJECT: SOURCE' that automake
    wrote into FOLDER's Makefile.in for an object of one source (libtool's .lo as its .o)."""
    with open(os.path.join(folder, "Makefile.in"), encoding="utf-8", errors="replace") as makefile:
        rules = re.findall(r"^(\S+)\.l?o: (\S+\.(?:c|cc|S|rc))$", makefile.read(), flags=re.MULTILINE)
    return {os.path.basename(target) + ".o": os.path.join(folder, source) for target, source in rules}


def mingw_sources(tree, member):
    """[path] of the files a member of MinGW-w64's runtime is built from, by mingw-w64-crt's and
    winpthreads' Makefile.in: a compiled object's source, or the .def (or the .def.in it is
    preprocessed from) that dlltool made an import library's member of."""
    crt = os.path.join(tree, "mingw-w64-crt")
    if member.endswith("_libm_dummy.o"):
        return [os.path.join(crt, "Makefile.am")]  # whose rule writes _libm_dummy.c, of one unused variable
    for folder in (crt, os.path.join(tree, "mingw-w64-libraries", "winpthreads")):
        if member in automake_objects(folder):
            return [automake_objects(folder)[member]]
    resource = os.path.join(tree, "mingw-w64-libraries", "winpthreads", "src", member.removesuffix(".o") + ".rc")
    if os.path.isfile(resource):
        return [resource]  # winpthreads' version.rc, which its suffix rule .rc.lo has windres build
    # dlltool names the head (h), tail (t) and each symbol's stub (sNNNNN) after the library,
    # which lib32/libNAME.a's and lib32/libNAME_def.a's rules make of lib32/NAME.def, else lib-common's.
    imported = re.fullmatch(r"lib(\w+?)(?:_def)?(?:[th]|s\d+)\.o", member)
    if imported:
        return [path for folder in ("lib32", "lib-common") for suffix in (".def", ".def.in")
                for path in [os.path.join(crt, folder, imported[1] + suffix)] if os.path.isfile(path)][:1]
    return []


def linked_lists():
    """Each download's list of what its program linked, DOWNLOAD.json beside its link map (not
    DOWNLOAD.own.json, what went into its own code)."""
    return [path for path in sorted(glob.glob(os.path.join(config.link_maps, "*.json")))
            if not path.endswith(".own.json")]


def source_tree(component):
    """The unpacked source of a component's GCC or glibc, in --sources."""
    for source, version in [(component["source"], component["version"]), *component["built_using"]]:
        if re.fullmatch(r"gcc-\d+", source):
            return source
        if source == "glibc":
            return "glibc-" + re.match(r"[\d.]+", version)[0].rstrip(".")
    return None


def loaded_libraries():
    """{(root, path as the root sees it): (Package, its source's folder in --sources)} of every
    archive of GCC or glibc that a kept link map loaded, whether it gave members or not."""
    libraries = {}
    for kept in linked_lists():
        with open(kept, encoding="utf-8") as read:
            roots = {component["root"] for component in json.load(read)}
        with open(kept.removesuffix(".json") + ".map", encoding="utf-8", errors="replace") as link_map:
            loaded = [line[5:].strip() for line in link_map if line.startswith("LOAD /")]
        for root in roots:
            seen = {in_root(root, path) for path in loaded if path.endswith(".a")}
            for path, package in owners(root, installed_packages(root), seen).items():
                name = source_tree({"source": package.source, "version": package.source_version,
                                    "built_using": sorted(package.built_using.items())})
                if name is not None:
                    libraries[root, path] = (package, name)
    return libraries


# The libraries a program here may link: the C library's, its maths', GCC's runtime and C++'s.
LINKABLE = re.compile(r"lib(?:c|m|m-[\d.]+|gcc|gcc_eh|stdc\+\+|supc\+\+)\.a")
# MinGW-w64's runtime and the import libraries the table names: the gate fetches their source
# (mingw-w64-VERSION in --sources).
MINGW_SOURCE = "mingw-w64"
MINGW_RUNTIME = re.compile(r"lib(?:mingw32|mingwex|mingwthrd|msvcrt|moldname|m|winpthread|pthread|kernel32|user32|"
                           r"advapi32|shell32)\.a")


def mingw_tree(package):
    """The folder in --sources of the MinGW-w64 a package was built from."""
    return f"{MINGW_SOURCE}-{re.sub(r'-[^-]*$', '', package.source_version)}"


def linkable_libraries():
    """{(root, path as the root sees it): (Package, its source's folder in --sources)} of every
    library of LINKABLE's names in each root, and of MinGW-w64's runtime, linked or not."""
    libraries = {}
    for root in (model.root_folder(name) for name in model.ROOTS):
        wanted = set()
        # /usr/lib's, where the compilers look (not the cross toolchains' copies in /usr/TRIPLET/lib),
        # and MinGW-w64's in /usr/TRIPLET/lib.
        for top in ["usr/lib", *(os.path.relpath(folder, root) for folder in glob.glob(os.path.join(root, "usr/*-w64-*")))]:
            for folder, _, names in os.walk(os.path.join(root, top)):
                wanted |= {in_root(root, "/" + os.path.relpath(os.path.join(folder, name), root)) for name in names
                           if LINKABLE.fullmatch(name) or MINGW_RUNTIME.fullmatch(name) and "-w64-" in folder}
        for path, package in owners(root, installed_packages(root), wanted).items():
            name = source_tree({"source": package.source, "version": package.source_version,
                                "built_using": sorted(package.built_using.items())})
            if package.source == MINGW_SOURCE:
                libraries[root, path] = (package, mingw_tree(package))
            elif name is not None and LINKABLE.fullmatch(os.path.basename(path)):
                libraries[root, path] = (package, name)
    return libraries


class MemberTerms(unittest.TestCase):
    def test_every_member_of_every_linkable_library_has_the_terms_its_sources_state(self):
        # Each member of every library a program may link or a link map loaded, linked today or
        # not, on every CPU: the terms the table gives it are those its sources state. What cannot
        # be read (terms no statement names) is listed.
        table, checked, unread = terms_table(), 0, []
        for (root, path), (package, name) in sorted({**loaded_libraries(), **linkable_libraries()}.items()):
            members = archive_members(os.path.join(root, path.lstrip("/")))
            tree = os.path.join(config.sources, name)
            self.assertTrue(os.path.isdir(tree), f"{path} is {name}'s, whose source --sources lacks")
            library, cpu = os.path.basename(path), cpu_of(path)
            for names, terms, own in terms_of(package, path, members, table):
                for member in names:
                    if name.startswith(MINGW_SOURCE):
                        paths = mingw_sources(tree, member)
                    else:
                        paths = (glibc_member_sources(tree, member, cpu) if name.startswith("glibc")
                                 else gcc_sources(tree, library, member, cpu))
                    with self.subTest(library=f"{os.path.basename(root)}:{path}", member=member):
                        self.assertTrue(paths and all(os.path.isfile(path) for path in paths),
                                        f"no source file of {library}({member}) in {tree}: {paths}")
                        project = MINGW_SOURCE if name.startswith(MINGW_SOURCE) else name.split("-")[0]
                        stated = terms_of_files(paths, project, tree)
                        if any(term.startswith("unread") for term in stated):
                            unread.append(f"{path}({member}): {', '.join(sorted(stated))}")
                            continue
                        given = expression_terms(terms.expression)
                        # MinGW-w64's libraries are labelled whole, with every term of their files'
                        if not (stated <= given if project == MINGW_SOURCE and own else stated == given):
                            self.fail(f"{path}({member}) from {', '.join(paths)} states {', '.join(sorted(stated))}; "
                                      f"the table gives {terms.expression}")
                        checked += 1
        print(f"{checked} members checked; not read: {len(unread)}", *unread, sep="\n  ", file=sys.stderr)
        self.assertGreater(checked, 10000, "the roots hold GCC's and glibc's libraries")

    def test_each_linked_member_has_the_terms_its_sources_state(self):
        checked = 0
        for kept in linked_lists():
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
                                if terms.get("copyright"):
                                    self.assertTrue(any(terms["copyright"] in read_text(inner) for path in paths
                                                        for inner in [path, *included(path, tree)]), terms["copyright"])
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
            for library, member, cpu, wanted in (
                    ("libgcc.a", "addkf3-sw.o", "powerpc64le", "libgcc/soft-fp/addtf3.c"),
                    ("libgcc.a", "floattikf-sw.o", "powerpc64le", "libgcc/config/rs6000/floattikf-sw.c"),
                    ("libgcc.a", "_mulkc3-hw.o", "powerpc64le", "libgcc/config/rs6000/_mulkc3.c"),
                    ("libgcc.a", "_muldi3.o", "powerpc64le", "libgcc/libgcc2.c"),
                    ("libgcc.a", "_fixdfti.o", "powerpc64le", "libgcc/libgcc2.c"),
                    ("libgcc.a", "cas_4_1.o", "aarch64", "libgcc/config/aarch64/lse.S"),
                    ("libgcc.a", "_addsub_sd.o", "x86_64", "libgcc/config/libbid/_addsub_sd.c"),
                    ("libgcc.a", "_addsub_sd.o", "powerpc64le", "libgcc/dfp-bit.c"),
                    ("libgcc.a", "decimal32.o", "s390x", "libdecnumber/dpd/decimal32.c"),
                    ("libgcc.a", "decNumber.o", "powerpc64le", "libdecnumber/decNumber.c"),
                    ("libgcc.a", "_satfractSQUHA.o", "arm", "libgcc/fixed-bit.c"),
                    ("libgcc.a", "_arm_floatdidf.o", "arm", "libgcc/config/arm/lib1funcs.S"),
                    ("libgcc.a", "enable-execute-stack.o", "i686", "libgcc/enable-execute-stack-mprotect.c"),
                    ("libstdc++.a", "atomicity.o", "s390x", "libstdc++-v3/config/cpu/generic/atomicity_builtins/atomicity.h"),
                    ("libstdc++.a", "floating_to_chars.o", "x86_64", "libstdc++-v3/src/c++17/floating_to_chars.cc"),
                    ("libstdc++.a", "cp-demangle.o", "x86_64", "libiberty/cp-demangle.c")):
                with self.subTest(gcc=name, member=member, cpu=cpu):
                    self.assertEqual(gcc_sources(tree, library, member, cpu)[:1], [os.path.join(tree, wanted)])
            self.assertEqual(terms_of_files([os.path.join(tree, "libstdc++-v3/src/c++17/floating_to_chars.cc")], "gcc", tree),
                             {"GPL-3.0-or-later WITH GCC-exception-3.1", "Apache-2.0 OR BSL-1.0"})
            self.assertEqual(terms_of_files([os.path.join(tree, "libgcc/config/i386/64/letf2.c")], "gcc", tree),
                             {"LGPL-2.1-or-later WITH GCC-exception-2.0"}, "a wrapper has its inclusion's terms")
            # The HP and SGI notice of list.cc, which compatibility.cc includes for the shared library alone.
            self.assertEqual(terms_of_files([os.path.join(tree, "libstdc++-v3/src/c++98/compatibility.cc")], "gcc", tree),
                             {"GPL-3.0-or-later WITH GCC-exception-3.1"})

    def test_the_rules_tie_a_member_of_glibc_to_its_file(self):
        """glibc's build rules, on names whose sources are known, in each glibc the release links."""
        for name in sorted(os.listdir(config.sources)):
            if not name.startswith("glibc-"):
                continue
            tree = os.path.join(config.sources, name)
            for member, cpu, wanted in (
                    ("s_cacosf.o", "aarch64", "math/s_cacos_template.c"),
                    ("w_lgammaf128_r-power9.o", "powerpc64le", "math/w_lgamma_r_template.c"),
                    ("s_ldexpl.o", "riscv64", "math/s_ldexp_template.c"),
                    ("s_erf.o", "x86_64", "sysdeps/ieee754/dbl-64/s_erf.c"),
                    ("stub-syscalls.o", "arm", "sysdeps/unix/make-syscalls.sh"),
                    ("read.o", "riscv64", "sysdeps/unix/sysv/linux/read.c")):
                with self.subTest(glibc=name, member=member, cpu=cpu):
                    self.assertEqual(glibc_member_sources(tree, member, cpu), [os.path.join(tree, wanted)])
            # libc's getpwuid_r (pwd/'s, nss/'s since 2.39), not the nscd daemon's file of that name
            [libc] = glibc_member_sources(tree, "getpwuid_r.o", "i386")
            self.assertIn(os.path.relpath(libc, tree), ("pwd/getpwuid_r.c", "nss/getpwuid_r.c"))

    def test_the_rules_tie_a_member_of_mingw_w64_to_its_file(self):
        """mingw-w64-crt's and winpthreads' build rules, and the reading of their notices, in each
        MinGW-w64 the release links."""
        for name in sorted(os.listdir(config.sources)):
            if not name.startswith(MINGW_SOURCE + "-"):
                continue
            tree = os.path.join(config.sources, name)
            for member, wanted, terms in (
                    ("lib32_libmingw32_a-crt0_c.o", "mingw-w64-crt/crt/crt0_c.c", {"LicenseRef-public-domain"}),
                    ("lib32_libmingwex_a-_cabs.o", "mingw-w64-crt/complex/_cabs.c", {"ZPL-2.1"}),
                    ("lib32_libmingwex_a-truncf.o", "mingw-w64-crt/math/x86/truncf.S", {"LicenseRef-public-domain"}),
                    ("lib32_libmingwex_a-getopt.o", "mingw-w64-crt/misc/getopt.c", {"BSD-2-Clause", "ISC"}),
                    ("lib32_libmingwex_a-dmisc.o", "mingw-w64-crt/gdtoa/dmisc.c", {"LicenseRef-Lucent"}),
                    ("lib32_libmingwex_a-qnan.o", "mingw-w64-crt/gdtoa/qnan.c", {"LicenseRef-David-Gay"}),
                    ("lib32_libmingwex_a-mingw_pformat.o", "mingw-w64-crt/stdio/mingw_pformat.c",
                     {"LicenseRef-Keith-Marshall", "LicenseRef-Lucent", "ZPL-2.1"}),
                    ("lib32_libmingw32_a-pseudo-reloc.o", "mingw-w64-crt/crt/pseudo-reloc.c", {"LicenseRef-public-domain"}),
                    # dlltool's stubs: libmsvcrt_def.a's of lib-common/msvcrt.def.in, kernel32's of lib32/kernel32.def
                    ("libmsvcrt_defs00057.o", "mingw-w64-crt/lib-common/msvcrt.def.in", {"ZPL-2.1"}),
                    ("libkernel32h.o", "mingw-w64-crt/lib32/kernel32.def", {"ZPL-2.1"}),
                    ("lib32_libmoldname_a-_libm_dummy.o", "mingw-w64-crt/Makefile.am", {"ZPL-2.1"}),
                    ("libwinpthread_la-barrier.o", "mingw-w64-libraries/winpthreads/src/barrier.c",
                     {"BSD-3-Clause", "MIT"}),
                    ("version.o", "mingw-w64-libraries/winpthreads/src/version.rc", {"MIT"})):
                with self.subTest(mingw=name, member=member):
                    self.assertEqual(mingw_sources(tree, member), [os.path.join(tree, wanted)])
                    self.assertEqual(terms_of_files([os.path.join(tree, wanted)], MINGW_SOURCE, tree), terms)
            self.assertEqual(mingw_sources(tree, "lib32_libmingwex_a-nowhere.o"), [], "a member of no rule has no source")
            # one block of pformat.c holds Keith Marshall's terms and gdtoa's Lucent notice
            self.assertEqual(stated(os.path.join(tree, "mingw-w64-crt/stdio/mingw_pformat.c")),
                             {"LicenseRef-Keith-Marshall", "LicenseRef-Lucent"})

    def test_every_licence_block_of_a_file_is_read(self):
        # The reading, on files of each glibc whose blocks are known.
        for name in sorted(os.listdir(config.sources)):
            if not name.startswith("glibc-"):
                continue
            tree = os.path.join(config.sources, name)
            for path, wanted in (
                    ("libio/filedoalloc.c", {"LGPL-2.1-or-later WITH GNU-compiler-exception", "BSD-3-Clause"}),
                    ("libio/fileno.c", {"LGPL-2.1-or-later WITH GNU-compiler-exception"}),
                    ("stdlib/random_r.c", {"LGPL-2.1-or-later", "BSD-3-Clause"}),
                    ("resolv/inet_pton.c", {"LGPL-2.1-or-later", "ISC"}),
                    ("sysdeps/ieee754/dbl-64/s_erf.c", {"SunPro"}),
                    ("stdlib/divrem.c", {"LGPL-2.1-or-later", "LGPL-2.1-or-later WITH GCC-exception-2.0"}),
                    ("stdio-common/printf.c", {"LGPL-2.1-or-later"})):
                with self.subTest(glibc=name, path=path):
                    self.assertEqual(terms_of_files([os.path.join(tree, path)], "glibc", tree), wanted)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--link-maps", required=True, help="build/link-maps of a release")
    parser.add_argument("--sources", required=True, help="the folder of the unpacked sources")
    parser.parse_args(namespace=config)
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(MemberTerms))


if __name__ == "__main__":
    sys.exit(main())
