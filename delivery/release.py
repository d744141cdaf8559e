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

The release is a Release, whose steps run() calls in order. Each path is named for who sees it:
a host path (..._host) as this machine does, a root path (..._in_root) as the roots do; the
release's own folder has the same root path in every root."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from . import model, record, signing, third_party
from .refused import Refused
from .roots import check_roots, check_user_namespaces, entered, host_path, output_in_root, run_in_root, run_program

USAGE = "scripts/release.sh [--sign KEY]"
# Debian 12's dpkg-buildflags predates the control-flow protection that Debian 13's adds (its
# "branch" hardening) where the CPU has it; a package adds it as Debian's packages did before.
BRANCH_PROTECTION = {"amd64": "-fcf-protection", "arm64": "-mbranch-protection=standard"}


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


def name_the_commit():
    """(commit, its time): a checkout's own, or the one an unpacked source tarball names, as git
    archive wrote it into packaging/source-commit."""
    if os.path.exists(".git"):
        commit = subprocess.run(["git", "rev-parse", "HEAD"], capture_output=True, text=True, check=True).stdout.strip()
        epoch = subprocess.run(["git", "log", "-1", "--format=%ct", "HEAD"], capture_output=True, text=True,
                               check=True).stdout.strip()
        return commit, epoch
    try:
        with open("packaging/source-commit", encoding="utf-8") as named:
            text = named.read()
    except OSError:
        text = ""
    commit = re.search(r"^commit ([0-9a-f]{40})$", text, re.MULTILINE)
    epoch = re.search(r"^time ([0-9]+)$", text, re.MULTILINE)
    if not commit or not epoch:
        raise Refused("this folder is neither a git checkout nor an unpacked source tarball")
    return commit[1], epoch[1]


