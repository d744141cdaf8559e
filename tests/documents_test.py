#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks the documents against the delivery's model, so that they cannot drift from what a
release holds: doc/releasing.md's table of files names every file of a release and nothing
else, with the root that builds each, its `uname -m` table gives every CPU's tarball, the README
names every download and says which release builds which, the parts of the documents that
`python3 -m delivery documents` writes are what it writes from the model, and the README's
set-up and two commands are the ones CI runs. And the other facts the documents state that the
code holds: the README's first screen is its set-up and two commands; the bytes it writes, the
compilers and tools, the measured times and what lintian says are the ones the code, the
benchmarks and the release's tests hold; tests/README.md's fresh systems are CI's, and
doc/releasing.md's shell is every shell script the delivery has. And every line of the documents
that names a root or a GCC names one the model has, and their tables the Debian releases the
tests run on.

Usage: documents_test.py
"""

import ast
import json
import os
import re
import sys
import unittest

from program_runs import LINE_ENDS, SENTENCE, expected_output, run_suite
from targets import BUILD_ROOT, CPUS, ROOTS

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import ci, documents, model, sources  # noqa: E402
from delivery.documents import spoken  # noqa: E402

VERSION, GLIBC = "<version>", documents.GLIBC


def marked(name):
    """The document NAME as it is written, the marks of the parts the model writes in it."""
    with open(os.path.join(model.SOURCE_DIR, name), encoding="utf-8") as text:
        return text.read()


def document(name):
    """The document NAME as it reads."""
    return documents.without_marks(marked(name))


def table(text, heading):
    """The rows of the Markdown table whose header row begins with HEADING, as lists of cells."""
    lines = text.split(f"\n{heading}", 1)[1].split("\n\n", 1)[0].splitlines()[2:]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines]


def named(cell):
    """The file names a cell gives in backticks."""
    return re.findall(r"`([^`]+)`", cell)


def c_library_source_names():
    """The files of the C library's source that each root's programs bring into a release."""
    names = []
    for root in ROOTS.values():
        if "glibc" in root.sources:
            names.append(source_package_name())
        elif "glibc-source" in root.tools:
            names.append(packed_source_name())
    return names


# A version that Debian's parser of versions takes, to be put in the document's words.
SAMPLE_VERSION = "1:0.0-0"


def source_package_name():
    return sources.source_package_file("glibc", SAMPLE_VERSION).replace("0.0-0", GLIBC)


def packed_source_name():
    return sources.packed_source_file("glibc", SAMPLE_VERSION).replace("0.0-0", GLIBC)


def line_of(name, fragment):
    """NAME:LINE of the first line of the document NAME that holds FRAGMENT."""
    lines = document(name).splitlines()
    return f"{name}:{next((number for number, line in enumerate(lines, 1) if fragment in line), '?')}"


class Releasing(unittest.TestCase):
    text = document("doc/releasing.md")

    def test_the_table_of_files_names_every_file_of_a_release_and_no_other(self):
        listed = []
        for row in table(self.text, "| file | for |"):
            names = named(row[0])
            # A source package's row names its .dsc, then the kinds of file the .dsc names.
            listed += names[:1] if names[0].endswith(".dsc") else names

        # Its rows of the C library's source name both kinds, the packed one for a root besides the build root's.
        kinds = list(dict.fromkeys([*c_library_source_names(), source_package_name(), packed_source_name()]))
        self.assertEqual(sorted(listed), sorted([*model.release_file_names(VERSION, model.CPUS), *kinds]))

    def test_the_table_of_files_says_which_root_builds_each_program(self):
        rows = {named(row[0])[0]: row[2] for row in table(self.text, "| file | for |")}
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                for name in (model.static_tarball_name(VERSION, cpu), model.debian_package_name(VERSION, cpu)):
                    self.assertEqual(rows.get(name), "its CPU's root",
                                     f"the row of {name}, {line_of('doc/releasing.md', f'| `{name}` |')}")
        zip_name = model.windows_zip_name(VERSION)
        self.assertEqual(rows[zip_name], "the build root", line_of("doc/releasing.md", f"| `{zip_name}` |"))

    def test_uname_names_every_cpus_tarball(self):
        tarballs = {name for row in table(self.text, "| `uname -m` prints |") for name in named(row[1])}

        for cpu in CPUS:
            self.assertIn(f"linux-{cpu.name}", tarballs)


# The README is the user's: what is for the maintainers is in doc/.
README_LINES = 200


class Readme(unittest.TestCase):
    text = document("README.md")

    def test_is_the_users_alone_in_at_most_so_many_lines(self):
        self.assertLessEqual(len(self.text.splitlines()), README_LINES)

    def test_names_every_download(self):
        rows = table(self.text, "| your system | download |")
        tarballs = " ".join(row[0] + row[1] for row in rows if "Linux" in row[0])
        packages = next(row[1] for row in rows if "Debian" in row[0])
        for cpu in CPUS:
            self.assertRegex(tarballs, rf"`(linux-)?{re.escape(cpu.name)}`")
        for cpu in CPUS:
            self.assertRegex(packages, rf"\b{re.escape(cpu.debian)}\b")

    def test_it_and_releasing_md_say_which_debian_release_builds_the_programs(self):
        wanted = [f"by Debian {ROOTS[BUILD_ROOT].release}'s compilers",
                  *(f"{cpu.name}'s by Debian {ROOTS[cpu.root].release}'s" for cpu in CPUS if cpu.root != BUILD_ROOT)]
        for name in ("README.md", "doc/releasing.md"):
            for said in wanted:
                with self.subTest(document=name, said=said):
                    self.assertIn(said, document(name), f"{line_of(name, 's compilers')} is to say it")

    def test_its_set_up_and_two_commands_are_the_ones_ci_runs(self):
        blocks = re.findall(r"```sh\n(.*?)\n```", self.text.split("\n## Build and run it, test it\n", 1)[1]
                            .split("\n## ", 1)[0], re.DOTALL)
        setup = [named(row[0])[0] for row in table(self.text, "| set-up | adds |")]

        self.assertEqual(blocks, [model.SETUP_COMMAND, model.RUN_COMMAND, model.TEST_COMMAND])
        self.assertEqual(setup[0], model.SETUP_COMMAND)
        self.assertEqual(setup[1:], [f"{model.SETUP_COMMAND} {tier}" for tier in ("--windows", "--web", "--all")])


# What a newcomer sees of the README before scrolling.
FIRST_SCREEN_LINES = 30


def flat(text):
    """TEXT with each run of white space one space, as a wrapped sentence reads."""
    return " ".join(text.split())


def release_number(system):
    """12 of the clean system debian-12."""
    return int(system.split("-")[1])


def explained_lintian_tags():
    """The tags that the release's tests let lintian --pedantic say of the packages."""
    with open(os.path.join(model.SOURCE_DIR, "tests", "release_test.py"), encoding="utf-8") as source:
        tree = ast.parse(source.read())
    return next(ast.literal_eval(node.value) for node in ast.walk(tree)
                if isinstance(node, ast.Assign) and [getattr(target, "id", None) for target in node.targets]
                == ["EXPLAINED_TAGS"])


