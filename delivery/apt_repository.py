# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The release's folder as a flat apt repository: its indices of the packages, made by the build
root's apt-ftparchive."""

import os
import re
import time

from . import model


def make_indices(workspace):
    """Writes Packages, Packages.xz and Release among the workspace's finished files. apt-ftparchive
    reads the packages from a list, not from the folder, so that their order is the same on every
    file system, and dates the Release file by the commit; Release is written aside first, or it
    would list itself."""
    packages = sorted((name for name in os.listdir(workspace.dist) if name.endswith(".deb")),
                      key=lambda name: name.encode())
    with open(os.path.join(workspace.folder_host, "build/repository.files"), "w", encoding="utf-8") as listed:
        listed.write("".join(f"{name}\n" for name in packages))
    with open(os.path.join(workspace.folder_host, "build/repository.conf"), "w", encoding="utf-8") as conf:
        conf.write('Dir { ArchiveDir "."; };\nDefault { Packages::Compress ". xz"; };\n'
                   f'BinDirectory "." {{ Packages "Packages"; FileList "{workspace.folder_in_root}/build/repository.files"; }};\n')
    architectures = " ".join(re.sub(r".*_(.*)\.deb$", r"\1", name) for name in packages)
    workspace.quietly(model.BUILD_ROOT, ["sh", "-c", 'cd dist && apt-ftparchive generate "$1"', "sh",
                                         f"{workspace.folder_in_root}/build/repository.conf"])
    date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(int(workspace.epoch)))
    release = workspace.quietly(model.BUILD_ROOT, [
        "sh", "-c", 'cd dist && apt-ftparchive "$@" release .', "sh",
        "-o", "APT::FTPArchive::Release::Origin=permlist", "-o", "APT::FTPArchive::Release::Label=permlist",
        "-o", "APT::FTPArchive::Release::Description=permlist's releases",
        "-o", f"APT::FTPArchive::Release::Architectures={architectures}",
        "-o", f"APT::FTPArchive::Release::Date={date}"])
    with open(os.path.join(workspace.dist, "Release"), "w", encoding="utf-8") as written:
        written.write(release)
    print("made Packages\nmade Packages.xz\nmade Release", flush=True)
