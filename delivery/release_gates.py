# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""CI's gates on a release: the first release, made in a fresh clone, and what is checked of it
(the signed release beside it, reprotest, its artefacts, its members' terms, its packages installed,
its apt repository, its source tarball, the same SHA256SUMS from the fresh systems)."""

import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import time

from debian import deb822
from debian.debian_support import Version

from . import archive, model
from .dpkg import installed_packages
from .gate_support import Failed, output, releases, run, scratch

def apt_repository():
    """The signed release as an apt repository, in clean Debian 12 and 13 systems: the first
    release signed, and a signed release of the next version."""
    run(sys.executable, "tests/apt_repository_test.py", "--checkout", ".", "--unsigned-dist", first_dist(),
        "--work", scratch("repository"), "--bases", scratch("systems"))


def reproducible():
    """reprotest: the release built again with its surroundings varied, byte for byte the first
    release, which is its control build. Every variation but two: file ordering needs disorderfs,
    which needs FUSE, and user and group need sudo and a second user; CI here has neither."""
    clone, control = releases("reprotest"), releases("reprotest-control")
    for folder in (clone, control):
        shutil.rmtree(folder, ignore_errors=True)
    run("git", "clone", "--quiet", model.SOURCE_DIR, clone)
    # reprotest finds a build's files under source-root/, by their paths in the source tree.
    shutil.copytree(first_dist(), os.path.join(control, "source-root", "build", "dist"))
    run("reprotest", "--vary=-fileordering,-user_group", "--control-build", control, "-s", ".",
        "scripts/release.sh", "build/dist/*", cwd=clone)


def first_release():
    """A plain release from a fresh clone, and a second clone in another, deeper folder, made a
    while later, which the signed release is made in."""
    for clone in ("first", "second"):
        shutil.rmtree(releases(clone), ignore_errors=True)
    run("git", "clone", "--quiet", model.SOURCE_DIR, releases("first"))
    run("git", "clone", "--quiet", model.SOURCE_DIR, releases("second/in/a/deeper/folder"))
    run("scripts/release.sh", cwd=releases("first"))
    time.sleep(2)


def first_dist():
    return releases("first", "build", "dist")


def signed_release():
    """The signed release, byte for byte the first but for its signatures, and the refusals."""
    run(sys.executable, "tests/release_script_test.py", "--checkout", releases("second/in/a/deeper/folder"),
        "--unsigned-dist", first_dist())
    with open(os.path.join(first_dist(), model.CHECKSUMS), encoding="utf-8") as sums:
        print("the two releases are byte for byte the same:\n" + sums.read())


def planted_licences():
    """Code of other holders and terms planted into clones of the checkout and released: each named
    with its holders, lintian finding no error in the Debian package; and terms the program cannot
    take, each refused."""
    run(sys.executable, "tests/planted_licences_test.py", "--checkout", ".")


def cyclonedx_validator():
    """The CycloneDX project's validator of bills of materials, and the package-url project's
    parser, from the npm registry."""
    run("tests/install-cyclonedx-validator.sh", scratch("cyclonedx"))


def release_artefacts():
    epoch = output("git", "log", "-1", "--format=%ct").strip()
    run(sys.executable, "tests/release_test.py", "--dist", first_dist(), "--version", model.declared_version(),
        "--source-date-epoch", epoch, "--wine", shutil.which("wine") or "wine",
        "--cyclonedx", scratch("cyclonedx/node_modules"))


def unpack_the_roots_sources(into):
    """Unpacks into INTO, each in a folder of its name (gcc-12, glibc-2.36, ...), the sources that
    the roots hold of their GCC (its libraries' folders alone) and of their C library, with
    Debian's patches."""
    def unpack(root):
        folder = model.root_folder(root.name)
        gcc = f"gcc-{model.GCC_VERSIONS[root.release]}"
        [tarball] = glob.glob(os.path.join(folder, "usr/src", gcc, "gcc-*.tar.xz"))
        os.makedirs(os.path.join(into, gcc))
        libraries = ("libgcc", "libstdc++-v3", "libiberty", "libquadmath", "libatomic", "libdecnumber", "COPYING*")
        run("tar", "--extract", "--file", tarball, "--directory", os.path.join(into, gcc), "--strip-components=1",
            "--wildcards", *(f"gcc-*/{library}" for library in libraries))
        if "glibc" in root.sources:
            # The build root keeps glibc's Debian source package, which dpkg-source unpacks and patches.
            [dsc] = glob.glob(os.path.join(folder, model.SOURCE_FOLDER, "glibc_*.dsc"))
            with open(dsc, encoding="utf-8") as text:
                upstream = Version(deb822.Dsc(text)["Version"]).upstream_version
            run("dpkg-source", "--no-check", "--extract", dsc, os.path.join(into, f"glibc-{upstream}"),
                stdout=subprocess.DEVNULL)
            return
        # The others hold Debian's glibc-source, whose tarball is the tree with Debian's patches applied.
        [glibc] = glob.glob(os.path.join(folder, "usr/src/glibc/glibc-*.tar.xz"))
        run("tar", "--extract", "--file", glibc, "--directory", into)

    with concurrent.futures.ThreadPoolExecutor() as pool:
        for unpacked in [pool.submit(unpack, root) for root in model.ROOTS.values()]:
            unpacked.result()


def fetch_mingw_sources(into, work):
    """Fetches with apt and unpacks into INTO, as mingw-w64-VERSION, the source of the MinGW-w64
    that each root holds: apt checks the .dsc and its files against the suite's signed Release, by
    the root's own sources.list and keys, with the package lists in WORK, not in the root (whose
    recipe keeps no lists)."""
    for root in model.ROOTS.values():
        folder = model.root_folder(root.name)
        versions = {package.source_version for package in installed_packages(folder).values()
                    if package.source == "mingw-w64"}
        for version in sorted(versions):
            state = os.path.join(work, root.name)
            shutil.rmtree(state, ignore_errors=True)
            for made in ("lists/partial", "cache/archives/partial", "fetched"):
                os.makedirs(os.path.join(state, made))
            apt = ["apt-get", "--quiet", "-o", f"Dir::Etc={folder}/etc/apt", "-o", f"Dir::State={state}",
                   "-o", f"Dir::State::Lists={state}/lists", "-o", f"Dir::State::status={folder}/var/lib/dpkg/status",
                   "-o", f"Dir::Cache={state}/cache", "-o", "APT::Sandbox::User=root", "-o", "Acquire::Languages=none",
                   # the suite's Sources index alone: no binary package is fetched
                   "-o", "Acquire::IndexTargets::deb::Packages::DefaultEnabled=false"]
            # --error-on=any: an index that cannot be fetched (no network) fails the update, not later
            for command in (["update", "--error-on=any"], ["source", "--download-only", "--only-source", f"mingw-w64={version}"]):
                fetched = subprocess.run(apt + command, cwd=os.path.join(state, "fetched"), capture_output=True,
                                         text=True, check=False, env={**os.environ, "LC_ALL": "C.UTF-8"})
                if fetched.returncode != 0:
                    said = archive.first_error(fetched.stderr) or next(iter(fetched.stderr.strip().splitlines()),
                                                                          "no word")
                    raise Failed(f"apt cannot fetch the source of mingw-w64 {version}, which {root.name} holds: {said}")
            [dsc] = glob.glob(os.path.join(state, "fetched", "mingw-w64_*.dsc"))
            run("dpkg-source", "--no-check", "--extract", dsc,
                os.path.join(into, f"mingw-w64-{Version(version).upstream_version}"), stdout=subprocess.DEVNULL)


def member_terms():
    """The terms the release gave each linked member of GCC's and glibc's libraries, and those the
    table gives every member of the libraries a program may link (MinGW-w64's runtime too),
    against what the members' own source files state: the sources the roots hold, and MinGW-w64's,
    fetched with apt."""
    sources = scratch("sources")
    shutil.rmtree(sources, ignore_errors=True)
    unpack_the_roots_sources(sources)
    fetch_mingw_sources(sources, scratch("mingw-w64-apt"))
    run(sys.executable, "tests/member_terms_test.py", "--link-maps", releases("first", "build", "link-maps"),
        "--sources", sources)


def package_installs():
    """Every package installed with apt, run and purged in clean Debian 12 and 13 systems; piuparts.
    77 says some were skipped, as they may be only where the archive lacks a file."""
    result = subprocess.run([sys.executable, "tests/package_install_test.py", "--dist", first_dist(), "--version",
                             model.declared_version(), "--work", scratch("installs"), "--bases", scratch("systems")],
                            cwd=model.SOURCE_DIR, check=False)
    if result.returncode not in (0, 77):
        raise Failed(f"package_install_test.py exited with {result.returncode}")


def source_tarball():
    """From the source tarball, without git: the two commands, the plain build, and the release
    byte for byte."""
    run(sys.executable, "tests/source_tarball_test.py", "--dist", first_dist(), "--version", model.declared_version(),
        "--work", scratch("from-source-tarball"))


def same_release_elsewhere():
    """The same SHA256SUMS from this machine, a fresh Debian 12 with its updates, and a fresh
    Debian 13: each fresh system that made a release left its SHA256SUMS in its folder."""
    with open(os.path.join(first_dist(), model.CHECKSUMS), encoding="utf-8") as sums:
        ours = sums.read()
    others = sorted(os.path.join(place, name) for place, _, names in os.walk(scratch())
                    for name in names if name.endswith(".SHA256SUMS"))
    if not others:
        raise Failed("no fresh system left a SHA256SUMS")
    differing = []
    for other in others:
        with open(other, encoding="utf-8") as sums:
            if sums.read() == ours:
                print(f"the same as this machine's: {other}")
            else:
                differing.append(other)
    if differing:
        raise Failed(f"another SHA256SUMS: {', '.join(differing)}")