def shell_scripts():
    """The source tree's shell scripts, but the tests' own, as paths from its top."""
    found = []
    for folder, folders, files in os.walk(model.SOURCE_DIR):
        at_top = folder == model.SOURCE_DIR
        folders[:] = [name for name in folders if name != "node_modules" and not (at_top and (
            name in (".git", "tests") or name.startswith("build")))]
        for name in files:
            with open(os.path.join(folder, name), "rb") as script:
                first = script.readline()
            if re.match(rb"#!\S*(/| )(ba)?sh\s*$", first):
                found.append(os.path.relpath(os.path.join(folder, name), model.SOURCE_DIR))
    return sorted(found)


class ReadmeFirstScreen(unittest.TestCase):
    def test_says_what_it_is_then_gives_the_set_up_and_the_two_commands(self):
        screen = "\n".join(document("README.md").splitlines()[:FIRST_SCREEN_LINES])
        blocks = re.findall(r"```sh\n(.*?)\n```", screen, re.DOTALL)

        self.assertEqual(blocks, [model.SETUP_COMMAND, model.RUN_COMMAND, model.TEST_COMMAND])
        self.assertIn("# permlist\n\nA small console program", screen)


class ReadmeFactsTheCodeHolds(unittest.TestCase):
    text = flat(document("README.md"))

    def test_the_bytes_it_writes(self):
        self.assertIn(f"then the sentence {SENTENCE} (", self.text)
        cases = [(r"as its (\d+) bytes in code page 949", len(SENTENCE.encode("cp949"))),
                 (r"CR LF \((\d+) bytes in all\)", len(expected_output(LINE_ENDS["crlf"]))),
                 (r"on Linux in LF \((\d+) bytes\)", len(expected_output(LINE_ENDS["lf"])))]
        for pattern, length in cases:
            with self.subTest(pattern=pattern):
                self.assertEqual(int(re.search(pattern, self.text)[1]), length)

    def test_the_cxx_standard_and_the_cmake_the_presets_need(self):
        with open(os.path.join(model.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
            standard = re.search(r"^set\(CMAKE_CXX_STANDARD (\d+)\)$", cmake.read(), re.MULTILINE)[1]
        with open(os.path.join(model.SOURCE_DIR, "CMakePresets.json"), encoding="utf-8") as presets:
            needed = json.load(presets)["cmakeMinimumRequired"]

        self.assertIn(f"it needs only a C++{standard} compiler and CMake", self.text)
        # Once as what the presets need, once as what cannot read them.
        self.assertEqual(re.findall(r"CMake (?:older than )?(\d+\.\d+)", self.text),
                         [f"{needed['major']}.{needed['minor']}"] * 2)

    def test_the_debian_releases_a_newcomer_sets_up_on(self):
        releases = [release_number(system) for group, (system, _) in ci.FRESH_SYSTEMS.items()
                    if group.startswith("Newcomer")]

        self.assertIn(f"On Debian {spoken(releases, 'or')}, first install", self.text)
        self.assertIn(f"| set-up | adds | {' | '.join(f'Debian {release}' for release in releases)} |", self.text)

    def test_the_page_tiers_clang(self):
        clang = next(re.fullmatch(r"clang-(\d+)", tool)[1] for tool in model.PAGE_TOOLS if tool.startswith("clang-"))

        self.assertIn(f"clang {clang} for WebAssembly", self.text)

    def test_the_debian_releases_of_a_package_that_not_every_release_installs(self):
        rows = table(document("README.md"), "| your system | download |")
        packages = next(row[1] for row in rows if "Debian" in row[0])
        self.assertIn(f"for Debian {spoken(model.SHIPPING_RELEASES)}: ", packages)
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                if list(cpu.installs_on) == model.SHIPPING_RELEASES:
                    self.assertNotRegex(packages, rf"\b{re.escape(cpu.debian)} \(")
                else:
                    self.assertIn(f"{cpu.debian} (Debian {spoken(cpu.installs_on)})", packages)

    def test_the_times_measured_in_the_benchmarks(self):
        bench = document("bench/README.md")
        cores = re.search(r"^\| command \| (\d+) cores \|", bench, re.MULTILINE)[1]
        measured = {named(row[0])[0]: row[1] for row in table(bench, f"| command | {cores} cores |")}

        self.assertIn(f"On this machine ({cores} cores), from a fresh clone, building and running the program took "
                      f"{measured[model.RUN_COMMAND]}, and every test, with every tier installed, "
                      f"{measured[model.TEST_COMMAND]} ", self.text)

class ThirdPartyFactsTheCodeHolds(unittest.TestCase):
    """doc/releasing.md's table of what each download holds, against the model and the tests."""
    text = flat(document("doc/releasing.md"))

    def test_the_gcc_and_the_c_library_source_of_each_root(self):
        others = [cpu for cpu in CPUS if cpu.root != BUILD_ROOT]
        gcc = {cpu.name: model.GCC_VERSIONS[ROOTS[cpu.root].release] for cpu in CPUS}
        built = gcc[model.HOST_CPU.name]
        exceptions = ", ".join(f"{cpu.name}: {gcc[cpu.name]}" for cpu in others)
        self.assertIn(f"libstdc++ and libgcc of GCC {built}{f' ({exceptions})' if others else ''} |", self.text)
        for cpu in others:
            with self.subTest(cpu=cpu.name):
                self.assertIn(f"`gcc-{built}-cross` (or `gcc-{gcc[cpu.name]}-cross`)", self.text)
                self.assertIn(f"`gcc-{built}`'s (`gcc-{gcc[cpu.name]}`'s)", self.text)
                self.assertIn(f"or for {cpu.name} `glibc-source_{GLIBC}.tar.gz`, Debian {ROOTS[cpu.root].release}'s "
                              "`glibc-source` package's files", self.text)

    def test_what_lintian_says_of_the_packages(self):
        said = re.search(r"lintian finds no error or warning in the packages; with `--pedantic` it says (.*?): see",
                         self.text)[1]

        self.assertEqual(set(named(said)) - {"--pedantic"}, explained_lintian_tags())


class TestsReadmeFactsTheCodeHolds(unittest.TestCase):
    def test_the_fresh_systems_are_cis(self):
        row = next(row[1] for row in table(document("tests/README.md"), "| file | tests | run by |")
                   if row[0] == "`fresh_system_test.py`")
        def releases(kind):
            return [release_number(system) for group, (system, _) in ci.FRESH_SYSTEMS.items() if group.startswith(kind)]

        self.assertIn(f"on fresh Debian {spoken(releases('Newcomer'))}, a newcomer's set-up, every tier and the two "
                      f"commands; on others of Debian {spoken(releases('Rebuilder'))}, the release tier and a release",
                      row)
        self.assertIn(f"on minimal ones of Debian {spoken(releases('AsRoot'))}, as root, the set-up and the test "
                      "command", row)
        self.assertIn(f"on fresh Debian {spoken(releases('PlainBuild'))}, the plain build", row)


class ReleasingFactsTheCodeHolds(unittest.TestCase):
    def test_its_only_shell_is_every_shell_script_the_delivery_has(self):
        said = re.search(r"Its only shell is what starts it: (.*?)\. ", flat(document("doc/releasing.md")))[1]

        self.assertEqual(sorted(named(said)), shell_scripts())

def mentions(pattern):
    """(document:line, number) of each number PATTERN's group finds in the documents for people,
    each of whose lines may name a root or its compilers."""
    for name in documents.DOCUMENTS:
        for number, line in enumerate(document(name).splitlines(), 1):
            for found in re.finditer(pattern, line):
                yield f"{name}:{number}", int(found[1])


class ModelFacts(unittest.TestCase):
    """The documents' roots, compilers and Debian releases are the model's: each line that names
    another is named, to be edited."""

    maxDiff = None

    def test_the_documents_name_only_the_gccs_the_roots_build_with(self):
        versions = {model.GCC_VERSIONS[root.release] for root in ROOTS.values()}
        stale = list(dict.fromkeys(f"{place} names GCC {version}" for place, version
                                   in mentions(r"\b(?:GCC |gcc-)(\d+)\b") if version not in versions))

        self.assertEqual(stale, [], f"the roots build with GCC {', '.join(map(str, sorted(versions)))}")

    def test_the_documents_name_only_the_roots_there_are_and_building_md_each_one(self):
        releases = {root.release for root in ROOTS.values()}
        stale = [f"{place} names the root of Debian {release}"
                 for place, release in mentions(r"/var/cache/permlist/debian-(\d+)") if release not in releases]
        described = {release for place, release in mentions(r"^- `/var/cache/permlist/debian-(\d+)`")
                     if place.startswith("doc/building.md:")}

        self.assertEqual(stale, [], f"the roots are {', '.join(ROOTS)}")
        self.assertEqual(described, releases, "doc/building.md describes each root in a line of its own")

    def test_the_package_table_says_which_releases_install_each_package(self):
        text = document("doc/releasing.md")
        header = text.split("\n| package |", 1)[1].split("\n", 1)[0]
        rows = table(text, "| package |")

        self.assertEqual([cell.strip() for cell in header.strip("|").split("|")],
                         [f"Debian {release}" for release in model.SHIPPING_RELEASES])
        for cpu in CPUS:
            with self.subTest(cpu=cpu.name):
                listing = [row for row in rows if cpu.debian in re.split(r",\s*", row[0])]
                self.assertEqual(len(listing), 1, f"doc/releasing.md's table of packages is to list {cpu.debian} once")
                row = listing[0]
                absent = [release for release, cell in zip(model.SHIPPING_RELEASES, row[1:]) if cell != "installs"]
                lacking = [release for release in model.SHIPPING_RELEASES if release not in cpu.installs_on]
                self.assertEqual(absent, lacking,
                                 f"doc/releasing.md's row of {cpu.debian}")

    def test_building_mds_table_of_presets_names_each_cpus(self):
        listed = {name for row in table(document("doc/building.md"), "| preset | what it builds |")
                  for name in named(row[0])}

        self.assertEqual([cpu.preset for cpu in CPUS if cpu.preset not in listed], [],
                         f"{line_of('doc/building.md', '| `linux-i686`')} is to name each CPU's preset")

    def test_the_test_tables_name_the_releases_the_tests_run_on(self):
        shipping = " and ".join(map(str, model.SHIPPING_RELEASES))
        tests = {named(row[0])[0]: row[1] for row in table(document("tests/README.md"), "| file |")}
        systems = [row[0] for row in table(document("doc/testing.md"), "| system |")]
        setup = document("README.md").split("\n| set-up | adds |", 1)[1].split("\n", 1)[0]

        for test in ("package_install_test.py", "apt_repository_test.py"):
            self.assertIn(f"in clean Debian {shipping}", tests[test], f"tests/README.md's row of {test}")
        self.assertTrue(any(system.startswith(f"Debian {model.PLAIN_BUILD_RELEASE}, with only") for system in systems),
                        systems)
        self.assertEqual([cell.strip() for cell in setup.strip("|").split("|")],
                         [f"Debian {release}" for release in model.SETUP_RELEASES], "the README's set-up table")


class GeneratedParts(unittest.TestCase):
    """The parts of the documents that `python3 -m delivery documents` writes from the model."""

    maxDiff = None

    def test_each_is_what_the_model_writes(self):
        for name in documents.DOCUMENTS:
            with self.subTest(document=name):
                self.assertEqual(marked(name), documents.generated(marked(name)),
                                 f"{name}: run python3 -m delivery documents")

    def test_each_part_is_in_a_document(self):
        found = {match[1] for name in documents.DOCUMENTS for match in documents.REGION.finditer(marked(name))}

        self.assertEqual(found, set(documents.REGIONS))

    def test_a_part_of_no_such_name_or_a_mark_without_its_pair_is_refused(self):
        cases = [("by <!-- model: compiler -->GCC<!-- /model -->", "no such part of the documents as compiler"),
                 ("by <!-- model: gcc-libraries -->GCC 12", "<!-- model: gcc-libraries --> without its pair"),
                 ("by <!-- model: gcc-libraries -->GCC<!-- /model --> 12<!-- /model -->", "<!-- /model --> without")]
        for text, refusal in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, re.escape(refusal)):
                    documents.generated(text)


def main():
    loader = unittest.defaultTestLoader
    cases = (Releasing, Readme, ReadmeFirstScreen, ReadmeFactsTheCodeHolds, ThirdPartyFactsTheCodeHolds,
             TestsReadmeFactsTheCodeHolds, ReleasingFactsTheCodeHolds, ModelFacts, GeneratedParts)
    return run_suite(unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases))


if __name__ == "__main__":
    sys.exit(main())
