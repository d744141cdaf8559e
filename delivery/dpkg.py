# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a Debian system says of itself: its release, as its os-release file names it, and, as
python3-debian reads Debian's formats, the checksums of a .dsc, a package's dependencies and the
packages its dpkg database says are installed."""

import functools
import os
import platform
import re
import typing

from debian import deb822

from .refused import Refused


def read(path, what):
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        raise Refused(f"cannot read {what}: {error.strerror}: {path}") from None


def os_release(root):
    """{field: value} of the os-release file of the system ROOT ("/" for this machine's, which
    the standard library reads), by the standard library's rules for this machine's."""
    if root == "/":
        return platform.freedesktop_os_release()
    for name in ("etc/os-release", "usr/lib/os-release"):
        if os.path.exists(os.path.join(root, name)):
            text = read(os.path.join(root, name), "the root's os-release")
            break
    else:
        raise Refused(f"the root {root} has no os-release file")
    fields = {}
    for line in text.splitlines():
        # As platform.freedesktop_os_release() reads a line: KEY=VALUE, VALUE quoted or not,
        # with a backslash before \\, $, ", ' or ` taken away.
        match = re.match(r"""^([a-zA-Z0-9_]+)=(["']?)(.*)\2$""", line)
        if match:
            fields[match[1]] = re.sub(r"""\\([\\$"'`])""", r"\1", match[3])
    return fields


def dsc_checksums(text):
    """{name: (size, sha256)} of the files that a .dsc, signed or not, names with their SHA-256."""
    return {listed["name"]: (int(listed["size"]), listed["sha256"])
            for listed in deb822.Dsc(text.splitlines(keepends=True)).get("Checksums-Sha256", [])}


def package_depends(text):
    """(architecture, [(name, constraint)]) of a binary package's control stanza TEXT: what it
    depends on, each with its version constraint ('>= 2.36', or empty); refused for alternatives."""
    [stanza] = deb822.Deb822.iter_paragraphs(text.splitlines(keepends=True))
    depends = []
    for alternatives in deb822.PkgRelation.parse_relations(stanza.get("Depends", "")) if stanza.get("Depends") else []:
        if len(alternatives) != 1:
            raise Refused(f"a package depends on alternatives, which the bill of materials cannot name: "
                          f"{stanza.get('Depends')}")
        version = alternatives[0]["version"]
        depends.append((alternatives[0]["name"], " ".join(version) if version else ""))
    return stanza.get("Architecture", ""), depends


class Package(typing.NamedTuple):
    name: str
    architecture: str
    version: str
    source: str
    source_version: str
    built_using: dict  # {source: version}


def identity(path, what):
    """(inode, time, size) of the file PATH, which stay the same for as long as it is the same
    file, unchanged: what a cache of what was read off it is kept by. Refused as read() refuses."""
    try:
        found = os.stat(path)
    except OSError:
        read(path, what)
        raise
    return found.st_ino, found.st_mtime_ns, found.st_size


def while_unchanged(maxsize=None):
    """Makes READER(path, what) read a file once for as long as it stays the same file, unchanged
    (its identity()): once a release, not once for each download or program that reads it. WHAT
    names the file in a refusal, the path itself where not given."""
    def caching(reader):
        @functools.lru_cache(maxsize=maxsize)
        def read_as(path, what, *_identity):
            return reader(path, what)

        @functools.wraps(reader)
        def cached(path, what=None):
            return read_as(path, what or path, *identity(path, what or path))
        return cached
    return caching


def installed_packages(root):
    """{(name, architecture): Package} of every package installed in ROOT. The status file is read
    once for as long as it stays the same file, unchanged: once a release, once a root."""
    return dict(read_status(os.path.join(root, "var/lib/dpkg/status"), "the root's dpkg status"))


@while_unchanged(maxsize=8)
def read_status(path, what):
    """The installed packages of the dpkg status file PATH."""
    packages = {}
    for stanza in deb822.Packages.iter_paragraphs(read(path, what).splitlines(keepends=True),
                                                  use_apt_pkg=False):
        if not stanza.get("Status", "").endswith(" installed"):
            continue
        built_using = {relation["name"]: relation["version"][1]
                       for alternatives in stanza.relations["built-using"] for relation in alternatives}
        packages[stanza["Package"], stanza["Architecture"]] = Package(
            stanza["Package"], stanza["Architecture"], stanza["Version"], stanza.source, str(stanza.source_version),
            built_using)
    return packages
