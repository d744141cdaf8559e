# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a Debian system's dpkg database says: the stanzas of a control file, and the packages
installed in a root."""

import os
import re
import typing

from .refused import Refused


def read(path, what):
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        raise Refused(f"cannot read {what}: {error.strerror}: {path}") from None


def control_stanzas(text):
    """The stanzas of a Debian control file, each as {field: value}, continuation lines kept."""
    return [dict(re.findall(r"^([\w-]+):[ \t]*(.*(?:\n[ \t].*)*)", stanza, re.MULTILINE))
            for stanza in text.strip().split("\n\n") if stanza.strip()]


class Package(typing.NamedTuple):
    name: str
    architecture: str
    version: str
    source: str
    source_version: str
    built_using: dict  # {source: version}


def installed_packages(root):
    """{(name, architecture): Package} of every package installed in ROOT."""
    packages = {}
    for stanza in control_stanzas(read(os.path.join(root, "var/lib/dpkg/status"), "the root's dpkg status")):
        if not stanza.get("Status", "").endswith(" installed"):
            continue
        source, _, source_version = stanza.get("Source", stanza["Package"]).partition(" ")
        built_using = dict(re.findall(r"([\w.+-]+) \(= ([^)]+)\)", stanza.get("Built-Using", "")))
        packages[stanza["Package"], stanza["Architecture"]] = Package(
            stanza["Package"], stanza["Architecture"], stanza["Version"], source,
            source_version.strip("()") or stanza["Version"], built_using)
    return packages
