# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The roots, and commands run in them. A root is named by its name (debian-12) in the model and
the workspace; here, where its files are read and its commands run, by its FOLDER, the host path
it is in (/var/cache/permlist/debian-12). A root's paths come in two kinds, and their names say
which: a host path is the file as this machine sees it (/var/cache/permlist/debian-12/tmp/x), a
root path as the root does (/tmp/x). host_path() turns one into the other."""

import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import tempfile
import threading

from . import archive, model
from .processes import run_in_group, run_program
from .refused import Refused, last_words
from .side_by_side import run_side_by_side

# The roots are made side by side; a line is said whole, not interleaved with another's.
_SAYING = threading.Lock()


def say(line):
    """Prints LINE at once, whole, whichever root's thread says it."""
    with _SAYING:
        print(line, flush=True)


def host_path(folder, root_path):
    """ROOT_PATH, a path inside the root in FOLDER (a host path), as this machine sees it."""
    return os.path.join(folder, root_path.lstrip("/"))


def environment(epoch):
    """What a command in a root sees of the host: nothing but the commit's time EPOCH (seconds,
    as a string; empty where no commit is being built)."""
    return ["/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "TZ=UTC", "LC_ALL=C",
            f"SOURCE_DATE_EPOCH={epoch}"]


def entered(folder, command, cwd="/", epoch=""):
    """The command line that runs COMMAND (a list) inside the root in FOLDER (a host path), in the
    root path CWD, as root or, for anyone else, in a user namespace of their own, with an
    environment of its own, in which SOURCE_DATE_EPOCH is EPOCH."""
    inside = [*environment(epoch), "sh", "-c", 'cd "$0" && exec "$@"', cwd, *command]
    if os.geteuid() == 0:
        return ["chroot", folder, *inside]
    return ["unshare", "--map-root-user", f"--root={folder}", *inside]


def run_in_root(folder, command, cwd="/", epoch="", **options):
    """Runs COMMAND inside the root in FOLDER, as entered() says, and returns its CompletedProcess."""
    return run_in_group(entered(folder, command, cwd, epoch), **options)


def check_user_namespaces():
    """Refuses, in one line, an ordinary user on a system that lets nobody but root make a user
    namespace, in which run_in_root() would enter the roots."""
    if os.geteuid() == 0:
        return
    tried = subprocess.run(["unshare", "--map-root-user", "true"], stdin=subprocess.DEVNULL, capture_output=True,
                           check=False)
    if tried.returncode != 0:
        raise Refused("this system lets no ordinary user make a user namespace, which the release enters its roots "
                      "in: run it as root (sudo scripts/release.sh), or allow unprivileged user namespaces "
                      "(sysctl user.max_user_namespaces, and on Debian kernel.unprivileged_userns_clone=1)")


