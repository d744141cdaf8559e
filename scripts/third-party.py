#!/usr/bin/env python3
"""What of other projects' code each download holds, read off the link of its program, and the
papers that go with it:

  third-party.py components --map MAP --root ROOT         the components a link map names, as JSON
  third-party.py notices --components FILE --root ROOT --download NAME [--crlf]
                                                          their notices, for the download's folder
  third-party.py sources --components FILE... --root ROOT --into FOLDER
                                                          the source packages their licences ask for
  third-party.py bom --version X.Y.Z --commit HASH --dist FOLDER --download NAME=FILE...
                                                          the release's CycloneDX bill of materials

A component is a Debian source package: each file the linker took from a root (an object file,
or an archive that gave it a member) is traced to the package that holds it in that root's dpkg
database, and from it to the source package it was built from. A package that repackages
another's build, as Debian's cross compilers' libraries do, names that build in Built-Using and
carries its version at the head of its own. Each step fails, naming what is missing, rather than
leave a component out.
"""

import argparse
import fnmatch
import hashlib
import json
import os
import re
import sys
import time
import typing
import urllib.parse
import uuid


class Licence(typing.NamedTuple):
    expression: str  # SPDX
    stated: str  # what the component's Debian copyright file says, in its own words (spaces aside)
    texts: tuple  # the licence texts, of /usr/share/common-licenses, that the notices carry
    source: bool  # whether whoever ships a program linked with it must offer its source too


# How each component that the programs link is licensed. Its Debian copyright file, which the
# notices carry whole, must state it; a component that is not here stops the release.
LICENCES = {
    "glibc": Licence("LGPL-2.1-or-later", "GNU Lesser General Public License", ("LGPL-2.1",), source=True),
    "gcc-[0-9]*": Licence("GPL-3.0-or-later WITH GCC-exception-3.1", "GCC RUNTIME LIBRARY EXCEPTION", ("GPL-3",),
                          source=False),
    "mingw-w64": Licence("ZPL-2.1 AND LicenseRef-public-domain AND LicenseRef-Lucent AND LicenseRef-David-Gay",
                         "License: ZPL-2.1", (), source=False),
}
COMMON_LICENCES = "usr/share/common-licenses"
SOURCE_FOLDER = "usr/src/debian"


class Refused(Exception):
    """What stops the release, in one line."""


def read(path, what):
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        raise Refused(f"cannot read {what}: {error.strerror}: {path}") from None


# The link map ------------------------------------------------------------------------------------

def linked_files(link_map):
    """The files that GNU ld's link map says went into the program: each object file it loaded,
    and each archive from which it took a member, as the map names them, in the order met."""
    included, loaded = [], []
    section = None
    for line in link_map.splitlines():
        if line.startswith("Archive member included"):
            section = "members"
        elif line.startswith(("Discarded input sections", "Memory Configuration", "Allocating common symbols")):
            section = None
        elif line.startswith("Linker script and memory map"):
            section = "script"
        elif section == "members":
            member = re.match(r"^(\S+\.a)\(", line)
            if member and member[1] not in included:
                included.append(member[1])
        elif section == "script" and line.startswith("LOAD "):
            path = line[5:].strip()
            if path.endswith((".o", ".obj")) and path not in loaded:
                loaded.append(path)
    return loaded + included


def is_own(path):
    """The project's own: what the build made, named relative to it, or the compiler's temporaries."""
    return not os.path.isabs(path) or path.startswith("/tmp/")


def in_root(root, path):
    """PATH as the root sees it, its links followed inside the root."""
    resolved = os.path.realpath(os.path.join(root, path.lstrip("/")))
    top = os.path.realpath(root)
    if os.path.commonpath([resolved, top]) != top:
        raise Refused(f"{path} leads out of the root {root}")
    return "/" + os.path.relpath(resolved, top)


# The root's dpkg database -------------------------------------------------------------------------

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


def owners(root, packages, wanted):
    """{path: Package} for each of the WANTED paths (as the root sees them) that a package holds."""
    found = {}
    info = os.path.join(root, "var/lib/dpkg/info")
    for (name, architecture), package in packages.items():
        for list_name in (f"{name}:{architecture}.list", f"{name}.list"):
            listed = os.path.join(info, list_name)
            if os.path.exists(listed):
                break
        else:
            continue
        for path in read(listed, f"the file list of {name}").splitlines():
            if path.endswith((".a", ".o", ".obj")) and os.path.exists(os.path.join(root, path.lstrip("/"))):
                resolved = in_root(root, path)
                if resolved in wanted:
                    found.setdefault(resolved, package)
    return found


