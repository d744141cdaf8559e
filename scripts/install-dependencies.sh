#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Installs on Debian what building and testing permlist needs, in tiers:
#   (no option)  what the README's two commands need for the Linux program: a compiler, CMake,
#                GoogleTest, Google Benchmark, Python, reuse, licensecheck, dpkg-dev, strace,
#                groff and man-db
#   --windows    that, and MinGW-w64 with 32-bit Wine (and the i386 architecture it is built
#                for), which the Windows program's tests need
#   --web        that, and clang with WebAssembly's libraries, Chromium and npm, which the
#                learner's page and its tests need, and the tests' npm packages (Playwright)
#   --all        all of the above, and what the other CPUs' builds, the releases and CI use
# Run as root. It installs only the packages it names (and what apt needs for them), changes no
# other package beyond what apt needs for that, and puts no other CPU's library into the system:
# --all also makes the minimal Debian systems that releases are built in and that hold the other
# CPUs' libraries, in folders of the project's own (python3 -m delivery roots), while apt installs
# the rest. Running it again installs nothing. Python comes first, for the delivery's model says
# what --all adds.
set -euo pipefail

usage() {
    echo "usage: scripts/install-dependencies.sh [--windows] [--web] [--all]"
    echo "  (no option)  install what building the program and running its tests need"
    echo "  --windows    also install MinGW-w64 and 32-bit Wine, for the Windows program's tests"
    echo "  --web        also install clang for WebAssembly, Chromium and npm, for the page's tests"
    echo "  --all        all of that, and what the other CPUs' builds, the releases and CI need"
}

fail() {
    echo "install-dependencies.sh: $*" >&2
    exit 1
}

options="$*"
windows='' web='' all=''
while [ $# -gt 0 ]; do
    case $1 in
    --windows) windows=yes ;;
    --web) web=yes ;;
    --all) windows=yes web=yes all=yes ;;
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

[ "$(id -u)" = 0 ] || fail "run it as root (sudo scripts/install-dependencies.sh${options:+ $options})"
command -v apt-get >/dev/null || fail "this script is for Debian and its derivatives (apt-get)"
cd "$(dirname "$0")/.."

packages=(
    # Building: g++ and CMake
    cmake make g++
    # The tests and the benchmarks, and the manual page; reuse reads the tree's SPDX lines,
    # licensecheck the licence headers they are held to, and dpkg-architecture (dpkg-dev) says what
    # Debian says of each CPU
    libgtest-dev libbenchmark-dev python3 python3-debian reuse licensecheck dpkg-dev strace groff-base
    man-db
)
if [ -n "$windows" ]; then
    # The Windows program: the cross compiler, and 32-bit Wine to run it
    packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32)
    # 32-bit Wine is built for i386, which Debian does not enable by default.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
fi
# Node.js and npm, which install the page's test driver and the validator of the bills of
# materials; a machine that has them from elsewhere keeps its own.
if [ -n "$web" ] && ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi
# One set-up at a time on this machine, which it holds by dpkg's folder (flock'ed; dpkg's own
# locks are others): a second refuses at once, before its apt meets the first's half-way.
exec 9</var/lib/dpkg
flock --nonblock 9 ||
    fail "another run of install-dependencies.sh is running; this one changed nothing: run it again once that one has ended"
# Where another program holds apt's lock, apt waits for it this long, then says who holds it.
apt_get=(apt-get -o DPkg::Lock::Timeout=120)
"${apt_get[@]}" update || fail "apt cannot update its package lists: what it said is above"
export DEBIAN_FRONTEND=noninteractive
apt_install=("${apt_get[@]}" install --yes --no-install-recommends --no-upgrade)
# Debian's own Python, which reads the delivery's model and what apt says; python3-debian, which the
# delivery reads Debian's formats with, may not be installed yet: nothing here needs it.
python=/usr/bin/python3
if [ ! -x "$python" ]; then
    "${apt_install[@]}" python3 >/dev/null || fail "apt cannot install python3: what it said is above"
