# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What a download's papers say of what went into the program's own code, as own_inputs reads it:
the notices' section of the packages whose files the own objects were compiled with and of the
tree's files of other holders or under other terms, with their copyright lines, NOTICE files,
copyright files and licence texts; the stanzas of those files in a Debian package's copyright
file; and their components in the bill of materials."""

import os
import re
import textwrap

from .dpkg import read
from .licence_terms import COMMON_LICENCES, COMMON_TEXTS, licence_expression
from .model import HOLDER

RULE = "=" * 78
WIDTH = 92


def wrapped(text, indent):
    return textwrap.wrap(text, WIDTH, initial_indent=indent, subsequent_indent=indent, break_on_hyphens=False,
                         break_long_words=False)


def notice_lines(own):
    """The notices' section of OWN (own_inputs.read_inputs' answer, with its root and tree)."""
    lines = []
    if own["compiled_in"]:
        lines += ["Compiled into permlist's own code", "", *textwrap.wrap(
            "permlist's own objects were compiled with these files of Debian packages (headers, and files an "
            "assembler directive read), whose code they may hold. Each package is named with the terms of its "
            "files: a file's own SPDX line where it has one, else its package's, as the place named says; its "
            "copyright file and licence texts follow.", WIDTH), ""]
        for package in own["compiled_in"]:
            lines.append(f"{package['package']} {package['version']} {package['architecture']} "
                         f"(source {package['source']}, {own['distro']})")
            for terms in package["terms"]:
                lines += wrapped(f"{terms['licence']}, as {terms['where']} says: {', '.join(terms['files'])}", "  ")
                lines += [f"    {holder}" for holder in terms.get("copyright", [])]
            lines.append("")
    if own["tree"]:
        lines += ["Files of permlist's source of other holders or under other terms", "", *textwrap.wrap(
            "These files of permlist's source went into the program with other copyright holders than "
            "permlist's, or under other terms than permlist's MIT licence, as their SPDX lines say; the NOTICE "
            "files beside them and the licence texts, from the source's LICENSES/, follow.", WIDTH), ""]
        for entry in own["tree"]:
            lines.append(f"{entry['file']}: {entry['licence']}")
            lines += [f"  {holder}" for holder in entry["copyright"]]
            lines += [f"  NOTICE: {path}" for path in entry.get("notices", [])]
        lines.append("")
    return lines


def notice_files(own):
    """[(heading, host path)] of each NOTICE file that OWN's files carry, once: the tree's, and the packages'."""
    files = {}
    for entry in own["tree"]:
        for path in entry.get("notices", []):
            files.setdefault(f"{path} of permlist's source", os.path.join(own["tree_folder"], path))
    for package in own["compiled_in"]:
        for path in package.get("notices", []):
            files.setdefault(f"{package['package']} {package['version']}: {path}",
                             os.path.join(own["root"], path.lstrip("/")))
    return list(files.items())


def notice_texts(own, given):
    """The notices' copyright files and licence texts of OWN that GIVEN (texts already in the
    notices) lacks: each package's Debian copyright file, the common licences its terms need, and
    the tree's licence texts."""
    lines = []
    given = set(given)

    def add(heading, text):
        if text not in given:
            given.add(text)
            lines.extend([RULE, heading, RULE, "", text, ""])
    root = own["root"]
    for package in own["compiled_in"]:
        add(f"{package['package']} {package['version']}: {package['copyright']}",
            read(os.path.join(root, package["copyright"].lstrip("/")), f"the licence of {package['package']}").rstrip())
    for name in dict.fromkeys(text for package in own["compiled_in"] for text in package["texts"]):
        path = f"/{COMMON_LICENCES}/{name}"
        add(f"{name}: {path}", read(os.path.join(root, path.lstrip("/")), f"the licence {name}").rstrip())
    for heading, path in notice_files(own):
        add(heading, read(path, "a NOTICE file").rstrip())
    for path in dict.fromkeys(text for entry in own["tree"] for text in entry["texts"]):
        add(f"{path} of permlist's source", read(os.path.join(own["tree_folder"], path), f"the licence {path}").rstrip())
    return lines


