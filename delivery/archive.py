# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What this machine's apt says of Debian's archive: the address its own release's suite comes
from, and the file that apt, in what it said, could not fetch. The set-up reads what apt said with
it before python3-debian is installed: nothing here needs that at import."""

import re
import subprocess
import urllib.parse


def this_machines_codename():
    """The codename of the running system's Debian release, as its os-release names it."""
    from .dpkg import os_release  # here, as it needs python3-debian
    return os_release("/").get("VERSION_CODENAME", "")


def mirror(suffix=""):
    """The address from which this machine's apt takes its own release's suite (with SUFFIX, such
    as -security, that suite's), as its sources name it; empty where they name none."""
    codename = this_machines_codename()
    listed = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE)", "Created-By: Packages"],
                            capture_output=True, text=True, check=False, timeout=120).stdout
    for line in listed.splitlines():
        address, _, suite = line.partition(" ")
        if suite == codename + suffix:
            return address.rstrip("/")
    return ""


def missing_file(said):
    """(package, version, architecture) of the first .deb that apt, in SAID, could not fetch as the
    archive lacks it (404), or None: 'E: Failed to fetch .../libc6_2.41-12%2bdeb13u5_armel.deb  404'
    is libc6 2.41-12+deb13u5 armel. A fetch that failed otherwise, with no network say, is none."""
    match = re.search(r"Failed to fetch \S*/([^/_ ]+)_([^_ ]+)_([^_ .]+)\.deb[ \t]+404[ \t]", said)
    if match is None:
        return None
    return tuple(urllib.parse.unquote(part) for part in match.groups())


def missing_in(said):
    """The same, as 'libc6 2.41-12+deb13u5 for armel', or an empty string."""
    missing = missing_file(said)
    return f"{missing[0]} {missing[1]} for {missing[2]}" if missing else ""


def first_error(said):
    """The first error or warning line of what apt or mmdebstrap said."""
    return next((line for line in said.splitlines() if re.match(r"^[EW]: ", line)), "")
