# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What went into the program's own objects, read off what the tools that made them wrote: the
compiler's dependency file beside each object (<object>.d: what its preprocessor read), the
assembler's (<object>.as.d: what its directives, .incbin and .include, read) and, where link-time
optimisation assembles the code at the link, the link's (<program>.as.d); and the licences of
the tree's own files, as their SPDX lines say them.

read() gives, for one build, every file outside the source tree and the build folder that went
into an own object, with the package of the root that holds it and its terms, and every file of
the tree (or made in the build folder) that did, with its SPDX lines; and refuses a member of an
own archive that this build did not compile. Each refusal names the file and why."""

import logging
import os
import re

from .dpkg import installed_packages, read, while_unchanged
from .licence_terms import check_stated, terms_of
from .link_map import LTO_PARTITION, linked_files
from .refused import Refused
from .third_party import copyright_file, distribution, owners

# The licence texts of /usr/share/common-licenses that an SPDX identifier of a file's own line needs.
COMMON_TEXTS = {"GPL-2.0": "GPL-2", "GPL-3.0": "GPL-3", "LGPL-2.0": "LGPL-2", "LGPL-2.1": "LGPL-2.1",
                "LGPL-3.0": "LGPL-3", "Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0"}
# What the program's own licence is; a tree file under any other is named in each download.
OWN_LICENCE = "MIT"


# Dependency files -----------------------------------------------------------------------------------

def prerequisites(text):
    """[path] of what a Make rule of a dependency file names after its colon, in order, each
    once: lines joined at a backslash before the line's end, '\\ ' a space within a name, '$$' a
    dollar. The targets before each rule's colon are left out."""
    joined = re.sub(r"\\\r?\n", " ", text)
    paths = []
    for line in joined.splitlines():
        # A target ends at the first colon followed by a space or the line's end (C:\ stays whole).
        rule = re.match(r"^((?:[^:\\]|\\.|:(?!\s|$))*):(?:\s|$)(.*)$", line)
        if not rule:
            if line.strip():
                raise Refused(f"a dependency file holds a line that is no rule: {line.strip()[:80]}")
            continue
        for word in re.findall(r"(?:\\.|[^\s\\])+", rule[2]):
            path = re.sub(r"\\(.)", r"\1", word).replace("$$", "$")
            if path not in paths:
                paths.append(path)
    return paths


def rule_targets(text):
    """[target] of a dependency file's rules."""
    joined = re.sub(r"\\\r?\n", " ", text)
    return [target for line in joined.splitlines() if line.strip()
            for target in re.match(r"^((?:[^:\\]|\\.|:(?!\s|$))*)", line)[1].split()]


def is_archive(path):
    with open(path, "rb") as data:
        return data.read(8) in (b"!<arch>\n", b"!<thin>\n")


def holds_lto_code(path):
    """Whether an object holds GCC's code for link-time optimisation, which the link assembles."""
    with open(path, "rb") as data:
        return b".gnu.lto_" in data.read()


# The temporary assembly file the compiler hands the assembler, named by make_temp_file.
TEMPORARY_ASSEMBLY = re.compile(r"cc[A-Za-z0-9]{6}\.s")
# What GCC's assembly names in its .file directives and no file is: an LTO partition's source.
ARTIFICIAL = "<artificial>"


def assembler_reads(build, depfile, source_name):
    """[path as the root sees it] of what the assembler's dependency file DEPFILE (a root path)
    says it read: its .file directives' names (SOURCE_NAME, the compiled file's own, and
    <artificial>) and the compiler's temporary assembly file, gone by now, left out; any other
    name that is no file refused."""
    read_off = []
    for path in prerequisites(read(build.host(depfile), f"the assembler's dependency file {depfile}")):
        seen = build.seen(path)
        if os.path.isfile(build.host(seen)):
            read_off.append(seen)
        elif path == ARTIFICIAL or path == source_name or TEMPORARY_ASSEMBLY.fullmatch(os.path.basename(path)):
            continue
        else:
            raise Refused(f"{depfile} names {path}, which is no file in the root {build.root}")
    return read_off


