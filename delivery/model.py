# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The delivery's facts, each written once: the CPUs (packaging/targets.tsv), the Debian
releases and their architectures, the roots made of them, the version (CMakeLists.txt), and the
names of the release's files. Everything else reads them here. What is derived is derived by
functions of what they are given alone (the table, the build release): the module's values are
those functions applied once, to packaging/targets.tsv and BUILD_RELEASE."""

import os
import re
import typing

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(SOURCE_DIR, "packaging", "targets.tsv")

# The Debian release that builds the releases, the one fact a move to a newer release edits here
# (then `python3 -m delivery documents` writes what the documents say of it: doc/building.md).
BUILD_RELEASE = 12
# Debian's releases by number, as the archive names their suites.
CODENAMES = {11: "bullseye", 12: "bookworm", 13: "trixie"}
# The architectures of each Debian release that a CPU may ship in, as its suite's Release file
# lists them (CI's suite_architectures gate reads them off the archive): a CPU's releases are
# those whose suite has its architecture.
SUITE_ARCHITECTURES = {12: ("amd64", "arm64", "armel", "armhf", "i386", "mips64el", "mipsel", "ppc64el", "s390x"),
                       13: ("amd64", "arm64", "armel", "armhf", "i386", "ppc64el", "riscv64", "s390x")}
# The oldest Debian release that builds the program, with nothing but its own g++, cmake and make:
# CI's plain build.
PLAIN_BUILD_RELEASE = 11
# The Debian releases that the set-up, the tests and a release run on: CI sets up a newcomer on
# each, and makes a release on each, which must be the same.
SETUP_RELEASES = (12, 13)
# The architecture that builds the releases, and that each root is a system of.
HOST_ARCHITECTURE = "amd64"
# Who holds the copyright of permlist's own code, as its SPDX lines and LICENSE name them.
HOLDER = "The permlist authors"


class Cpu(typing.NamedTuple):
    """A row of packaging/targets.tsv, which says what each column is, with the root it is built in."""
    name: str
    preset: str
    debian: str
    triplet: str
    qemu: str
    described: str  # what the presets call it
    releases: tuple  # the Debian releases, by number, that have its architecture
    root: str
    machine: str
    elf_class: str
    endianness: str
    float_abi: typing.Optional[str]
    arm_architecture: typing.Optional[str]
    installs_on: tuple  # the Debian releases, by number, that its package installs on


def root_name(release):
    return f"debian-{release}"


def building_release(releases, build_release):
    """The Debian release whose root builds a CPU that RELEASES ship: the build release if it is
    among them, or else the oldest of them."""
    if build_release in releases:
        return build_release
    return min(release for release in releases if release in CODENAMES)


def installing_releases(releases, build_release):
    """The Debian releases of RELEASES that a package built in the root of building_release()
    installs on: that release and the later ones, for its C library is that release's or later's."""
    built = building_release(releases, build_release)
    return tuple(release for release in releases if release >= built)


def read_table(path=TABLE, build_release=BUILD_RELEASE):
    with open(path, encoding="utf-8") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]
    header, rows = rows[0], rows[1:]
    cpus = []
    for row in rows:
        if len(row) != len(header):
            raise ValueError(f"{path}: {len(row)} columns, not {len(header)}: {row}")
        values = dict(zip(header, row))
        releases = tuple(int(release) for release in values["releases"].split(","))
        cpus.append(Cpu(values["cpu"], values["preset"], values["debian"], values["triplet"], values["qemu"],
                        values["described"], releases, root_name(building_release(releases, build_release)),
                        values["machine"], values["class"],
                        values["endianness"], None if values["float_abi"] == "-" else values["float_abi"],
                        None if values["arm_architecture"] == "-" else values["arm_architecture"],
                        installing_releases(releases, build_release)))
    return cpus


def host_cpu(cpus):
    """The CPU of CPUS that builds the releases and that each root is a system of."""
    return next(cpu for cpu in cpus if cpu.debian == HOST_ARCHITECTURE)


class Root(typing.NamedTuple):
    """A minimal Debian system, made by mmdebstrap from its release's main suite alone, that
    releases are built in or read from."""
    name: str
    release: int
    cpus: tuple  # the CPUs built in it, whose libraries it holds
    tools: tuple  # the packages of the tools it holds
    sources: tuple  # the Debian source packages it keeps, whose licence asks for their source
    builds_releases: bool  # the build root, which builds every file of a release but the other roots' programs

    @property
    def suite(self):
        return CODENAMES[self.release]

    @property
    def architectures(self):
        """The architectures it holds besides its own."""
        return [cpu.debian for cpu in self.cpus if cpu.debian != HOST_ARCHITECTURE]

    @property
    def tool_packages(self):
        """Its tools, with each of its other CPUs' cross compiler, and the build root's MinGW-w64."""
        packages = list(self.tools) + [f"g++-{cpu.triplet}" for cpu in self.cpus if cpu.debian != HOST_ARCHITECTURE]
        if self.builds_releases:
            packages += ["g++-mingw-w64-i686-win32", "binutils-mingw-w64-i686"]
        return packages

    @property
    def packages(self):
        """What it is made with: its tools, and each of its other CPUs' C and C++ libraries, with
        the C library's development files that the static programs link."""
        packages = self.tool_packages
        for architecture in self.architectures:
            packages += [f"{library}:{architecture}" for library in ("libc6", "libgcc-s1", "libstdc++6", "libc6-dev")]
        return packages

    @property
    def recipe(self):
        """What it is made of, which it keeps in its file .recipe: a root is made again only when
        this changes, and a release refuses a root whose recipe is not this one."""
        recipe = f"{self.suite} {HOST_ARCHITECTURE} {','.join(self.packages)}"
        return recipe + (f" sources:{','.join(self.sources)}" if self.sources else "")