def component_of(package):
    """(source, version) of the build a package's files come from."""
    for source, version in sorted(package.built_using.items()):
        if package.version.startswith(version):
            return source, version
    return package.source, package.source_version


def licence_of(source):
    for pattern, licence in LICENCES.items():
        if fnmatch.fnmatchcase(source, pattern):
            return licence
    raise Refused(f"the licence of {source} cannot be read: it is not among the licences this script knows")


def copyright_file(package):
    return f"/usr/share/doc/{package.name}/copyright"


def components(link_map, root):
    """The third-party components of one program, as a list of dicts that JSON can hold."""
    linked = [path for path in linked_files(link_map) if not is_own(path)]
    resolved = {path: in_root(root, path) for path in linked}
    packages = installed_packages(root)
    held = owners(root, packages, set(resolved.values()))
    found = {}
    for path in linked:
        package = held.get(resolved[path])
        if package is None:
            raise Refused(f"no package of the root {root} holds {resolved[path]}, which the program links")
        source, version = component_of(package)
        licence = licence_of(source)
        copyright_path = copyright_file(package)
        stated = read(os.path.join(root, copyright_path.lstrip("/")), f"the licence of {source}")
        if " ".join(licence.stated.split()) not in " ".join(stated.split()):
            raise Refused(f"the licence of {source} cannot be read: {copyright_path} does not say "
                          f"'{licence.stated}'")
        component = found.setdefault((source, version), {
            "source": source, "version": version, "licence": licence.expression,
            "source_required": licence.source, "texts": list(licence.texts), "packages": [], "copyright": [],
            "files": []})
        described = f"{package.name} {package.version} {package.architecture}"
        if described not in component["packages"]:
            component["packages"].append(described)
        if copyright_path not in component["copyright"]:
            component["copyright"].append(copyright_path)
        component["files"].append(resolved[path])
    return sorted(found.values(), key=lambda component: (component["source"], component["version"]))


# The notices --------------------------------------------------------------------------------------

RULE = "=" * 78


def notices(found, root, download):
    lines = [f"Third-party code in {download}", "",
             "The program permlist in this download is permlist's own code, under the MIT licence",
             "(LICENSE), linked statically with the code of the Debian packages below. Each is named",
             "by its Debian source package and version, with its licence as an SPDX expression and the",
             "files the program was linked with; its copyright notices and licence texts follow.", ""]
    for component in found:
        lines += [f"{component['source']} {component['version']}", f"  Licence: {component['licence']}",
                  f"  Debian packages: {', '.join(component['packages'])}",
                  "  Linked: " + ", ".join(component["files"])]
        if component["source_required"]:
            lines.append(f"  Source: {source_package_file(component)} and the files it names, beside this "
                         "download in the release, or apt-get source "
                         f"{component['source']}={component['version']}")
        else:
            lines.append(f"  Source: apt-get source {component['source']}={component['version']}, in Debian")
        lines.append("")
    texts = []
    for component in found:
        # Packages of one source often share one copyright file: each text is given once.
        shared = {}
        for path in component["copyright"]:
            text = read(os.path.join(root, path.lstrip("/")), f"the licence of {component['source']}").rstrip()
            shared.setdefault(text, []).append(path)
        for text, paths in shared.items():
            lines += [RULE, f"{component['source']} {component['version']}: {', '.join(paths)}", RULE, "", text, ""]
        texts += [text for text in component["texts"] if text not in texts]
    for text in texts:
        path = f"/{COMMON_LICENCES}/{text}"
        lines += [RULE, f"{text}: {path}", RULE, "", read(os.path.join(root, path.lstrip("/")), f"the licence {text}").rstrip(),
                  ""]
    return "\n".join(lines)


# The sources --------------------------------------------------------------------------------------

def source_package_file(component):
    version = re.sub(r"^\d+:", "", component["version"])
    return f"{component['source']}_{version}.dsc"


