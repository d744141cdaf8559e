# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Where each CPU's own files stand in its C library's and GCC's sources, by the CPU as a
multiarch triplet's first part names it (i386, arm, powerpc64le): the tables the member terms
test reads the sources by, which the CPUs' table test holds to every CPU and, where the roots are
made, to the folders of the roots' own glibc sources."""

import glob
import os
import subprocess

# What a multiarch triplet's glibc start files are built from: its sysdeps folders, nearest first.
SYSDEPS = {"x86_64": ["x86_64"], "i386": ["i386"], "i686": ["i386"], "aarch64": ["aarch64"], "arm": ["arm"],
           "powerpc64le": ["powerpc/powerpc64", "powerpc"], "s390x": ["s390/s390-64", "s390"], "riscv64": ["riscv"]}
# libgcc's folders of a CPU's own files (config.host's tmake_file), nearest first.
LIBGCC_CONFIG = {"x86_64": ["i386/64", "i386"], "i686": ["i386/32", "i386"], "aarch64": ["aarch64"], "arm": ["arm"],
                 "powerpc64le": ["rs6000"], "s390x": ["s390"], "riscv64": ["riscv"]}


# glibc's folders of each CPU's own files, and those of its other word size it does not build.
GLIBC_CPU_FOLDERS = {"x86_64": ({"x86_64", "x86"}, {"x32"}), "i386": ({"i386", "x86"}, set()),
                     "aarch64": ({"aarch64"}, set()), "arm": ({"arm"}, set()),
                     "powerpc64le": ({"powerpc"}, {"powerpc32"}), "s390x": ({"s390"}, {"s390-32"}),
                     "riscv64": ({"riscv"}, {"rv32"})}
GLIBC_CPUS = {"aarch64", "alpha", "arc", "arm", "csky", "hppa", "i386", "ia64", "loongarch", "m68k", "microblaze",
              "mips", "nios2", "or1k", "powerpc", "riscv", "s390", "sh", "sparc", "x86", "x86_64"}


# The formats of floating point each CPU's glibc builds, its folders of sysdeps/ieee754 (the
# sysdeps/*/Implies files, and powerpc64le's Implies-before, name them).
IEEE754 = {"x86_64": {"float128", "ldbl-96", "dbl-64", "flt-32"}, "i386": {"float128", "ldbl-96", "dbl-64", "flt-32"},
           "aarch64": {"ldbl-128", "dbl-64", "flt-32"}, "arm": {"dbl-64", "flt-32", "soft-fp"},
           "powerpc64le": {"ldbl-128ibm-compat", "ldbl-128ibm", "float128", "dbl-64", "flt-32", "ldbl-opt"},
           "s390x": {"ldbl-128", "ldbl-64-128", "ldbl-opt", "dbl-64", "flt-32"},
           "riscv64": {"ldbl-128", "dbl-64", "flt-32"}}


# Where a root keeps glibc's upstream tarball: the build root, its source package's; another, its
# glibc-source package's.
GLIBC_TARBALLS = ("usr/src/debian/glibc_*.orig.tar.*", "usr/src/glibc/glibc-*.tar.*")
# tar lists a 40 MB tarball in a second or two; this only catches a tar that hangs.
TAR_TIMEOUT_SECONDS = 120


def glibc_source_folders(root):
    """{folder} of the glibc tarball that the root in ROOT (a host path) keeps, each relative to
    the tree's top (sysdeps/x86_64), or None where it keeps none."""
    found = sorted(path for pattern in GLIBC_TARBALLS for path in glob.glob(os.path.join(root, pattern)))
    if not found:
        return None
    listed = subprocess.run(["tar", "--list", "--file", found[0]], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=TAR_TIMEOUT_SECONDS, check=True, env={**os.environ, "LC_ALL": "C"})
    # Each path less the tarball's own top folder (glibc-2.36/), less its file's name.
    return {os.path.dirname(path.split("/", 1)[1]) for path in listed.stdout.splitlines() if "/" in path}
