#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Writes the record of what built a release, in the spirit of Debian's .buildinfo files: the
commit and its time, and every Debian package, with its version, of each root that the release
was built in or read from, with the suite that the root was made from.

Usage: build-record.py --version X.Y.Z --commit HASH --root NAME=FOLDER...
Two builds from roots of the same record make the same bytes; compare the records first.
"""

import argparse
import os
import subprocess
import sys

FIELDS = "${db:Status-Abbrev}\t${Package}:${Architecture}\t${Version}\n"


def installed_packages(admindir):
    """{NAME:ARCHITECTURE: VERSION} of every package installed in the dpkg database ADMINDIR."""
    listing = subprocess.run(["dpkg-query", f"--admindir={admindir}", "--show", "--showformat", FIELDS],
                             capture_output=True, text=True, check=True).stdout
    return dict(line.split("\t")[1:] for line in listing.splitlines() if line.startswith("ii"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--root", action="append", required=True, metavar="NAME=FOLDER",
                        help="a root the release was built in or read from, made by install-dependencies.sh")
    arguments = parser.parse_args()

    stanzas = []
    for root in arguments.root:
        name, _, folder = root.partition("=")
        # The recipe's first two words: the suite, and the architecture the root is a system of.
        with open(os.path.join(folder, ".recipe"), encoding="utf-8") as recipe:
            suite, architecture = recipe.read().split()[:2]
        packages = installed_packages(os.path.join(folder, "var/lib/dpkg"))
        listed = "".join(f" {package} (= {packages[package]}),\n" for package in sorted(packages)).rstrip(",\n")
        stanzas.append(f"Root: {name}\nSuite: {suite}\nArchitecture: {architecture}\nInstalled:\n{listed}\n")
    build = (f"Format: 1.0\nSource: permlist\nVersion: {arguments.version}\nCommit: {arguments.commit}\n"
             f"Source-Date-Epoch: {os.environ.get('SOURCE_DATE_EPOCH', '')}\n")
    sys.stdout.write("\n".join([build, *stanzas]))


if __name__ == "__main__":
    main()
