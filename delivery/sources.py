# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The sources that the components' licences ask whoever ships a program to offer, each checked
before the release carries it: a root's Debian source package, against its .dsc, or the whole
source that Debian's binary package SOURCE-source installs, as dpkg --verify checks it.
copy_sources() puts them into the release, and release_source_files() names the release's files
of a download's sources by SHA-256, for its notices."""

import hashlib
import os

from debian.debian_support import Version

from .dpkg import dsc_checksums, installed_packages, read
from .model import ROOTS, SOURCE_FOLDER
from .refused import Refused
from .roots import package_damage, package_files


def required_sources(component):
    """[(source, version)] of the Debian source packages that a component's files were built from:
    its own, and those its packages name in Built-Using."""
    return [(component["source"], component["version"]), *map(tuple, component["built_using"])]


def without_epoch(version):
    """A Debian version as the names of its source's files give it: its epoch left out."""
    parsed = Version(version)
    return f"{parsed.upstream_version}-{parsed.debian_revision}" if parsed.debian_revision else parsed.upstream_version


def source_package_file(source, version):
    return f"{source}_{without_epoch(version)}.dsc"


def packed_source_file(source, version):
    """The release's file of a source that a root holds as Debian's binary package SOURCE-source."""
    return f"{source}-source_{without_epoch(version)}.tar.gz"


def source_file_names(component):
    names = []
    for source, version in required_sources(component):
        if os.path.exists(os.path.join(component["root"], SOURCE_FOLDER, source_package_file(source, version))):
            names.append(source_package_file(source, version) + " and the files it names")
        else:
            names.append(packed_source_file(source, version))
    return names


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def source_package(root, source, version):
    """[name] of the files of ROOT's source package SOURCE VERSION, its .dsc first, each checked
    against the .dsc; None where the root holds no .dsc of it."""
    folder = os.path.join(root, SOURCE_FOLDER)
    dsc = source_package_file(source, version)
    if not os.path.exists(os.path.join(folder, dsc)):
        return None
    files = dsc_checksums(read(os.path.join(folder, dsc), dsc))
    if not files:
        raise Refused(f"{dsc} names no file with its SHA-256")
    for name, (size, digest) in sorted(files.items()):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            raise Refused(f"the root {root} lacks {name}, which {dsc} names")
        if os.path.getsize(path) != size or sha256(path) != digest:
            raise Refused(f"{name} does not match the checksum that {dsc} gives it")
    return [dsc, *sorted(files)]


def where_roots_get(source):
    """What makes a root hold the source of SOURCE, as a refusal's hint that is true of it."""
    if any(source in root.sources or f"{source}-source" in root.tools for root in ROOTS.values()):
        return "scripts/install-dependencies.sh --all fetches it"
    return f"no root keeps the source of {source}: ROOTS in delivery/model.py names the sources each keeps"


def source_tree(root, source, version, checked=None):
    """The folder, as the root sees it, where ROOT's package SOURCE-source installs the whole source
    of SOURCE VERSION, every file of it checked by dpkg --verify; refused where the root
    holds none, or one of another version. CHECKED ({}) keeps what was checked, so that each tree
    is checked once however often it is asked for."""
    if checked is not None and (root, source, version) in checked:
        return checked[root, source, version]
    tree = check_source_tree(root, source, version)
    if checked is not None:
        checked[root, source, version] = tree
    return tree


def check_source_tree(root, source, version):
    package = installed_packages(root).get((f"{source}-source", "all"))
    if package is None:
        raise Refused(f"the root {root} holds no source package of {source} {version} "
                      f"({source_package_file(source, version)} or {source}-source; {where_roots_get(source)})")
    if package.version != version:
        raise Refused(f"{source}-source {package.version} in the root {root} is not the version of {source} "
                      f"that the program links ({version})")
    tree = f"/usr/src/{source}"
    damage = package_damage(root, [f"{source}-source"])
    if damage:
        raise Refused(f"{source}-source in the root {root} is damaged: {damage}")
    if not any(path.startswith(tree + "/") for path in package_files(root, f"{source}-source")):
        raise Refused(f"{source}-source in the root {root} holds nothing in {tree}")
    return tree


def release_sources(linked, packed, checked=None):
    """[(name, path, sha256)] of the files that hold the sources the components' licences ask
    for: each source package of a root, checked against its .dsc, or the packed SOURCE-source tree
    in the folder PACKED; refused where one is missing. CHECKED ({}) keeps each source's files as
    they were checked and hashed, so that a release does it once for all its downloads."""
    checked = {} if checked is None else checked
    files = []
    for component in linked:
        if not component["source_required"]:
            continue
        for source, version in required_sources(component):
            key = ("files", component["root"], source, version)
            if key not in checked:
                checked[key] = source_files(component["root"], source, version, packed, checked)
            files += [entry for entry in checked[key] if entry[0] not in [known for known, _, _ in files]]
    return files


def source_files(root, source, version, packed, checked):
    """[(name, path, sha256)] of the release's files of ROOT's source SOURCE VERSION, checked."""
    names = source_package(root, source, version)
    if names is not None:
        paths = [os.path.join(root, SOURCE_FOLDER, name) for name in names]
    else:
        source_tree(root, source, version, checked)
        names = [packed_source_file(source, version)]
        paths = [os.path.join(packed, names[0])]
        if not os.path.exists(paths[0]):
            raise Refused(f"{names[0]}, the packed source of {source}, was not made")
    return [(name, path, sha256(path)) for name, path in zip(names, paths)]


def copy_sources(linked, packed, into, checked=None):
    """Copies into INTO the sources that the components' licences ask for; returns their names."""
    files = release_sources(linked, packed, checked)
    for name, path, _ in files:
        with open(path, "rb") as source, open(os.path.join(into, name), "wb") as copy:
            copy.write(source.read())
    return [name for name, _, _ in files]


def release_source_files(linked, source_tarball, packed, checked=None):
    """[(name, sha256)] of the release's files that hold the sources of a download's program: the
    source tarball SOURCE_TARBALL (a path), then the sources of LINKED (release_sources says what
    CHECKED keeps)."""
    files = [(os.path.basename(source_tarball), sha256(source_tarball))]
    return files + [(name, digest) for name, _, digest in release_sources(linked, packed, checked)]


def source_tree_of(root, source, checked=None):
    """(tree, version) of the whole source of SOURCE that ROOT holds as SOURCE-source, checked
    (source_tree says what CHECKED keeps)."""
    package = installed_packages(root).get((f"{source}-source", "all"))
    if package is None:
        raise Refused(f"the root {root} holds no {source}-source")
    return source_tree(root, source, package.version, checked), package.version