def output_in_root(folder, command, cwd="/", epoch=""):
    """What COMMAND prints in the root in FOLDER, or None where it fails."""
    result = run_in_root(folder, command, cwd, epoch, capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def runs_like(reference, program, command=None, folder=None):
    """Runs PROGRAM (or COMMAND, which runs it: under qemu-user, say; in the root in FOLDER, a host
    path, where one is named), bounded as run_program() says, and refuses it unless it succeeds and
    writes what has the SHA-256 REFERENCE, the x86-64 program's output."""
    status, written, complained = run_program(entered(folder, command) if folder else command or [program], program)
    if status != 0:
        raise Refused(f"{program} fails when it runs{' as ' + ' '.join(command) if command else ''}"
                      f" (status {status}): {last_words(complained)}")
    if hashlib.sha256(written).hexdigest() != reference:
        raise Refused(f"{program} does not write what the x86-64 program writes")


def make_links_relative(folder):
    """Makes every absolute symbolic link inside the system in FOLDER relative, so that it leads to
    the same file from outside the system as from inside: qemu-user -L FOLDER reads the system from
    outside, where a link to /lib/... would leave it. A link whose target the system lacks is left
    as it is."""
    for place, folders, files in os.walk(folder):
        for name in folders + files:
            link = os.path.join(place, name)
            if not os.path.islink(link):
                continue
            target = os.readlink(link)
            if target.startswith("/") and os.path.lexists(host_path(folder, target)):
                os.remove(link)
                os.symlink(os.path.relpath(host_path(folder, target), place), link)
        # A link to a folder is not a folder to walk into.
        folders[:] = [name for name in folders if not os.path.islink(os.path.join(place, name))]


def fetch_sources(folder, source, log):
    """Fetches into the source folder of the root in FOLDER, from the suite it was made from, each
    version of the source package SOURCE that the root's packages of it were built from; False
    where one fails."""
    listed = output_in_root(folder, ["dpkg-query", "--show", "--showformat", "${source:Package} ${source:Version}\n"])
    versions = sorted({line.split()[1] for line in (listed or "").splitlines() if line.split()[:1] == [source]})
    if not versions:
        return False
    os.makedirs(host_path(folder, model.SOURCE_FOLDER), exist_ok=True)
    for version in versions:
        say(f"Fetching the source of {source} {version}")
        fetched = run_in_root(folder, ["apt-get", "source", "--download-only", "--only-source",
                                       "-o", "APT::Sandbox::User=root", f"{source}={version}"],
                              "/" + model.SOURCE_FOLDER, stdout=log, stderr=subprocess.STDOUT)
        if fetched.returncode != 0:
            return False
    return True


def make_root(root, mirror):
    """Makes ROOT (a model.Root) in its folder, unless it is there for its recipe already: aside,
    then renamed into place whole, so that a root is either whole or absent."""
    folder = model.root_folder(root.name)
    try:
        with open(os.path.join(folder, ".recipe"), encoding="utf-8") as recipe:
            if recipe.read().rstrip("\n") == root.recipe:
                return
    except OSError:
        pass
    say(f"Making {folder}: Debian {root.suite} with {', '.join(root.architectures)} besides "
        f"{model.HOST_ARCHITECTURE}")
    os.makedirs(model.roots_folder(), exist_ok=True)
    partial = folder + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    with tempfile.TemporaryFile("w+", encoding="utf-8") as log:
        def said():
            log.seek(0)
            return log.read()

        # The package lists stay until the sources are fetched. What apt says is read untranslated.
        bootstrapped = subprocess.run(["mmdebstrap", "--mode=root", "--variant=apt", "--skip=cleanup/apt/lists",
                               f"--architectures={','.join([model.HOST_ARCHITECTURE, *root.architectures])}",
                               f"--include={','.join(root.packages)}", root.suite, partial,
                               f"deb {mirror} {root.suite} main",
                               *([f"deb-src {mirror} {root.suite} main"] if root.sources else [])],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, check=False,
                              env={**os.environ, "LC_ALL": "C.UTF-8", "LANGUAGE": ""})
        if bootstrapped.returncode != 0:
            shutil.rmtree(partial, ignore_errors=True)
            missing = archive.missing_in(said())
            if missing:
                raise Refused(f"cannot make {folder}: cannot fetch {missing} from Debian {root.suite}")
            raise Refused(f"cannot make {folder}: {archive.first_error(said())}")
        for source in root.sources:
            if not fetch_sources(partial, source, log):
                shutil.rmtree(partial, ignore_errors=True)
                detail = archive.first_error(said())
                raise Refused(f"cannot make {folder}: cannot fetch the source of {source} from Debian "
                              f"{root.suite}{': ' + detail if detail else ''}")
    shutil.rmtree(host_path(partial, "var/lib/apt/lists"), ignore_errors=True)
    os.makedirs(host_path(partial, "var/lib/apt/lists"))
    make_links_relative(partial)
    with open(os.path.join(partial, ".recipe"), "w", encoding="utf-8") as recipe:
        recipe.write(root.recipe + "\n")
    shutil.rmtree(folder, ignore_errors=True)
    os.rename(partial, folder)


def make_roots():
    """Makes every root that is missing or was made for another recipe, from the main suite of
    the archive this machine's own release comes from. Run as root, as
    scripts/install-dependencies.sh --all does."""
    machine = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                             check=False).stdout.strip()
    if machine != model.HOST_ARCHITECTURE:
        print(f"The roots are made on {model.HOST_ARCHITECTURE} alone, where releases are made; none is made here.")
        return
    codename = archive.this_machines_codename()
    # Named, for without it mmdebstrap would take those sources whole, security updates and all.
    mirror = os.environ.get("PERMLIST_DEBIAN_MIRROR") or archive.mirror()
    if not mirror:
        raise Refused(f"this machine's apt sources name no archive of Debian {codename or '?'} "
                      "(PERMLIST_DEBIAN_MIRROR can name one)")
    # Side by side: making a root is mostly dpkg unpacking, one core's work each.
    with concurrent.futures.ThreadPoolExecutor() as pool:
        made = [pool.submit(make_root, root, mirror) for root in model.ROOTS.values()]
    for making in made:
        making.result()


def check_roots():
    """Refuses, naming the set-up, a root that is missing or was made for another recipe."""
    for root in model.ROOTS.values():
        folder = model.root_folder(root.name)
        try:
            with open(os.path.join(folder, ".recipe"), encoding="utf-8") as recipe:
                made_for = recipe.read().rstrip("\n")
        except OSError:
            raise Refused(f"there is no root {folder} (scripts/install-dependencies.sh --all makes it)") from None
        if made_for != root.recipe:
            raise Refused(f"the root {folder} was made for another release "
                          "(scripts/install-dependencies.sh --all makes it anew)")


# What dpkg --verify says of a file, by the third of its attributes (the checksum's): changed, or
# not checked, for it cannot be read; and of a file that is not there.
VERDICTS = {"5": "does not match dpkg's checksum", "?": "cannot be read"}
MISSING = "missing"
# The package lists, which every root is made without (make_root() empties the folder).
EMPTIED = "/var/lib/apt/lists/"
# How many dpkg --verify each root is checked by at once, each of a share of its packages: one
# reads the build root's 3 GB in 7 s here, four in under 3 s.
CHECKING_PROCESSES = 4


