#!/bin/sh
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Prints the version that project() in CMakeLists.txt declares, which every release is named by.
sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$(dirname "$0")/../CMakeLists.txt" | head -n 1
