#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Makes every absolute symbolic link inside ROOT, a folder that holds a Debian system, relative, so
# that it leads to the same file from outside the system as from inside. qemu-user -L ROOT reads
# the system from outside, where a link to /lib/... would leave it (the 64-bit loaders in /lib64
# are such links). A link whose target the system lacks is left as it is.
# Usage: scripts/root-links.sh ROOT
set -euo pipefail
root=$1
while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    if [ -e "$root$target" ]; then
        ln -sfnr "$root$target" "$link"
    fi
done < <(find "$root" -xdev -type l -lname '/*' -print0)
