# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""A download's third-party notices: third_party_notices() writes them from its components (as
third_party.linked_components gives them), with each component's copyright files and licence
texts, the release's files of the sources, and how to link the program again with a modified C
library."""

import os
import textwrap

from .dpkg import read
from .licence_terms import COMMON_LICENCES
from .own_papers import notice_lines, notice_texts
from .sources import required_sources, source_file_names

RULE = "=" * 78


def third_party_notices(linked, download, licence_file, source_files, relink, own=None):
    """The notices of DOWNLOAD, which holds permlist's licence as LICENCE_FILE: each component, its
    copyright files and licence texts; the files of the release that hold the sources, as
    SOURCE_FILES [(name, sha256)]; and with RELINK {preset, flags, root, library}, how to link the
    program again with a modified C library; and OWN, what went into its own code (own_inputs)."""
    lines = [f"Third-party code in {download}", "",
             "The program permlist in this download is permlist's own code, under the MIT licence",
             f"({licence_file}), linked statically with the code of the Debian packages below. Each is",
             "named by its Debian source package and version, with its licence as an SPDX expression",
             "and the files the program was linked with; its copyright notices and licence texts follow.", ""]
    for component in linked:
        lines += [f"{component['source']} {component['version']} ({component['distro']})",
                  f"  Licence: {component['licence']}",
                  f"  Debian packages: {', '.join(component['packages'])}",
                  "  Linked: " + ", ".join(component["files"])]
        for terms in component["terms"]:
            named = f"{terms['file']}({', '.join(terms['members'])})" if terms["members"] else terms["file"]
            lines.append(f"    {named}: {terms['licence']}, as {terms['where']} says")
            if terms.get("copyright"):
                lines += textwrap.wrap(terms["copyright"], 98, initial_indent="      ", subsequent_indent="      ")
        if component["built_using"]:
            lines.append("  Built with the source of: " + ", ".join(f"{name} {version}"
                                                                   for name, version in component["built_using"]))
        wanted = " and ".join(f"apt-get source {name}={version}" for name, version in required_sources(component))
        if component["source_required"]:
            files = ", ".join(source_file_names(component))
            lines.append(f"  Source: {files}, beside this download in the release (see below), or in Debian: {wanted}")
        else:
            lines.append(f"  Source: in Debian, {wanted}")
        lines.append("")
    kept = sorted({f"{source} {version}" for component in linked if component["source_required"]
                   for source, version in required_sources(component)})
    held = f" and the source of {', '.join(kept)}, whose licence asks for it," if kept else ""
    lines += notice_lines(own) if own else []
    lines += ["The sources", "", *textwrap.wrap(
        f"{download} is one file of permlist's release. These files of the same release hold permlist's own "
        f"source{held} by name and SHA-256; the source of each other component above is in Debian's archive, "
        "where the apt-get source command of its Source line fetches it:", 92), ""]
    lines += [f"  {digest}  {name}" for name, digest in source_files]
    lines.append("")
    if relink:
        lines += relinking(relink, source_files[0][0])
    texts = []
    for component in linked:
        # Packages of one source often share one copyright file: each text is given once.
        shared = {}
        for path in component["copyright"]:
            text = read(os.path.join(component["root"], path.lstrip("/")),
                        f"the licence of {component['source']}").rstrip()
            shared.setdefault(text, []).append(path)
        for text, paths in shared.items():
            lines += [RULE, f"{component['source']} {component['version']}: {', '.join(paths)}", RULE, "", text, ""]
        for path in component.get("notices", []):
            lines += [RULE, f"{component['source']} {component['version']}: {path}", RULE, "",
                      read(os.path.join(component["root"], path.lstrip("/")), f"the NOTICE of {component['source']}").rstrip(), ""]
        texts += [(text, component["root"]) for text in component["texts"]
                  if text not in [known for known, _ in texts]]
    for text, root in texts:
        path = f"/{COMMON_LICENCES}/{text}"
        lines += [RULE, f"{text}: {path}", RULE, "", read(os.path.join(root, path.lstrip("/")), f"the licence {text}").rstrip(),
                  ""]
    lines += notice_texts(own, lines) if own else []
    return "\n".join(lines)


def relinking(relink, source_tarball):
    """How to link the program again against a modified C library, as the GNU LGPL asks."""
    top = source_tarball.removesuffix(".tar.gz")
    # The linker runs in the build's own folder: DIR, as the reader types it, is made absolute first.
    flags = " ".join(["-B$libc/", "-L$libc", *relink["flags"].split()])
    return [
        "Relinking the program with a modified C library", "",
        f"In the Debian system that built the program ({relink['root']}, which",
        "scripts/install-dependencies.sh --all in the source makes; the release's .buildinfo lists",
        "its packages), with the modified libc.a in a folder DIR (relative to the current folder,",
        f"or absolute), and {source_tarball} in the current folder, run these commands in one",
        "POSIX shell. Beside libc.a, DIR needs the C library's linker script libc.so, which CMake's",
        "checks of the compiler read when they link a program dynamically:", "",
        f"  cp /usr/lib/{relink['multiarch']}/libc.so DIR/",
        "  libc=\"$(realpath DIR)\"",
        f"  tar -xzf {source_tarball}",
        f"  cd {top}",
        f"  cmake --preset {relink['preset']} -B build/relinked -DBUILD_TESTING=OFF -DPERMLIST_BENCHMARKS=OFF \\",
        f"      \"-DCMAKE_EXE_LINKER_FLAGS={flags}\"",
        "  cmake --build build/relinked",
        "  cmake --install build/relinked --prefix build/relinked/installed --strip", "",
        "build/relinked/installed/bin/permlist is the program, linked with DIR's libc.a (and with any",
        f"start file that DIR holds). With the libc.a of {relink['library']} it is this download's",
        "program byte for byte.", ""]


def c_library_package(linked):
    """The libc6-dev package, as 'libc6-dev VERSION ARCHITECTURE', that LINKED's program links."""
    return ", ".join(package for component in linked if component["source"] == "glibc"
                     for package in component["packages"] if package.startswith("libc6-dev ")) or "the C library"
