# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The release's workspace: a folder of its own under the build root's /tmp, at the same root path
in every root, and what is done in it: commands run in a root there, builds, reproducible
tarballs, and the link maps of what each build linked. Each path is named for who sees it: a host
path (..._host) as this machine does, a root path (..._in_root) as the roots do. A ROOT here is
a root's name (debian-12), as the model names it; its folder is model.root_folder(ROOT).

The roots are shared by every checkout on the machine, whose releases may run at once. A live
release holds its folder in the build root flock'ed, and every command it runs keeps its
temporary files in the workspace, so that a release that dies (killed, or the machine stopped)
leaves nothing but workspaces that no one holds, which the next release removes."""

import contextlib
import fcntl
import json
import os
import shutil
import sys
import tempfile

from . import model
from .link_map import Build, read_own_list
from .own_inputs import read_inputs
from .processes import end_processes, processes
from .refused import Refused, last_words
from .roots import host_path, output_in_root, run_in_root
from .third_party import linked_components

# The workspaces' names. Releases of the delivery before it held its workspace named theirs
# permlist-release.*, which a live one holds no lock on: those are never taken for dead.
PREFIX = "permlist-workspace."


def roots_tmp(root):
    """ROOT's /tmp, where the workspaces are, as the host sees it."""
    return host_path(model.root_folder(root), "/tmp")


def other_roots_first():
    """The roots' names, the build root's last: a workspace is made there first and removed there
    last, so that one held there is whole, or being made or removed by its live release."""
    return [*(root for root in model.ROOTS if root != model.BUILD_ROOT), model.BUILD_ROOT]


