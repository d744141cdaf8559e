#!/usr/bin/env bash
# Installs on Debian everything that building, testing, measuring and releasing permlist uses:
# the compilers and libraries, the test tools, the MinGW-w64 cross compiler with 32-bit Wine for
# the Windows program, the cross compilers and qemu-user for the other CPUs with those CPUs' own
# C and C++ libraries, and the packaging, signing and reproducibility tools.
# Run as root; running it again changes nothing.
set -euo pipefail

# The CPUs of the Linux releases beside this machine's, by their Debian names and GNU triplets.
foreign_architectures=(i386 arm64 armhf armel ppc64el s390x)
cross_triplets=(i686-linux-gnu aarch64-linux-gnu arm-linux-gnueabihf arm-linux-gnueabi
    powerpc64le-linux-gnu riscv64-linux-gnu s390x-linux-gnu)

packages=(
    # Building: g++, or clang with libc++, and CMake
    cmake make g++ clang libc++-dev libc++abi-dev
    # The tests and the benchmarks
    libgtest-dev googletest libbenchmark-dev python3 strace gdb valgrind file groff-base
    # The lint gates
    clang-format clang-tidy
    # The Windows program: the cross compiler, and 32-bit Wine to run it
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32
    # The other CPUs' programs: their cross compilers, and qemu-user to run them here
    "${cross_triplets[@]/#/g++-}" qemu-user
    # The releases: archives, the Debian packages and their checks, signatures, reprotest
    git unzip dpkg-dev fakeroot lintian strip-nondeterminism gnupg gpgv
    reprotest faketime diffoscope-minimal locales
)

# Debian does not enable other architectures by default (32-bit Wine needs i386 too).
for architecture in "${foreign_architectures[@]}"; do
    if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        dpkg --add-architecture "$architecture"
    fi
done
apt-get update

# Each CPU's own C and C++ runtime, from which dpkg-shlibdeps reads the Debian packages' Depends,
# and on which those packages' programs run under qemu-user. Every architecture's copy of these
# must be the very version this machine runs, and a security update may not yet have reached
# every architecture: so each is asked for at the version installed here.
for library in libc6 libgcc-s1 libstdc++6; do
    version=$(dpkg-query --show --showformat='${Version}' "$library:$(dpkg --print-architecture)")
    for architecture in "${foreign_architectures[@]}"; do
        packages+=("$library:$architecture=$version")
    done
done
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"

# reprotest builds in an Estonian locale, whose sort order is not C's; were that locale missing,
# the build would quietly run in C and the variation would test nothing.
if ! locale -a | grep -qx et_EE.utf8; then
    localedef --inputfile=et_EE --charmap=UTF-8 et_EE.UTF-8
fi