def object_inputs(build, link_map):
    """({path as the root sees it: [own object...]}, [dependency file read]) of every file that
    went into the build's own objects, as the compiler's, the resource compiler's and the
    assembler's dependency files say; an object without them refused, and the link's assembler
    file read where the map names link-time optimisation's partitions (it can say what one of them
    read, so there must be one)."""
    inputs, depfiles = {}, []

    def add(path, obj):
        inputs.setdefault(path, [])
        if obj not in inputs[path]:
            inputs[path].append(obj)

    objects = [build.seen(path) for path in build.own]
    lto = False
    for obj in objects:
        if is_archive(build.host(obj)):
            continue
        depfile = obj + ".d"
        if not os.path.isfile(build.host(depfile)):
            raise Refused(f"the build wrote no dependency file of its own object {obj} ({depfile})")
        depfiles.append(depfile)
        compiled = [build.seen(path) for path in prerequisites(read(build.host(depfile), f"the dependency file {depfile}"))]
        if not compiled:
            raise Refused(f"{depfile} names no file that {obj} was compiled from")
        for path in compiled:
            if not os.path.isfile(build.host(path)):
                raise Refused(f"{depfile} names {path}, which is no file in the root {build.root}")
            add(path, obj)
        if os.path.isfile(build.host(obj + ".as.d")):
            depfiles.append(obj + ".as.d")
            for path in assembler_reads(build, obj + ".as.d", os.path.basename(compiled[0])):
                add(path, obj)
        elif holds_lto_code(build.host(obj)):
            lto = True
        elif not obj.endswith(".res"):
            raise Refused(f"the build wrote no assembler's dependency file of its own object {obj} ({obj}.as.d)")
    partitions = [path for path in linked_files(link_map) if LTO_PARTITION.fullmatch(os.path.basename(path))]
    if lto or partitions:
        program = next((build.seen(name) for name in ("permlist", "permlist.exe")
                        if os.path.isfile(build.host(build.seen(name + ".as.d")))), None)
        if program is None:
            raise Refused("the link's assembler wrote no dependency file beside the program (permlist.as.d)")
        if len(partitions) != 1:
            raise Refused(f"the link map names {len(partitions)} partitions of link-time optimisation, and the "
                          f"link's assembler says what one of them read")
        depfile = program + ".as.d"
        targets = [os.path.basename(target) for target in rule_targets(read(build.host(depfile), depfile))]
        if targets != [os.path.basename(partitions[0])]:
            raise Refused(f"{depfile} is not of the partition the link map names, {partitions[0]}")
        depfiles.append(depfile)
        for path in assembler_reads(build, depfile, ARTIFICIAL):
            add(path, program)
    return inputs, depfiles


# The tree's own licences ----------------------------------------------------------------------------

def quiet_reuse():
    """reuse's library logs what the release says itself, in one line, or need not say: an
    expression it cannot parse, a tree that no version control holds (the source tarball's)."""
    logger = logging.getLogger("reuse")
    if not logger.handlers:
        logger.addHandler(logging.NullHandler())


def spdx_lines(text, what="a file"):
    """(licence expressions, copyright lines) of TEXT, as Debian's reuse reads them, each in the
    order it first stands in TEXT; refused, naming WHAT, where reuse cannot parse an expression."""
    # Imported here: the set-up runs the delivery before it has installed reuse.
    from boolean.boolean import ParseError  # pylint: disable=import-outside-toplevel
    from license_expression import ExpressionError  # pylint: disable=import-outside-toplevel
    try:
        from reuse.extract import extract_reuse_info as extract  # pylint: disable=import-outside-toplevel
    except ImportError:  # reuse 1, Debian 12's
        from reuse._util import extract_spdx_info as extract  # pylint: disable=import-outside-toplevel
    quiet_reuse()
    try:
        found = extract(text)
    except (ExpressionError, ParseError) as error:
        raise Refused(f"{what} holds an SPDX-License-Identifier line that reuse cannot parse: {error}") from None

    def in_order(values):
        # By where each first stands; one that reuse wrote otherwise than the text, last.
        return sorted(values, key=lambda value: (text.find(value) % (len(text) + 1), value))
    return in_order({str(expression) for expression in found.spdx_expressions}), in_order(found.copyright_lines)


def expression_of(licences):
    """One SPDX expression of a file's licence lines, each joined by AND."""
    unique = list(dict.fromkeys(licences))
    return " AND ".join(f"({licence})" if " " in licence and len(unique) > 1 else licence for licence in unique)


def identifiers(expression):
    """[identifier] of the licences and exceptions an SPDX expression names."""
    return [word for word in re.findall(r"[A-Za-z0-9.+:-]+", expression) if word not in ("AND", "OR", "WITH")]