class Release:
    def __init__(self, version, commit, signing_key):
        self.version, self.commit, self.signing_key = version, commit, signing_key
        self.build_root = model.root_folder(model.BUILD_ROOT)
        # The release's own folder: in the build root, and at the same root path in every root.
        self.folder_host = tempfile.mkdtemp(prefix="permlist-release.", dir=host_path(self.build_root, "/tmp"))
        self.folder_in_root = "/tmp/" + os.path.basename(self.folder_host)
        self.source_folder = f"permlist-{version}"
        self.unfinished = os.path.join(self.folder_host, "dist")
        self.link_maps = os.path.join(self.folder_host, "link-maps")
        self.logs = os.path.join(self.folder_host, "logs")
        self.sources = os.path.join(self.folder_host, "sources")
        for folder in ("build", "sources", "dist", "link-maps", "logs"):
            os.mkdir(os.path.join(self.folder_host, folder))
        for root in model.ROOTS:
            if root != model.BUILD_ROOT:
                os.makedirs(self.in_folder(root, "build"))
        self.reference_output = None
        # {download: its third-party components}, as each program's link map is read.
        self.components_of = {}

    def in_folder(self, root, *path):
        """A path in the release's folder in ROOT (a root's name), as the host sees it."""
        return host_path(model.root_folder(root), os.path.join(self.folder_in_root, *path))

    def clean_up(self):
        for root in model.ROOTS:
            shutil.rmtree(self.in_folder(root), ignore_errors=True)

    # Helpers ---------------------------------------------------------------------------------------

    def quietly(self, root, command, log=None):
        """Runs COMMAND in ROOT (a root's name), in the release's folder there, with what it says
        kept in a log, which is shown if it fails, and kept as LOG in build/logs/ if named."""
        result = run_in_root(model.root_folder(root), command, self.folder_in_root, capture_output=True, text=True)
        said = result.stdout + result.stderr
        if result.returncode != 0:
            sys.stderr.write(said)
            raise Refused(f"failed: {' '.join(command)}")
        if log:
            with open(os.path.join(self.logs, log), "w", encoding="utf-8") as kept:
                kept.write(said)
        return result.stdout

    def made(self, host_file):
        """Moves a finished artefact among the others."""
        shutil.copy(host_file, self.unfinished)
        print(f"made {os.path.basename(host_file)}", flush=True)

    def reproducible_tarball(self, folder):
        """Packs FOLDER, a path in the release's folder, as FOLDER.tar.gz, the same bytes wherever
        and whenever it is made: names sorted, the commit's time, owner root, and modes of the
        umask's."""
        self.quietly(model.BUILD_ROOT, [
            "sh", "-c", 'tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 '
                        '--numeric-owner --mode=u=rwX,go=rX --directory="$(dirname "$1")" "$(basename "$1")" | '
                        'gzip -9 -n >"$1.tar.gz"', "sh", folder])

    def configure_and_build(self, folder, preset, *options, root=model.BUILD_ROOT, log=None):
        """Configures and builds afresh in ROOT. The compiler's temporary files are kept in the
        build's own folder, so that everything the program links from elsewhere is another
        package's."""
        build = f"build/{folder}"
        self.quietly(root, ["cmake", "-S", self.source_folder, "--preset", preset, "-B", build, "-DBUILD_TESTING=OFF",
                            "-DPERMLIST_BENCHMARKS=OFF", "-DPERMLIST_LINK_MAP=ON", *options])
        # The link writes its partitions of link-time optimisation there, and nothing else may be
        # there: the folder is empty before the build and, the compiler having removed them, after.
        tmpdir = self.in_folder(root, build, "tmp")
        os.makedirs(tmpdir, exist_ok=True)
        self.check_empty(tmpdir, f"{build}/tmp, before the build")
        self.quietly(root, ["env", f"TMPDIR={self.folder_in_root}/{build}/tmp", "cmake", "--build", build,
                            "--parallel", *(["--verbose"] if log else [])], log=log)
        self.check_empty(tmpdir, f"{build}/tmp, which the compiler's temporary files leave empty")

    @staticmethod
    def check_empty(folder, what):
        left = sorted(os.listdir(folder))
        if left:
            raise Refused(f"{what}, holds {', '.join(left)}")

    def components(self, folder, download, root=model.BUILD_ROOT):
        """What of other projects' code the program built in FOLDER of ROOT holds, read off its
        link map, which is kept with what was read off it as DOWNLOAD.map and DOWNLOAD.json."""
        kept = {}
        for name, suffix in (("permlist.map", "map"), ("permlist.objects", "objects")):
            path = self.in_folder(root, "build", folder, name)
            if not os.path.isfile(path):
                raise Refused(f"the build of {download} wrote no {name}")
            shutil.copy(path, os.path.join(self.link_maps, f"{download}.{suffix}"))
            with open(path, encoding="utf-8", errors="replace") as text:
                kept[suffix] = text.read()
        build = third_party.Build(model.root_folder(root), f"{self.folder_in_root}/build/{folder}",
                                  third_party.read_own_list(kept["objects"]), f"{self.folder_in_root}/{self.source_folder}")
        found = third_party.components(kept["map"], build)
        with open(os.path.join(self.link_maps, f"{download}.json"), "w", encoding="utf-8") as kept:
            json.dump(found, kept, indent=1)
        self.components_of[download] = found
        return found

    def notices(self, found, download, path, licence_file="LICENSE", crlf=False, relink=None):
        """The notices of DOWNLOAD's third-party code, written to PATH, for its folder."""
        files = third_party.release_files(found, os.path.join(self.unfinished, model.source_tarball(self.version)),
                                          self.sources)
        if relink:
            relink = {**relink, "library": third_party.c_library_package(found)}
        text = third_party.notices(found, download, licence_file, files, relink) + "\n"
        with open(path, "wb") as written:
            written.write(text.replace("\n", "\r\n" if crlf else "\n").encode())

    def multiarch(self, architecture, root):
        found = output_in_root(model.root_folder(root), ["dpkg-architecture", "--host-arch", architecture, "--query",
                                                         "DEB_HOST_MULTIARCH"])
        if not found:
            raise Refused(f"dpkg-architecture does not know {architecture}")
        return found.strip()

    def own_c_library_flags(self, architecture, root):
        """Another CPU's program links that CPU's own C library, which its root holds in its
        multiarch folder, and its start files, rather than the cross compiler's build of them."""
        multiarch = self.multiarch(architecture, root)
        return f"-B/usr/lib/{multiarch}/ -L/usr/lib/{multiarch}"

    def debian_build_flags(self, architecture, root, link):
        """The C and C++ compiler and linker flags that Debian builds its own packages of
        ARCHITECTURE with in ROOT, all its hardening among them, and DEB_BUILD_OPTIONS as the
        caller sets it (noopt, say), as CMake options; LINK are linker flags of its own."""
        flags = output_in_root(model.root_folder(root), [
            "env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", f"DEB_HOST_ARCH={architecture}",
            f"DEB_BUILD_OPTIONS={os.environ.get('DEB_BUILD_OPTIONS', '')}",
            f"DEB_CXXFLAGS_MAINT_APPEND={BRANCH_PROTECTION.get(architecture, '')}",
            "sh", "-c", 'echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"; '
                        'dpkg-buildflags --get LDFLAGS 2>/dev/null'], self.folder_in_root)
        if flags is None:
            raise Refused(f"dpkg-buildflags cannot give {architecture}'s flags")
        compile_flags, link_flags = flags.splitlines()[:2]
        return [f"-DCMAKE_CXX_FLAGS={compile_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={(link + ' ') if link else ''}{link_flags}"]

    def runs_like_the_reference(self, program, command=None, root=None):
        """Each program runs once before it is packed, another CPU's under qemu-user, and must write
        what the x86-64 program writes (tests/release_test.py checks every byte of each); with a
        ROOT, COMMAND runs in that root."""
        status, written = run_program(entered(root, command) if root else command or [program], program)
        if status != 0:
            raise Refused(f"{program} fails when it runs{' as ' + ' '.join(command) if command else ''}")
        if hashlib.sha256(written).hexdigest() != self.reference_output:
            raise Refused(f"{program} does not write what the x86-64 program writes")

    def shlibs_depends(self, program, root):
        """What a Debian package of PROGRAM depends on, as dpkg-shlibdeps reads it off the libraries
        and their symbols files in ROOT."""
        folder = tempfile.mkdtemp(prefix="permlist-shlibdeps.", dir=host_path(model.root_folder(root), "/tmp"))
        try:
            os.mkdir(os.path.join(folder, "debian"))
            with open(os.path.join(folder, "debian/control"), "w", encoding="utf-8") as control:
                control.write("Source: permlist\n\nPackage: permlist\nArchitecture: any\n")
            shutil.copy(program, os.path.join(folder, "permlist"))
            said = output_in_root(model.root_folder(root), ["sh", "-c", "dpkg-shlibdeps -O -e permlist 2>/dev/null"],
                                  "/tmp/" + os.path.basename(folder))
        finally:
            shutil.rmtree(folder)
        if said is None:
            raise Refused(f"dpkg-shlibdeps, inside {model.root_folder(root)}, cannot read what {program} needs")
        return re.search(r"^shlibs:Depends=(.*)$", said, re.MULTILINE)[1]

    # The steps -------------------------------------------------------------------------------------

    def source_tarball(self):
        """The source: the commit's files as git archive gives them, its export-subst attribute
        filling in packaging/source-commit; or an unpacked tarball's files, less what building them
        made. The CPUs built in another root build from the same files."""
        source_host = os.path.join(self.folder_host, self.source_folder)
        os.mkdir(source_host)
        if os.path.exists(".git"):
            packer, failure = ["git", "archive", "--format=tar", "HEAD"], f"git cannot export commit {self.commit}"
        else:
            packer, failure = ["tar", "--create", "--exclude=./build", "--exclude=__pycache__", "."], "cannot copy the source"
        with subprocess.Popen(packer, stdout=subprocess.PIPE) as packing:
            unpacked = subprocess.run(["tar", "--extract", f"--directory={source_host}"], stdin=packing.stdout,
                                      check=False)
        if packing.returncode != 0 or unpacked.returncode != 0:
            raise Refused(failure)
        committed = third_party.binaries_in(source_host)
        if committed:
            raise Refused(f"the source holds what no build made from it: {', '.join(committed)}, an archive or object "
                          "file")
        self.reproducible_tarball(self.source_folder)
        self.made(os.path.join(self.folder_host, f"{self.source_folder}.tar.gz"))
        for root in model.ROOTS:
            if root != model.BUILD_ROOT:
                shutil.copytree(source_host, self.in_folder(root, self.source_folder), symlinks=True)

    def packed_sources(self):
        """The whole source of a C library that a root holds as Debian's binary package of it
        (glibc-source), checked against dpkg's checksums and packed as the release carries it."""
        for root in model.ROOTS:
            folder = model.root_folder(root)
            if ("glibc-source", "all") not in third_party.installed_packages(folder):
                continue
            tree, package_version = third_party.source_tree_of(folder, "glibc")
            top = third_party.packed_source_file("glibc", package_version).removesuffix(".tar.gz")
            shutil.copytree(host_path(folder, tree), os.path.join(self.folder_host, "build", top), symlinks=True)
            self.reproducible_tarball(f"build/{top}")
            shutil.move(os.path.join(self.folder_host, "build", f"{top}.tar.gz"), self.sources)

    def windows_zip(self):
        """The Windows zip, made by cpack, with the notices of what the program links."""
        name = model.windows_zip(self.version).removesuffix(".zip")
        self.configure_and_build("windows", "windows")
        found = self.components("windows", f"{name}.zip")
        self.notices(found, f"{name}.zip", os.path.join(self.folder_host, "build/windows/THIRD-PARTY-NOTICES.txt"),
                     licence_file="LICENSE.txt", crlf=True)
        self.quietly(model.BUILD_ROOT, ["cpack", "-G", "ZIP", "-B", f"{self.folder_in_root}/build/windows/packages",
                                        "--config", "build/windows/CPackConfig.cmake"])
        # The zip records its maker's user and group ids, which no switch of cpack's leaves out.
        self.quietly(model.BUILD_ROOT, ["strip-nondeterminism", "--type", "zip", "--timestamp",
                                        os.environ["SOURCE_DATE_EPOCH"], f"build/windows/packages/{name}.zip"])
        self.made(os.path.join(self.folder_host, f"build/windows/packages/{name}.zip"))

    def take_the_reference_output(self):
        """What every other program must write: this machine's static program's output. It is
        built where its tarball's step builds it again, which then finds nothing to do."""
        preset = model.HOST_CPU.preset
        self.configure_and_build(preset, preset)
        program = os.path.join(self.folder_host, "build", preset, "permlist")
        status, written = run_program([program], program)
        if status != 0:
            raise Refused("the x86-64 program fails when it runs")
        self.reference_output = hashlib.sha256(written).hexdigest()

    def static_tarball(self, cpu):
        """The tarball of CPU's static program, built in its root, stripped, with its manual page,
        its papers and the notices of what it links, which say how to link it again."""
        download = model.static_tarball(self.version, cpu)
        top = download.removesuffix(".tar.gz")
        native = cpu.debian == model.HOST_ARCHITECTURE
        flags = "" if native else self.own_c_library_flags(cpu.debian, cpu.root)
        self.configure_and_build(cpu.preset, cpu.preset, *([f"-DCMAKE_EXE_LINKER_FLAGS={flags}"] if flags else []),
                                 root=cpu.root)
        self.quietly(cpu.root, ["cmake", "--install", f"build/{cpu.preset}", "--prefix",
                                f"build/{cpu.preset}/installed", "--strip"])
        program = self.in_folder(cpu.root, "build", cpu.preset, "installed/bin/permlist")
        self.runs_like_the_reference(program, None if native else [cpu.qemu, program])
        folder = os.path.join(self.folder_host, "build", top)
        os.mkdir(folder)
        source = os.path.join(self.folder_host, self.source_folder)
        for path in (program, os.path.join(source, "doc/permlist.1"), os.path.join(source, "LICENSE")):
            shutil.copy(path, folder)
        with open(os.path.join(source, "packaging/README-linux.txt"), encoding="utf-8") as template, \
                open(os.path.join(folder, "README"), "w", encoding="utf-8") as readme:
            readme.write(template.read().replace("@PROJECT_VERSION@", self.version))
        found = self.components(cpu.preset, download, cpu.root)
        with open(host_path(model.root_folder(cpu.root), "/etc/debian_version"), encoding="utf-8") as debian:
            system = f"Debian {debian.read().strip()}, the root {cpu.root}"
        self.notices(found, download, os.path.join(folder, "THIRD-PARTY-NOTICES"),
                     relink={"preset": cpu.preset, "flags": flags, "root": system,
                             "multiarch": self.multiarch(cpu.debian, cpu.root)})
        self.reproducible_tarball(f"build/{top}")
        self.made(os.path.join(self.folder_host, "build", download))

    def debian_package(self, cpu):
        """The Debian package of CPU, built in its root: the dynamic program, built with Debian's
        own flags alone (the build type None, as debhelper builds, so that DEB_BUILD_OPTIONS'
        noopt and nostrip hold), its verbose log kept, and made by cpack, with its dependencies
        read off the program from that CPU's own libraries, on which it runs here too."""
        download = model.debian_package(self.version, cpu)
        native = cpu.debian == model.HOST_ARCHITECTURE
        # This machine's program is built by the debian-amd64 preset, the others' by their CPU's preset.
        preset = "debian-amd64" if native else cpu.preset
        own = "" if native else self.own_c_library_flags(cpu.debian, cpu.root)
        strip = "OFF" if "nostrip" in os.environ.get("DEB_BUILD_OPTIONS", "").split() else "ON"
        folder = f"debian-{cpu.debian}"
        self.configure_and_build(folder, preset, "-DCMAKE_BUILD_TYPE=None", "-DPERMLIST_STATIC=OFF",
                                 "-DPERMLIST_DEBIAN_PACKAGE=ON", "-DCMAKE_INSTALL_PREFIX=/usr",
                                 *self.debian_build_flags(cpu.debian, cpu.root, own), root=cpu.root,
                                 log=f"{download}.build")
        self.components(folder, download, cpu.root)
        program = self.in_folder(cpu.root, "build", folder, "permlist")
        root = model.root_folder(cpu.root)
        if native:
            self.runs_like_the_reference(program, [f"{self.folder_in_root}/build/{folder}/permlist"], root)
        else:
            self.runs_like_the_reference(program, [cpu.qemu, "-L", root, program])
        depends = self.shlibs_depends(program, cpu.root)
        self.quietly(cpu.root, ["cpack", "-G", "DEB", "-B", f"{self.folder_in_root}/build/{folder}/packages",
                                "--config", f"build/{folder}/CPackConfig.cmake", "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF",
                                "-D", f"CPACK_DEBIAN_PACKAGE_DEPENDS={depends}", "-D", f"CPACK_STRIP_FILES={strip}"])
        self.made(self.in_folder(cpu.root, "build", folder, "packages", download))

    def learners_page(self):
        """The learner's page: the step compiled to WebAssembly, with its source, in one HTML file,
        made by the web preset in the build root."""
        self.quietly(model.BUILD_ROOT, ["cmake", "-S", self.source_folder, "--preset", "web", "-B", "build/web"])
        self.quietly(model.BUILD_ROOT, ["cmake", "--build", "build/web", "--parallel"])
        self.made(os.path.join(self.folder_host, "build/web", model.learners_page(self.version)))

    def c_library_sources(self):
        """The source of each library whose licence asks for it, checked, for every program."""
        found = [component for download in sorted(self.components_of) for component in self.components_of[download]]
        for name in third_party.copy_sources(found, self.sources, self.unfinished):
            print(f"made {name}", flush=True)

    def build_record(self):
        """What built it all, for a rebuilder to compare before the bytes: every package of each root."""
        made = record.write_build_record(os.path.join(self.unfinished, model.build_record(self.version)),
                                         self.version, self.commit, os.environ["SOURCE_DATE_EPOCH"])
        print(f"made {made}", flush=True)

    def apt_repository(self):
        """The folder is also a flat apt repository. apt-ftparchive reads the packages from a list,
        not from the folder, so that their order is the same on every file system, and dates the
        Release file by the commit; Release is written aside first, or it would list itself."""
        packages = sorted((name for name in os.listdir(self.unfinished) if name.endswith(".deb")),
                          key=lambda name: name.encode())
        with open(os.path.join(self.folder_host, "build/repository.files"), "w", encoding="utf-8") as listed:
            listed.write("".join(f"{name}\n" for name in packages))
        with open(os.path.join(self.folder_host, "build/repository.conf"), "w", encoding="utf-8") as conf:
            conf.write('Dir { ArchiveDir "."; };\nDefault { Packages::Compress ". xz"; };\n'
                       f'BinDirectory "." {{ Packages "Packages"; FileList "{self.folder_in_root}/build/repository.files"; }};\n')
        architectures = " ".join(re.sub(r".*_(.*)\.deb$", r"\1", name) for name in packages)
        self.quietly(model.BUILD_ROOT, ["sh", "-c", 'cd dist && apt-ftparchive generate "$1"', "sh",
                                        f"{self.folder_in_root}/build/repository.conf"])
        date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"])))
        release = self.quietly(model.BUILD_ROOT, [
            "sh", "-c", 'cd dist && apt-ftparchive "$@" release .', "sh",
            "-o", "APT::FTPArchive::Release::Origin=permlist", "-o", "APT::FTPArchive::Release::Label=permlist",
            "-o", "APT::FTPArchive::Release::Description=permlist's releases",
            "-o", f"APT::FTPArchive::Release::Architectures={architectures}",
            "-o", f"APT::FTPArchive::Release::Date={date}"])
        with open(os.path.join(self.unfinished, "Release"), "w", encoding="utf-8") as written:
            written.write(release)
        print("made Packages\nmade Packages.xz\nmade Release", flush=True)

    def bill_of_materials(self):
        """The bill of materials: every file so far, and the third-party code in each download."""
        made = third_party.bom(self.version, self.commit, self.unfinished, self.components_of,
                               third_party.tools(self.build_root, model.ROOTS[model.BUILD_ROOT].tool_packages))
        name = model.bill_of_materials(self.version)
        with open(os.path.join(self.folder_host, name), "w", encoding="utf-8") as bom:
            bom.write(json.dumps(made, indent=2, ensure_ascii=False) + "\n")
        shutil.move(os.path.join(self.folder_host, name), os.path.join(self.unfinished, name))
        print(f"made {name}", flush=True)

    def checksums(self):
        self.quietly(model.BUILD_ROOT, ["sh", "-c", f"cd dist && sha256sum -- * >{model.CHECKSUMS}"])

    def signatures(self):
        """With --sign, the signatures, made last: they alone carry their own time."""
        if not self.signing_key:
            return
        sums, release = (os.path.join(self.unfinished, name) for name in (model.CHECKSUMS, "Release"))
        signing.sign(self.signing_key, sums, sums + ".asc")
        signing.sign(self.signing_key, release, os.path.join(self.unfinished, "InRelease"), inline=True)
        signing.sign(self.signing_key, release, release + ".gpg")
        signing.export_key(self.signing_key, os.path.join(self.unfinished, model.KEYRING))

    def publish(self):
        """The release appears whole, or not at all."""
        os.makedirs("build", exist_ok=True)
        shutil.move(self.link_maps, "build/link-maps")
        shutil.move(self.logs, "build/logs")
        shutil.move(self.unfinished, "build/dist.partial")
        os.rename("build/dist.partial", "build/dist")
        subprocess.run(["ls", "-l", "build/dist"], check=False)

    def run(self):
        self.source_tarball()
        self.packed_sources()
        self.windows_zip()
        self.take_the_reference_output()
        for cpu in model.CPUS:
            if cpu.tarball:
                self.static_tarball(cpu)
            self.debian_package(cpu)
        self.learners_page()
        self.c_library_sources()
        self.build_record()
        self.apt_repository()
        self.bill_of_materials()
        self.checksums()
        self.signatures()
        self.publish()


def main(arguments):
    signing_key = read_the_options(arguments)
    os.chdir(model.SOURCE_DIR)
    # Whatever this run ends in, no earlier run's artefacts are left to be taken for its own.
    for earlier in ("build/dist", "build/dist.partial", "build/link-maps", "build/logs"):
        shutil.rmtree(earlier, ignore_errors=True)
    os.environ.update(TZ="UTC", LC_ALL="C")
    os.umask(0o022)
    release = None
    try:
        check_what_it_needs(signing_key)
        commit, epoch = name_the_commit()
        os.environ["SOURCE_DATE_EPOCH"] = epoch
        version = model.version()
        if signing_key:
            signing.try_key(signing_key)
        release = Release(version, commit, signing_key)
        release.run()
    except Refused as refusal:
        print(f"release: {refusal}", file=sys.stderr)
        return 1
    except Exception as failure:  # pylint: disable=broad-except
        # Whatever else fails, the release says it in a line, never in a traceback.
        print(f"release: {type(failure).__name__}: {failure}".replace("\n", " "), file=sys.stderr)
        return 1
    finally:
        if release:
            release.clean_up()
    return 0
