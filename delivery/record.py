# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The record of what built a release, in the spirit of Debian's .buildinfo files: the commit and
its time, and every Debian package, with its version, of each root that the release was built in
or read from, with the suite that the root was made from. Two builds from roots of the same
record make the same bytes; a rebuilder compares the records first."""

import os

from . import model
from .dpkg import installed_packages


def record_text(version, commit, source_date_epoch):
    """The record's text, of every root of the model."""
    stanzas = []
    for root in model.ROOTS.values():
        packages = {f"{name}:{architecture}": package.version
                    for (name, architecture), package in installed_packages(model.root_folder(root.name)).items()}
        listed = "".join(f" {package} (= {packages[package]}),\n" for package in sorted(packages)).rstrip(",\n")
        stanzas.append(f"Root: {root.name}\nSuite: {root.suite}\nArchitecture: {model.HOST_ARCHITECTURE}\n"
                       f"Installed:\n{listed}\n")
    build = (f"Format: 1.0\nSource: permlist\nVersion: {version}\nCommit: {commit}\n"
             f"Source-Date-Epoch: {source_date_epoch}\n")
    return "\n".join([build, *stanzas])


def write_build_record(path, version, commit, source_date_epoch):
    with open(path, "w", encoding="utf-8") as record:
        record.write(record_text(version, commit, source_date_epoch))
    return os.path.basename(path)
