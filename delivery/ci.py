# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""CI's gates, each a function that raises Failed (or lets a command's failure through) when its
check does not hold. GATES makes each one a CTest test, with its timeout, its label (ci) and the
fixtures it makes or needs; CTest runs them side by side in that order, and names every failure.

  python3 -m delivery ci GATE        runs one gate, in the checkout, with its scratch folder
                                     PERMLIST_CI_SCRATCH (as CTest runs it)
  python3 -m delivery ci --ctest-file FOLDER
                                     writes FOLDER/CTestTestfile.cmake, which ctest --test-dir
                                     FOLDER runs: a test for each gate
"""

import concurrent.futures
import functools
import glob
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import time
import typing
import urllib.request

from debian import deb822
from debian.debian_support import Version

from . import archive, model

# How ctest reports a test that was skipped or could not run.
CTEST_SKIPPED = re.compile(r"\((Skipped|Not Run)\)")


class Failed(Exception):
    """A gate's check that does not hold, in one line."""


def scratch(*path):
    """A path in CI's scratch folder, on the big disk, which .ci/run makes and removes."""
    return os.path.join(os.environ["PERMLIST_CI_SCRATCH"], *path)


def releases(*path):
    return scratch("releases", *path)


def run(*command, **options):
    print("+ " + " ".join(command), flush=True)
    subprocess.run(command, check=True, cwd=options.pop("cwd", model.SOURCE_DIR), **options)


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, cwd=model.SOURCE_DIR).stdout


def tracked(*patterns):
    return output("git", "ls-files", *patterns).split()


def workflow_without_skips(preset, command=None):
    """Runs PRESET's workflow (or the shell COMMAND that runs it) and fails when any test was
    skipped (here every tool is installed) or has no time-out of its own."""
    workflow = subprocess.run(["sh", "-c", command] if command else ["cmake", "--workflow", "--preset", preset],
                              cwd=model.SOURCE_DIR, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=False)
    print(workflow.stdout, flush=True)
    if workflow.returncode != 0:
        raise Failed(f"the workflow {preset} failed")
    if CTEST_SKIPPED.search(workflow.stdout):
        raise Failed("CI needs every test to run; some were skipped")
    tests = json.loads(output("ctest", "--preset", preset, "--show-only=json-v1"))["tests"]
    untimed = [test["name"] for test in tests
               if not any(prop["name"] == "TIMEOUT" for prop in test.get("properties", []))]
    if untimed or not tests:
        raise Failed(f"no TIMEOUT: {', '.join(untimed) or 'no test at all'}")


# The gates -----------------------------------------------------------------------------------------

def stubbed_setup():
    """The dependency script's own decisions, with apt, dpkg and mmdebstrap stubbed."""
    run(sys.executable, "tests/install_dependencies_test.py")


# The minimal Debian systems that the tests which install take fresh copies of: each release with
# its updates, and a release's main suite alone (-main).
SHIPPING_SYSTEMS = tuple(f"{model.root_name(release)}{main}" for release in model.SHIPPING_RELEASES
                         for main in ("", "-main"))
CLEAN_SYSTEMS = (model.root_name(model.PLAIN_BUILD_RELEASE), *SHIPPING_SYSTEMS)


def clean_system(name):
    """A clean system, made once for all the gates that copy it."""
    run(sys.executable, "tests/debian_system.py", "--folder", scratch("systems"), name)


def systems(*names):
    """The fixtures of the clean systems NAMES."""
    return tuple(f"system.{name}" for name in names)


def fresh_system(group):
    """What a newcomer does, and then a release, on a fresh Debian system (tests/fresh_system_test.py)."""
    run(sys.executable, "tests/fresh_system_test.py", "--checkout", ".", "--work", scratch(group),
        "--bases", scratch("systems"), group)


def test_suite():
    """The test suite, by the README's command, with the Windows program under Wine."""
    workflow_without_skips("default", model.TEST_COMMAND)


def sanitizers():
    workflow_without_skips("sanitize")


def clang_libcxx():
    """clang with libc++, GoogleTest built from source against it."""
    workflow_without_skips("clang-libcxx")


def cpu(preset):
    """A CPU's static program: this machine's natively, the others' under qemu-user."""
    workflow_without_skips(preset)