fi
# What the script reads of a tool's answers it reads in one language, whatever the person's own:
# apt says "Candidate:" and "Failed to fetch" only untranslated. What it shows stays in theirs.
untranslated() { LC_ALL=C.UTF-8 LANGUAGE='' "$@"; }
missing_in() { # LOG: the file apt could not fetch, as PACKAGE VERSION for ARCHITECTURE
    "$python" -m delivery missing-file <"$1"
}

if [ -n "$web" ]; then
    # The page: clang for WebAssembly with WASI's C library and LLVM's C++ library, and the
    # reader of its line table, as the delivery's model names them, a browser, and the one without
    # windows that its tests drive
    mapfile -t page_tools < <("$python" -m delivery page-tools)
    packages+=("${page_tools[@]}" chromium chromium-headless-shell fonts-noto-cjk)
fi

if [ -n "$all" ]; then
    # The other CPUs' cross compilers, as the delivery's model (packaging/targets.tsv) names them.
    mapfile -t cross_compilers < <("$python" -m delivery cross-compilers)
    packages+=(
        # clang with libc++, and GoogleTest's sources to build against it and for the other CPUs
        clang libc++-dev libc++abi-dev googletest
        # Measuring, and the lint gates
        gdb valgrind clang-format clang-tidy shellcheck pyflakes3
        # The other CPUs' programs: their cross compilers, and qemu-user to run them here
        "${cross_compilers[@]}" qemu-user
        # The releases: archives, the Debian packages and their checks, the apt repository,
        # signatures, reproducibility
        git unzip fakeroot lintian strip-nondeterminism apt-utils gnupg gpgv
        reprotest faketime diffoscope-minimal locales
        # The downloads' licences and hardening: hardening-check and licensecheck, blhc on the
        # packages' build logs
        devscripts licensecheck blhc
        # Clean Debian systems, for the other CPUs' libraries and for the tests that install
        mmdebstrap piuparts
    )
fi

# Every package must be there to be had before any is installed: apt-cache names each one that
# has a version to install (another CPU's with that CPU's name after it).
available=$(untranslated apt-cache policy -- "${packages[@]}" 2>/dev/null |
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
if ! untranslated "${apt_install[@]}" --download-only "${packages[@]}" >"$log" 2>&1; then
    missing=$(missing_in "$log")
    [ -z "$missing" ] || fail "cannot fetch $missing: the archive this machine reaches lacks that file"
    # apt's own reason, and its remedy where it has one (an interrupted dpkg's, say).
    grep '^[EW]: ' "$log" >&2 || tail -n 5 "$log" >&2
    fail "apt cannot fetch the packages: what it said is above"
fi
roots=''
if [ -n "$all" ]; then
    # The roots that releases are built in and read from (python3 -m delivery roots) are made while
    # apt installs the rest: the one mostly fetches, the other unpacks what it fetched already. In
    # a session of their own, so that an end of this script ends them whole.
    "${apt_install[@]}" python3-debian mmdebstrap || fail "apt cannot install the packages: what it said is above"
    setsid "$python" -m delivery roots &
    roots=$!
    trap 'rm -f "$log"; [ -z "$roots" ] || kill -TERM -- "-$roots" 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
fi
"${apt_install[@]}" "${packages[@]}" || fail "apt cannot install the packages: what it said is above"

if [ -n "$web" ]; then
    # The page's test packages, from the npm registry, checked by their lock's hashes, into a cache
    # that every user may read: the tests install them from it with no network.
    "$python" -m delivery web-test-packages --fetch
fi

[ -n "$all" ] || exit 0

# reprotest builds in an Estonian locale, whose sort order is not C's; were that locale missing,
# the build would quietly run in C and the variation would test nothing.
if ! locale -a | grep -qx et_EE.utf8; then
    localedef --inputfile=et_EE --charmap=UTF-8 et_EE.UTF-8
fi

# The roots say themselves why they could not be made.
made=0
wait "$roots" || made=$?
roots=''
[ "$made" = 0 ] || exit 1
