#!/usr/bin/env bash
# Installs what the Windows build and its tests need on Debian: the 32-bit MinGW-w64 cross
# compiler, and 32-bit Wine to run the result. Run as root; running it again changes nothing.
set -euo pipefail

# 32-bit Wine comes from the i386 architecture, which Debian does not enable by default.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32
