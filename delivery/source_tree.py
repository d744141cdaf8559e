# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The release's own source: the files of the commit it names, and nothing else. From a checkout,
the commit as git archive exports it whatever the user's line-end settings say, what is not
committed named as left out; from an unpacked source tarball, its files, which must be those that
its packaging/source-commit lists, each with its mode and SHA-256, as the release wrote it.

packaging/source-commit reads, once git archive has filled it in and the release has listed the
files beside it:
  commit <id>
  time <seconds>
  tree <the id of the commit's tree>
  file <644, 755 or link> <SHA-256 of its bytes, or of a link's target> <path>
  ...
A tree that git archive exported, which lists no files, is checked by its tree's id instead."""

import hashlib
import os
import re
import subprocess

from .refused import Refused, last_words

COMMIT_FILE = "packaging/source-commit"
# What git archive fills packaging/source-commit in with: each line's word, and its placeholder.
RECORDED = (("commit", "%H"), ("time", "%ct"), ("tree", "%T"))

# The user's own line-end settings and attribute files, which would change what git archive writes,
# overridden: the commit's .gitattributes alone decides.
GIT = ("git", "-c", "core.autocrlf=false", "-c", "core.eol=lf", "-c", "core.safecrlf=false",
       "-c", "core.attributesFile=/dev/null")
GIT_ENVIRONMENT = {"GIT_ATTR_NOSYSTEM": "1"}

# How many of the files that differ a line names.
NAMED = 3


def git(*arguments):
    """What git with ARGUMENTS prints in the checkout, the user's line-end settings overridden;
    refused, in git's own last words, where it fails."""
    result = subprocess.run([*GIT, *arguments], capture_output=True, env={**os.environ, **GIT_ENVIRONMENT},
                            check=False)
    if result.returncode != 0:
        raise Refused(f"git {arguments[0]} fails: {last_words(result.stderr.decode(errors='replace'))}")
    return result.stdout.decode(errors="replace")


def first_named(names):
    """The first NAMED of NAMES, and how many more, for one line."""
    more = f", and {len(names) - NAMED} more" if len(names) > NAMED else ""
    return ", ".join(names[:NAMED]) + more


def made_by_building(path):
    """Whether PATH, relative to the source's top, is what building or testing made in it: build/
    and Python's __pycache__/, which are no part of the source."""
    parts = path.split("/")
    return parts[0] == "build" or "__pycache__" in parts