# What builds a CPU's programs and its Debian package, in every root.
BUILDING = ("cmake", "make", "dpkg-dev")
# What builds the learner's page: LLVM 19 for WebAssembly, which Debian 12 and 13 both ship, and
# Python, which puts the page together.
PAGE_TOOLS = ("clang-19", "lld-19", "wasi-libc", "libc++-19-dev-wasm32", "libc++abi-19-dev-wasm32",
              "libclang-rt-19-dev-wasm32", "python3")
# What the page's tests read its module's line table with, to check its trace against: LLVM 19's
# llvm-dwarfdump.
PAGE_TEST_TOOLS = ("llvm-19",)
# What the build root holds besides, since it builds every other file of a release: this machine's
# own compiler, the tools of the apt repository, the zip and the archives, and the page's.
RELEASING = ("apt-utils", "strip-nondeterminism", "xz-utils", *PAGE_TOOLS)


# The GCC that each Debian release that builds a CPU builds with, whose source (gcc-N-source)
# each root holds, so that the terms of its libraries' members can be checked against their own
# files.
GCC_VERSIONS = {12: 12, 13: 14}


def gcc_source(release):
    return f"gcc-{GCC_VERSIONS[release]}-source"


def derive_roots(cpus, build_release):
    """{name: Root} of the roots that build CPUS, as read_table read them for BUILD_RELEASE:
    the build release's, which holds what builds every file of a release and keeps its C
    library's Debian source package, which the release ships, and one for each other release
    that builds a CPU, which holds its C library's whole source as Debian's glibc-source package.
    Each holds its GCC's source too. The archive this machine reaches lacks Debian 13's glibc
    source package (its Sources index names glibc 2.41-12+deb13u5, whose .dsc it does not
    serve), so a build root moved to 13 is refused by the set-up, naming that file, until the
    archive has it."""
    def cpus_of(name):
        return tuple(cpu for cpu in cpus if cpu.root == name)

    build_root = root_name(build_release)
    roots = {build_root: Root(build_root, build_release, cpus_of(build_root),
                              ("g++", *BUILDING, *RELEASING, gcc_source(build_release)), ("glibc",), True)}
    for release in sorted({building_release(cpu.releases, build_release) for cpu in cpus} - {build_release}):
        name = root_name(release)
        roots[name] = Root(name, release, cpus_of(name), (*BUILDING, "glibc-source", gcc_source(release)), (), False)
    return roots


