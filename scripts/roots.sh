# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # Sourced: its variables are for the scripts that source it.
# The minimal Debian systems ("roots") that releases are built in and read from, and the CPUs'
# table. Sourced by scripts/make-roots.sh, which makes the roots, by scripts/release.sh, which
# uses them, and by scripts/install-dependencies.sh, for the CPUs. Each is made by mmdebstrap from its release's main suite alone: that suite changes only at
# a point release, not with each security update, so any host makes a root of the same versions,
# and in it every CPU has the same version of each library.
#   debian-12  the release is built in it: every tool whose output lands in the release, and the C
#              and C++ libraries of the CPUs its Debian packages are for, which their Depends are
#              read from and their programs run on
#   debian-13  riscv64's programs are built in it, Debian 12 having no riscv64 C library: its
#              cross compiler, riscv64's C and C++ libraries, and glibc-source, the whole source
#              of that C library, which riscv64's static program links
# A root also keeps, in usr/src/debian, the Debian source packages whose licence asks that their
# source go with a program linked against them: every version of them that its packages were
# built from, as apt-get source fetched them from the same suite. Where the archive lacks those,
# the root holds the source as Debian's own binary package of it (glibc-source) instead.
# PERMLIST_ROOTS puts them elsewhere than /var/cache/permlist.

# The CPUs' table, which every script of the delivery reads.
targets_table=$(dirname "${BASH_SOURCE[0]}")/../packaging/targets.tsv

# Prints the COLUMNs of each CPU of the table, split by tabs, a CPU a line, in the table's order;
# with --where, only the CPUs whose column NAME holds VALUE.
targets() { # [--where NAME=VALUE] COLUMN...
    local where=
    if [ "$1" = --where ]; then
        where=$2
        shift 2
    fi
    awk -F '\t' -v where="$where" -v wanted="$*" '
        /^#/ { next }
        !named {
            for (i = 1; i <= NF; i++) column[$i] = i
            count = split(wanted, names, " ")
            split(where, condition, "=")
            for (i = 1; i <= count; i++) if (!(names[i] in column)) { print "no column " names[i] >"/dev/stderr"; exit 1 }
            if (where != "" && !(condition[1] in column)) { print "no column " condition[1] >"/dev/stderr"; exit 1 }
            named = 1
            next
        }
        where != "" && $column[condition[1]] != condition[2] { next }
        {
            line = $column[names[1]]
            for (i = 2; i <= count; i++) line = line "\t" $column[names[i]]
            print line
        }' "$targets_table"
}

# The architecture that builds the releases, and that each root is a system of.
root_host_architecture=amd64
# The GNU triplets of the CPUs that are cross-built; with a NAME, of those built in that root.
cross_triplets() { # [NAME]
    targets ${1:+--where "root=$1"} debian triplet | awk -v host="$root_host_architecture" '$1 != host { print $2 }'
}

roots=${PERMLIST_ROOTS:-/var/cache/permlist}
root_names=(debian-12 debian-13)
declare -A root_suite=([debian-12]=bookworm [debian-13]=trixie)
# Each root holds the libraries of the CPUs whose row names it.
declare -A root_architectures=()
for name in "${root_names[@]}"; do
    root_architectures[$name]=$(targets --where "root=$name" debian | grep -vx "$root_host_architecture" | tr '\n' ' ')
    root_architectures[$name]=${root_architectures[$name]% }
done
declare -A root_tools=(
    [debian-12]="g++ cmake make dpkg-dev apt-utils strip-nondeterminism xz-utils
        $(cross_triplets debian-12 | sed 's/^/g++-/' | tr '\n' ' ')
        g++-mingw-w64-i686-win32 binutils-mingw-w64-i686"
    [debian-13]="cmake make dpkg-dev glibc-source $(cross_triplets debian-13 | sed 's/^/g++-/' | tr '\n' ' ')"
)
# The static programs link each CPU's own C library, which Debian keeps up to date with its
# security fixes, rather than the cross compilers' older build of it.
declare -A root_static_libraries=([debian-12]=libc6-dev [debian-13]=libc6-dev)
# The source packages kept in the root: the C library, under the LGPL, which the static programs
# hold.
declare -A root_sources=([debian-12]=glibc [debian-13]="")
# Where in a root they are kept.
root_source_folder=usr/src/debian
# The packages a root is made with: its tools, and each of its CPUs' C and C++ libraries.
root_packages() { # NAME
    local architecture library
    printf "%s\n" ${root_tools[$1]}
    for architecture in ${root_architectures[$1]}; do
        for library in libc6 libgcc-s1 libstdc++6 ${root_static_libraries[$1]}; do
            echo "$library:$architecture"
        done
    done
}

# What a root is made of, which it keeps in its file .recipe: a root is made again only when this
# changes, and a release refuses a root whose recipe is not this one.
root_recipe() { # NAME
    echo "${root_suite[$1]} $root_host_architecture $(root_packages "$1" | tr '\n' ',' | sed 's/,$//')" \
        ${root_sources[$1]:+"sources:${root_sources[$1]// /,}"}
}
