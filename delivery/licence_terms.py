# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The terms of each library or object file that a program may link, and of each member of a
library whose terms are not the library's, as packaging/licence-terms.json gives them:
terms_table() reads the table, terms_of() gives a linked file's terms by it, and
licence_expression() joins expressions into one.

The table's "files" are looked up by the Debian source package that builds a file and its file
name (or its path, where a CPU's file differs), the first that fits; its "members" by the
library's file name (or path), the member's name and, where an entry says one, the version of the
source that built it, the first that fits, before the library's own. A file that no entry fits
stops the release. Where Debian's copyright file says the terms,
"stated" holds its words, each phrase after the one before; where it does not single a file out,
"where" names the source file whose own header states them. The test of the table against the
sources (tests/member_terms_test.py) ties each member to its source files."""

import fnmatch
import functools
import json
import os
import re
import typing

from .dpkg import read
from .model import SOURCE_DIR
from .refused import Refused

TABLE = os.path.join(SOURCE_DIR, "packaging", "licence-terms.json")
COMMON_LICENCES = "usr/share/common-licenses"
# The licence texts of /usr/share/common-licenses that an SPDX identifier beginning so needs.
COMMON_TEXTS = {"GPL-2.0": "GPL-2", "GPL-3.0": "GPL-3", "LGPL-2.0": "LGPL-2", "LGPL-2.1": "LGPL-2.1",
                "LGPL-3.0": "LGPL-3", "Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0"}


class Terms(typing.NamedTuple):
    expression: str  # SPDX
    stated: tuple  # what the holding package's Debian copyright file says of them, in its own words
    #                (spaces aside), each phrase after the one before; empty where that file is silent
    where: str  # where they are written, for the notices
    texts: tuple  # the licence texts, of /usr/share/common-licenses, that the notices carry
    source_required: bool  # whether whoever ships a program linked with it must offer its source too
    copyright: str = ""  # words the notices give under the member, where Debian's file lacks them: another
    #                      project's copyright notice, or the permission its source adds to a licence


class FileTerms(typing.NamedTuple):
    source: str  # the Debian source package that builds the file, as a shell pattern
    files: tuple  # its file names, or paths where a name holds a '/', as shell patterns
    terms: Terms


class MemberTerms(typing.NamedTuple):
    source: str
    libraries: tuple  # the libraries' file names, or paths, as shell patterns
    members: re.Pattern  # the members' names, matched whole
    terms: Terms
    version: str = "*"  # the version of the source that built the library, as a shell pattern: one path may
    #                     hold another C library's members in another release


class TermsTable(typing.NamedTuple):
    files: tuple
    members: tuple


TERMS_KEYS = {"expression": str, "stated": list, "where": str, "texts": list, "source_required": bool,
              "copyright": str, "why": str}
OPTIONAL_KEYS = {"copyright", "why", "version"}
ENTRY_KEYS = {"files": {"source": str, "files": list},
              "members": {"source": str, "libraries": list, "members": str, "version": str}}


def checked_entry(entry, kind, number, path):
    """ENTRY, the NUMBERth (from 1) of the table's KIND, with every key of its kind and of the right
    type, and no other; refused in one line naming it otherwise."""
    named = f"{path}: entry {number} of \"{kind}\""
    if not isinstance(entry, dict):
        raise Refused(f"{named} is not an object")
    keys = {**ENTRY_KEYS[kind], **TERMS_KEYS}
    unknown = sorted(set(entry) - set(keys))
    if unknown:
        raise Refused(f"{named} has keys the table does not know: {', '.join(unknown)}")
    missing = sorted(set(keys) - OPTIONAL_KEYS - set(entry))
    if missing:
        raise Refused(f"{named} lacks {', '.join(missing)}")
    for key, value in entry.items():
        if not isinstance(value, keys[key]) or (isinstance(value, list) and not all(isinstance(item, str) for item in value)):
            raise Refused(f"{named}: {key} is not a {'list of strings' if keys[key] is list else keys[key].__name__}")
    if not entry["expression"].strip() or not entry["where"].strip():
        raise Refused(f"{named} has an empty expression or where")
    return entry


def entry_terms(entry):
    return Terms(entry["expression"], tuple(entry["stated"]), entry["where"], tuple(entry["texts"]),
                 entry["source_required"], entry.get("copyright", ""))


def read_table(text, path):
    """The TermsTable of TEXT, the table read from PATH; refused in one line where it is not one."""
    try:
        table = json.loads(text)
    except json.JSONDecodeError as error:
        raise Refused(f"{path} is not JSON: {error}") from None
    if not isinstance(table, dict) or sorted(table) != sorted(ENTRY_KEYS):
        raise Refused(f"{path} holds other than \"files\" and \"members\"")
    files, members = [], []
    for kind, rows in (("files", files), ("members", members)):
        if not isinstance(table[kind], list):
            raise Refused(f"{path}: \"{kind}\" is not a list")
        for number, entry in enumerate(table[kind], 1):
            entry = checked_entry(entry, kind, number, path)
            if kind == "files":
                rows.append(FileTerms(entry["source"], tuple(entry["files"]), entry_terms(entry)))
                continue
            try:
                pattern = re.compile(entry["members"])
            except re.error as error:
                raise Refused(f"{path}: entry {number} of \"members\": {entry['members']} is no pattern: {error}") from None
            rows.append(MemberTerms(entry["source"], tuple(entry["libraries"]), pattern, entry_terms(entry),
                                    entry.get("version", "*")))
    return TermsTable(tuple(files), tuple(members))


@functools.lru_cache(maxsize=None)
def terms_table(path=TABLE):
    """The table of packaging/licence-terms.json (or PATH), read once."""
    return read_table(read(path, "the table of licence terms"), path)


def fits(patterns, path):
    """Whether PATH fits one of PATTERNS: by its path where the pattern holds a '/', or else by its name."""
    return any(fnmatch.fnmatchcase(path if "/" in pattern else os.path.basename(path), pattern) for pattern in patterns)


def terms_of(package, path, members, table=None):
    """[(members, Terms, whether they are the file's own)] of the file PATH of PACKAGE that the
    program links: the file's own terms for all but the members whose terms are another's, each
    group named by its members (an empty list for an object file)."""
    table = table or terms_table()
    # A cross compiler's package names the build it repackages in Built-Using.
    built_from = ((package.source, package.source_version), *sorted(package.built_using.items()))
    terms, member_rows = rows_for(table, built_from, path)
    if terms is None:
        raise Refused(f"the licence of {package.source}'s {path} cannot be read: it is not among the libraries "
                      "this script knows")
    own, others = [], {}
    for member in members:
        other = next((row.terms for row in member_rows if row.members.fullmatch(member)), None)
        if other is None:
            own.append(member)
        else:
            others.setdefault(other, []).append(member)
    grouped = [(own, terms, True)] if own or not members else []
    return grouped + [(names, other, False) for other, names in others.items()]


@functools.lru_cache(maxsize=None)
def rows_for(table, built_from, path):
    """(the file's own Terms or None, the rows of the table's members that may give a member of it
    other terms, in the table's order) of the file PATH built from the sources BUILT_FROM
    ((source, version)...): what fits the file, found once for all its members and programs."""
    files, members = rows_built_by(table, built_from)
    terms = next((row.terms for row in files if fits(row.files, path)), None)
    return terms, tuple(row for row in members if fits(row.libraries, path))


@functools.lru_cache(maxsize=None)
def rows_built_by(table, built_from):
    """(the table's rows of files, those of members) that the sources BUILT_FROM may have built,
    found once for all the files of a package."""
    def built_by(source, version="*"):
        return any(fnmatch.fnmatchcase(built, source) and fnmatch.fnmatchcase(built_version, version)
                   for built, built_version in built_from)
    return (tuple(row for row in table.files if built_by(row.source)),
            tuple(row for row in table.members if built_by(row.source, row.version)))


def check_stated(terms, copyright_text, package, path, copyright_path):
    """Refuses, naming the phrase, unless COPYRIGHT_TEXT (PACKAGE's Debian copyright file, at
    COPYRIGHT_PATH) says TERMS' stated words, each after the one before, spaces aside."""
    stated = spaced(copyright_text)
    at = 0
    for phrase in terms.stated:
        at = stated.find(spaced(phrase), at)
        if at < 0:
            raise Refused(f"the licence of {package.source}'s {path} cannot be read: {copyright_path} does "
                          f"not say '{phrase}'")


@functools.lru_cache(maxsize=256)
def spaced(text):
    """TEXT with each run of white space one space: a copyright file is read so for every file of
    its package that a program links."""
    return " ".join(text.split())


def licence_expression(expressions):
    """One SPDX expression of them all, each of their terms joined by AND once, in the order given."""
    terms = []
    for expression in expressions:
        depth, start = 0, 0
        for at, character in enumerate(expression + " AND "):
            depth += {"(": 1, ")": -1}.get(character, 0)
            if depth == 0 and expression[at:at + 5] == " AND " or at == len(expression):
                term = expression[start:at].strip()
                if term.startswith("(") and term.endswith(")") and term.count("(") == 1:
                    term = term[1:-1]
                if term and term not in terms:
                    terms.append(term)
                start = at + 5
            if at == len(expression):
                break
    return " AND ".join(f"({term})" if " " in term and len(terms) > 1 else term for term in terms)