def untranslated():
    """This process's environment, in which dpkg speaks in the C locale."""
    return {**os.environ, "LC_ALL": "C", "DPKG_NLS": "0"}


def dpkg_says(folder, *arguments):
    """What dpkg's command ARGUMENTS, on the root in FOLDER (a host path), ends with and says, in the C locale."""
    return run_in_group([arguments[0], f"--root={folder}", *arguments[1:]], capture_output=True, text=True,
                        env=untranslated())


def verified(folder, packages):
    """(exit status, what it says, what it complains of) of dpkg --verify of PACKAGES in FOLDER."""
    said = dpkg_says(folder, "dpkg", "--verify", *packages)
    return said.returncode, said.stdout, said.stderr


def holder(folder, path):
    """The package that dpkg's database in FOLDER says holds PATH (the first, where several do)."""
    said = dpkg_says(folder, "dpkg-query", "--search", path)
    lines = said.stdout.splitlines() if said.returncode == 0 else []
    return lines[0].split(": ", 1)[0].split(", ")[0] if lines else "no package dpkg names"


def damage_in(folder, status, said, complained):
    """The first file (by path) of the root in FOLDER that dpkg --verify SAID (ending with STATUS,
    COMPLAINED on its standard error) is damaged, with how and its package, or None. A conffile,
    which its system may change, and the emptied package lists are no damage."""
    damaged = {}
    for line in said.splitlines():
        attributes, conffile, path = line[:9].strip(), line[10:11], line[12:]
        if conffile == "c" or path.startswith(EMPTIED) or not path.startswith("/"):
            continue
        if attributes == MISSING:
            damaged[path] = "is missing"
        elif len(attributes) == 9 and attributes[2] in VERDICTS:
            damaged[path] = VERDICTS[attributes[2]]
    if not damaged:
        complaint = complained.strip().splitlines()[-1:] if status != 0 else []
        return f"dpkg --verify cannot check it: {complaint[0]}" if complaint else None
    path = min(damaged)
    more = f" (and {len(damaged) - 1} files more)" if len(damaged) > 1 else ""
    return f"{path} of {holder(folder, path)} {damaged[path]}{more}"


def package_damage(folder, packages):
    """What damage_in() says of PACKAGES of the root in FOLDER, as dpkg --verify checks them."""
    return damage_in(folder, *verified(folder, packages))


def package_files(folder, package):
    """[path] of what dpkg's database of the root in FOLDER lists as PACKAGE's."""
    return dpkg_says(folder, "dpkg-query", "--listfiles", package).stdout.split("\n")


def remaking():
    """The command that makes the roots again, in the folder they are in."""
    if os.environ.get("PERMLIST_ROOTS"):
        return f"sudo env PERMLIST_ROOTS={model.roots_folder()} scripts/install-dependencies.sh --all"
    return "sudo scripts/install-dependencies.sh --all"


def shares(folder):
    """CHECKING_PROCESSES shares of the packages of the root in FOLDER, each to be checked apart;
    refused where dpkg lists none, for a root whose record is gone cannot be checked."""
    said = dpkg_says(folder, "dpkg-query", "--show", "--showformat", "${binary:Package}\n")
    listed = said.stdout.split() if said.returncode == 0 else []
    if not listed:
        complaint = (said.stderr.strip().splitlines() or ["it lists no package"])[-1]
        raise Refused(f"the root {folder} is damaged: dpkg cannot list its packages: {complaint}; make it again: "
                      f"sudo rm -rf {folder} && {remaking()}")
    return [listed[at::CHECKING_PROCESSES] for at in range(CHECKING_PROCESSES) if listed[at::CHECKING_PROCESSES]]


def check_roots_whole():
    """Refuses a root in which a file of a package it holds is missing or not what dpkg's record
    of the package says it is: a cross compiler deleted, a library cut short. dpkg --verify checks
    each; the refusal names the root, the package and the file, with what makes the root again.
    The roots, and shares of each one's packages, are checked side by side."""
    folders = [model.root_folder(root.name) for root in model.ROOTS.values()]
    checks = [(folder, share) for folder in folders for share in shares(folder)]
    answers = run_side_by_side([lambda folder=folder, share=share: verified(folder, share) for folder, share in checks],
                               at_once=len(checks))
    for folder in folders:
        said = [answer for (checked, _), answer in zip(checks, answers) if checked == folder]
        status = max((answer[0] for answer in said), default=0)
        damage = damage_in(folder, status, "".join(answer[1] for answer in said),
                           "".join(answer[2] for answer in said))
        if damage:
            raise Refused(f"the root {folder} is damaged: {damage}; make it again: sudo rm -rf {folder} && {remaking()}")
