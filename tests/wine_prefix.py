#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Starts Wine for the Windows tests: its prefix checked whole first, and made anew when it is not
(a run on a disk that filled leaves one half made), then a fresh server that outlives each run.

Usage: WINEPREFIX=DIR wine_prefix.py --wine WINE --wineserver WINESERVER --log LOG

A prefix is made aside, in DIR.partial, and renamed into place once Wine has made it and its server
has ended, with a list of the files it holds and their sizes; one without that list, or whose files
are missing or of other sizes, or whose registry does not start as Wine's does, is made again.
Wine's server and services outlive this script, so none of them may hold its output open.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

# The list of what a prefix held when it was made whole, kept in it.
MADE = ".made-whole"
# Wine saves its registry again as it runs; these are checked by how they start, not their size.
REGISTRY = ("system.reg", "user.reg", "userdef.reg")
REGISTRY_START = b"WINE REGISTRY Version 2\n"
# Wine reads the prefix's path in the locale's character set: in the POSIX locale, a folder named
# with letters beyond ASCII is not found. Its log is read as it is, untranslated.
WINE_LOCALE = {"LC_ALL": "C.UTF-8", "LANGUAGE": ""}
# Making a prefix takes about 5 s here, several times that on a busy machine.
MAKE_TIMEOUT_SECONDS = 150


def held_files(prefix):
    """{path relative to PREFIX: size} of each regular file in PREFIX but its registry and list."""
    held = {}
    for place, _, names in os.walk(prefix):
        for name in names:
            path = os.path.join(place, name)
            relative = os.path.relpath(path, prefix)
            if relative not in (*REGISTRY, MADE) and os.path.isfile(path) and not os.path.islink(path):
                held[relative] = os.path.getsize(path)
    return held


def is_whole(prefix):
    """Whether PREFIX holds every file it was made with, at its size, and a registry Wine wrote."""
    try:
        with open(os.path.join(prefix, MADE), encoding="utf-8") as listed:
            made = json.load(listed)
        return registry_written(prefix) and all(os.path.getsize(os.path.join(prefix, name)) == size for name, size in made.items())
    except (OSError, ValueError):
        return False


def wine(command, prefix, log):
    """Runs COMMAND with Wine's prefix PREFIX, what it says added to LOG; False where it fails."""
    environment = {**os.environ, **WINE_LOCALE, "WINEPREFIX": prefix}
    with open(log, "ab") as said:
        try:
            ran = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.STDOUT,
                                 env=environment, timeout=MAKE_TIMEOUT_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            said.write(f"{command[0]} did not end within {MAKE_TIMEOUT_SECONDS} s\n".encode())
            return False
    return ran.returncode == 0


def make(prefix, tools, log):
    """Makes PREFIX anew, aside and then renamed into place; False where Wine could not."""
    partial = prefix + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    # Its server ended, so that everything it keeps of the prefix is written before the list is.
    if not (wine([tools.wine, "wineboot", "--init"], partial, log) and wine([tools.wineserver, "--wait"], partial, log)
            and registry_written(partial)):
        shutil.rmtree(partial, ignore_errors=True)
        return False
    with open(os.path.join(partial, MADE), "w", encoding="utf-8") as listed:
        json.dump(held_files(partial), listed, indent=0, sort_keys=True)
    shutil.rmtree(prefix, ignore_errors=True)
    os.rename(partial, prefix)
    return True


def registry_written(prefix):
    """Whether each file of PREFIX's registry starts as Wine writes it."""
    for name in REGISTRY:
        try:
            with open(os.path.join(prefix, name), "rb") as registry:
                if registry.read(len(REGISTRY_START)) != REGISTRY_START:
                    return False
        except OSError:
            return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--log", required=True)
    tools = parser.parse_args()
    prefix = os.path.abspath(os.environ["WINEPREFIX"])
    with open(tools.log, "wb"):
        pass
    # No server of an earlier run may keep the prefix open, or keep writing to it.
    wine([tools.wineserver, "--kill"], prefix, os.devnull)
    if not is_whole(prefix) and not make(prefix, tools, tools.log):
        reason = "Wine could not make its prefix"
    elif not (wine([tools.wineserver, "--persistent=60"], prefix, tools.log)
              and wine([tools.wine, "wineboot", "--init"], prefix, tools.log)):
        reason = "Wine did not start"
    else:
        return 0
    with open(tools.log, encoding="utf-8", errors="replace") as said:
        sys.stdout.write(said.read())
    print(f"wine_prefix.py: {reason} in {prefix} (what it said is above)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
