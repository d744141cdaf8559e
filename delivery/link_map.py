# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a program's link took, read off GNU ld's link map, and which of it is the build's own:
linked_files() reads a map, Build says where a program was linked and what it compiled itself,
third_party_inputs() gives what else the link took, and binaries_in() finds code that a source
tree holds ready-built."""

import os
import re
import typing

from .refused import Refused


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


# An input section of wasm-ld's map: the input file, with its archive member, and the section.
WASM_INPUT = re.compile(r"^\s*\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+(\S+?)(?:\(([^()]+)\))?:\(")


def wasm_linked_files(link_map):
    """{path: [member...]} of every input file that wasm-ld's map (-Map) names a section of, as it
    names them, in the order met: an archive with the members it took, an object with none; the
    linker's own <internal> sections left out."""
    linked = {}
    for line in link_map.splitlines():
        section = WASM_INPUT.match(line)
        if section and section[1] != "<internal>":
            members = linked.setdefault(section[1], [])
            if section[2] and section[2] not in members:
                members.append(section[2])
    return linked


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
    CMake lists it in permlist.objects; and the source tree it was built from. The one type of a
    build that the link map's reading, the notices' and the own inputs' share."""
    root: str
    folder: str
    own: tuple
    source: str

    @property
    def tmpdir(self):
        return f"{self.folder}/tmp"

    def seen(self, path, base=None):
        """A path of the map as the root sees it, a relative one from BASE (the build folder)."""
        return in_root(self.root, path if os.path.isabs(path) else os.path.join(base or self.folder, path))

    def host(self, seen):
        """SEEN (as the root sees it) as this machine sees it."""
        return os.path.join(self.root, seen.lstrip("/"))

    def within(self, seen, folder):
        """Whether SEEN (as the root sees it) lies in FOLDER."""
        folder = self.seen(folder)
        return os.path.commonpath([seen, folder]) == folder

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
        """SEEN, named by its path in the source tree or the build folder where it lies there."""
        if self.within(seen, self.source):
            return f"{os.path.relpath(seen, self.seen(self.source))} of the source tree ({seen})"
        if self.within(seen, self.folder):
            return (f"{os.path.relpath(seen, self.seen(self.folder))} of the build folder, which the build made and does "
                    f"not list as its own in permlist.objects ({seen})")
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


def archive_members(path):
    """[(name, content)] of the members of the ar archive PATH (GNU's and BSD's long names), its
    symbol tables left out."""
    with open(path, "rb") as data:
        archive = data.read()
    if not archive.startswith(b"!<arch>\n"):
        raise Refused(f"{path} is not an ar archive of its members (a thin one, say)")
    members, names, at = [], b"", 8
    while at + 60 <= len(archive):
        header = archive[at:at + 60]
        name, size = header[:16].decode("latin-1").rstrip(), int(header[48:58].decode("ascii").strip() or "0")
        content = archive[at + 60:at + 60 + size]
        at += 60 + size + (size % 2)
        if name == "//":
            names = content
            continue
        if name in ("/", "/SYM64/", "__.SYMDEF", "__.SYMDEF SORTED"):
            continue
        if name.startswith("#1/"):
            length = int(name[3:])
            name, content = content[:length].decode("utf-8", errors="replace").rstrip("\0"), content[length:]
        elif name.startswith("/") and name[1:].isdigit():
            offset = int(name[1:])
            name = names[offset:names.index(b"\n", offset)].decode("utf-8", errors="replace").rstrip("/")
        else:
            name = name.removesuffix("/")
        members.append((name, content))
    return members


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
    # An own archive the link read but took nothing from holds objects that are in no program.
    untaken = {name for path in set(seen.values()) & own if file_kind(os.path.join(build.root, path.lstrip("/"))) == "archive"
               for name, _ in archive_members(os.path.join(build.root, path.lstrip("/")))} - own_members
    missing = [path for path in sorted(own) if path not in seen.values()
               and os.path.basename(path) not in own_members | untaken]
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
