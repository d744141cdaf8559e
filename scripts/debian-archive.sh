#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# What this machine's apt says of Debian's archive, in one place for the delivery's shell scripts,
# which source this file, and for its Python tests, which run it:
#   scripts/debian-archive.sh mirror [SUFFIX]  the address from which this machine's apt takes its
#                                              own release's suite (with SUFFIX, such as -security,
#                                              that suite's), as its sources name it
#   scripts/debian-archive.sh missing-file     the first file that apt, in what it said (standard
#                                              input), could not fetch, as PACKAGE VERSION ARCHITECTURE
# Each prints nothing when there is nothing to say.

this_machines_archive() { # [SUFFIX]
    local codename
    # shellcheck disable=SC1091  # the running system's own file
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    # shellcheck disable=SC2016  # apt's own $(...) placeholders
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
        awk -v suite="$codename${1:-}" '$2 == suite { sub(/\/$/, "", $1); print $1; exit }'
}

# "E: Failed to fetch .../libc6_2.41-12%2bdeb13u5_armel.deb  404" is libc6 2.41-12+deb13u5 armel.
missing_file() { # < WHAT APT SAID
    sed -n 's|.*Failed to fetch [^ ]*/\([^/_ ]*\)_\([^_ ]*\)_\([^_ .]*\)\.deb[ \t].*|\1 \2 \3|p' | head -n 1 |
        sed 's/%2[bB]/+/g; s/%3[aA]/:/g'
}

# The same, of what apt wrote to LOG, as "libc6 2.41-12+deb13u5 for armel".
missing_in() { # LOG
    missing_file <"$1" | sed 's/ \([^ ]*\)$/ for \1/'
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case ${1:-} in
    mirror) this_machines_archive "${2:-}" ;;
    missing-file) missing_file ;;
    *)
        echo "usage: scripts/debian-archive.sh mirror [SUFFIX] | missing-file" >&2
        exit 2
        ;;
    esac
fi
