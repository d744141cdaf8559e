#!/usr/bin/env bash
# Installs on Debian everything that building, testing, measuring and releasing permlist uses:
# the compilers and libraries, the test tools, the MinGW-w64 cross compiler with 32-bit Wine for
# the Windows program, and the packaging tools. Run as root; running it again changes nothing.
set -euo pipefail

packages=(
    # Building: g++, or clang with libc++, and CMake
    cmake make g++ clang libc++-dev libc++abi-dev
    # The tests and the benchmarks
    libgtest-dev googletest libbenchmark-dev python3 strace gdb valgrind file groff-base
    # The lint gates
    clang-format clang-tidy
    # The Windows program: the cross compiler, and 32-bit Wine to run it
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32
    # The releases: archives, the Debian package and its checks
    git unzip dpkg-dev fakeroot lintian strip-nondeterminism
)

# 32-bit Wine comes from the i386 architecture, which Debian does not enable by default.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
