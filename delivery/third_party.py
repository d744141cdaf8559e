# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What of other projects' code each download holds, read off the link of its program, and the
papers that go with it: components() reads a link map, notices() writes a download's notices,
copy_sources() puts into the release the sources their licences ask for, and bom() writes the
release's CycloneDX bill of materials.

A component is a Debian source package: each file the linker took from a root (an object file,
or an archive that gave it members) is traced to the package that holds it in that root's dpkg
database, and from it to the source package it was built from; a package that repackages
another's build, as Debian's cross compilers' libraries do, names that build in Built-Using.
Each step fails, naming what is missing, rather than leave a component out."""

import fnmatch
import hashlib
import os
import re
import subprocess
import textwrap
import time
import typing
import urllib.parse
import uuid

from .dpkg import dsc_checksums, installed_packages, os_release, package_depends, read
from .model import ROOTS, SOURCE_FOLDER
from .refused import Refused


class Terms(typing.NamedTuple):
    expression: str  # SPDX
    stated: tuple  # what the holding package's Debian copyright file says of them, in its own words
    #                (spaces aside), each phrase after the one before; empty where that file is silent
    where: str  # where they are written, for the notices
    texts: tuple  # the licence texts, of /usr/share/common-licenses, that the notices carry
    source: bool  # whether whoever ships a program linked with it must offer its source too
    copyright: str = ""  # the copyright notice of another project's code, where Debian's file lacks it


GLIBC = Terms("LGPL-2.1-or-later", ("GNU Lesser General Public License",), "glibc's Debian copyright file",
              ("LGPL-2.1",), source=True)
GCC_RUNTIME = Terms("GPL-3.0-or-later WITH GCC-exception-3.1", ("GCC RUNTIME LIBRARY EXCEPTION",),
                    "gcc's Debian copyright file", ("GPL-3",), source=False)
# libquadmath's own files are under the Library GPL, version 2 or later, its math under the
# Lesser GPL 2.1 or later, and some of that under Sun's permission, as the stanzas' words say.
QUADMATH = Terms("LGPL-2.0-or-later AND LGPL-2.1-or-later AND SunPro",
                 ("libquadmath/*.[hc]:", "GNU Library General Public License as published by the Free Software "
                  "Foundation; either version 2 of the License, or (at your option) any later version.",
                  "libquadmath/math:", "GNU Lesser General Public License as published by the Free Software "
                  "Foundation; either version 2.1 of the License, or (at your option) any later version.",
                  "Developed at SunPro"),
                 "gcc's Debian copyright file", ("LGPL-2", "LGPL-2.1"), source=True)
MINGW_RUNTIME = Terms("ZPL-2.1 AND LicenseRef-public-domain AND LicenseRef-Lucent AND LicenseRef-David-Gay",
                      ("License: ZPL-2.1",), "mingw-w64's Debian copyright file", (), source=False)
WINPTHREADS = Terms("MIT AND BSD-3-Clause AND LicenseRef-public-domain", ("Files: mingw-w64-libraries/winpthreads/*",),
                    "mingw-w64's Debian copyright file", (), source=False)
# Debian's copyright files do not single these out; each source file's own header says them.
SOFT_FP = Terms("LGPL-2.1-or-later WITH GCC-exception-2.0", (), "the headers of gcc's libgcc/soft-fp/*.c",
                ("LGPL-2.1",), source=False)
# ppc64le's choice between software and hardware IEEE 128-bit floating point, under soft-fp's terms.
FLOAT128 = Terms("LGPL-2.1-or-later WITH GCC-exception-2.0", (),
                 "the headers of gcc's libgcc/config/rs6000/float128-hw.c, float128-ifunc.c and float128-p10.c",
                 ("LGPL-2.1",), source=False)
DEMANGLER = Terms("GPL-2.0-or-later WITH GCC-exception-2.0", (), "the header of gcc's libiberty/cp-demangle.c",
                  ("GPL-2",), source=False)
# std::to_chars of floating-point types: libstdc++'s own code around Ulf Adams' Ryu, which it includes.
RYU = Terms("(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR BSL-1.0)", (),
            "the headers of gcc's libstdc++-v3/src/c++17/floating_to_chars.cc and of the Ryu files it includes, "
            "ryu/*.c", ("GPL-3", "Apache-2.0"), source=False, copyright="Copyright 2018 Ulf Adams")
# std::from_chars of floating-point types: libstdc++'s own code around fast_float, which it includes.
FAST_FLOAT = Terms("(GPL-3.0-or-later WITH GCC-exception-3.1) AND (Apache-2.0 OR MIT)", (),
                   "the headers of gcc's libstdc++-v3/src/c++17/floating_from_chars.cc and fast_float/fast_float.h, "
                   "and fast_float/README.md", ("GPL-3", "Apache-2.0"), source=False,
                   copyright="Copyright (c) 2021 The fast_float authors")
# glibc's start files add to the Lesser GPL an unlimited permission to link them (start.S,
# abi-note.c, crti.S, crtn.S); crt1.o's and Scrt1.o's init.c (and crt1.o's static-reloc.c) do not.
START_FILE = Terms("LGPL-2.1-or-later AND (LGPL-2.1-or-later WITH GCC-exception-2.0)", (),
                   "the headers of glibc's sysdeps/*/start.S and csu/abi-note.c (the permission to link), csu/init.c "
                   "and csu/static-reloc.c", ("LGPL-2.1",), source=True)
# Members of glibc's libraries whose own files state other terms than the Lesser GPL 2.1 or later.
GLIBC_LINKING = Terms("LGPL-2.1-or-later WITH GCC-exception-2.0", (),
                      "the headers of glibc's sysdeps/unix/sysv/linux/arm/aeabi_read_tp.S and debug/stack_chk_fail_local.c",
                      ("LGPL-2.1",), source=True)
GLIBC_LIBRARY_GPL = Terms("LGPL-2.0-or-later", (), "the header of glibc's sysdeps/powerpc/powerpc64/dl-machine.c",
                          ("LGPL-2",), source=True)
# riscv64's crti.o and crtn.o are sysdeps/generic's dummy files, which state no terms of their own.
GENERIC_LINKING_FILE = Terms("LGPL-2.1-or-later", ("GNU Lesser General Public License",),
                             "glibc's Debian copyright file (sysdeps/generic/crti.S and crtn.S state none)",
                             ("LGPL-2.1",), source=True)
LINKING_FILE = Terms("LGPL-2.1-or-later WITH GCC-exception-2.0", (), "the headers of glibc's sysdeps/*/crti.S and crtn.S",
                     ("LGPL-2.1",), source=False)

# The terms of each library or object file that a program may link, by the Debian source package
# that builds it and its file name (or its path, where a CPU's file differs), the first that fits;
# a file that is not here stops the release.
LIBRARIES = [
    ("glibc", ["crt1.o", "Scrt1.o", "rcrt1.o"], START_FILE),
    ("glibc", ["/usr/lib/riscv64-linux-gnu/crti.o", "/usr/lib/riscv64-linux-gnu/crtn.o"], GENERIC_LINKING_FILE),
    ("glibc", ["crti.o", "crtn.o"], LINKING_FILE),
    ("glibc", ["libc.a", "libc_nonshared.a", "libm.a", "libm-[0-9]*.a", "libmvec.a", "libpthread.a", "libdl.a",
               "librt.a"], GLIBC),
    ("gcc-[0-9]*", ["libquadmath.a"], QUADMATH),
    ("gcc-*", ["crtbegin*.o", "crtend*.o", "crtfastmath.o", "libgcc.a", "libgcc_eh.a", "libstdc++.a", "libsupc++.a",
               "libatomic.a"], GCC_RUNTIME),
    ("mingw-w64", ["libwinpthread.a", "libpthread.a"], WINPTHREADS),
    ("mingw-w64", ["crt2.o", "dllcrt2.o", "libmingw32.a", "libmingwex.a", "libmsvcrt.a", "libmoldname.a",
                   "libkernel32.a", "libuser32.a", "libadvapi32.a", "libshell32.a"], MINGW_RUNTIME),
]
# libgcc's software floating point, libgcc/soft-fp/NAME.c, by NAME: each operation of a mode, the
# mode's letters in the name. On ppc64le, t-float128's sed rule makes NAME-sw.c of each for the
# IEEE 128-bit mode, its tf renamed kf, and rs6000's own NAME-sw.c files of the same terms.
SOFT_FP_NAME = (r"(?:(?:add|sub|mul|div)[sdtxhbk]f3|neg[sdtxhbk]f2|(?:eq|ne|gt|ge|lt|le|unord)[sdtxhbk]f2"
                r"|(?:extend|trunc)[sdtxhbk]f[sdtxhbk]f2|fix(?:uns)?[sdtxhbk]f[sdt]i|float(?:un|uns)?[sdt]i[sdtxhbk]f)")
# Members of a library whose terms are not the library's, by the library's file name (or path); the test of
# the table against the sources (tests/member_terms_test.py) ties each member to its source file.
MEMBERS = [
    (["libstdc++.a", "libsupc++.a"], re.compile(r"cp-demangle\.o"), DEMANGLER),
    (["libstdc++.a"], re.compile(r"floating_to_chars\.o"), RYU),
    (["libstdc++.a"], re.compile(r"floating_from_chars\.o"), FAST_FLOAT),
    (["libgcc.a"], re.compile(SOFT_FP_NAME + r"(?:-sw)?\.o"), SOFT_FP),
    (["libgcc.a"], re.compile(r"float128-(?:hw|ifunc|p10)\.o"), FLOAT128),
    (["libc.a"], re.compile(r"aeabi_read_tp\.o"), GLIBC_LINKING),
    (["libc_nonshared.a"], re.compile(r"stack_chk_fail_local\.oS"), GLIBC_LINKING),
    (["/usr/lib/powerpc64le-linux-gnu/libc.a"], re.compile(r"dl-machine\.o"), GLIBC_LIBRARY_GPL),
]
COMMON_LICENCES = "usr/share/common-licenses"



# The link map ------------------------------------------------------------------------------------

# The linker's own inputs, which are no file, by their exact text: GNU ld's, and its PE port's.
PSEUDO_INPUTS = {"linker stubs", "dll stuff"}
# The C library's start files, one of which every program links: glibc's, and MinGW-w64's.
START_FILES = {"crt1.o", "Scrt1.o", "rcrt1.o", "crt2.o"}
# A partition of link-time optimisation, as lto-wrapper names its temporary files (make_temp_file).
LTO_PARTITION = re.compile(r"cc[A-Za-z0-9]{6}\.ltrans[0-9]+\.ltrans\.o")
SECTIONS = ("Archive member included", "As-needed library included", "Merging program properties",
            "Discarded input sections", "Allocating common symbols", "Memory Configuration",
            "Linker script and memory map")


def linked_files(link_map):
    """{path: [member...]} of every input that GNU ld's link map names, as it names them, in the
    order met: each file of a LOAD line, whatever its name (with no members, unless members were
    taken from it), and each archive from which it took members; the linker's own pseudo-inputs
    left out by their exact text. A line of the members' section that names a loaded file but
    cannot be read as its member is refused; the linker's other remarks there (of IFUNCs, say) are
    not members."""
    included, loaded, remarks = {}, {}, []
    section = None
    for line in link_map.splitlines():
        heading = next((name for name in SECTIONS if line.startswith(name)), None)
        if heading:
            section = heading
        elif section == "Archive member included" and line and not line[0].isspace():
            member = re.match(r"^(\S+)\(([^()\s]+)\)(?:\s|$)", line)
            if not member:
                remarks.append(line)
                continue
            members = included.setdefault(member[1], [])
            if member[2] not in members:
                members.append(member[2])
        elif section == "Linker script and memory map" and line.startswith("LOAD "):
            path = line[5:].strip()
            if path not in PSEUDO_INPUTS:
                loaded.setdefault(path, [])
    for line in remarks:
        if any(line.startswith(path) for path in loaded):
            raise Refused(f"the link map names an archive member this script cannot read: {line.strip()}")
    return {**loaded, **included}


def in_root(root, path):
    """PATH as the root sees it: each link followed inside the root, as the linker saw it there
    (an absolute target from the root's top, '..' at the top staying there), and '..' taken after
    the link before it."""
    parts, resolved, links = path.split("/"), [], 0
    while parts:
        part = parts.pop(0)
        if part in ("", "."):
            continue
        if part == "..":
            resolved = resolved[:-1]
            continue
        here = os.path.join(root, *resolved, part)
        if os.path.islink(here):
            links += 1
            if links > 40:
                raise Refused(f"{path} in the root {root} is a loop of links")
            target = os.readlink(here)
            if target.startswith("/"):
                resolved = []
            parts = target.split("/") + parts
        else:
            resolved.append(part)
    return "/" + "/".join(resolved)


class Build(typing.NamedTuple):
    """Where a program was linked in ROOT (a host path), as the root sees it: its build folder,
    the link's working folder; the build's private TMPDIR; what the build compiled for it, as
    CMake lists it in permlist.objects; and the source tree it was built from."""
    root: str
    folder: str
    own: tuple
    source: str

    @property
    def tmpdir(self):
        return f"{self.folder}/tmp"

    def seen(self, path):
        """A path of the map as the root sees it, a relative one from the build folder."""
        return in_root(self.root, path if os.path.isabs(path) else os.path.join(self.folder, path))

    def own_files(self):
        for path in self.own:
            if not os.path.isabs(path):
                raise Refused(f"the build's list of its own objects names a relative path: {path}")
        return {self.seen(path) for path in self.own}

    def is_own(self, seen):
        """Whether SEEN (as the root sees it) is what this build compiled for the program, or one of
        link-time optimisation's partitions, which the link itself writes into the build's TMPDIR."""
        if seen in self.own_files():
            return True
        return (os.path.dirname(seen) == self.seen(self.tmpdir)
                and LTO_PARTITION.fullmatch(os.path.basename(seen)) is not None)

    def named(self, seen):
        """SEEN, named by its path in the source tree where it lies there."""
        source = self.seen(self.source)
        if os.path.commonpath([seen, source]) == source:
            return f"{os.path.relpath(seen, source)} of the source tree ({seen})"
        return seen


def read_own_list(text):
    """The files a build's permlist.objects names, a line each."""
    return tuple(line for line in text.splitlines() if line.strip())


def file_kind(path):
    """What a file the linker loaded is, by its content: 'archive', 'shared' (a shared library or
    a linker script, which put no code into the program), or 'object' (anything else)."""
    try:
        with open(path, "rb") as data:
            head = data.read(4096)
    except OSError:
        return "object"
    if head.startswith((b"!<arch>\n", b"!<thin>\n")):
        return "archive"
    if head.startswith(b"\x7fELF") and len(head) >= 18:
        e_type = int.from_bytes(head[16:18], "little" if head[5] == 1 else "big")
        return "shared" if e_type == 3 else "object"
    if head and b"\0" not in head and re.match(rb"\s*(?:/\*.*?\*/\s*)*(?:GROUP|INPUT|OUTPUT_FORMAT)\b", head, re.DOTALL):
        return "shared"
    return "object"


def third_party_inputs(link_map, build):
    """{path as the root sees it: [member...]} of what the program links that is not the build's
    own: every object file it loaded and every archive it took members from, each refused by name
    unless the map is whole, that is, names the build's own objects and a C library's start file."""
    if not link_map.strip():
        raise Refused("the link map is empty")
    linked = linked_files(link_map)
    own = build.own_files()
    seen = {path: build.seen(path) for path in linked}
    own_members = {member for path, members in linked.items() if seen[path] in own for member in members}
    missing = [path for path in sorted(own) if path not in seen.values()
               and os.path.basename(path) not in own_members]
    if not own or missing:
        raise Refused(f"the link map lacks the program's own {', '.join(missing) or 'objects'}")
    others = {}
    for path, members in linked.items():
        if not build.is_own(seen[path]):
            others.setdefault(seen[path], [])
            others[seen[path]] += [member for member in members if member not in others[seen[path]]]
    if not START_FILES & {os.path.basename(path) for path in others}:
        raise Refused(f"the link map names none of the C library's start files ({', '.join(sorted(START_FILES))})")
    return others


# The openings, by content, of what a linker takes as an archive or an object file: ar's archives
# (thin ones too), ELF, LLVM bitcode (bare and wrapped), Mach-O, and COFF objects by their machine
# (i386, x86-64, ARM Thumb, ARM64) and the big-object form.
BINARY_OPENINGS = (b"!<arch>\n", b"!<thin>\n", b"\x7fELF", b"BC\xc0\xde", b"\xde\xc0\x17\x0b",
                   b"\xfe\xed\xfa\xce", b"\xfe\xed\xfa\xcf", b"\xce\xfa\xed\xfe", b"\xcf\xfa\xed\xfe",
                   b"\x4c\x01", b"\x64\x86", b"\xc4\x01", b"\x64\xaa", b"\x00\x00\xff\xff")


def binaries_in(folder):
    """[path] of the files under FOLDER, relative to it, whose content is an archive or an object
    file, whatever their names: a commit holds its sources, never code built elsewhere."""
    binaries = []
    for place, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(place, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as data:
                if data.read(8).startswith(BINARY_OPENINGS):
                    binaries.append(os.path.relpath(path, folder))
    return binaries


# The root's dpkg database -------------------------------------------------------------------------

def owners(root, packages, wanted):
    """{path: Package} for each of the WANTED paths (as the root sees them) that a package holds.
    A package lists a file by the path it ships it under, in folders a link may lead to, but by
    its own name: only the paths of those names are followed."""
    owned = {}
    names = {os.path.basename(path) for path in wanted}
    info = os.path.join(root, "var/lib/dpkg/info")
    for (name, architecture), package in packages.items():
        for list_name in (f"{name}:{architecture}.list", f"{name}.list"):
            listed = os.path.join(info, list_name)
            if os.path.exists(listed):
                break
        else:
            continue
        for path in read(listed, f"the file list of {name}").splitlines():
            if os.path.basename(path) in names and os.path.isfile(os.path.join(root, path.lstrip("/"))):
                resolved = in_root(root, path)
                if resolved in wanted:
                    owned.setdefault(resolved, package)
    return owned


def terms_of(package, path, members):
    """[(members, Terms, whether they are the file's own)] of the file PATH of PACKAGE that the
    program links: the file's own terms for all but the members (of MEMBERS) whose terms are
    another's, each group named by its members (an empty list for an object file)."""
    name = os.path.basename(path)
    # A cross compiler's package names the build it repackages in Built-Using.
    built_from = [package.source, *package.built_using]
    for source, names, terms in LIBRARIES:
        if (any(fnmatch.fnmatchcase(built, source) for built in built_from)
                and any(fnmatch.fnmatchcase(path if "/" in pattern else name, pattern) for pattern in names)):
            break
    else:
        raise Refused(f"the licence of {package.source}'s {path} cannot be read: it is not among the libraries "
                      "this script knows")
    own, others = [], {}
    for member in members:
        for libraries, pattern, other in MEMBERS:
            if any(fnmatch.fnmatchcase(path if "/" in library else name, library) for library in libraries) \
                    and pattern.fullmatch(member):
                others.setdefault(other, []).append(member)
                break
        else:
            own.append(member)
    grouped = [(own, terms, True)] if own or not members else []
    return grouped + [(names, other, False) for other, names in others.items()]


def copyright_file(package):
    return f"/usr/share/doc/{package.name}/copyright"


def distribution(root):
    """The Debian release that ROOT is a system of, as package URLs name it: debian-12."""
    release = os_release(root)
    return f"{release.get('ID', 'debian')}-{release.get('VERSION_ID', '')}"


def components(link_map, build):
    """The third-party components of one program linked in BUILD (a Build), as a list of dicts
    that JSON can hold. Every file the map names that is not the build's own must be held by a
    package of the root; a shared library or linker script, or an archive that gave no member,
    puts no code into the program and is no component."""
    root = build.root
    inputs = third_party_inputs(link_map, build)
    packages = installed_packages(root)
    held = owners(root, packages, set(inputs))
    for path in inputs:
        if path not in held:
            raise Refused(f"no package of the root {root} holds {build.named(path)}, which the program links")
    kinds = {path: file_kind(os.path.join(root, path.lstrip("/"))) for path in inputs}
    linked = {path: members for path, members in inputs.items()
              if kinds[path] == "object" or (kinds[path] == "archive" and members)}
    distro = distribution(root)
    by_source = {}
    for path, members in linked.items():
        package = held[path]
        copyright_path = copyright_file(package)
        component = by_source.setdefault((package.source, package.source_version), {
            "source": package.source, "version": package.source_version, "distro": distro, "root": root,
            "built_using": sorted(package.built_using.items()), "licences": [], "source_required": False,
            "texts": [], "packages": [], "copyright": [], "files": [], "terms": []})
        for names, terms, of_the_file in terms_of(package, path, members):
            if terms.stated:
                stated = " ".join(read(os.path.join(root, copyright_path.lstrip("/")),
                                       f"the licence of {package.source}").split())
                at = 0
                for phrase in terms.stated:
                    at = stated.find(" ".join(phrase.split()), at)
                    if at < 0:
                        raise Refused(f"the licence of {package.source}'s {path} cannot be read: {copyright_path} does "
                                      f"not say '{phrase}'")
            component["terms"].append({"file": path, "members": names, "licence": terms.expression,
                                       "where": terms.where, "of_the_file": of_the_file, "copyright": terms.copyright})
            if terms.expression not in component["licences"]:
                component["licences"].append(terms.expression)
            component["source_required"] |= terms.source
            component["texts"] += [text for text in terms.texts if text not in component["texts"]]
        described = f"{package.name} {package.version} {package.architecture}"
        if described not in component["packages"]:
            component["packages"].append(described)
        if copyright_path not in component["copyright"]:
            component["copyright"].append(copyright_path)
        component["files"].append(path)
    for component in by_source.values():
        component["licence"] = licence_expression(component["licences"])
    return sorted(by_source.values(), key=lambda component: (component["source"], component["version"]))


def licence_expression(expressions):
    """One SPDX expression of them all, each of their terms joined by AND once, in the order given."""
    terms = []
    for expression in expressions:
        depth, start = 0, 0
        for at, character in enumerate(expression + " AND "):
            depth += {"(": 1, ")": -1}.get(character, 0)
            if depth == 0 and expression[at:at + 5] == " AND " or at == len(expression):
                term = expression[start:at].strip()
                if term.startswith("(") and term.endswith(")") and term.count("(") == 1:
                    term = term[1:-1]
                if term and term not in terms:
                    terms.append(term)
                start = at + 5
            if at == len(expression):
                break
    return " AND ".join(f"({term})" if " " in term and len(terms) > 1 else term for term in terms)


# The notices --------------------------------------------------------------------------------------

RULE = "=" * 78


def notices(linked, download, licence_file, release_files, relink):
    """The notices of DOWNLOAD, which holds permlist's licence as LICENCE_FILE: each component, its
    copyright files and licence texts; the files of the release that hold the sources, as
    RELEASE_FILES [(name, sha256)]; and with RELINK {preset, flags, root, library}, how to link the
    program again with a modified C library."""
    lines = [f"Third-party code in {download}", "",
             "The program permlist in this download is permlist's own code, under the MIT licence",
             f"({licence_file}), linked statically with the code of the Debian packages below. Each is",
             "named by its Debian source package and version, with its licence as an SPDX expression",
             "and the files the program was linked with; its copyright notices and licence texts follow.", ""]
    for component in linked:
        lines += [f"{component['source']} {component['version']} ({component['distro']})",
                  f"  Licence: {component['licence']}",
                  f"  Debian packages: {', '.join(component['packages'])}",
                  "  Linked: " + ", ".join(component["files"])]
        for terms in component["terms"]:
            named = f"{terms['file']}({', '.join(terms['members'])})" if terms["members"] else terms["file"]
            lines.append(f"    {named}: {terms['licence']}, as {terms['where']} says")
            if terms.get("copyright"):
                lines.append(f"      {terms['copyright']}")
        if component["built_using"]:
            lines.append("  Built with the source of: " + ", ".join(f"{name} {version}"
                                                                   for name, version in component["built_using"]))
        wanted = " and ".join(f"apt-get source {name}={version}" for name, version in required_sources(component))
        if component["source_required"]:
            files = ", ".join(source_file_names(component))
            lines.append(f"  Source: {files}, beside this download in the release (see below), or in Debian: {wanted}")
        else:
            lines.append(f"  Source: in Debian, {wanted}")
        lines.append("")
    kept = sorted({f"{source} {version}" for component in linked if component["source_required"]
                   for source, version in required_sources(component)})
    held = f" and the source of {', '.join(kept)}, whose licence asks for it," if kept else ""
    lines += ["The sources", "", *textwrap.wrap(
        f"{download} is one file of permlist's release. These files of the same release hold permlist's own "
        f"source{held} by name and SHA-256; the source of each other component above is in Debian's archive, "
        "where the apt-get source command of its Source line fetches it:", 92), ""]
    lines += [f"  {digest}  {name}" for name, digest in release_files]
    lines.append("")
    if relink:
        lines += relinking(relink, release_files[0][0])
    texts = []
    for component in linked:
        # Packages of one source often share one copyright file: each text is given once.
        shared = {}
        for path in component["copyright"]:
            text = read(os.path.join(component["root"], path.lstrip("/")),
                        f"the licence of {component['source']}").rstrip()
            shared.setdefault(text, []).append(path)
        for text, paths in shared.items():
            lines += [RULE, f"{component['source']} {component['version']}: {', '.join(paths)}", RULE, "", text, ""]
        texts += [(text, component["root"]) for text in component["texts"]
                  if text not in [known for known, _ in texts]]
    for text, root in texts:
        path = f"/{COMMON_LICENCES}/{text}"
        lines += [RULE, f"{text}: {path}", RULE, "", read(os.path.join(root, path.lstrip("/")), f"the licence {text}").rstrip(),
                  ""]
    return "\n".join(lines)


def relinking(relink, source_tarball):
    """How to link the program again against a modified C library, as the GNU LGPL asks."""
    top = source_tarball.removesuffix(".tar.gz")
    # The linker runs in the build's own folder: DIR, as the reader types it, is made absolute first.
    flags = " ".join(["-B$libc/", "-L$libc", *relink["flags"].split()])
    return [
        "Relinking the program with a modified C library", "",
        f"In the Debian system that built the program ({relink['root']}, which",
        "scripts/install-dependencies.sh --all in the source makes; the release's .buildinfo lists",
        "its packages), with the modified libc.a in a folder DIR (relative to the current folder,",
        f"or absolute), and {source_tarball} in the current folder, run these commands in one",
        "POSIX shell. Beside libc.a, DIR needs the C library's linker script libc.so, which CMake's",
        "checks of the compiler read when they link a program dynamically:", "",
        f"  cp /usr/lib/{relink['multiarch']}/libc.so DIR/",
        "  libc=\"$(realpath DIR)\"",
        f"  tar -xzf {source_tarball}",
        f"  cd {top}",
        f"  cmake --preset {relink['preset']} -B build/relinked -DBUILD_TESTING=OFF -DPERMLIST_BENCHMARKS=OFF \\",
        f"      \"-DCMAKE_EXE_LINKER_FLAGS={flags}\"",
        "  cmake --build build/relinked",
        "  cmake --install build/relinked --prefix build/relinked/installed --strip", "",
        "build/relinked/installed/bin/permlist is the program, linked with DIR's libc.a (and with any",
        f"start file that DIR holds). With the libc.a of {relink['library']} it is this download's",
        "program byte for byte.", ""]


# The sources --------------------------------------------------------------------------------------

def required_sources(component):
    """[(source, version)] of the Debian source packages that a component's files were built from:
    its own, and those its packages name in Built-Using."""
    return [(component["source"], component["version"]), *map(tuple, component["built_using"])]


def source_package_file(source, version):
    return f"{source}_{re.sub(r'^[0-9]+:', '', version)}.dsc"


def packed_source_file(source, version):
    """The release's file of a source that a root holds as Debian's binary package SOURCE-source."""
    return f"{source}-source_{re.sub(r'^[0-9]+:', '', version)}.tar.gz"


def source_file_names(component):
    names = []
    for source, version in required_sources(component):
        if os.path.exists(os.path.join(component["root"], SOURCE_FOLDER, source_package_file(source, version))):
            names.append(source_package_file(source, version) + " and the files it names")
        else:
            names.append(packed_source_file(source, version))
    return names


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def source_package(root, source, version):
    """[name] of the files of ROOT's source package SOURCE VERSION, its .dsc first, each checked
    against the .dsc; None where the root holds no .dsc of it."""
    folder = os.path.join(root, SOURCE_FOLDER)
    dsc = source_package_file(source, version)
    if not os.path.exists(os.path.join(folder, dsc)):
        return None
    files = dsc_checksums(read(os.path.join(folder, dsc), dsc))
    if not files:
        raise Refused(f"{dsc} names no file with its SHA-256")
    for name, (size, digest) in sorted(files.items()):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            raise Refused(f"the root {root} lacks {name}, which {dsc} names")
        if os.path.getsize(path) != size or sha256(path) != digest:
            raise Refused(f"{name} does not match the checksum that {dsc} gives it")
    return [dsc, *sorted(files)]


def where_roots_get(source):
    """What makes a root hold the source of SOURCE, as a refusal's hint that is true of it."""
    if any(source in root.sources or f"{source}-source" in root.tools for root in ROOTS.values()):
        return "scripts/install-dependencies.sh --all fetches it"
    return f"no root keeps the source of {source}: ROOTS in delivery/model.py names the sources each keeps"


def source_tree(root, source, version, checked=None):
    """The folder, as the root sees it, where ROOT's package SOURCE-source installs the whole source
    of SOURCE VERSION, every file of it checked against dpkg's checksums; refused where the root
    holds none, or one of another version. CHECKED ({}) keeps what was checked, so that each tree
    is checked once however often it is asked for."""
    if checked is not None and (root, source, version) in checked:
        return checked[root, source, version]
    tree = check_source_tree(root, source, version)
    if checked is not None:
        checked[root, source, version] = tree
    return tree


def check_source_tree(root, source, version):
    package = installed_packages(root).get((f"{source}-source", "all"))
    if package is None:
        raise Refused(f"the root {root} holds no source package of {source} {version} "
                      f"({source_package_file(source, version)} or {source}-source; {where_roots_get(source)})")
    if package.version != version:
        raise Refused(f"{source}-source {package.version} in the root {root} is not the version of {source} "
                      f"that the program links ({version})")
    info = os.path.join(root, "var/lib/dpkg/info", f"{source}-source.md5sums")
    tree = f"/usr/src/{source}"
    sums = read(info, f"dpkg's checksums of {source}-source").splitlines()
    for line in sums:
        digest, path = line.split(None, 1)
        with open(os.path.join(root, path), "rb") as data:
            if hashlib.md5(data.read()).hexdigest() != digest:
                raise Refused(f"/{path} does not match the checksum that dpkg gives it in {source}-source")
    if not any(path.startswith(tree[1:] + "/") for path in (line.split(None, 1)[1] for line in sums)):
        raise Refused(f"{source}-source in the root {root} holds nothing in {tree}")
    return tree


def release_sources(linked, packed, checked=None):
    """[(name, path, sha256)] of the files that hold the sources the components' licences ask
    for: each source package of a root, checked against its .dsc, or the packed SOURCE-source tree
    in the folder PACKED; refused where one is missing. CHECKED ({}) keeps each source's files as
    they were checked and hashed, so that a release does it once for all its downloads."""
    checked = {} if checked is None else checked
    files = []
    for component in linked:
        if not component["source_required"]:
            continue
        for source, version in required_sources(component):
            key = ("files", component["root"], source, version)
            if key not in checked:
                checked[key] = source_files(component["root"], source, version, packed, checked)
            files += [entry for entry in checked[key] if entry[0] not in [known for known, _, _ in files]]
    return files


def source_files(root, source, version, packed, checked):
    """[(name, path, sha256)] of the release's files of ROOT's source SOURCE VERSION, checked."""
    names = source_package(root, source, version)
    if names is not None:
        paths = [os.path.join(root, SOURCE_FOLDER, name) for name in names]
    else:
        source_tree(root, source, version, checked)
        names = [packed_source_file(source, version)]
        paths = [os.path.join(packed, names[0])]
        if not os.path.exists(paths[0]):
            raise Refused(f"{names[0]}, the packed source of {source}, was not made")
    return [(name, path, sha256(path)) for name, path in zip(names, paths)]


def copy_sources(linked, packed, into, checked=None):
    """Copies into INTO the sources that the components' licences ask for; returns their names."""
    files = release_sources(linked, packed, checked)
    for name, path, _ in files:
        with open(path, "rb") as source, open(os.path.join(into, name), "wb") as copy:
            copy.write(source.read())
    return [name for name, _, _ in files]


# The bill of materials ----------------------------------------------------------------------------

AUTHORS = {"name": "The permlist authors", "email": "permlist@example.org"}


def purl(name, version, architecture, distro):
    """The package URL of a Debian package, or of a source package with the architecture 'source'."""
    at = f"@{urllib.parse.quote(version, safe='')}" if version else ""
    return f"pkg:deb/debian/{name}{at}?arch={architecture}&distro={distro}"


def package_depends_of(package):
    """(architecture, [(name, constraint)]) of what the .deb PACKAGE says it depends on."""
    answer = subprocess.run(["dpkg-deb", "--field", package, "Depends", "Architecture"], capture_output=True,
                            text=True, check=False, timeout=60)
    if answer.returncode != 0:
        raise Refused(f"dpkg-deb cannot read {package}: {answer.stderr.strip()}")
    return package_depends(answer.stdout)


def tools(root, names):
    """The Debian packages of ROOT that built the release, as CycloneDX tool components."""
    packages = {name: package for (name, _), package in installed_packages(root).items()}
    distro = distribution(root)
    listed = []
    for name in names:
        package = packages.get(name)
        if package is None:
            raise Refused(f"the root {root} holds no package {name}, which builds the release")
        listed.append({"type": "application", "bom-ref": f"tool:{name}", "name": name, "version": package.version,
                      "purl": purl(name, package.version, package.architecture, distro)})
    return listed


def library_files(component, reference):
    """The components of a source package's component: each file the program linked, with its own
    terms, and within it each member of other terms, with theirs."""
    files = []
    for path in component["files"]:
        entries = [terms for terms in component["terms"] if terms["file"] == path]
        own = next((terms for terms in entries if terms["of_the_file"]), None)
        file_component = {"type": "library", "bom-ref": f"{reference}:{path}", "name": os.path.basename(path),
                          "properties": [{"name": "permlist:linked-file", "value": path}]}
        # A file all of whose members are of other terms has theirs.
        file_component["licenses"] = [{"expression": own["licence"] if own else
                                       licence_expression([terms["licence"] for terms in entries])}]
        if own and own["members"]:
            file_component["properties"].append({"name": "permlist:members", "value": ", ".join(own["members"])})
        members = [{"type": "library", "bom-ref": f"{reference}:{path}({member})",
                    "name": f"{os.path.basename(path)}({member})", "licenses": [{"expression": terms["licence"]}],
                    "properties": [{"name": "permlist:licence-stated-in", "value": terms["where"]}]}
                   for terms in entries if not terms["of_the_file"] for member in terms["members"]]
        if members:
            file_component["components"] = members
        files.append(file_component)
    return files


def bom(version, commit, epoch, dist, downloads, made_with):
    """The CycloneDX 1.6 bill of materials of every file in DIST, with the components that
    DOWNLOADS ({file name: components}) name in each and, for a Debian package, what it depends on;
    MADE_WITH are the tools that made it, and EPOCH (seconds) the commit's time, its own."""
    files, dependencies = [], []
    for name in sorted(os.listdir(dist)):
        entry = {"type": "file", "bom-ref": name, "name": name,
                 "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(dist, name))}]}
        inside = []
        for component in downloads.get(name, []):
            reference = f"{name}#{component['source']}@{component['version']}"
            properties = [{"name": "permlist:debian-package", "value": package} for package in component["packages"]]
            library = {"type": "library", "bom-ref": reference, "supplier": {"name": "Debian"},
                       "name": component["source"], "version": component["version"],
                       "purl": purl(component["source"], component["version"], "source", component["distro"]),
                       "licenses": [{"expression": component["licence"]}], "properties": properties,
                       "components": library_files(component, reference)}
            if component["built_using"]:
                library["pedigree"] = {"ancestors": [
                    {"type": "library", "name": source, "version": built,
                     "purl": purl(source, built, "source", component["distro"])}
                    for source, built in component["built_using"]]}
            inside.append(library)
        if name.endswith(".deb"):
            architecture, depends = package_depends_of(os.path.join(dist, name))
            distro = next(iter({component["distro"] for component in downloads.get(name, [])}), "")
            for package, constraint in depends:
                inside.append({"type": "library", "bom-ref": f"{name}#depends:{package}", "scope": "required",
                               "name": package, "purl": purl(package, "", architecture, distro),
                               "properties": [{"name": "permlist:version-constraint", "value": constraint}]
                               if constraint else []})
        if inside:
            entry["components"] = inside
        files.append(entry)
        dependencies.append({"ref": name, "dependsOn": [component["bom-ref"] for component in inside]})
        dependencies += [{"ref": component["bom-ref"], "dependsOn": []} for component in inside]
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'permlist {version} {commit}')}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "tools": {"components": made_with},
            "authors": [AUTHORS],
            "supplier": {"name": AUTHORS["name"], "contact": [AUTHORS]},
            "component": {"type": "application", "bom-ref": "permlist", "name": "permlist", "version": version,
                          "supplier": {"name": AUTHORS["name"], "contact": [AUTHORS]}, "authors": [AUTHORS],
                          "licenses": [{"expression": "MIT"}], "purl": f"pkg:generic/permlist@{version}",
                          "properties": [{"name": "permlist:commit", "value": commit}]},
        },
        "components": files,
        "dependencies": [{"ref": "permlist", "dependsOn": [entry["bom-ref"] for entry in files]}, *dependencies],
    }


def release_files(linked, source_tarball, packed, checked=None):
    """[(name, sha256)] of the release's files that hold the sources of a download's program: the
    source tarball SOURCE_TARBALL (a path), then the sources of LINKED (release_sources says what
    CHECKED keeps)."""
    files = [(os.path.basename(source_tarball), sha256(source_tarball))]
    return files + [(name, digest) for name, _, digest in release_sources(linked, packed, checked)]


def c_library_package(linked):
    """The libc6-dev package, as 'libc6-dev VERSION ARCHITECTURE', that LINKED's program links."""
    return ", ".join(package for component in linked if component["source"] == "glibc"
                     for package in component["packages"] if package.startswith("libc6-dev ")) or "the C library"


def source_tree_of(root, source, checked=None):
    """(tree, version) of the whole source of SOURCE that ROOT holds as SOURCE-source, checked
    (source_tree says what CHECKED keeps)."""
    package = installed_packages(root).get((f"{source}-source", "all"))
    if package is None:
        raise Refused(f"the root {root} holds no {source}-source")
    return source_tree(root, source, package.version, checked), package.version
