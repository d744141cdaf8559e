#!/usr/bin/env python3
"""Writes the record of what built a release, in the spirit of Debian's .buildinfo files: every
Debian package, with its version, that the tools the release ran come from, with all that those
packages depend on, and every package of each folder of other CPUs' libraries it read.

Usage: build-record.py --version X.Y.Z --commit HASH --tool PROGRAM... [--root NAME=FOLDER...]
Two builds made with the same record's packages make the same bytes; compare the records first.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

FIELDS = "${Package}\t${Architecture}\t${Version}\t${db:Status-Abbrev}\t${Provides}\t${Pre-Depends}, ${Depends}\n"


def installed_packages(admindir=None):
    """Every package installed in the dpkg database ADMINDIR (the system's by default):
    {(name, architecture): (version, provides, dependencies)}."""
    command = ["dpkg-query", "--show", "--showformat", FIELDS]
    if admindir:
        command.insert(1, f"--admindir={admindir}")
    listing = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    packages = {}
    for line in listing.splitlines():
        name, architecture, version, status, provides, dependencies = line.split("\t")
        if status.startswith("ii"):
            packages[(name, architecture)] = (version, provides, dependencies)
    return packages


def names(field):
    """The package names a Depends or Provides field lists, as clauses of alternatives."""
    for clause in field.split(","):
        alternatives = [re.sub(r"[\s(\[<].*", "", choice.strip()).removesuffix(":any") for choice in clause.split("|")]
        alternatives = [name for name in alternatives if name]
        if alternatives:
            yield alternatives


def dependency_closure(packages, start):
    """START and every installed package that they need, alternatives taken as installed."""
    providers = {}
    for key, (_, provides, _) in packages.items():
        providers.setdefault(key[0], []).append(key)
        for provided in names(provides):
            providers.setdefault(provided[0], []).append(key)
    needed, waiting = set(), list(start)
    while waiting:
        key = waiting.pop()
        if key in needed:
            continue
        needed.add(key)
        for alternatives in names(packages[key][2]):
            for name in alternatives:
                # A package needs its own architecture's copy of a library, or one for all.
                found = sorted(providers.get(name, []), key=lambda other: other[1] not in (key[1], "all"))
                if found:
                    waiting.append(found[0])
                    break
    return needed


def owner(path, packages):
    """The installed package that holds PATH, as dpkg knows it (it may name /bin for /usr/bin)."""
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([real, path, re.sub(r"^/usr/", "/", real), re.sub(r"^/usr/", "/", path)]):
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True, check=False)
        for line in found.stdout.splitlines():
            holders, _, held = line.partition(": ")
            if held == candidate and not holders.startswith("diversion"):
                for holder in holders.split(", "):
                    name, _, architecture = holder.partition(":")
                    for key in packages:
                        if key[0] == name and (not architecture or key[1] == architecture):
                            return key
    raise SystemExit(f"build-record.py: no installed package holds {path}")


def stanza_list(packages, keys):
    return "".join(f" {name}:{architecture} (= {packages[(name, architecture)][0]}),\n"
                   for name, architecture in sorted(keys)).rstrip(",\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--tool", action="append", default=[], help="a program the release runs")
    parser.add_argument("--root", action="append", default=[], metavar="NAME=FOLDER",
                        help="a folder of other CPUs' libraries that the release reads")
    arguments = parser.parse_args()

    system = installed_packages()
    tools = set()
    for tool in arguments.tool:
        path = shutil.which(tool)
        if path is None:
            raise SystemExit(f"build-record.py: {tool} is not installed")
        tools.add(owner(path, system))
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
    record = (f"Format: 1.0\nSource: permlist\nVersion: {arguments.version}\nCommit: {arguments.commit}\n"
              f"Build-Architecture: {architecture}\n"
              f"Source-Date-Epoch: {os.environ.get('SOURCE_DATE_EPOCH', '')}\n"
              f"Installed-Build-Depends:\n{stanza_list(system, dependency_closure(system, tools))}")
    for root in arguments.root:
        name, _, folder = root.partition("=")
        with open(os.path.join(folder, ".recipe"), encoding="utf-8") as recipe:
            suite = recipe.read().split()[0]
        packages = installed_packages(os.path.join(folder, "var/lib/dpkg"))
        record += f"\nRoot: {name}\nSuite: {suite}\nInstalled:\n{stanza_list(packages, packages)}"
    sys.stdout.write(record)


if __name__ == "__main__":
    main()