def program_preset():
    """The README's run command builds the program and nothing else, and it writes what the
    default build's does."""
    run("sh", "-c", model.RUN_COMMAND, stdout=subprocess.DEVNULL)
    built = sorted(os.path.relpath(os.path.join(place, name), "build/program")
                   for place, _, names in os.walk("build/program") if "CMakeFiles" not in place
                   for name in names if os.access(os.path.join(place, name), os.X_OK))
    if built != ["permlist"]:
        raise Failed(f"the program preset built: {' '.join(built)}")
    listings = [subprocess.run([program], capture_output=True, check=True).stdout
                for program in ("build/program/permlist", "build/default/permlist")]
    if listings[0] != listings[1]:
        raise Failed("the program preset's program writes another listing")


def without_benchmark():
    """Without Google Benchmark the tests still configure, and the benchmarks are left out with a
    notice."""
    configured = subprocess.run(["cmake", "-S", ".", "-B", "build/without-benchmark",
                                 "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON", "-DPERMLIST_WINDOWS_TESTS=OFF",
                                 "-DPERMLIST_WEB_TESTS=OFF"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True).stdout
    if "Google Benchmark is not installed, so the benchmarks are left out" not in configured:
        raise Failed(f"no notice: {configured}")
    with open("build/without-benchmark/Makefile", encoding="utf-8") as makefile:
        if "successor_step_benchmark" in makefile.read():
            raise Failed("the benchmark was built without Google Benchmark")


def windows_preset():
    """The Windows preset and its zip."""
    run("cmake", "--workflow", "--preset", "windows")


def installed_program():
    """Installing puts only the program and its manual page, and valgrind's memcheck finds no
    error and no leak in the installed program."""
    prefix = scratch("installed")
    shutil.rmtree(prefix, ignore_errors=True)
    run("cmake", "--install", "build/default", "--prefix", prefix)
    installed = sorted(os.path.relpath(os.path.join(place, name), prefix)
                       for place, _, names in os.walk(prefix) for name in names)
    if installed != ["bin/permlist", "share/man/man1/permlist.1.gz"]:
        raise Failed(f"install should put only the program and its manual page: {installed}")
    run("valgrind", "--error-exitcode=1", "--leak-check=full", "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
        os.path.join(prefix, "bin/permlist"), stdout=subprocess.DEVNULL)


def reuse_lint():
    """Every file of the source tree says its copyright and licence, and licensecheck reads MIT in
    each; a file that takes no comment says it in FILE.license beside it."""
    run("reuse", "lint")
    # The release reads each file's SPDX lines itself: as reuse reads them.
    run(sys.executable, "tests/own_inputs_test.py", "--against-reuse")
    run("cmp", "LICENSE", "LICENSES/MIT.txt")
    if os.path.exists(".reuse/dep5"):
        raise Failed("the licences are said in the files, not in .reuse/dep5")
    files = [f"{name}.license" if os.path.exists(f"{name}.license") else name
             for name in tracked() if not name.endswith(".license")]
    unread = [line for line in output("licensecheck", "--machine", *files).splitlines()
              if "MIT License" not in line.split("\t", 1)[1]]
    if unread:
        raise Failed(f"licensecheck does not read MIT in: {'; '.join(unread)}")


def clang_format():
    run("clang-format", "--dry-run", "--Werror", *tracked("*.cpp", "*.hpp"))


def clang_tidy():
    """clang-tidy on every source, the Windows ones as the Windows build compiles them, with
    MinGW-w64's own C++ headers."""
    sources = [name for name in tracked("*.cpp") if not name.endswith("_windows.cpp") and not name.startswith("web/")]
    run("xargs", "-P", str(len(os.sched_getaffinity(0))), "-n", "1", "clang-tidy", "--quiet", "-p", "build/default",
        input="\n".join(sources), text=True)
    # The page's module is built by clang 19, whose libc++ this clang-tidy cannot read: its glue is
    # checked with this machine's headers, as C++20 with the step's header.
    run("clang-tidy", "--quiet", *tracked("web/*.cpp"), "--", "-std=c++20", "-Isrc")
    # Read untranslated: a translated g++ says where its search starts in the person's language.
    searched = subprocess.run(["i686-w64-mingw32-g++-win32", "-std=c++20", "-E", "-x", "c++", "-", "-v"], input="",
                              capture_output=True, text=True, check=True,
                              env={**os.environ, "LC_ALL": "C.UTF-8", "LANGUAGE": ""}).stderr
    listing = searched.split("#include <...> search starts here:\n", 1)[1].split("End of search list.", 1)[0]
    headers = [f"--extra-arg=-isystem{line.strip()}" for line in listing.splitlines() if line.strip()]
    run("clang-tidy", "--quiet", "-p", "build/windows", *headers, *tracked("*_windows.cpp"))


def shellcheck_lint():
    run("shellcheck", "--severity=warning", *tracked("*.sh", ".ci/run"))


def pyflakes_lint():
    run("pyflakes3", *tracked("*.py"))


def apt_repository():
    """The signed release as an apt repository, in clean Debian 12 and 13 systems."""
    run(sys.executable, "tests/apt_repository_test.py", "--checkout", ".", "--work", scratch("repository"),
        "--bases", scratch("systems"))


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


def cyclonedx_validator():
    """The CycloneDX project's validator of bills of materials, and the package-url project's
    parser, from the npm registry."""
    run("tests/install-cyclonedx-validator.sh", scratch("cyclonedx"))


def release_artefacts():
    epoch = output("git", "log", "-1", "--format=%ct").strip()
    run(sys.executable, "tests/release_test.py", "--dist", first_dist(), "--version", model.declared_version(),
        "--source-date-epoch", epoch, "--wine", shutil.which("wine") or "wine",
        "--cyclonedx", scratch("cyclonedx/node_modules"))


def suite_architectures():
    """The architectures the model says each Debian release's suite has are those its Release
    file, from this machine's mirror, lists."""
    mirror = archive.mirror()
    if not mirror:
        raise Failed("this machine's apt sources name no suite of its release")
    differing = []
    for release, architectures in model.SUITE_ARCHITECTURES.items():
        address = f"{mirror}/dists/{model.CODENAMES[release]}/InRelease"
        with urllib.request.urlopen(address, timeout=60) as answer:
            listed = deb822.Release(answer.read().decode())["Architectures"].split()
        if sorted(set(listed) - {"all"}) != sorted(architectures):
            differing.append(f"Debian {release}'s are {' '.join(sorted(set(listed) - {'all'}))}")
    if differing:
        raise Failed(f"SUITE_ARCHITECTURES in delivery/model.py is not the archive's: {'; '.join(differing)}")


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


def member_terms():
    """The terms the release gave each linked member of GCC's and glibc's libraries, against what
    the members' own source files state, in the sources the roots hold."""
    sources = scratch("sources")
    shutil.rmtree(sources, ignore_errors=True)
    unpack_the_roots_sources(sources)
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


def measure():
    """One write per line and one heap block, as installed (times are shown, never judged)."""
    run(sys.executable, "bench/measure.py", "--check")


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


class Gate(typing.NamedTuple):
    name: str
    check: typing.Callable
    timeout: int  # seconds; far beyond what it takes, even on two busy cores, to catch only a hang
    sets_up: tuple = ()  # the fixtures it makes, which the gates that need them wait for
    needs: tuple = ()  # the fixtures it needs
    locks: tuple = ()  # what it cannot share with another gate at once: Wine's prefix
    first: bool = False  # a long gate, or one that others wait for, which CTest starts first


# Each group's clean system, and what it leaves: each newcomer goes on to make a release, whose
# SHA256SUMS same_release_elsewhere compares.
FRESH_SYSTEMS = {"NewcomerOnDebian12": ("debian-12", ("sums.debian-12",)),
                 "NewcomerOnDebian13": ("debian-13", ("sums.debian-13",)),
                 "PlainBuildOnDebian11": ("debian-11", ())}
GATES = [
    Gate("stubbed_setup", stubbed_setup, 300),
    # Each clean system a gate of its own, so that each fresh system waits for its own alone.
    *(Gate(f"clean_system.{name}", functools.partial(clean_system, name), 1800, systems(name), first=True)
      for name in CLEAN_SYSTEMS),
    *(Gate(f"fresh.{group}", functools.partial(fresh_system, group), 5400, sets_up, systems(system), first=True)
      for group, (system, sets_up) in FRESH_SYSTEMS.items()),
    Gate("test_suite", test_suite, 1800, ("build.default",), locks=("wine",)),
    Gate("sanitizers", sanitizers, 1800),
    Gate("clang_libcxx", clang_libcxx, 1800),
    *(Gate(f"cpu.{cpu_.preset}", functools.partial(cpu, cpu_.preset), 1800,
           ("build.static",) if cpu_ == model.HOST_CPU else ()) for cpu_ in model.CPUS),
    Gate("program_preset", program_preset, 900, needs=("build.default",)),
    Gate("without_benchmark", without_benchmark, 600),
    Gate("windows_preset", windows_preset, 1200, ("build.windows",), locks=("wine",)),
    Gate("installed_program", installed_program, 600, needs=("build.default",)),
    Gate("reuse_lint", reuse_lint, 600),
    Gate("clang_format", clang_format, 300),
    Gate("clang_tidy", clang_tidy, 2400, needs=("build.default", "build.windows")),
    Gate("shellcheck", shellcheck_lint, 300),
    Gate("pyflakes", pyflakes_lint, 300),
    Gate("suite_architectures", suite_architectures, 300),
    Gate("apt_repository", apt_repository, 2700,
         needs=systems(*(f"{model.root_name(release)}-main" for release in model.SHIPPING_RELEASES)), first=True),
    Gate("release.first", first_release, 2700, ("release",), first=True),
    Gate("release.signed", signed_release, 2700, needs=("release",)),
    Gate("release.reproducible", reproducible, 2700, needs=("release",)),
    Gate("cyclonedx_validator", cyclonedx_validator, 900, ("cyclonedx",)),
    Gate("release.artefacts", release_artefacts, 1800, needs=("release", "cyclonedx"), locks=("wine",)),
    Gate("release.member_terms", member_terms, 1200, needs=("release",)),
    Gate("release.package_installs", package_installs, 2700,
         needs=("release", *systems(*SHIPPING_SYSTEMS))),
    Gate("release.source_tarball", source_tarball, 2700, needs=("release",)),
    # It reads the default build and the static one.
    Gate("measure", measure, 900, needs=("build.default", "build.static")),
    Gate("same_release_elsewhere", same_release_elsewhere, 120, needs=("release", "sums.debian-12", "sums.debian-13")),
]


def cmake_argument(value):
    """VALUE as one CMake argument, whatever it holds: a bracket argument, whose text CMake takes
    as it is, with as many '=' as it takes to close it after VALUE alone."""
    equals = "="
    while f"]{equals}]" in value:
        equals += "="
    return f"[{equals}[{value}]{equals}]"


def ctest_file():
    """The CTest file of every gate: a test each, labelled ci, with its timeout and fixtures."""
    lines = []
    for gate in GATES:
        command = [sys.executable, "-m", "delivery", "ci", gate.name]
        lines.append(f"add_test({' '.join(map(cmake_argument, [gate.name, *command]))})")
        properties = {"LABELS": "ci", "TIMEOUT": str(gate.timeout), "WORKING_DIRECTORY": model.SOURCE_DIR,
                      "FIXTURES_SETUP": ";".join(gate.sets_up), "FIXTURES_REQUIRED": ";".join(gate.needs),
                      "RESOURCE_LOCK": ";".join(gate.locks), "COST": "100" if gate.first else ""}
        listed = " ".join(f"{name} {cmake_argument(value)}" for name, value in properties.items() if value)
        lines.append(f"set_tests_properties({cmake_argument(gate.name)} PROPERTIES {listed})")
    return "\n".join(lines) + "\n"


def processor_time(gate):
    """What GATE's commands took of the processors, which bounds CI on few cores (shown, never judged)."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return f"processor time of {gate}: {used.ru_utime + used.ru_stime:.0f} s"


def main(arguments):
    gates = {gate.name: gate for gate in GATES}
    if len(arguments) == 2 and arguments[0] == "--ctest-file":
        os.makedirs(arguments[1], exist_ok=True)
        with open(os.path.join(arguments[1], "CTestTestfile.cmake"), "w", encoding="utf-8") as written:
            written.write(ctest_file())
        return 0
    if len(arguments) != 1 or arguments[0] not in gates:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    os.chdir(model.SOURCE_DIR)
    try:
        gates[arguments[0]].check()
    except Failed as failure:
        print(f"{arguments[0]}: {failure}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as failure:
        print(f"{arguments[0]}: {' '.join(map(str, failure.cmd))} exited with {failure.returncode}", file=sys.stderr)
        return 1
    finally:
        print(processor_time(arguments[0]), flush=True)
    return 0
