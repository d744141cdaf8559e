# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The parts of the documents that say what the model holds of the Debian releases (which one
builds each CPU's programs, which releases its package installs on, each root and its GCC),
written from the model by `python3 -m delivery documents` between the marks
<!-- model: NAME --> and <!-- /model --> in README.md, doc/ and tests/README.md: so that moving
the build release is its one line in delivery/model.py and this command."""

import os
import re

from . import model

# The documents for people.
DOCUMENTS = ["README.md", "tests/README.md",
             *sorted(f"doc/{name}" for name in os.listdir(os.path.join(model.SOURCE_DIR, "doc")) if name.endswith(".md"))]
REGION = re.compile(r"<!-- model: ([a-z-]+) -->(.*?)<!-- /model -->", re.DOTALL)
MARK = re.compile(r"<!-- (?:model: [a-z-]+|/model) -->")
GLIBC = "<glibc version>"


def spoken(words, conjunction="and"):
    """WORDS as a sentence says them: "12", "12 and 13", "11, 12 and 13"."""
    words = [str(word) for word in words]
    return words[0] if len(words) == 1 else f"{', '.join(words[:-1])} {conjunction} {words[-1]}"


def other_roots(roots):
    return [root for root in roots.values() if not root.builds_releases]


def build_root(roots):
    return next(root for root in roots.values() if root.builds_releases)


def cpu_names(root):
    return spoken(cpu.name for cpu in root.cpus)


def build_releases(cpus, roots):
    """Whose compilers build the programs: "Debian 12's compilers (riscv64's by Debian 13's)"."""
    others = "; ".join(f"{cpu_names(root)}'s by Debian {root.release}'s" for root in other_roots(roots))
    return f"Debian {build_root(roots).release}'s compilers" + (f" ({others})" if others else "")


def package_architectures(cpus, roots):
    """The releases the packages install on, and their architectures, each with the releases it
    installs on where not every one."""
    shipping = model.shipping_releases(cpus)
    return f"Debian {spoken(shipping)}: " + spoken(cpu.debian + ("" if list(cpu.installs_on) == shipping else f" (Debian {spoken(cpu.installs_on)})")
                  for cpu in cpus)


def shipping_releases(cpus, roots):
    return f"Debian {spoken(model.shipping_releases(cpus))}"


def package_table(cpus, roots):
    """Which Debian releases each package installs on, the architectures alike in a row."""
    shipping = model.shipping_releases(cpus)
    rows = {}
    for cpu in cpus:
        cells = tuple("installs" if release in cpu.installs_on else "(no such architecture)"
                      if release not in cpu.releases else "(built in a later one)" for release in shipping)
        rows.setdefault(cells, []).append(cpu.debian)
    lines = [f"| package | {' | '.join(f'Debian {release}' for release in shipping)} |",
             f"|---|{'---|' * len(shipping)}"]
    lines += [f"| {', '.join(names)} | {' | '.join(cells)} |" for cells, names in rows.items()]
    return "\n\n" + "\n".join(lines) + "\n\n"


def c_library_sources(cpus, roots):
    """Where a release holds the source of each root's C library."""
    said = f"`glibc_{GLIBC}.dsc` and the files it names"
    for root in other_roots(roots):
        said += (f", or for {cpu_names(root)} `glibc-source_{GLIBC}.tar.gz`, Debian {root.release}'s "
                 "`glibc-source` package's files")
    return said


def gcc_libraries(cpus, roots):
    """The GCC whose libraries the programs hold: "GCC 12 (riscv64: 14)"."""
    others = ", ".join(f"{cpu_names(root)}: {model.GCC_VERSIONS[root.release]}" for root in other_roots(roots))
    return f"GCC {model.GCC_VERSIONS[build_root(roots).release]}" + (f" ({others})" if others else "")


def gcc_sources(cpus, roots):
    """The Debian source packages of those libraries."""
    built = model.GCC_VERSIONS[build_root(roots).release]
    others = [model.GCC_VERSIONS[root.release] for root in other_roots(roots)]
    cross = "".join(f" (or `gcc-{version}-cross`)" for version in others)
    compiler = "".join(f" (`gcc-{version}`'s)" for version in others)
    return f"`gcc-{built}-cross`{cross} and `gcc-mingw-w64`, built with `gcc-{built}`'s{compiler}"


def root_list(cpus, roots):
    """doc/building.md's line for each root."""
    lines = []
    for root in roots.values():
        if root.builds_releases:
            lines.append(
                f"- `/var/cache/permlist/{root.name}`: releases are built in it, by its own compilers,\n"
                "  CMake and packaging tools, and LLVM 19 for the page, so that their bytes do not depend on this\n"
                "  machine's packages; it also holds the C and C++ libraries of the CPUs built in it, whose\n"
                "  dependencies are read off them and whose programs run on them under qemu-user,\n"
                "  each CPU's `libc6-dev`, which the static programs link, the Debian source of that glibc, and\n"
                f"  `{model.gcc_source(root.release)}`, against which CI checks the terms of GCC's libraries' members.")
        else:
            lines.append(
                f"- `/var/cache/permlist/{root.name}`: {cpu_names(root)}'s programs are built in it, since Debian "
                f"{build_root(roots).release}\n  lacks their architecture: their cross compiler, cmake, their "
                f"libraries, `glibc-source` and\n  `{model.gcc_source(root.release)}`.")
    return "\n\n" + "\n".join(lines) + "\n\n"


REGIONS = {"build-releases": build_releases, "package-architectures": package_architectures,
           "shipping-releases": shipping_releases, "package-table": package_table,
           "c-library-sources": c_library_sources, "gcc-libraries": gcc_libraries, "gcc-sources": gcc_sources,
           "root-list": root_list}


def generated(text, cpus=model.CPUS, roots=model.ROOTS):
    """TEXT with each of its regions written anew from CPUS and ROOTS; a region of no known name,
    or a mark without its pair, is refused, naming it."""
    def written(match):
        if match[1] not in REGIONS:
            raise ValueError(f"no such part of the documents as {match[1]}")
        return f"<!-- model: {match[1]} -->{REGIONS[match[1]](cpus, roots)}<!-- /model -->"
    unpaired = MARK.search(REGION.sub("", text))
    if unpaired:
        raise ValueError(f"{unpaired[0]} without its pair")
    return REGION.sub(written, text)


def without_marks(text):
    """TEXT as it reads, its regions' marks taken out."""
    return MARK.sub("", text)


def write_documents(source_dir=model.SOURCE_DIR):
    for name in DOCUMENTS:
        path = os.path.join(source_dir, name)
        with open(path, encoding="utf-8") as document:
            text = document.read()
        try:
            rewritten = generated(text)
        except ValueError as refusal:
            raise ValueError(f"{name}: {refusal}") from None
        if rewritten != text:
            with open(path, "w", encoding="utf-8") as document:
                document.write(rewritten)
