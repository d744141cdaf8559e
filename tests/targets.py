# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The CPUs the releases are for, as the delivery's model reads them off packaging/targets.tsv:
each one's names, its emulator, the ELF facts of its programs, and the root it is built in; and
how to read those ELF facts off a program."""

import os
import re
import subprocess
import sys

# readelf answers at once; this only catches a tool that hangs.
READELF_TIMEOUT_SECONDS = 60


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SOURCE_DIR)
# The delivery's model reads the table, once, for the release and the tests alike.
from delivery.model import BUILD_ROOT, CPUS, ROOTS, TABLE, Cpu, read_table  # noqa: E402

__all__ = ["BUILD_ROOT", "CPUS", "ROOTS", "TABLE", "Cpu", "read_table", "readelf", "interpreter"]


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
