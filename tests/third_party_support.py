# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What the release tests need to check a download's third-party code on their own: the files a
link map says were linked, the Debian package that dpkg says holds each in a root, and what a
download's notices name. It reads the map and asks dpkg-query itself, apart from the release's
own script, so that the two can be compared."""

import functools
import os
import re
import subprocess

# The linker's pseudo-inputs, by their exact text, and lto-wrapper's names of its partitions.
PSEUDO_INPUTS = ("linker stubs", "dll stuff")
PARTITION = re.compile(r"^cc[A-Za-z0-9]{6}\.ltrans\d+\.ltrans\.o$")


def as_the_root_sees(root, path):
    """PATH, a path inside ROOT, as a program running in ROOT sees it: its links followed there,
    an absolute one from ROOT's top, and its '..' steps taken there, never above its top."""
    seen = "/"
    rest = [part for part in path.split("/") if part]
    for _ in range(1000):
        if not rest:
            return seen
        part = rest.pop(0)
        if part == ".":
            continue
        if part == "..":
            seen = os.path.dirname(seen)
            continue
        step = os.path.join(seen, part)
        if not os.path.islink(os.path.join(root, step.lstrip("/"))):
            seen = step
            continue
        target = os.readlink(os.path.join(root, step.lstrip("/")))
        if target.startswith("/"):
            seen = "/"
        rest = [part for part in target.split("/") if part] + rest
    raise ValueError(f"{path} in {root} is a loop of links")


def inputs(root, link_map, own):
    """{path as the root sees it: whether the program took code from it} of every input of the
    map that is not what the build compiled: OWN, the absolute paths the build's permlist.objects
    lists, all in its build folder, from which the map's relative paths are named; a partition of
    link-time optimisation counts as the build's own only in the build's tmp folder."""
    build = os.path.commonpath(own) if own else "/nonexistent"
    members, _, rest = link_map.partition("\nDiscarded input sections")
    members = members.split("\nAs-needed library included", 1)[0]
    archives = re.findall(r"^(\S+)\([^()\s]+\)", members, re.MULTILINE)
    loaded = [path for path in re.findall(r"^LOAD (.+)$", rest, re.MULTILINE) if path not in PSEUDO_INPUTS]
    seen = lambda path: as_the_root_sees(root, os.path.join(build, path))  # noqa: E731
    mine = {seen(path) for path in own}
    found = {}
    for path in loaded + archives:
        where = seen(path)
        if where in mine or (os.path.dirname(where) == seen("tmp") and PARTITION.match(os.path.basename(where))):
            continue
        found[where] = found.get(where, False) or path in archives or puts_code(os.path.join(root, where.lstrip("/")))
    return found


def puts_code(path):
    """Whether a file the linker loaded is an object file: neither an archive (whose members the
    map names), nor a shared library (ELF type 3), nor a linker script (text)."""
    try:
        with open(path, "rb") as data:
            head = data.read(512)
    except OSError:
        return True
    if head.startswith(b"!<arch>"):
        return False
    if head.startswith(b"\x7fELF"):
        return int.from_bytes(head[16:18], "little" if head[5] == 1 else "big") != 3
    return b"\0" in head or not re.search(rb"\b(?:GROUP|INPUT)\s*\(", head)


def linked_files(root, link_map, own):
    """Every file, as the root sees it, that the program took code from and the build did not compile."""
    return sorted(path for path, code in inputs(root, link_map, own).items() if code)


def dpkg_search(root, paths):
    """(package, path it lists, that path as the root sees it) of each file that dpkg-query -S,
    asked once for every name of PATHS, answers in ROOT's database and the root holds, in dpkg's
    order: a name's matches come together."""
    if not paths:
        return
    answer = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-S",
                             *sorted({f"*/{os.path.basename(path)}" for path in paths})],
                            capture_output=True, text=True, check=False, timeout=300)
    for line in answer.stdout.splitlines():
        packages, _, listed = line.partition(": ")
        if listed and os.path.isfile(os.path.join(root, listed.lstrip("/"))):
            yield packages.split(", ")[0], listed, as_the_root_sees(root, listed)


def owning_packages(root, paths):
    """{path: 'package:architecture'} of the package that holds each of PATHS (as the root sees
    them), as dpkg-query -S answers in ROOT's database, or None for a path that no package holds.
    dpkg lists a file by the path its package ships it under, in folders that links may lead to:
    each file of the same name is followed there."""
    owned = {path: None for path in paths}
    for package, _, seen in dpkg_search(root, paths):
        if seen in owned and owned[seen] is None:
            owned[seen] = package
    return owned


# A root's packages do not change while the tests read them.
@functools.lru_cache(maxsize=None)
def package_field(root, package, field):
    answer = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "--show",
                             f"--showformat=${{{field}}}", package], capture_output=True, text=True, check=True,
                            timeout=60)
    return answer.stdout.strip()


def named_in_notices(notices):
    """The files that a notices file's 'Linked:' lines name."""
    return {name.strip() for line in re.findall(r"^  Linked: (.*)$", notices, re.MULTILINE)
            for name in line.split(",")}


def undisclosed(root, link_map, own, notices):
    """What a program links that no package holds, or that its notices do not name although the
    program took code from it: each file as the root sees it, with the package that holds it.
    Empty only when the notices name every one."""
    missing = []
    found = inputs(root, link_map, own)
    for path, package in owning_packages(root, sorted(found)).items():
        if package is None or (found[path] and path not in named_in_notices(notices)):
            missing.append((path, package))
    return missing


def kept_dependency_files(link_maps, download):
    """{path relative to the build folder: text} of the dependency files the release kept of
    DOWNLOAD's own objects, in LINK_MAPS/DOWNLOAD.deps."""
    top = os.path.join(link_maps, f"{download}.deps")
    kept = {}
    for place, _, names in os.walk(top):
        for name in names:
            with open(os.path.join(place, name), encoding="utf-8") as text:
                kept[os.path.relpath(os.path.join(place, name), top)] = text.read()
    return kept


def compiled_from_elsewhere(root, own, dependency_files):
    """{path as the root sees it} of every file outside the release's workspace that
    DEPENDENCY_FILES ({path: text}, of the build whose own objects OWN lists) name after their
    rules' colons: what went into the own objects from elsewhere."""
    build = os.path.commonpath(own)
    workspace = os.path.dirname(os.path.dirname(build))
    outside = set()
    for text in dependency_files.values():
        for rule in re.sub(r"\\\n", " ", text).splitlines():
            for path in rule.partition(": ")[2].split():
                seen = as_the_root_sees(root, os.path.join(build, path))
                if os.path.commonpath([seen, workspace]) != workspace and os.path.isfile(os.path.join(root, seen.lstrip("/"))):
                    outside.add(seen)
    return outside


def holding_packages(root, paths):
    """{path: 'package:architecture' or None} of PATHS (as the root sees them), as dpkg-query -S,
    asked once for them all, answers in ROOT's database: the package that lists the path itself
    before one that lists a link to it."""
    held = {path: None for path in paths}
    for package, listed, seen in dpkg_search(root, paths):
        if seen in held and (held[seen] is None or listed == seen):
            held[seen] = package
    return held
