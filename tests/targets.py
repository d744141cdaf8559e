# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The CPUs the releases are for, as packaging/targets.tsv lists them: each one's names, its
emulator, the ELF facts of its programs, and the root that holds its libraries; and how to read
those ELF facts off a program."""

import os
import re
import subprocess
import typing

# readelf answers at once; this only catches a tool that hangs.
READELF_TIMEOUT_SECONDS = 60


TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "packaging", "targets.tsv")


class Cpu(typing.NamedTuple):
    """A row of packaging/targets.tsv, which says what each column is."""
    name: str
    preset: str
    debian: str
    triplet: str
    qemu: str
    root: str
    tarball: bool
    machine: str
    elf_class: str
    endianness: str
    float_abi: str | None
    arm_architecture: str | None


def read_table(path=TABLE):
    with open(path, encoding="utf-8") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]
    header, rows = rows[0], rows[1:]
    cpus = []
    for row in rows:
        if len(row) != len(header):
            raise ValueError(f"{path}: {len(row)} columns, not {len(header)}: {row}")
        values = dict(zip(header, row))
        cpus.append(Cpu(values["cpu"], values["preset"], values["debian"], values["triplet"], values["qemu"],
                        values["root"], values["tarball"] == "yes", values["machine"], values["class"],
                        values["endianness"], None if values["float_abi"] == "-" else values["float_abi"],
                        None if values["arm_architecture"] == "-" else values["arm_architecture"]))
    return cpus


CPUS = read_table()
TARBALL_CPUS = [cpu for cpu in CPUS if cpu.tarball]
# The root that every program is built in.
BUILD_ROOT = "debian-12"


def readelf(*arguments):
    result = subprocess.run(["readelf", "--wide", *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=READELF_TIMEOUT_SECONDS, check=False)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    return result.stdout.decode()


def interpreter(program):
    """The dynamic loader that an ELF program names, or None for a static program."""
    named = re.search(r"\[Requesting program interpreter: (.*)\]", readelf("--program-headers", program))
    return named and named[1]
