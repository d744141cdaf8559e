# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What of other projects' code a program holds, read off its link: linked_components() traces
each file the linker took from a root to the Debian package that holds it and gives its terms.
The notices (notices), the sources their licences ask for (sources) and the bill of materials
(bill_of_materials) are written from what it gives.

A component is a Debian source package: each file the linker took from a root (an object file,
or an archive that gave it members) is traced to the package that holds it in that root's dpkg
database, and from it to the source package it was built from; a package that repackages
another's build, as Debian's cross compilers' libraries do, names that build in Built-Using.
Each step fails, naming what is missing, rather than leave a component out."""

import os

from .dpkg import installed_packages, os_release, read, while_unchanged
from .licence_policy import check_allowed
from .licence_terms import check_stated, licence_expression, terms_of
from .link_map import file_kind, in_root, third_party_inputs, wasm_linked_files
from .refused import Refused


def owners(root, packages, wanted):
    """{path: Package} for each of the WANTED paths (as the root sees them) that a package holds.
    A package lists a file by the path it ships it under, in folders a link may lead to, but by
    its own name: only the paths of those names are followed."""
    owned = {}
    names = {os.path.basename(path) for path in wanted}
    info = os.path.join(root, "var/lib/dpkg/info")
    for (name, architecture), package in packages.items():
        for list_name in (f"{name}:{architecture}.list", f"{name}.list"):
            listed = os.path.join(info, list_name)
            if os.path.exists(listed):
                break
        else:
            continue
        by_name = listed_by_name(listed, f"the file list of {name}")
        # In the list's order, as a path two of its names lead to is the first's.
        for _, path in sorted(entry for file_name in names & by_name.keys() for entry in by_name[file_name]):
            if os.path.isfile(os.path.join(root, path.lstrip("/"))):
                resolved = in_root(root, path)
                if resolved in wanted:
                    owned.setdefault(resolved, package)
    return owned


@while_unchanged()
def listed_by_name(path, what):
    """{file name: [(line, path)]} of the dpkg file list PATH (WHAT it is, for a refusal)."""
    by_name = {}
    for line, listed in enumerate(read(path, what).splitlines()):
        by_name.setdefault(os.path.basename(listed), []).append((line, listed))
    return by_name


def copyright_file(package):
    return f"/usr/share/doc/{package.name}/copyright"


# The names a NOTICE file of Apache-2.0's section 4(d) goes by.
NOTICE_NAMES = ("NOTICE", "NOTICE.txt", "NOTICE.md")


def package_notices(root, package):
    """[path as the root sees it] of each NOTICE file beside PACKAGE's copyright file in ROOT."""
    folder = os.path.dirname(copyright_file(package))
    return [f"{folder}/{name}" for name in NOTICE_NAMES if os.path.isfile(os.path.join(root, folder.lstrip("/"), name))]


def distribution(root):
    """The Debian release that ROOT is a system of, as package URLs name it: debian-12."""
    release = os_release(root)
    return f"{release.get('ID', 'debian')}-{release.get('VERSION_ID', '')}"


def linked_components(link_map, build):
    """The third-party components of one program linked in BUILD (a Build), as a list of dicts
    that JSON can hold. Every file the map names that is not the build's own must be held by a
    package of the root; a shared library or linker script, or an archive that gave no member,
    puts no code into the program and is no component."""
    root = build.root
    inputs = third_party_inputs(link_map, build)
    packages = installed_packages(root)
    held = owners(root, packages, set(inputs))
    for path in inputs:
        if path not in held:
            raise Refused(f"no package of the root {root} holds {build.named(path)}, which the program links")
    kinds = {path: file_kind(os.path.join(root, path.lstrip("/"))) for path in inputs}
    linked = {path: members for path, members in inputs.items()
              if kinds[path] == "object" or (kinds[path] == "archive" and members)}
    distro = distribution(root)
    by_source = {}
    for path, members in linked.items():
        package = held[path]
        copyright_path = copyright_file(package)
        component = by_source.setdefault((package.source, package.source_version), {
            "source": package.source, "version": package.source_version, "distro": distro, "root": root,
            "built_using": sorted(package.built_using.items()), "licences": [], "source_required": False,
            "texts": [], "packages": [], "copyright": [], "files": [], "terms": [], "notices": []})
        for names, terms, of_the_file in terms_of(package, path, members):
            check_allowed(terms.expression, f"{path} of {package.name} ({package.source})"
                                            + (f", whose members {', '.join(names[:3])}{' and others' if len(names) > 3 else ''} the program links,"
                             if names else ""))
            if terms.stated:
                check_stated(terms, read(os.path.join(root, copyright_path.lstrip("/")), f"the licence of {package.source}"),
                             package, path, copyright_path)
            component["terms"].append({"file": path, "members": names, "licence": terms.expression,
                                       "where": terms.where, "of_the_file": of_the_file, "copyright": terms.copyright})
            if terms.expression not in component["licences"]:
                component["licences"].append(terms.expression)
            component["source_required"] |= terms.source_required
            component["texts"] += [text for text in terms.texts if text not in component["texts"]]
        described = f"{package.name} {package.version} {package.architecture}"
        if described not in component["packages"]:
            component["packages"].append(described)
        if copyright_path not in component["copyright"]:
            component["copyright"].append(copyright_path)
            component["notices"] += package_notices(root, package)
        component["files"].append(path)
    for component in by_source.values():
        component["licence"] = licence_expression(component["licences"])
    return sorted(by_source.values(), key=lambda component: (component["source"], component["version"]))


def module_members(link_map, root):
    """[{file, members, package, version, architecture, distro, copyright}] of each library or
    object file of ROOT that a WebAssembly module links, as wasm-ld's map LINK_MAP names them (a
    relative path is the build's own), each refused by name where no package of the root holds it."""
    linked = {in_root(root, path): members for path, members in wasm_linked_files(link_map).items()
              if os.path.isabs(path)}
    held = owners(root, installed_packages(root), set(linked))
    named = []
    for path, members in linked.items():
        package = held.get(path)
        if package is None:
            raise Refused(f"no package of the root {root} holds {path}, which the page's module links")
        named.append({"file": path, "members": members, "package": package.name, "version": package.version,
                      "architecture": package.architecture, "distro": distribution(root),
                      "copyright": copyright_file(package)})
    return named