def dsc_files(dsc):
    """{name: (size, sha256)} of what a .dsc names in its Checksums-Sha256 field."""
    stanza = control_stanzas(re.sub(r"(?s)^-----BEGIN PGP SIGNED MESSAGE-----\n.*?\n\n", "",
                                    dsc).split("\n-----BEGIN PGP SIGNATURE-----")[0])[0]
    listed = {}
    for line in stanza.get("Checksums-Sha256", "").strip().splitlines():
        digest, size, name = line.split()
        listed[name] = (int(size), digest)
    return listed


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def copy_sources(found, root, into):
    """Copies into INTO the source package of each component whose licence asks for it, every
    file checked against its .dsc first; returns the names copied."""
    folder = os.path.join(root, SOURCE_FOLDER)
    copied = []
    for component in found:
        if not component["source_required"]:
            continue
        dsc = source_package_file(component)
        if not os.path.exists(os.path.join(folder, dsc)):
            raise Refused(f"the root {root} holds no source package of {component['source']} "
                          f"{component['version']} ({dsc}; scripts/install-dependencies.sh --all fetches it)")
        files = dsc_files(read(os.path.join(folder, dsc), dsc))
        if not files:
            raise Refused(f"{dsc} names no file with its SHA-256")
        for name, (size, digest) in sorted(files.items()):
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                raise Refused(f"the root {root} lacks {name}, which {dsc} names")
            if os.path.getsize(path) != size or sha256(path) != digest:
                raise Refused(f"{name} does not match the checksum that {dsc} gives it")
        for name in [dsc, *sorted(files)]:
            if name in copied:
                continue
            with open(os.path.join(folder, name), "rb") as source, open(os.path.join(into, name), "wb") as copy:
                copy.write(source.read())
            copied.append(name)
    return copied


# The bill of materials ----------------------------------------------------------------------------

def purl(component):
    version = urllib.parse.quote(component["version"], safe="")
    return f"pkg:deb/debian/{component['source']}@{version}?arch=source"


def bom(version, commit, dist, downloads):
    """The CycloneDX 1.6 bill of materials of every file in DIST, with the components that
    DOWNLOADS ({file name: components}) name in each."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    files = []
    for name in sorted(os.listdir(dist)):
        entry = {"type": "file", "bom-ref": name, "name": name,
                 "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(dist, name))}]}
        inside = []
        for component in downloads.get(name, []):
            properties = [{"name": "permlist:debian-package", "value": package} for package in component["packages"]]
            properties += [{"name": "permlist:linked-file", "value": path} for path in component["files"]]
            inside.append({"type": "library", "bom-ref": f"{name}#{component['source']}@{component['version']}",
                           "name": component["source"], "version": component["version"], "purl": purl(component),
                           "licenses": [{"expression": component["licence"]}], "properties": properties})
        if inside:
            entry["components"] = inside
        files.append(entry)
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'permlist {version} {commit}')}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "component": {"type": "application", "bom-ref": "permlist", "name": "permlist", "version": version,
                          "licenses": [{"expression": "MIT"}], "purl": f"pkg:generic/permlist@{version}",
                          "properties": [{"name": "permlist:commit", "value": commit}]},
        },
        "components": files,
    }


# The command line ---------------------------------------------------------------------------------

def load(path):
    return json.loads(read(path, "the components"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("components")
    command.add_argument("--map", required=True)
    command.add_argument("--root", required=True)
    command = commands.add_parser("notices")
    command.add_argument("--components", required=True)
    command.add_argument("--root", required=True)
    command.add_argument("--download", required=True)
    command.add_argument("--crlf", action="store_true", help="end the lines as Windows text does")
    command = commands.add_parser("sources")
    command.add_argument("--components", required=True, nargs="+")
    command.add_argument("--root", required=True)
    command.add_argument("--into", required=True)
    command = commands.add_parser("bom")
    command.add_argument("--version", required=True)
    command.add_argument("--commit", required=True)
    command.add_argument("--dist", required=True)
    command.add_argument("--download", action="append", default=[], metavar="NAME=COMPONENTS")
    arguments = parser.parse_args()

    try:
        if arguments.command == "components":
            found = components(read(arguments.map, "the link map"), arguments.root)
            sys.stdout.write(json.dumps(found, indent=1) + "\n")
        elif arguments.command == "notices":
            text = notices(load(arguments.components), arguments.root, arguments.download) + "\n"
            sys.stdout.buffer.write(text.replace("\n", "\r\n" if arguments.crlf else "\n").encode())
        elif arguments.command == "sources":
            found = [component for path in arguments.components for component in load(path)]
            for name in copy_sources(found, arguments.root, arguments.into):
                print(name)
        else:
            downloads = {}
            for download in arguments.download:
                name, _, path = download.partition("=")
                downloads[name] = load(path)
            made = bom(arguments.version, arguments.commit, arguments.dist, downloads)
            sys.stdout.write(json.dumps(made, indent=2, ensure_ascii=False) + "\n")
    except Refused as refusal:
        print(f"third-party.py: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
