"""The CPUs the releases are for, as the tests know them: each one's names, its emulator, the ELF
facts of its programs, and the root that holds its libraries; and how to read those ELF facts."""

import re
import subprocess
import typing

# readelf answers at once; this only catches a tool that hangs.
READELF_TIMEOUT_SECONDS = 60


class Cpu(typing.NamedTuple):
    name: str  # in the tarball's name: what uname -m says, or Debian's name for the 32-bit ARM ABIs
    debian: str  # the Debian architecture
    qemu: str  # the qemu-user program that runs it here
    machine: str  # as readelf names the ELF header's machine
    elf_class: str
    endianness: str
    float_abi: str | None = None  # ARM's, as readelf gives the ELF header's flags
    arm_architecture: str | None = None  # the oldest ARM architecture that runs it (Tag_CPU_arch)
    root: str = "debian-12"  # the folder of libraries its package's Depends are read from
    tarball: bool = True  # whether its static program is released


CPUS = [
    Cpu("x86_64", "amd64", "qemu-x86_64", "Advanced Micro Devices X86-64", "ELF64", "little endian"),
    Cpu("i686", "i386", "qemu-i386", "Intel 80386", "ELF32", "little endian"),
    Cpu("aarch64", "arm64", "qemu-aarch64", "AArch64", "ELF64", "little endian"),
    Cpu("armhf", "armhf", "qemu-arm", "ARM", "ELF32", "little endian", "hard-float ABI", "v7"),
    # Debian's armel baseline is ARMv5TE.
    Cpu("armel", "armel", "qemu-arm", "ARM", "ELF32", "little endian", "soft-float ABI", "v5TE"),
    Cpu("ppc64le", "ppc64el", "qemu-ppc64le", "PowerPC64", "ELF64", "little endian"),
    # Debian 12 has no riscv64; Debian 13 does.
    # Nor, so, a riscv64 C library whose source the archive has: no riscv64 tarball.
    Cpu("riscv64", "riscv64", "qemu-riscv64", "RISC-V", "ELF64", "little endian", root="debian-13", tarball=False),
    Cpu("s390x", "s390x", "qemu-s390x", "IBM S/390", "ELF64", "big endian"),
]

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
