# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What the release tests need to check a download's third-party code on their own: the files a
link map says were linked, the Debian package that dpkg says holds each in a root, and what a
download's notices name. It reads the map and asks dpkg-query itself, apart from the release's
own script, so that the two can be compared."""

import os
import re
import subprocess

# A path of the project's own build, or a compiler's temporary file: not third-party code.
OWN = re.compile(r"^(?!/)|^/tmp/")


def linked_files(link_map):
    """Every archive that the map shows a member taken from, and every object file it loaded,
    each once, with its '..' steps taken."""
    members, _, rest = link_map.partition("\nDiscarded input sections")
    archives = re.findall(r"^(\S+\.a)\(", members, re.MULTILINE)
    objects = re.findall(r"^LOAD (\S+\.o(?:bj)?)$", rest, re.MULTILINE)
    return sorted({os.path.normpath(path) for path in archives + objects if not OWN.match(path)})


def as_the_root_sees(root, path):
    """PATH, a path inside ROOT, with its links followed and its '..' steps taken there."""
    return "/" + os.path.relpath(os.path.realpath(os.path.join(root, path.lstrip("/"))), os.path.realpath(root))


def owning_packages(root, paths):
    """{path: 'package:architecture'} as dpkg-query -S answers in ROOT's database, or None for a
    path that no package holds."""
    owned = {}
    for path in paths:
        # dpkg lists a file by the path its package ships it under, which a link may differ from.
        candidates = [path, as_the_root_sees(root, path)]
        owned[path] = None
        for candidate in candidates:
            answer = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-S", candidate],
                                    capture_output=True, text=True, check=False, timeout=60)
            if answer.returncode == 0:
                owned[path] = answer.stdout.split(": ", 1)[0].split(", ")[0]
                break
    return owned


def package_field(root, package, field):
    answer = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "--show",
                             f"--showformat=${{{field}}}", package], capture_output=True, text=True, check=True,
                            timeout=60)
    return answer.stdout.strip()


def named_in_notices(notices):
    """The files that a notices file's 'Linked:' lines name."""
    return {name.strip() for line in re.findall(r"^  Linked: (.*)$", notices, re.MULTILINE)
            for name in line.split(",")}


def undisclosed(root, link_map, notices):
    """What a program links that its notices do not name: each linked file as the root sees it,
    with the package that holds it. Empty only when the notices name every one."""
    missing = []
    for path, package in owning_packages(root, linked_files(link_map)).items():
        seen = as_the_root_sees(root, path)
        if package is None or seen not in named_in_notices(notices):
            missing.append((seen, package))
    return missing
