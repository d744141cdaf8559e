#!/usr/bin/env bash
# Installs on Debian what building and testing permlist needs, in two tiers:
#   (no option)  what the README's two commands need, the Windows program's tests included
#   --all        that, and what the other CPUs' builds, the releases and CI use
# Run as root. It installs only the packages it names (and what apt needs for them), changes no
# other package beyond what apt needs for that, and puts no other CPU's library into the system:
# --all makes the minimal Debian systems that releases are built in and that hold the other CPUs'
# libraries (scripts/roots.sh), in folders of the project's own (PERMLIST_ROOTS,
# /var/cache/permlist by default). Running it again installs nothing.
set -euo pipefail

usage() {
    echo "usage: scripts/install-dependencies.sh [--all]"
    echo "  (no option)  install what building the program and running its tests need"
    echo "  --all        also install what the other CPUs' builds, the releases and CI need"
}

fail() {
    echo "install-dependencies.sh: $*" >&2
    exit 1
}

# The package, version and architecture of the first file that apt, in LOG, could not fetch
# ("E: Failed to fetch .../libc6_2.41-12%2bdeb13u5_armel.deb  404"), as "libc6 2.41-12+deb13u5 for
# armel", or nothing.
missing_file() { # LOG
    sed -n 's|^E: Failed to fetch .*/\([^/_]*\)_\([^_]*\)_\([^_ ]*\)\.deb .*|\1 \2 for \3|p' "$1" |
        head -n 1 | sed 's/%2b/+/g'
}

all=
while [ $# -gt 0 ]; do
    case $1 in
    --all) all=yes ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage >&2
        exit 2
        ;;
    esac
    shift
done

[ "$(id -u)" = 0 ] || fail "run it as root (sudo scripts/install-dependencies.sh${all:+ --all})"
command -v apt-get >/dev/null || fail "this script is for Debian and its derivatives (apt-get)"

packages=(
    # Building: g++ and CMake
    cmake make g++
    # The tests and the benchmarks
    libgtest-dev libbenchmark-dev python3 strace groff-base
    # The Windows program: the cross compiler, and 32-bit Wine to run it
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32
)
# The other CPUs' programs, by their GNU triplets.
cross_triplets=(i686-linux-gnu aarch64-linux-gnu arm-linux-gnueabihf arm-linux-gnueabi
    powerpc64le-linux-gnu riscv64-linux-gnu s390x-linux-gnu)
if [ -n "$all" ]; then
    packages+=(
        # clang with libc++, and GoogleTest's sources to build against it and for the other CPUs
        clang libc++-dev libc++abi-dev googletest
        # Measuring, and the lint gates
        gdb valgrind clang-format clang-tidy shellcheck pyflakes3
        # The other CPUs' programs: their cross compilers, and qemu-user to run them here
        "${cross_triplets[@]/#/g++-}" qemu-user
        # The releases: archives, the Debian packages and their checks, the apt repository,
        # signatures, reproducibility
        git unzip dpkg-dev fakeroot lintian strip-nondeterminism apt-utils gnupg gpgv
        reprotest faketime diffoscope-minimal locales
        # The downloads' licences: hardening-check, and the source tree's REUSE lint
        devscripts reuse
        # Clean Debian systems, for the other CPUs' libraries and for the tests that install
        mmdebstrap piuparts
    )
    # Node.js and npm, which install the validator of the bills of materials; a machine that
    # has them from elsewhere keeps its own.
    command -v npm >/dev/null || packages+=(nodejs npm)
fi

# 32-bit Wine is built for i386, which Debian does not enable by default.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update

# Every package must be there to be had before any is installed: apt-cache names each one that
# has a version to install (another CPU's with that CPU's name after it).
available=$(apt-cache policy -- "${packages[@]}" 2>/dev/null |
    awk '/^[^ ].*:$/ { name = $0; sub(/(:[a-z0-9]+)?:$/, "", name) }
         /^  Candidate: / && $2 != "(none)" { print name }')
for package in "${packages[@]}"; do
    grep -qxF -- "$package" <<<"$available" ||
        fail "cannot install $package: the archive this machine reaches has no such package"
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Downloaded first, so that a file missing from the archive stops the script before it has
# installed anything, and the one that is missing is named.
export DEBIAN_FRONTEND=noninteractive
apt_install=(apt-get install --yes --no-install-recommends --no-upgrade)
if ! "${apt_install[@]}" --download-only "${packages[@]}" >"$log" 2>&1; then
    missing=$(missing_file "$log")
    [ -z "$missing" ] || fail "cannot fetch $missing: the archive this machine reaches lacks that file"
    fail "apt cannot install the packages: $(grep '^E: ' "$log" | head -n 1)"
fi
"${apt_install[@]}" "${packages[@]}"

[ -n "$all" ] || exit 0

# reprotest builds in an Estonian locale, whose sort order is not C's; were that locale missing,
# the build would quietly run in C and the variation would test nothing.
if ! locale -a | grep -qx et_EE.utf8; then
    localedef --inputfile=et_EE --charmap=UTF-8 et_EE.UTF-8
fi

# The roots that releases are built in and read from (scripts/roots.sh says what each holds).
# shellcheck source=roots.sh
source "$(dirname "$0")/roots.sh"
# The archive this machine's own release comes from, as its apt sources name it: named, for
# without it mmdebstrap would take those sources whole, security updates and all.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=${PERMLIST_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
    awk -v codename="$codename" '$2 == codename { sub(/\/$/, "", $1); print $1; exit }')}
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
        missing=$(missing_file "$log")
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
    # qemu-user -L reads the root from outside, where a link to /lib/... would leave it (the
    # 64-bit loaders in /lib64 are such links); inside, a relative link leads to the same file.
    local link target
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        if [ -e "$root.partial$target" ]; then
            ln -sfnr "$root.partial$target" "$link"
        fi
    done < <(find "$root.partial" -xdev -type l -lname '/*' -print0)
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
