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

import functools
import os
import resource
import shutil
import subprocess
import sys
import typing
import urllib.request

from debian import deb822

from . import archive, model
from .gate_support import Failed, output, run, scratch, tracked, workflow_without_skips
from .release_gates import (apt_repository, cyclonedx_validator, first_release, member_terms, package_installs,
                            planted_licences, release_artefacts, reproducible, same_release_elsewhere, signed_release,
                            source_tarball)

# The gates -----------------------------------------------------------------------------------------

def stubbed_setup():
    """The dependency script's own decisions, with apt, dpkg and mmdebstrap stubbed."""
    run(sys.executable, "tests/install_dependencies_test.py")


# The minimal Debian systems that the tests which install take fresh copies of: each release with
# its updates, and a release's main suite alone (-main); and those the fresh systems start from.
SHIPPING_SYSTEMS = tuple(f"{model.root_name(release)}{main}" for release in model.SHIPPING_RELEASES
                         for main in ("", "-main"))
CLEAN_SYSTEMS = (model.root_name(model.PLAIN_BUILD_RELEASE),
                 *sorted({*SHIPPING_SYSTEMS, *(model.root_name(release) for release in model.SETUP_RELEASES)}))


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

def cpu_rows_against_the_roots():
    """Each CPU's row against qemu-user's programs and its C library in its root, and the terms
    tables' folders against the roots' glibc sources: what the --all tier installs and makes."""
    run(sys.executable, "tests/targets_test.py", "--against-the-roots")


def measure():
    """One write per line and one heap block, as installed (times are shown, never judged)."""
    run(sys.executable, "bench/measure.py", "--check")


class Gate(typing.NamedTuple):
    name: str
    check: typing.Callable
    timeout: int  # seconds; far beyond what it takes, even on two busy cores, to catch only a hang
    sets_up: tuple = ()  # the fixtures it makes, which the gates that need them wait for
    needs: tuple = ()  # the fixtures it needs
    locks: tuple = ()  # what it cannot share with another gate at once: Wine's prefix
    first: bool = False  # a long gate, or one that others wait for, which CTest starts first


# Each group's clean system, and what it leaves: each rebuilder makes a release, whose SHA256SUMS
# same_release_elsewhere compares. A newcomer and a rebuilder of the same Debian run side by side.
FRESH_SYSTEMS = {**{f"NewcomerOnDebian{release}": (model.root_name(release), ()) for release in model.SETUP_RELEASES},
                 **{f"RebuilderOnDebian{release}": (model.root_name(release), (f"sums.{model.root_name(release)}",))
                    for release in model.SETUP_RELEASES},
                 **{f"AsRootOnDebian{release}": (model.root_name(release), ()) for release in model.SETUP_RELEASES},
                 f"PlainBuildOnDebian{model.PLAIN_BUILD_RELEASE}": (model.root_name(model.PLAIN_BUILD_RELEASE), ())}
# What each rebuilder leaves: its release's SHA256SUMS, which same_release_elsewhere compares.
REBUILT_SUMS = tuple(sums for _, made in FRESH_SYSTEMS.values() for sums in made)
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
    Gate("cpu_rows_against_the_roots", cpu_rows_against_the_roots, 300),
    Gate("apt_repository", apt_repository, 2700,
         needs=("release", *systems(*(f"{model.root_name(release)}-main" for release in model.SHIPPING_RELEASES))),
         first=True),
    Gate("release.first", first_release, 2700, ("release",), first=True),
    Gate("release.signed", signed_release, 2700, needs=("release",)),
    Gate("release.reproducible", reproducible, 2700, needs=("release",)),
    Gate("cyclonedx_validator", cyclonedx_validator, 900, ("cyclonedx",)),
    Gate("release.artefacts", release_artefacts, 1800, needs=("release", "cyclonedx"), locks=("wine",)),
    Gate("release.member_terms", member_terms, 1200, needs=("release",)),
    Gate("release.planted_licences", planted_licences, 1800),
    Gate("release.package_installs", package_installs, 2700,
         needs=("release", *systems(*SHIPPING_SYSTEMS))),
    Gate("release.source_tarball", source_tarball, 2700, needs=("release",)),
    # It reads the default build and the static one.
    Gate("measure", measure, 900, needs=("build.default", "build.static")),
    Gate("same_release_elsewhere", same_release_elsewhere, 120, needs=("release", *REBUILT_SUMS)),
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