def field_text(text):
    """TEXT as the continuation lines of a field of Debian's copyright format: an empty line as ' .'."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.strip().splitlines())


def licence_text_or_reference(path, text):
    """The text of LICENSES/ PATH for a Debian copyright file, or, for a licence that every Debian
    system has in /usr/share/common-licenses, a reference to it there, as Debian Policy 12.5 asks."""
    identifier = os.path.basename(path).removesuffix(".txt")
    common = next((name for prefix, name in COMMON_TEXTS.items()
                   if identifier == prefix or identifier.startswith(f"{prefix}-")), None)
    if common is None:
        # LICENSES/ holds permlist's own copy of a licence, whose copyright line is no other holder's.
        kept = [line for line in text.splitlines() if not (line.lstrip().startswith("Copyright") and HOLDER in line)]
        return re.sub(r"\n{3,}", "\n\n", "\n".join(kept)).strip()
    return f"On Debian systems, the complete text of {identifier} is in /{COMMON_LICENCES}/{common}."


def copyright_stanzas(own):
    """The stanzas of a Debian package's machine-readable copyright file for the tree's files of
    other holders or under other terms, each with its licence text from LICENSES/ (or where Debian
    has it, a reference to it) and the NOTICE files beside it."""
    stanzas = []
    for entry in own["tree"]:
        holders = [holder.removeprefix("SPDX-FileCopyrightText:").strip() for holder in entry["copyright"]]
        texts = "\n\n".join(licence_text_or_reference(
            path, read(os.path.join(own["tree_folder"], path), f"the licence {path}")) for path in entry["texts"])
        notices = "\n\n".join(f"{path}:\n\n" + read(os.path.join(own["tree_folder"], path), "a NOTICE file").strip()
                               for path in entry.get("notices", []))
        stanzas.append(f"Files: {entry['file']}\nCopyright: " + "\n ".join(holders or ["(none stated)"])
                       + f"\nLicense: {entry['licence']}\n{field_text(texts)}\n"
                       + (f"Comment: The NOTICE file that this file's licence asks be carried.\n{field_text(notices)}\n"
                          if notices else ""))
    return "".join(f"\n{stanza}" for stanza in stanzas)


def add_copyright_stanzas(copyright_path, own):
    """Adds OWN's stanzas to the Debian copyright file COPYRIGHT_PATH (a host path), if it has any."""
    stanzas = copyright_stanzas(own)
    if stanzas:
        with open(copyright_path, "a", encoding="utf-8") as copyright_file:
            copyright_file.write(stanzas)


def bom_components(download, own, purl):
    """The bill of materials' components of DOWNLOAD's OWN: each package whose files the own
    objects were compiled with, by package URL (PURL(name, version, architecture, distro)), and
    each tree file under other terms, with its copyright."""
    if not own:
        return []
    components = []
    for package in own["compiled_in"]:
        holders = list(dict.fromkeys(holder for terms in package["terms"] for holder in terms.get("copyright", [])))
        components.append({
            "type": "library", "bom-ref": f"{download}#compiled-in:{package['package']}", "supplier": {"name": "Debian"},
            "name": package["package"], "version": package["version"],
            "purl": purl(package["package"], package["version"], package["architecture"], own["distro"]),
            "licenses": [{"expression": licence_expression([terms["licence"] for terms in package["terms"]])}],
            "properties": [{"name": "permlist:compiled-into-own-code", "value": path}
                           for terms in package["terms"] for path in terms["files"]],
            **({"copyright": "\n".join(holders)} if holders else {})})
    for entry in own["tree"]:
        components.append({"type": "file", "bom-ref": f"{download}#source:{entry['file']}", "name": entry["file"],
                           "licenses": [{"expression": entry["licence"]}],
                           "copyright": "\n".join(entry["copyright"]),
                           **({"properties": [{"name": "permlist:notice", "value": path} for path in entry["notices"]]}
                              if entry.get("notices") else {})})
    return components