def file_entry(folder, path):
    """The line of the file PATH, relative to FOLDER, in the list: its kind and its SHA-256."""
    full = os.path.join(folder, path)
    if os.path.islink(full):
        return f"file link {hashlib.sha256(os.readlink(full).encode()).hexdigest()} {path}"
    digest = hashlib.sha256()
    with open(full, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    mode = "755" if os.stat(full).st_mode & 0o111 else "644"
    return f"file {mode} {digest.hexdigest()} {path}"


def list_files(folder):
    """{path: its line} of every file in FOLDER but packaging/source-commit itself and what
    building made, in the C locale's order."""
    entries = {}
    for place, folders, names in os.walk(folder):
        relative = os.path.relpath(place, folder)
        for name in folders + names:
            path = name if relative == "." else f"{relative}/{name}"
            full = os.path.join(place, name)
            if made_by_building(path) or path == COMMIT_FILE or (os.path.isdir(full) and not os.path.islink(full)):
                continue
            if "\n" in path or " " in path:
                raise Refused(f"the source holds a file whose name has a space or a line end: {path!r}")
            entries[path] = file_entry(folder, path)
        folders[:] = [name for name in folders if not os.path.islink(os.path.join(place, name))]
    return dict(sorted(entries.items()))


def record_files(folder):
    """Adds the list of FOLDER's files to its packaging/source-commit, as git archive filled it in."""
    with open(os.path.join(folder, COMMIT_FILE), "a", encoding="utf-8") as record:
        record.write("".join(f"{line}\n" for line in list_files(folder).values()))


def recorded_files(text):
    """{path: its line} of the files that a packaging/source-commit lists."""
    return {line.rsplit(" ", 1)[1]: line for line in text.splitlines() if line.startswith("file ")}


def committed_record():
    """packaging/source-commit as it is committed, before git archive fills it in."""
    return "".join(f"{word} $Format:{placeholder}$\n" for word, placeholder in RECORDED)


def git_object(kind, data, algorithm):
    """The id, as bytes, that git gives the object of KIND (b"blob", b"tree") that holds DATA."""
    return hashlib.new(algorithm, b"%s %d\0" % (kind, len(data)) + data).digest()


def tree_id(folder, algorithm, relative=""):
    """The id, as bytes, of the git tree of FOLDER's files below RELATIVE (but what building made,
    and packaging/source-commit as committed), by ALGORITHM (sha1 or sha256); None where the
    folder holds no file, which git keeps no tree of."""
    entries = []
    for name in os.listdir(os.path.join(folder, relative)):
        path = f"{relative}/{name}" if relative else name
        full = os.path.join(folder, path)
        if made_by_building(path):
            continue
        if os.path.islink(full):
            mode, digest = b"120000", git_object(b"blob", os.readlink(full).encode(), algorithm)
        elif os.path.isdir(full):
            mode, digest = b"40000", tree_id(folder, algorithm, path)
            if digest is None:
                continue
        else:
            with open(full, "rb") as data:
                content = committed_record().encode() if path == COMMIT_FILE else data.read()
            mode = b"100755" if os.stat(full).st_mode & 0o100 else b"100644"
            digest = git_object(b"blob", content, algorithm)
        # git orders a tree's entries by name, a folder's as if it ended in a slash.
        entries.append((name.encode() + (b"/" if mode == b"40000" else b""), mode, name.encode(), digest))
    if not entries:
        return None
    return git_object(b"tree", b"".join(mode + b" " + name + b"\0" + digest for _, mode, name, digest in sorted(entries)),
                      algorithm)


def check_exported_tree(folder, commit, record):
    """Refuses FOLDER, a copy of a tree that git archive exported, whose packaging/source-commit
    (RECORD) lists no files, unless its files are the tree of COMMIT that it names."""
    recorded = re.search(r"^tree ([0-9a-f]{40}|[0-9a-f]{64})$", record, re.MULTILINE)
    if not recorded:
        raise Refused(f"this tree names commit {commit[:12]} but neither its tree nor its files, as git archive and "
                      f"scripts/release.sh write them in {COMMIT_FILE}: release from a checkout of that commit, or "
                      "from its source tarball")
    found = tree_id(folder, "sha1" if len(recorded[1]) == 40 else "sha256").hex()
    if found != recorded[1]:
        raise Refused(f"this tree is not commit {commit[:12]}: its files are tree {found[:12]}, not {recorded[1][:12]} "
                      "(a file added, missing or changed; the commit's source tarball lists its files)")


def check_files(folder, commit):
    """Refuses FOLDER, a copy of an unpacked source tarball, unless it holds exactly the files that
    its packaging/source-commit lists for COMMIT, each as listed, naming the first that differ; or,
    a copy of a tree that git archive exported, unless it is COMMIT's tree, whose files it then lists."""
    with open(os.path.join(folder, COMMIT_FILE), encoding="utf-8") as record:
        text = record.read()
    listed = recorded_files(text)
    if not listed:
        check_exported_tree(folder, commit, text)
        record_files(folder)
        return
    found = list_files(folder)
    differing = [f"{path} is not in it" for path in found if path not in listed]
    differing += [f"{path} is missing" for path in listed if path not in found]
    differing += [f"{path} is changed" for path in listed if path in found and found[path] != listed[path]]
    if differing:
        raise Refused(f"this tree is not commit {commit[:12]}, as its source tarball lists it: {first_named(differing)}")


def left_out():
    """What the checkout holds that the commit does not, which the release leaves out: changes to
    tracked files, and files git does not track that it does not ignore, as a build would read them."""
    said = git("--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all")
    names = []
    entries = iter(said.split("\0"))
    for entry in entries:
        if not entry:
            continue
        state, path = entry[:2], entry[3:]
        if state[0] in "RC":
            next(entries, None)  # a rename's or a copy's first name
        names.append(f"{path} (not tracked)" if state == "??" else f"{path} (not committed)")
    return sorted(names)


def name_the_commit():
    """(commit, its time): a checkout's own, or the one an unpacked source tarball names, as git
    archive wrote it into packaging/source-commit."""
    if os.path.exists(".git"):
        return git("rev-parse", "HEAD").strip(), git("log", "-1", "--format=%ct", "HEAD").strip()
    try:
        with open(COMMIT_FILE, encoding="utf-8") as named:
            text = named.read()
    except OSError:
        text = ""
    commit = re.search(r"^commit ([0-9a-f]{40})$", text, re.MULTILINE)
    epoch = re.search(r"^time ([0-9]+)$", text, re.MULTILINE)
    if not commit or not epoch:
        raise Refused("this folder is neither a git checkout nor an unpacked source tarball")
    return commit[1], epoch[1]


def export(into, commit):
    """Writes into the empty folder INTO the source: the checkout's commit, as git archive exports
    it, with its files listed; or this unpacked source tarball's files, less what building made,
    which must be those it lists for COMMIT."""
    if os.path.exists(".git"):
        packer = [*GIT, "archive", "--format=tar", "HEAD"]
    else:
        packer = ["tar", "--create", "--exclude=./build", "--exclude=__pycache__", "."]
    with subprocess.Popen(packer, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env={**os.environ, **GIT_ENVIRONMENT}) as packing:
        unpacked = subprocess.run(["tar", "--extract", f"--directory={into}"], stdin=packing.stdout,
                                  stderr=subprocess.PIPE, check=False)
        packing.stdout.close()
        complained = packing.stderr.read().decode(errors="replace")
    if packing.returncode != 0:
        raise Refused(f"{packer[0]} cannot export commit {commit[:12]}: {last_words(complained)}")
    if unpacked.returncode != 0:
        raise Refused(f"tar cannot unpack the source: {last_words(unpacked.stderr.decode(errors='replace'))}")
    if os.path.exists(".git"):
        record_files(into)
    else:
        check_files(into, commit)