@contextlib.contextmanager
def making_or_removing():
    """Held while a workspace is made or a dead one removed, by any release: the build root's /tmp
    itself, flock'ed, which a release that dies lets go of with it."""
    held = os.open(roots_tmp(model.BUILD_ROOT), os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        yield
    finally:
        os.close(held)


def processes_in(folders):
    """The processes that work in one of FOLDERS (host paths): what a dead release started and
    left running there."""
    found = []
    for pid in processes():
        try:
            place = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if any(place == folder or place.startswith(folder + "/") for folder in folders):
            found.append(pid)
    return found


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        with contextlib.suppress(OSError):
            os.remove(path)


def remove_dead_workspaces():
    """Removes from every root each workspace that no live release holds, with what still works in
    it, and returns [(its name, whether it is gone)]. Called while making_or_removing()."""
    names = set()
    for root in model.ROOTS:
        names.update(name for name in os.listdir(roots_tmp(root)) if name.startswith(PREFIX))
    removed = []
    for name in sorted(names):
        try:
            holder = os.open(os.path.join(roots_tmp(model.BUILD_ROOT), name), os.O_RDONLY | os.O_DIRECTORY)
        except OSError:
            holder = None
        try:
            if holder is not None:
                try:
                    fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    continue  # a live release's
            folders = [os.path.join(roots_tmp(root), name) for root in other_roots_first()]
            end_processes(processes_in(folders))
            for folder in folders:
                remove(folder)
            removed.append((name, not any(os.path.lexists(folder) for folder in folders)))
        finally:
            if holder is not None:
                os.close(holder)
    return removed


class Workspace:
    def __init__(self, version, epoch):
        """A new workspace for the release VERSION of the commit whose time is EPOCH, made once
        every workspace that a dead release left is removed (self.removed says which)."""
        self.version, self.epoch = version, epoch
        self.own_inputs = {}  # {download: what went into its program's own objects}
        self.source_folder = f"permlist-{version}"
        self.held = None
        with making_or_removing():
            self.removed = remove_dead_workspaces()
            self.folder_host = tempfile.mkdtemp(prefix=PREFIX, dir=roots_tmp(model.BUILD_ROOT))
            try:
                self.held = os.open(self.folder_host, os.O_RDONLY | os.O_DIRECTORY)
                fcntl.flock(self.held, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self.folder_in_root = "/tmp/" + os.path.basename(self.folder_host)
                for root in other_roots_first():
                    for folder in ("build", "tmp"):
                        os.makedirs(self.in_folder(root, folder), exist_ok=True)
                for folder in ("sources", "dist", "link-maps", "logs"):
                    os.mkdir(os.path.join(self.folder_host, folder))
            except BaseException:
                self.clean_up()
                raise
        self.dist = os.path.join(self.folder_host, "dist")
        self.link_maps = os.path.join(self.folder_host, "link-maps")
        self.logs = os.path.join(self.folder_host, "logs")
        self.sources = os.path.join(self.folder_host, "sources")

    def in_folder(self, root, *path):
        """A path in the workspace in ROOT, as the host sees it."""
        return host_path(model.root_folder(root), os.path.join(self.folder_in_root, *path))

    def clean_up(self):
        """Removes the workspace from every root, and lets go of it."""
        for root in other_roots_first():
            remove(host_path(model.root_folder(root), "/tmp/" + os.path.basename(self.folder_host)))
        if self.held is not None:
            os.close(self.held)
            self.held = None

    def with_tmpdir(self, command, tmpdir=None):
        """COMMAND with its temporary files in TMPDIR (a path in the workspace), or the workspace's
        tmp: never in the root's own /tmp, where a command stopped part-way would leave them."""
        return ["env", f"TMPDIR={self.folder_in_root}/{tmpdir or 'tmp'}", *command]

    def quietly(self, root, command, log=None, tmpdir=None):
        """Runs COMMAND in ROOT, in the workspace there, its temporary files in TMPDIR
        (with_tmpdir()), with what it says kept in a log, which is shown if it fails, its last words
        quoted in the refusal's line, and kept as LOG in build/logs/ if named."""
        result = run_in_root(model.root_folder(root), self.with_tmpdir(command, tmpdir), self.folder_in_root,
                             self.epoch, capture_output=True, text=True)
        said = result.stdout + result.stderr
        if result.returncode != 0:
            sys.stderr.write(said)
            raise Refused(f"failed: {' '.join(command)}: {last_words(result.stderr or result.stdout)}")
        if log:
            with open(os.path.join(self.logs, log), "w", encoding="utf-8") as kept:
                kept.write(said)
        return result.stdout

    def output(self, root, command):
        """What COMMAND prints in ROOT, in the workspace there, or None where it fails."""
        return output_in_root(model.root_folder(root), self.with_tmpdir(command), self.folder_in_root, self.epoch)

    def add_to_release(self, host_file):
        """Moves a finished artefact among the others; the caller says it is made, in the
        release's order, whichever thread made it."""
        shutil.copy(host_file, self.dist)

    def reproducible_tarball(self, folder):
        """Packs FOLDER, a path in the workspace, as FOLDER.tar.gz, the same bytes wherever and
        whenever it is made: names sorted, the commit's time, owner root, and modes of the umask's."""
        self.quietly(model.BUILD_ROOT, [
            "sh", "-c", 'tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 '
                        '--numeric-owner --mode=u=rwX,go=rX --directory="$(dirname "$1")" "$(basename "$1")" | '
                        'gzip -9 -n >"$1.tar.gz"', "sh", folder])

    def configure_and_build(self, folder, preset, *options, root=model.BUILD_ROOT, log=None):
        """Configures and builds afresh in ROOT. The compiler's temporary files, its configuration
        checks' among them, are kept in the build's own folder, so that everything the program
        links from elsewhere is another package's."""
        build = f"build/{folder}"
        tmpdir = self.in_folder(root, build, "tmp")
        os.makedirs(tmpdir, exist_ok=True)
        self.quietly(root, ["cmake", "-S", self.source_folder, "--preset", preset, "-B", build, "-DBUILD_TESTING=OFF",
                            "-DPERMLIST_BENCHMARKS=OFF", "-DPERMLIST_LINK_MAP=ON", *options], tmpdir=f"{build}/tmp")
        # The link writes its partitions of link-time optimisation there, and nothing else may be
        # there: the folder is empty before the build and, the compiler having removed them, after.
        check_empty(tmpdir, f"{build}/tmp, before the build")
        self.quietly(root, ["cmake", "--build", build, "--parallel", *(["--verbose"] if log else [])], log=log,
                     tmpdir=f"{build}/tmp")
        check_empty(tmpdir, f"{build}/tmp, which the compiler's temporary files leave empty")

    def read_and_keep_link_map(self, folder, download, root=model.BUILD_ROOT):
        """What of other projects' code the program built in FOLDER of ROOT holds, read off its
        link map, which is kept with what was read off it as DOWNLOAD.map and DOWNLOAD.json in
        link-maps/."""
        kept = {}
        for name, suffix in (("permlist.map", "map"), ("permlist.objects", "objects")):
            path = self.in_folder(root, "build", folder, name)
            if not os.path.isfile(path):
                raise Refused(f"the build of {download} wrote no {name}")
            shutil.copy(path, os.path.join(self.link_maps, f"{download}.{suffix}"))
            with open(path, encoding="utf-8", errors="replace") as text:
                kept[suffix] = text.read()
        build = Build(model.root_folder(root), f"{self.folder_in_root}/build/{folder}", read_own_list(kept["objects"]),
                      f"{self.folder_in_root}/{self.source_folder}")
        linked = linked_components(kept["map"], build)
        # What went into the program's own objects, for the notices, the Debian copyright file and the bill.
        self.own_inputs[download] = read_inputs(build, kept["map"])
        with open(os.path.join(self.link_maps, f"{download}.own.json"), "w", encoding="utf-8") as read_off:
            json.dump(self.own_inputs[download], read_off, indent=1)
        for path in self.own_inputs[download]["dependency_files"]:
            kept_as = os.path.join(self.link_maps, f"{download}.deps", path)
            os.makedirs(os.path.dirname(kept_as), exist_ok=True)
            shutil.copy(self.in_folder(root, "build", folder, path), kept_as)
        with open(os.path.join(self.link_maps, f"{download}.json"), "w", encoding="utf-8") as read_off:
            json.dump(linked, read_off, indent=1)
        return linked

    def multiarch(self, architecture, root):
        triplet = self.output(root, ["dpkg-architecture", "--host-arch", architecture, "--query", "DEB_HOST_MULTIARCH"])
        if not triplet:
            raise Refused(f"dpkg-architecture does not know {architecture}")
        return triplet.strip()

    def own_c_library_flags(self, architecture, root):
        """Another CPU's program links that CPU's own C library, which its root holds in its
        multiarch folder, and its start files, rather than the cross compiler's build of them."""
        multiarch = self.multiarch(architecture, root)
        return f"-B/usr/lib/{multiarch}/ -L/usr/lib/{multiarch}"


def check_empty(folder, what):
    left = sorted(os.listdir(folder))
    if left:
        raise Refused(f"{what}, holds {', '.join(left)}")
