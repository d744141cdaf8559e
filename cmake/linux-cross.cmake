# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Cross-builds the Linux program for another CPU with Debian's cross compilers (g++-TRIPLET), and
# runs its tests there under qemu-user. The preset names the CPU:
#   PERMLIST_TARGET  the GNU triplet, such as aarch64-linux-gnu or arm-linux-gnueabihf
#   PERMLIST_QEMU    the qemu-user program that runs it, such as qemu-aarch64 or qemu-arm
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PERMLIST_TARGET}")

set(CMAKE_CXX_COMPILER ${PERMLIST_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PERMLIST_QEMU})

set(CMAKE_FIND_ROOT_PATH /usr/${PERMLIST_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The checks that CMake compiles while it configures read the same toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PERMLIST_TARGET PERMLIST_QEMU)
