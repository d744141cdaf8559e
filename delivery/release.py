# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Builds every release artefact of the checked-out commit, or of an unpacked source tarball, from
scratch into build/dist/ (doc/releasing.md lists them), and with --sign KEY signs SHA256SUMS and
the apt repository with KEY alone.

Every byte of the release is made inside the roots that scripts/install-dependencies.sh --all
makes (delivery.model.ROOTS), by their tools, from the source tarball's files, so that the same
commit gives the same bytes on any host, in any folder, on any day: every time stamp is the
commit's, and nothing records where or by whom it was built. The host only makes the tarball's
files from git, runs each program before it is packed (another CPU's under qemu-user) and signs.
The signatures alone carry their own time, so they are made last and are not in SHA256SUMS, nor is
the key. build/dist/ appears only once every file is in it; the link maps, with what was read off
them, are kept in build/link-maps/, and the packages' build logs in build/logs/.

The release is a Release, whose steps run() calls in order, in a workspace of its own
(delivery/workspace.py); the Debian packages are made by delivery/debian_packages.py, the apt
repository's indices by delivery/apt_repository.py."""

import functools
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from . import apt_repository, bill_of_materials, model, record, signing, source_tree, sources
from .debian_packages import DebianPackages
from .dpkg import installed_packages
from .link_map import binaries_in
from .notices import c_library_package, third_party_notices
from .own_inputs import source_inputs
from .processes import run_program
from .refused import Refused, last_words
from .release_guards import PUBLISHED, Signals, Stopped, copy_synced, lock_the_checkout, remove_published, sync_folder
from .roots import check_roots, check_roots_whole, check_user_namespaces, host_path, runs_like
from .side_by_side import run_side_by_side
from .third_party import module_members
from .workspace import Workspace

USAGE = "scripts/release.sh [--sign KEY]"


def read_the_options(arguments):
    """The signing key, or None. --sign takes the next argument whatever it is, so that a key that
    looks like an option is refused as the key it is not."""
    usage = (f"usage: {USAGE}\n  --sign KEY  sign SHA256SUMS and the apt repository with the OpenPGP key KEY (its\n"
             "              long key id or fingerprint)\n")
    key = None
    rest = list(arguments)
    while rest:
        argument = rest.pop(0)
        if argument == "--sign" and rest and rest[0]:
            key = rest.pop(0)
        elif argument in ("-h", "--help"):
            sys.stdout.write(usage)
            sys.exit(0)
        else:
            sys.stderr.write(usage)
            sys.exit(2)
    return key


def check_what_it_needs(signing_key):
    """Everything the release needs is checked before anything is built, so that a missing piece
    stops it at once and by name."""
    if os.uname().machine != "x86_64":
        raise Refused("releases are made on an x86-64 (amd64) machine")
    check_roots()
    check_user_namespaces()
    # The other CPUs' programs run under qemu-user before they are packed.
    tools = ["sha256sum", *sorted({cpu.qemu for cpu in model.CPUS if cpu.debian != model.HOST_ARCHITECTURE})]
    if os.path.exists(".git"):
        tools.append("git")
    if signing_key:
        tools.append("gpg")
    for tool in tools:
        if shutil.which(tool) is None:
            raise Refused(f"{tool} is not installed (scripts/install-dependencies.sh --all installs it)")
    check_tmpdir()


def check_tmpdir():
    """TMPDIR, where the host's tools keep their temporary files, must be a folder the release can
    write in: otherwise the first to find out would be one of the last steps."""
    folder = os.environ.get("TMPDIR")
    if not folder:
        return
    try:
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        raise Refused(f"TMPDIR names {folder}, where the release cannot write: {error.strerror}") from None


class Release:
    """The release of VERSION, made of COMMIT, whose time is EPOCH (seconds, a string), and signed
    with SIGNING_KEY unless that is None."""

    def __init__(self, version, commit, epoch, signing_key):
        self.version, self.commit, self.epoch, self.signing_key = version, commit, epoch, signing_key
        self.workspace = Workspace(version, epoch)
        self.packages = DebianPackages(self.workspace)
        # Each source that a licence asks for, as it was checked and hashed, once for all downloads.
        self.checked_sources = {}
        # {the page: the library members its module links}
        self.page_members = {}
        self.published = False

    def clean_up(self):
        self.workspace.clean_up()

    def write_notices(self, linked, download, path, licence_file="LICENSE", crlf=False, relink=None):
        """Writes to PATH, for its folder, the notices of DOWNLOAD's third-party code LINKED."""
        files = sources.release_source_files(
            linked, os.path.join(self.workspace.dist, model.source_tarball_name(self.version)), self.workspace.sources,
            self.checked_sources)
        if relink:
            relink = {**relink, "library": c_library_package(linked)}
        text = third_party_notices(linked, download, licence_file, files, relink, self.workspace.own_inputs[download]) + "\n"
        with open(path, "wb") as written:
            written.write(text.replace("\n", "\r\n" if crlf else "\n").encode())

    # The steps -------------------------------------------------------------------------------------

    def source_tarball(self):
        """The source: the commit's files as git archive gives them, its export-subst attribute
        filling in packaging/source-commit, which lists them; or an unpacked tarball's files, less
        what building them made, which must be those it lists (delivery/source_tree.py). The CPUs
        built in another root build from the same files."""
        workspace = self.workspace
        source_host = os.path.join(workspace.folder_host, workspace.source_folder)
        os.mkdir(source_host)
        source_tree.export(source_host, self.commit)
        committed = binaries_in(source_host)
        if committed:
            raise Refused(f"the source holds what no build made from it: {', '.join(committed)}, an archive or object "
                          "file")
        # Every file of the tree is in the source tarball: each is read for its licence.
        workspace.own_inputs[model.source_tarball_name(self.version)] = source_inputs(source_host, model.root_folder(model.BUILD_ROOT))
        workspace.reproducible_tarball(workspace.source_folder)
        workspace.add_to_release(os.path.join(workspace.folder_host, f"{workspace.source_folder}.tar.gz"))
        print(f"made {model.source_tarball_name(self.version)}", flush=True)
        for root in model.ROOTS:
            if root != model.BUILD_ROOT:
                shutil.copytree(source_host, workspace.in_folder(root, workspace.source_folder), symlinks=True)

    def packed_sources(self):
        """The whole source of a C library that a root holds as Debian's binary package of it
        (glibc-source), checked against dpkg's checksums and packed as the release carries it."""
        workspace = self.workspace
        for root in model.ROOTS:
            folder = model.root_folder(root)
            if ("glibc-source", "all") not in installed_packages(folder):
                continue
            tree, package_version = sources.source_tree_of(folder, "glibc", self.checked_sources)
            top = sources.packed_source_file("glibc", package_version).removesuffix(".tar.gz")
            shutil.copytree(host_path(folder, tree), os.path.join(workspace.folder_host, "build", top), symlinks=True)
            workspace.reproducible_tarball(f"build/{top}")
            shutil.move(os.path.join(workspace.folder_host, "build", f"{top}.tar.gz"), workspace.sources)

    def windows_zip(self):
        """The Windows zip, made by cpack, with the notices of what the program links; returns its
        name and its third-party components."""
        workspace = self.workspace
        download = model.windows_zip_name(self.version)
        name = download.removesuffix(".zip")
        workspace.configure_and_build("windows", "windows")
        linked = workspace.read_and_keep_link_map("windows", download)
        self.write_notices(linked, download, os.path.join(workspace.folder_host, "build/windows/THIRD-PARTY-NOTICES.txt"),
                           licence_file="LICENSE.txt", crlf=True)
        workspace.quietly(model.BUILD_ROOT, ["cpack", "-G", "ZIP", "-B", f"{workspace.folder_in_root}/build/windows/packages",
                                             "--config", "build/windows/CPackConfig.cmake"])
        # The zip records its maker's user and group ids, which no switch of cpack's leaves out.
        workspace.quietly(model.BUILD_ROOT, ["strip-nondeterminism", "--type", "zip", "--timestamp", self.epoch,
                                             f"build/windows/packages/{name}.zip"])
        workspace.add_to_release(os.path.join(workspace.folder_host, f"build/windows/packages/{name}.zip"))
        return download, linked

    def reference_output(self):
        """The SHA-256 of what every other program must write: this machine's static program's
        output. It is built where its tarball's step builds it again, which then finds nothing to do."""
        preset = model.HOST_CPU.preset
        self.workspace.configure_and_build(preset, preset)
        program = os.path.join(self.workspace.folder_host, "build", preset, "permlist")
        status, written, complained = run_program([program], program)
        if status != 0:
            raise Refused(f"the x86-64 program fails when it runs (status {status}): {last_words(complained)}")
        return hashlib.sha256(written).hexdigest()

    def static_tarball(self, cpu, reference):
        """The tarball of CPU's static program, built in its root, stripped, run (it must write
        what has the SHA-256 REFERENCE), with its manual page, its papers and the notices of what
        it links, which say how to link it again; returns its name and its third-party components."""
        workspace = self.workspace
        download = model.static_tarball_name(self.version, cpu)
        top = download.removesuffix(".tar.gz")
        native = cpu.debian == model.HOST_ARCHITECTURE
        flags = "" if native else workspace.own_c_library_flags(cpu.debian, cpu.root)
        workspace.configure_and_build(cpu.preset, cpu.preset, *([f"-DCMAKE_EXE_LINKER_FLAGS={flags}"] if flags else []),
                                      root=cpu.root)
        workspace.quietly(cpu.root, ["cmake", "--install", f"build/{cpu.preset}", "--prefix",
                                     f"build/{cpu.preset}/installed", "--strip"])
        program = workspace.in_folder(cpu.root, "build", cpu.preset, "installed/bin/permlist")
        runs_like(reference, program, None if native else [cpu.qemu, program])
        folder = os.path.join(workspace.folder_host, "build", top)
        os.mkdir(folder)
        source = os.path.join(workspace.folder_host, workspace.source_folder)
        for path in (program, os.path.join(source, "doc/permlist.1"), os.path.join(source, "LICENSE")):
            shutil.copy(path, folder)
        with open(os.path.join(source, "packaging/README-linux.txt"), encoding="utf-8") as template:
            readme = template.read().replace("@PROJECT_VERSION@", self.version)
        with open(os.path.join(folder, "README"), "w", encoding="utf-8") as written:
            written.write(readme)
        linked = workspace.read_and_keep_link_map(cpu.preset, download, cpu.root)
        with open(host_path(model.root_folder(cpu.root), "/etc/debian_version"), encoding="utf-8") as debian:
            system = f"Debian {debian.read().strip()}, the root {cpu.root}"
        self.write_notices(linked, download, os.path.join(folder, "THIRD-PARTY-NOTICES"),
                           relink={"preset": cpu.preset, "flags": flags, "root": system,
                                   "multiarch": workspace.multiarch(cpu.debian, cpu.root)})
        workspace.reproducible_tarball(f"build/{top}")
        workspace.add_to_release(os.path.join(workspace.folder_host, "build", download))
        return download, linked

    def learners_page(self):
        """The learner's page: the step compiled to WebAssembly, with its source, in one HTML file,
        made by the web preset in the build root, what its modules' link maps name kept for the
        bill; returns its name, and None, as it has no notices of what its modules link."""
        workspace = self.workspace
        workspace.quietly(model.BUILD_ROOT, ["cmake", "-S", workspace.source_folder, "--preset", "web", "-B", "build/web"])
        workspace.quietly(model.BUILD_ROOT, ["cmake", "--build", "build/web", "--parallel"])
        # The build writes each module's link map beside it: the step as it is, and as traced.
        maps = []
        for module in model.PAGE_MODULES:
            with open(os.path.join(workspace.folder_host, "build/web/web", f"{module}.wasm.map"), encoding="utf-8") as link_map:
                maps.append(link_map.read())
        page = model.learners_page_name(self.version)
        with open(os.path.join(workspace.link_maps, f"{page}.map"), "w", encoding="utf-8") as kept:
            kept.write("".join(maps))
        self.page_members[page] = module_members("".join(maps), model.root_folder(model.BUILD_ROOT))
        workspace.add_to_release(os.path.join(workspace.folder_host, "build/web", page))
        return page, None

    def c_library_sources(self, linked_by_download):
        """The source of each library whose licence asks for it, checked, for every program."""
        linked = [component for download in sorted(linked_by_download) for component in linked_by_download[download]]
        for name in sources.copy_sources(linked, self.workspace.sources, self.workspace.dist,
                                         self.checked_sources):
            print(f"made {name}", flush=True)

    def build_record(self):
        """What built it all, for a rebuilder to compare before the bytes: every package of each root."""
        name = record.write_build_record(os.path.join(self.workspace.dist, model.build_record_name(self.version)),
                                         self.version, self.commit, self.epoch)
        print(f"made {name}", flush=True)

    def bill_of_materials(self, linked_by_download):
        """The bill of materials: every file so far, and the third-party code in each download."""
        workspace = self.workspace
        tools = bill_of_materials.tool_components(model.root_folder(model.BUILD_ROOT),
                                                  model.ROOTS[model.BUILD_ROOT].tool_packages)
        written = bill_of_materials.bom(self.version, self.commit, int(self.epoch), workspace.dist,
                                        linked_by_download, tools, workspace.own_inputs, self.page_members)
        name = model.bill_of_materials_name(self.version)
        with open(os.path.join(workspace.folder_host, name), "w", encoding="utf-8") as bom:
            bom.write(json.dumps(written, indent=2, ensure_ascii=False) + "\n")
        shutil.move(os.path.join(workspace.folder_host, name), os.path.join(workspace.dist, name))
        print(f"made {name}", flush=True)

    def checksums(self):
        self.workspace.quietly(model.BUILD_ROOT, ["sh", "-c", f"cd dist && sha256sum -- * >{model.CHECKSUMS}"])

    def signatures(self):
        """With --sign, the signatures, made last: they alone carry their own time."""
        if self.signing_key:
            signing.sign_release(self.signing_key, self.workspace.dist)

    def publish(self):
        """The release appears whole, or not at all: each of PUBLISHED is written beside its place,
        on the file system of build/, each file synced to the disk, and renamed into place in one
        step, build/dist last. On any failure, a full disk's say, none of them is left."""
        os.makedirs("build", exist_ok=True)
        try:
            for name in PUBLISHED:
                copy_synced(os.path.join(self.workspace.folder_host, name), f"build/{name}.partial")
                os.rename(f"build/{name}.partial", f"build/{name}")
                sync_folder("build")
        except BaseException:
            remove_published()
            raise
        self.published = True
        subprocess.run(["ls", "-l", "build/dist"], check=False)

    def run(self):
        """The release's table of contents: each step in order, what a later step needs passed to it.
        The builds run side by side, each in its own folder; each download is said made in this order."""
        self.source_tarball()
        _, reference = run_side_by_side([self.packed_sources, self.reference_output])
        builds = [self.windows_zip]
        for cpu in model.CPUS:
            builds += [functools.partial(self.static_tarball, cpu, reference),
                       functools.partial(self.packages.package, cpu, reference)]
        made = run_side_by_side([*builds, self.learners_page], lambda answer: print(f"made {answer[0]}", flush=True))
        # {download: its third-party components}
        linked = {download: components for download, components in made if components is not None}
        # In the order the builds were given, as a release made one after another keeps it.
        own = self.workspace.own_inputs
        self.workspace.own_inputs = {name: own[name] for name in [model.source_tarball_name(self.version), *linked]}
        self.c_library_sources(linked)
        self.build_record()
        apt_repository.make_indices(self.workspace)
        self.bill_of_materials(linked)
        self.checksums()
        self.signatures()
        self.publish()


def make_the_release(signing_key, signals):
    """Makes the release and returns its exit status and what it says on standard error."""
    release = None
    try:
        # Before it changes anything in it: a checkout that git will not read, another user's say,
        # is refused in git's own words.
        if os.path.exists(".git") and shutil.which("git"):
            source_tree.git("rev-parse", "HEAD")
        lock_the_checkout()
        # Whatever this run ends in, no earlier run's artefacts are left to be taken for its own.
        remove_published()
        check_what_it_needs(signing_key)
        commit, epoch = source_tree.name_the_commit()
        if os.path.exists(".git"):
            uncommitted = source_tree.left_out()
            if uncommitted:
                print(f"left out of the release, as they are not committed: {source_tree.first_named(uncommitted)}",
                      flush=True)
        version = model.declared_version()
        if signing_key:
            signing.try_key(signing_key)
        check_roots_whole()
        with signals.held():
            release = Release(version, commit, epoch, signing_key)
        removed = [name for name, gone in release.workspace.removed if gone]
        left = [name for name, gone in release.workspace.removed if not gone]
        if removed:
            print(f"removed from the roots' /tmp what a release that died left: {', '.join(removed)}", flush=True)
        if left:
            print(f"cannot remove from the roots' /tmp what a release that died left: {', '.join(left)} "
                  "(the user who made it, or root, can)", flush=True)
        release.run()
    except Stopped as stopped:
        published = "build/dist was published" if release and release.published else "nothing was published"
        return 128 + stopped.number, f"stopped by {signal.Signals(stopped.number).name}; {published}"
    except Refused as refusal:
        return 1, str(refusal)
    except BrokenPipeError:
        # Its standard output was closed (piped into head, say): it ends as a pipe's writer does,
        # quietly, and Python's last flush of it has nowhere to fail.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE, None
    except Exception as failure:  # pylint: disable=broad-except
        # Whatever else fails, the release says it in a line, never in a traceback.
        return 1, f"{type(failure).__name__}: {failure}".replace("\n", " ")
    finally:
        # Nothing stops the clean-up; a signal during it is answered after it.
        signals.holding = True
        if release:
            release.clean_up()
    return 0, None


def main(arguments):
    signals = Signals()
    try:
        signing_key = read_the_options(arguments)
        os.chdir(model.SOURCE_DIR)
        os.environ.update(TZ="UTC", LC_ALL="C")
        os.umask(0o022)
        status, said = make_the_release(signing_key, signals)
        if signals.pending and not said:
            name = signal.Signals(signals.pending).name
            status, said = 128 + signals.pending, f"stopped by {name} as it ended; build/dist was published"
    except Stopped as stopped:  # before there was anything to clean up
        status, said = 128 + stopped.number, f"stopped by {signal.Signals(stopped.number).name}; nothing was published"
    if said:
        print(f"release: {said}", file=sys.stderr)
    return status