def tree_licence(tree, path, made=None):
    """{file, licence, copyright, texts} of the tree's file PATH (relative to TREE, a host
    path), or of the file MADE (a host path) in the build folder as PATH: its SPDX lines, or those
    of PATH.license beside it, which REUSE reads instead; refused where it has none, or names a
    licence whose text LICENSES/ lacks."""
    companion = os.path.join(tree, path + ".license")
    where = made or (companion if os.path.isfile(companion) else os.path.join(tree, path))
    with open(where, "rb") as data:
        text = data.read().decode("utf-8", errors="replace")
    licences, holders = spdx_lines(text, where)
    if not licences:
        raise Refused(f"{path} of {'the build folder' if made else 'the source tree'} has no SPDX-License-Identifier line, which its licence is read from")
    expression = expression_of(licences)
    texts = []
    for identifier in identifiers(expression):
        text_path = os.path.join("LICENSES", identifier.removesuffix("+") + ".txt")
        if not os.path.isfile(os.path.join(tree, text_path)):
            raise Refused(f"{path} of the source tree is under {identifier}, whose text LICENSES/ lacks ({text_path})")
        texts.append(text_path)
    return {"file": path, "licence": expression, "copyright": holders, "texts": texts}


def check_reuse_files(tree):
    """The tree's licences are read off its files alone: a REUSE.toml or dep5 would give others."""
    for other in ("REUSE.toml", ".reuse/dep5"):
        if os.path.exists(os.path.join(tree, other)):
            raise Refused(f"the source tree holds {other}, whose licences the release does not read")


def tree_licences(tree, paths):
    """[{file, licence, copyright, texts}] of the tree's files PATHS (relative to TREE) that are
    under another licence than the program's own, each read as tree_licence() reads it."""
    check_reuse_files(tree)
    others = []
    for path in sorted(set(paths)):
        licence = tree_licence(tree, path)
        if licence["licence"] != OWN_LICENCE:
            others.append(licence)
    return others


def tree_files(tree):
    """[path relative to TREE] of every file of the tree that reuse reads, as its project lists them."""
    from reuse.project import Project  # pylint: disable=import-outside-toplevel
    quiet_reuse()
    # reuse 5 (Debian 13's) makes a project with from_directory(), reuse 1 (Debian 12's) with Project().
    project = getattr(Project, "from_directory", Project)(tree)
    return sorted(os.path.relpath(path, tree) for path in project.all_files())


def source_inputs(tree, root):
    """read_inputs' answer for the source tarball, which packs every file of TREE (a host path):
    its files under another licence than the program's, each file read as tree_licence() reads it."""
    return {"compiled_in": [], "tree": tree_licences(tree, tree_files(tree)), "root": root, "tree_folder": tree,
            "distro": distribution(root), "dependency_files": []}


# Other packages' files --------------------------------------------------------------------------------

@while_unchanged()
def own_terms(host_file, _what):
    """The SPDX expression a file of a package states in its own SPDX lines, or None: read once
    for every program that was compiled with it."""
    with open(host_file, "rb") as data:
        licences, _ = spdx_lines(data.read().decode("utf-8", errors="replace"), host_file)
    return expression_of(licences) if licences else None


def header_terms(root, package, path):
    """(expression, where, texts) of PATH (as ROOT sees it), a file of PACKAGE compiled into an
    own object: its own SPDX line's, or else the table's (packaging/licence-terms.json) for its
    package and path, which the package's Debian copyright file must say; refused where neither does."""
    stated = own_terms(os.path.join(root, path.lstrip("/")))
    if stated:
        texts = tuple(dict.fromkeys(COMMON_TEXTS[prefix] for word in identifiers(stated)
                                    for prefix in COMMON_TEXTS if word.startswith(prefix)))
        return stated, "its own SPDX line", texts
    try:
        [(_, terms, _)] = terms_of(package, path, [])
    except Refused:
        raise Refused(f"the licence of {path}, which {package.name} ({package.source}) holds and the program's own "
                      "code was compiled with, cannot be read: it states none, and the table knows no terms of its "
                      "package's files there") from None
    copyright_path = copyright_file(package)
    check_stated(terms, read(os.path.join(root, copyright_path.lstrip("/")), f"the licence of {package.name}"),
                 package, path, copyright_path)
    return terms.expression, terms.where, terms.texts


