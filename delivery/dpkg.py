# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a Debian system's dpkg database says, as python3-debian reads Debian's formats: the
stanzas of a control file, and the packages installed in a root."""

import os
import typing

from debian import deb822

from .refused import Refused


def read(path, what):
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        raise Refused(f"cannot read {what}: {error.strerror}: {path}") from None


def control_stanzas(text):
    """The stanzas of a Debian control file, each as {field: value}, continuation lines kept."""
    return [dict(stanza) for stanza in deb822.Deb822.iter_paragraphs(text.splitlines(keepends=True))]


class Package(typing.NamedTuple):
    name: str
    architecture: str
    version: str
    source: str
    source_version: str
    built_using: dict  # {source: version}


def installed_packages(root):
    """{(name, architecture): Package} of every package installed in ROOT."""
    status = read(os.path.join(root, "var/lib/dpkg/status"), "the root's dpkg status")
    packages = {}
    for stanza in deb822.Packages.iter_paragraphs(status.splitlines(keepends=True), use_apt_pkg=False):
        if not stanza.get("Status", "").endswith(" installed"):
            continue
        built_using = {relation["name"]: relation["version"][1]
                       for alternatives in stanza.relations["built-using"] for relation in alternatives}
        packages[stanza["Package"], stanza["Architecture"]] = Package(
            stanza["Package"], stanza["Architecture"], stanza["Version"], stanza.source, str(stanza.source_version),
            built_using)
    return packages
