#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Makes the minimal Debian systems ("roots") that releases are built in and read from, as
# scripts/roots.sh says, in folders of the project's own (PERMLIST_ROOTS, /var/cache/permlist by
# default), each from its release's main suite alone: a root is made only when it is missing or
# was made for another recipe, aside, and renamed into place whole. Run as root;
# scripts/install-dependencies.sh --all runs it, once it has installed mmdebstrap.
set -euo pipefail

fail() {
    echo "make-roots.sh: $*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || fail "run it as root (sudo scripts/install-dependencies.sh --all)"
# shellcheck source=roots.sh
source "$(dirname "$0")/roots.sh"
# shellcheck source=debian-archive.sh
source "$(dirname "$0")/debian-archive.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The archive this machine's own release comes from, as its apt sources name it: named, for
# without it mmdebstrap would take those sources whole, security updates and all.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=${PERMLIST_DEBIAN_MIRROR:-$(this_machines_archive)}
[ -n "$mirror" ] ||
    fail "this machine's apt sources name no archive of Debian ${codename:-?} (PERMLIST_DEBIAN_MIRROR can name one)"
# Fetches into the root's source folder, from the suite it was made from, each version of the
# source package SOURCE that the root's packages of it were built from.
fetch_sources() { # ROOT SOURCE
    local root=$1 source=$2 versions version
    : >"$log"
    versions=$(chroot "$root" dpkg-query --show --showformat '${source:Package} ${source:Version}\n' |
        awk -v source="$source" '$1 == source { print $2 }' | sort -u)
    [ -n "$versions" ] || return 1
    mkdir -p "$root/$root_source_folder"
    for version in $versions; do
        echo "Fetching the source of $source $version"
        chroot "$root" sh -c 'cd "$1" && apt-get source --download-only --only-source -o APT::Sandbox::User=root "$2"' \
            sh "/$root_source_folder" "$source=$version" >"$log" 2>&1 || return 1
    done
}

make_root() { # NAME
    local name=$1 root=$roots/$1 suite=${root_suite[$1]} recipe include source detail
    recipe=$(root_recipe "$name")
    if [ "$(cat "$root/.recipe" 2>/dev/null)" = "$recipe" ]; then
        return
    fi
    include=$(root_packages "$name" | tr '\n' ',')
    echo "Making $root: Debian $suite with ${root_architectures[$name]// /, } besides $root_host_architecture"
    mkdir -p "$roots"
    # Made aside and renamed into place, so that a root is either whole or absent.
    rm -rf "$root.partial"
    # The package lists stay until the sources are fetched.
    if ! mmdebstrap --mode=root --variant=apt --skip=cleanup/apt/lists \
        --architectures="$root_host_architecture,${root_architectures[$name]// /,}" \
        --include="${include%,}" "$suite" "$root.partial" "deb $mirror $suite main" \
        ${root_sources[$name]:+"deb-src $mirror $suite main"} >"$log" 2>&1; then
        rm -rf "$root.partial"
        missing=$(missing_in "$log")
        [ -z "$missing" ] || fail "cannot make $root: cannot fetch $missing from Debian $suite"
        fail "cannot make $root: $(grep -E '^(E|W): ' "$log" | head -n 1)"
    fi
    for source in ${root_sources[$name]}; do
        if ! fetch_sources "$root.partial" "$source"; then
            rm -rf "$root.partial"
            detail=$(grep -E '^(E|W): ' "$log" | head -n 1)
            fail "cannot make $root: cannot fetch the source of $source from Debian $suite${detail:+: $detail}"
        fi
    done
    rm -rf "$root.partial/var/lib/apt/lists"
    mkdir -p "$root.partial/var/lib/apt/lists"
    # qemu-user -L reads the root from outside.
    "$(dirname "$0")/root-links.sh" "$root.partial"
    echo "$recipe" >"$root.partial/.recipe"
    rm -rf "$root"
    mv "$root.partial" "$root"
}

if [ "$(dpkg --print-architecture)" != "$root_host_architecture" ]; then
    echo "The roots are made on $root_host_architecture alone, where releases are made; none is made here."
    exit 0
fi
for name in "${root_names[@]}"; do
    make_root "$name"
done