def compiled_in(build, outside):
    """[{package, source, version, architecture, copyright, texts, terms: [{licence, where, files}]}]
    of the packages of the root that hold the files OUTSIDE (paths as the root sees them), each
    file refused where no package holds it."""
    packages = installed_packages(build.root)
    held = owners(build.root, packages, set(outside))
    by_package = {}
    for path in sorted(outside):
        package = held.get(path)
        if package is None:
            raise Refused(f"no package of the root {build.root} holds {path}, which the program's own "
                          f"{os.path.basename(outside[path][0])} was compiled with")
        licence, where, texts = header_terms(build.root, package, path)
        entry = by_package.setdefault(package.name, {
            "package": package.name, "source": package.source, "version": package.version,
            "architecture": package.architecture, "copyright": copyright_file(package), "texts": [], "terms": []})
        terms = next((terms for terms in entry["terms"] if (terms["licence"], terms["where"]) == (licence, where)), None)
        if terms is None:
            terms = {"licence": licence, "where": where, "files": []}
            entry["terms"].append(terms)
        terms["files"].append(path)
        entry["texts"] += [text for text in texts if text not in entry["texts"]]
    return [by_package[name] for name in sorted(by_package)]


# Own archives -------------------------------------------------------------------------------------------

def archive_members(path):
    """[(name, content)] of the members of the ar archive PATH (GNU's and BSD's long names), its
    symbol tables left out."""
    with open(path, "rb") as data:
        archive = data.read()
    if not archive.startswith(b"!<arch>\n"):
        raise Refused(f"{path} is not an ar archive of its members (a thin one, say)")
    members, names, at = [], b"", 8
    while at + 60 <= len(archive):
        header = archive[at:at + 60]
        name, size = header[:16].decode("latin-1").rstrip(), int(header[48:58].decode("ascii").strip() or "0")
        content = archive[at + 60:at + 60 + size]
        at += 60 + size + (size % 2)
        if name == "//":
            names = content
            continue
        if name in ("/", "/SYM64/", "__.SYMDEF", "__.SYMDEF SORTED"):
            continue
        if name.startswith("#1/"):
            length = int(name[3:])
            name, content = content[:length].decode("utf-8", errors="replace").rstrip("\0"), content[length:]
        elif name.startswith("/") and name[1:].isdigit():
            offset = int(name[1:])
            name = names[offset:names.index(b"\n", offset)].decode("utf-8", errors="replace").rstrip("/")
        else:
            name = name.removesuffix("/")
        members.append((name, content))
    return members


def check_own_archives(build):
    """Refuses any member of an own archive that is not one of the build's own objects, by its
    name and its content."""
    objects = {}
    archives = []
    for path in build.own:
        seen = build.seen(path)
        if is_archive(build.host(seen)):
            archives.append(seen)
        else:
            with open(build.host(seen), "rb") as data:
                objects.setdefault(os.path.basename(seen), []).append(data.read())
    for archive in archives:
        for name, content in archive_members(build.host(archive)):
            if content not in objects.get(os.path.basename(name), []):
                what = "a copy of none of them" if name in objects else "not one of them"
                raise Refused(f"{os.path.basename(archive)} holds {name}, which is {what}: an own archive holds only "
                              f"the build's own objects ({archive})")


# The whole ---------------------------------------------------------------------------------------------

def read_inputs(build, link_map):
    """{compiled_in: [package...], tree: [{file, licence, copyright, texts}...], root, tree_folder,
    distro, dependency_files} of one BUILD (a link_map.Build): the packages whose files went
    into its own objects, its tree's files under another licence than the program's, the root (a
    host path), the tree as the host sees it, the root's Debian release and the dependency files
    read, relative to the build folder; its own archives checked to hold only its own objects."""
    check_own_archives(build)
    inputs, depfiles = object_inputs(build, link_map)
    tree = build.seen(build.source)
    in_tree, made, outside = [], [], {}
    for path, objects in inputs.items():
        if build.within(path, build.source):
            in_tree.append(os.path.relpath(path, tree))
        elif build.within(path, build.folder):
            # Made in the build folder from a file of the tree, whose SPDX lines it keeps.
            made.append(tree_licence(build.host(tree), os.path.relpath(path, build.seen(build.folder)), build.host(path)))
        else:
            outside[path] = objects
    others = [licence for licence in made if licence["licence"] != OWN_LICENCE]
    return {"compiled_in": compiled_in(build, outside), "tree": tree_licences(build.host(tree), in_tree) + others,
            "root": build.root, "tree_folder": build.host(tree), "distro": distribution(build.root),
            "dependency_files": [os.path.relpath(path, build.seen(build.folder)) for path in depfiles]}