def shipping_releases(cpus):
    """The Debian releases that a package of any of CPUS installs on, oldest first."""
    return sorted({release for cpu in cpus for release in cpu.installs_on})


CPUS = read_table()
HOST_CPU = host_cpu(CPUS)
SHIPPING_RELEASES = shipping_releases(CPUS)
# The root that every release is built in.
BUILD_ROOT = root_name(BUILD_RELEASE)
ROOTS = derive_roots(CPUS, BUILD_RELEASE)
# Where in a root the source packages are kept.
SOURCE_FOLDER = "usr/src/debian"


def roots_folder():
    """Where the roots are: PERMLIST_ROOTS, or /var/cache/permlist."""
    return os.environ.get("PERMLIST_ROOTS") or "/var/cache/permlist"


def root_folder(name):
    return os.path.join(roots_folder(), name)


# The page's test packages, as tests/web/package-lock.json pins them, in npm's cache beside the
# roots: the set-up fetches them there, and the tests install from there with no network.
WEB_TEST_PACKAGES = "web-test-packages"
WEB_TEST_LOCK = os.path.join(SOURCE_DIR, "tests", "web", "package-lock.json")


def web_test_packages_folder():
    return root_folder(WEB_TEST_PACKAGES)


def declared_version():
    """The version that project() in CMakeLists.txt declares, which every release is named by."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
        declared = re.search(r"^project\(permlist\s+VERSION (\d+(?:\.\d+)*)$", cmake.read(), re.MULTILINE)
    if declared is None:
        raise ValueError("CMakeLists.txt declares no version")
    return declared[1]


# The README's set-up and its two commands, as a newcomer types them and CI runs them.
SETUP_COMMAND = "sudo scripts/install-dependencies.sh"
RUN_COMMAND = "cmake --preset program && cmake --build --preset program && build/program/permlist"
TEST_COMMAND = "cmake --workflow --preset default"


# The names of the release's files.
def source_tarball_name(version):
    return f"permlist-{version}.tar.gz"


def windows_zip_name(version):
    return f"permlist-{version}-win32.zip"


def static_tarball_name(version, cpu):
    return f"permlist-{version}-linux-{cpu.name}.tar.gz"


def debian_package_name(version, cpu):
    return f"permlist_{version}_{cpu.debian}.deb"


def learners_page_name(version):
    return f"permlist-{version}.html"


# The page's WebAssembly modules, as web/CMakeLists.txt names its targets: the step as it is, and
# as traced; each is linked with its link map beside it.
PAGE_MODULES = ("step_module", "step_trace_module")


def build_record_name(version):
    return f"permlist-{version}.buildinfo"


def bill_of_materials_name(version):
    return f"permlist-{version}.cdx.json"


REPOSITORY_INDICES = ["Packages", "Packages.xz", "Release"]
CHECKSUMS = "SHA256SUMS"
SIGNATURES = ["SHA256SUMS.asc", "InRelease", "Release.gpg"]
KEYRING = "permlist-archive-keyring.pgp"


def release_file_names(version, cpus):
    """The name of every file of a signed release of CPUS but the C library's sources (which
    sources.release_sources names), in the order the documents list them."""
    return [source_tarball_name(version), windows_zip_name(version),
            *(static_tarball_name(version, cpu) for cpu in cpus),
            *(debian_package_name(version, cpu) for cpu in cpus), learners_page_name(version), *REPOSITORY_INDICES,
            bill_of_materials_name(version), build_record_name(version), CHECKSUMS, *SIGNATURES, KEYRING]
