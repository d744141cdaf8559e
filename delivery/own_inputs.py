# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What went into the program's own objects, read off what the tools that made them wrote: the
compiler's dependency file beside each object (<object>.d: what its preprocessor read), the
assembler's (<object>.as.d: what its directives, .incbin and .include, read) and, where link-time
optimisation assembles the code at the link, the link's (<program>.as.d); what the resource
scripts that windres's preprocessor read take their data from; and the licences of the tree's own
files, as their SPDX lines say them.

read() gives, for one build, every file outside the source tree and the build folder that went
into an own object (a copy of one in the build folder included), with the package of the root
that holds it, its terms and its copyright lines, and every file of the tree (or made in the
build folder) that did and is not permlist's own alone, with its SPDX lines and the NOTICE files
beside it; and refuses a member of an own archive that this build did not compile, terms that
packaging/licence-policy.json does not allow, and a .license file that contradicts its file.
Each refusal names the file and why."""

import logging
import os
import re
import subprocess

from .dpkg import installed_packages, read, while_unchanged
from .licence_policy import check_allowed
from .licence_terms import COMMON_TEXTS, check_stated, terms_of
from .link_map import LTO_PARTITION, archive_members, linked_files
from .model import HOLDER
from .refused import Refused
from .third_party import NOTICE_NAMES, copyright_file, distribution, owners, package_notices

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


# A resource statement that takes its data from a file: its name, its type (ICON, BITMAP, CURSOR,
# RCDATA, MESSAGETABLE, FONT, HTML, a manifest's 24 or any type of one's own), its memory options
# and the file, quoted or not.
RESOURCE_STATEMENT = re.compile(r'^\s*([A-Za-z0-9_]+)\s+([A-Za-z_][A-Za-z0-9_]*|[0-9]+)\s+'
                                r'((?:(?:PRELOAD|LOADONCALL|FIXED|MOVEABLE|DISCARDABLE|PURE|IMPURE|SHARED|NONSHARED)\s+)*)'
                                r'("(?:[^"]|"")+"|[^\s",{}]+)\s*(?://.*)?$')
# What a statement of three words may be that opens no file: a resource defined by a block, or a setting.
NOT_FROM_A_FILE = {"VERSIONINFO", "DIALOG", "DIALOGEX", "MENU", "MENUEX", "STRINGTABLE", "ACCELERATORS", "LANGUAGE",
                   "CHARACTERISTICS", "VERSION", "FILEVERSION", "PRODUCTVERSION", "VALUE", "BLOCK", "BEGIN", "END",
                   "TEXTINCLUDE", "DESIGNINFO", "TOOLBAR", "DLGINIT", "FILEFLAGSMASK", "FILEFLAGS", "FILEOS",
                   "FILETYPE", "FILESUBTYPE", "CAPTION", "STYLE", "EXSTYLE", "CLASS", "FONT_FACE"}


def resource_files(text):
    """[file name] that the resource script TEXT's statements take their data from, as written
    (windres opens each relative to its working folder or the script's)."""
    names = []
    for line in text.splitlines():
        statement = RESOURCE_STATEMENT.match(line)
        if not statement or line.lstrip().startswith("#") or {statement[1], statement[2]} & NOT_FROM_A_FILE:
            continue
        name = statement[4]
        if name.startswith('"'):
            name = name[1:-1].replace('""', '"').replace("\\\\", "\\")
        names.append(name)
    return names


def resource_inputs(build, depfile, scripts):
    """[path as the root sees it] of the files that the resource scripts SCRIPTS (paths as the root
    sees them, of the resource compiler's dependency file DEPFILE) take their data from; a name that
    is no file refused."""
    opened = []
    for script in scripts:
        if not (script.lower().endswith((".rc", ".rc2")) or build.within(script, build.folder)
                or build.within(script, build.source)):
            continue
        for name in resource_files(read(build.host(script), f"the resource script {script}")):
            candidates = [name] if os.path.isabs(name) else [os.path.join(build.folder, name),
                                                               os.path.join(os.path.dirname(script), name)]
            found = next((build.seen(path) for path in candidates if os.path.isfile(build.host(build.seen(path)))), None)
            if found is None:
                raise Refused(f"{script}, which {depfile} names, takes a resource from {name}, which is no file in the "
                              f"root {build.root}")
            opened.append(found)
    return opened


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
        elif obj.endswith(".res"):
            for path in resource_inputs(build, depfile, compiled):
                add(path, obj)
        else:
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


def is_own(licence):
    """Whether a file read by tree_licence() is permlist's own: under its licence, every copyright
    line naming its holder, and no NOTICE to carry."""
    return (licence["licence"] == OWN_LICENCE and all(HOLDER in holder for holder in licence["copyright"])
            and not licence.get("notices"))


def notices_of(tree, path):
    """[path relative to TREE] of each NOTICE file in the folder of the tree's file PATH or in a
    folder above it within the tree, nearest first."""
    found, folder = [], os.path.dirname(path)
    while True:
        found += [os.path.join(folder, name) for name in NOTICE_NAMES if os.path.isfile(os.path.join(tree, folder, name))]
        if not folder:
            return found
        folder = os.path.dirname(folder)


def licensecheck_says(host_file):
    """The licences, as licensecheck's SPDX-like short names, that the header of HOST_FILE states, or []."""
    answer = subprocess.run(["licensecheck", "--shortname-scheme=spdx", "--machine", "--check=.*", "--", host_file],
                            capture_output=True, text=True, check=False, env={**os.environ, "LC_ALL": "C"}, timeout=120)
    if answer.returncode != 0:
        raise Refused(f"licensecheck cannot read {host_file}: {answer.stderr.strip()}")
    said = answer.stdout.rstrip("\n").rsplit("\t", 1)[-1]
    return [] if said == "UNKNOWN" else [name for name in re.split(r" and/or | or | and ", said) if name]


def licence_family(name):
    """A licence's name less its version's '-only', '-or-later', '+' or '.0': GPL-3.0-or-later and
    licensecheck's GPL-3 alike are gpl-3."""
    return re.sub(r"(?:\.0)?(?:-only|-or-later|\+)?$", "", name.lower().removesuffix("+"))


def check_companion(tree, path, licence):
    """Refuses the tree's file PATH where its .license file, whose LICENCE REUSE reads instead,
    contradicts the file's own header: its SPDX lines, or a licence that licensecheck reads there."""
    host_file = os.path.join(tree, path)
    with open(host_file, "rb") as data:
        own, _ = spdx_lines(data.read().decode("utf-8", errors="replace"))
    said = [expression_of(own)] if own else licensecheck_says(host_file)
    named = {licence_family(word) for word in identifiers(licence)}
    for header in said:
        if not {licence_family(word) for word in identifiers(header)} & named:
            raise Refused(f"{path}.license says {licence}, and {path} itself says {header}: the one contradicts the other")


def check_reuse_files(tree):
    """The tree's licences are read off its files alone: a REUSE.toml or dep5 would give others."""
    for other in ("REUSE.toml", ".reuse/dep5"):
        if os.path.exists(os.path.join(tree, other)):
            raise Refused(f"the source tree holds {other}, whose licences the release does not read")


def tree_licences(tree, paths):
    """[{file, licence, copyright, texts}] of the tree's files PATHS (relative to TREE) that are
    under another licence than the program's own, each read as tree_licence() reads it, and any
    LicenseRef- that the licence policy does not name refused: the tarball that packs them would
    ship terms no one has read."""
    check_reuse_files(tree)
    others = []
    for path in sorted(set(paths)):
        licence = tree_licence(tree, path)
        unknown = [word for word in identifiers(licence["licence"]) if word.startswith("LicenseRef-")]
        if unknown:
            check_allowed(" AND ".join(unknown), f"{path} of the source tree")
        if licence["licence"] != OWN_LICENCE:
            others.append(licence)
    return others


def compiled_licences(tree, paths):
    """[{file, licence, copyright, texts, notices}] of the tree's files PATHS (relative to TREE)
    that were compiled into the program and are not permlist's own (is_own), each read as
    tree_licence() reads it, with the NOTICE files beside it or above it; a file whose terms the
    licence policy does not allow, or whose .license file contradicts it, refused."""
    check_reuse_files(tree)
    named = []
    for path in sorted(set(paths)):
        licence = tree_licence(tree, path)
        if os.path.isfile(os.path.join(tree, path + ".license")):
            check_companion(tree, path, licence["licence"])
        check_allowed(licence["licence"], f"{path} of the source tree")
        licence["notices"] = notices_of(tree, path)
        if not is_own(licence):
            named.append(licence)
    return named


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
    """(the SPDX expression a file of a package states in its own SPDX lines, or None, and its
    copyright lines): read once for every program that was compiled with it."""
    with open(host_file, "rb") as data:
        licences, holders = spdx_lines(data.read().decode("utf-8", errors="replace"), host_file)
    return (expression_of(licences) if licences else None), holders


def header_terms(root, package, path):
    """(expression, where, texts, holders) of PATH (as ROOT sees it), a file of PACKAGE compiled
    into an own object: its own SPDX line's, with the copyright lines beside it, or else the
    table's (packaging/licence-terms.json) for its package and path, which the package's Debian
    copyright file, carried whole, must say; refused where neither does."""
    stated, holders = own_terms(os.path.join(root, path.lstrip("/")))
    if stated:
        texts = tuple(dict.fromkeys(COMMON_TEXTS[prefix] for word in identifiers(stated)
                                    for prefix in COMMON_TEXTS if word.startswith(prefix)))
        return stated, "its own SPDX line", texts, holders
    try:
        [(_, terms, _)] = terms_of(package, path, [])
    except Refused:
        raise Refused(f"the licence of {path}, which {package.name} ({package.source}) holds and the program's own "
                      "code was compiled with, cannot be read: it states none, and the table knows no terms of its "
                      "package's files there") from None
    copyright_path = copyright_file(package)
    check_stated(terms, read(os.path.join(root, copyright_path.lstrip("/")), f"the licence of {package.name}"),
                 package, path, copyright_path)
    return terms.expression, terms.where, terms.texts, []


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
        licence, where, texts, holders = header_terms(build.root, package, path)
        check_allowed(licence, f"{path}, which {package.name} holds and the program's own "
                               f"{os.path.basename(outside[path][0])} was compiled with,")
        entry = by_package.setdefault(package.name, {
            "package": package.name, "source": package.source, "version": package.version,
            "architecture": package.architecture, "copyright": copyright_file(package), "texts": [], "terms": [],
            "notices": package_notices(build.root, package)})
        terms = next((terms for terms in entry["terms"] if (terms["licence"], terms["where"]) == (licence, where)), None)
        if terms is None:
            terms = {"licence": licence, "where": where, "files": [], "copyright": []}
            entry["terms"].append(terms)
        terms["files"].append(path)
        terms["copyright"] += [holder for holder in holders if holder not in terms["copyright"]]
        entry["texts"] += [text for text in texts if text not in entry["texts"]]
    return [by_package[name] for name in sorted(by_package)]


# Own archives -------------------------------------------------------------------------------------------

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


# Files of the build folder ------------------------------------------------------------------------------

def configuration_inputs(build):
    """[path as the root sees it] of every file that CMake's configuration of BUILD read, as what
    reruns it says, configure_file()'s inputs among them: the makefiles' CMAKE_MAKEFILE_DEPENDS, or
    Ninja's RERUN_CMAKE edge; [] where the build's generator writes neither."""
    makefiles, ninja = (build.host(build.seen(name)) for name in ("CMakeFiles/Makefile.cmake", "build.ninja"))
    if os.path.isfile(makefiles):
        block = re.search(r"set\(CMAKE_MAKEFILE_DEPENDS\s(.*?)\)", read(makefiles, "the build's makefiles"), re.DOTALL)
        paths = re.findall(r'"([^"]*)"', block[1]) if block else []
    elif os.path.isfile(ninja):
        edge = re.search(r"^build build\.ninja: RERUN_CMAKE \| ((?:[^\n$]|\$.)*)$",
                         read(ninja, "the build's build.ninja"), re.MULTILINE | re.DOTALL)
        # Ninja escapes a space or a colon with '$', and ends a line that goes on with '$'.
        paths = [re.sub(r"\$(.)", r"\1", path) for path in re.findall(r"(?:\$[^\n]|[^\s$])+", edge[1])] if edge else []
    else:
        paths = []
    return [build.seen(path, build.folder) for path in paths]


def copy_of(build, path, configured):
    """The file outside the build folder (as the root sees it) that PATH, a file of the build folder,
    is a copy of, byte for byte, among those the configuration read (CONFIGURED), or None."""
    with open(build.host(path), "rb") as data:
        content = data.read()
    for candidate in configured:
        if build.within(candidate, build.folder) or not os.path.isfile(build.host(candidate)):
            continue
        if os.path.getsize(build.host(candidate)) == len(content):
            with open(build.host(candidate), "rb") as data:
                if data.read() == content:
                    return candidate
    return None


def made_licence(build, path):
    """tree_licence()'s answer of PATH, a file made in the build folder, with no NOTICE files;
    refused where it names a holder other than permlist's, as a file of the build folder is own
    only when the build made it from the tree's files, and a copy of another's file is that file."""
    relative = os.path.relpath(path, build.seen(build.folder))
    licence = tree_licence(build.host(build.seen(build.source)), relative, build.host(path))
    others = [holder for holder in licence["copyright"] if HOLDER not in holder]
    if others:
        raise Refused(f"{relative} of the build folder names {others[0]}, and is a copy of no file the build's "
                      "configuration read: a file of the build folder is permlist's own only where the build made "
                      "it from the tree's")
    check_allowed(licence["licence"], f"{relative} of the build folder")
    return {**licence, "notices": []}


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
    configured = None
    for path, objects in inputs.items():
        if build.within(path, build.source):
            in_tree.append(os.path.relpath(path, tree))
        elif build.within(path, build.folder):
            configured = configuration_inputs(build) if configured is None else configured
            copied = copy_of(build, path, configured)
            if copied is None:
                made += [licence for licence in [made_licence(build, path)] if not is_own(licence)]
            elif build.within(copied, build.source):
                in_tree.append(os.path.relpath(copied, tree))
            else:
                outside.setdefault(copied, []).extend(objects)
        else:
            outside.setdefault(path, []).extend(objects)
    return {"compiled_in": compiled_in(build, outside), "tree": compiled_licences(build.host(tree), in_tree) + made,
            "root": build.root, "tree_folder": build.host(tree), "distro": distribution(build.root),
            "dependency_files": [os.path.relpath(path, build.seen(build.folder)) for path in depfiles]}
