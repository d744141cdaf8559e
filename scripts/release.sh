#!/usr/bin/env bash
# Builds every release artefact of the checked-out commit from scratch into build/dist/:
#   permlist-VERSION-win32.zip            the 32-bit Windows console program
#   permlist-VERSION-linux-CPU.tar.gz     the fully static Linux program, one for each CPU below
#   permlist_VERSION_ARCH.deb             the Debian package of the dynamically linked program,
#                                         one for each Debian architecture below
#   permlist-VERSION.buildinfo            every Debian package, and its version, that built them
#   Packages, Packages.xz, Release        the indices that make the folder a flat apt repository
#   SHA256SUMS                            the checksums of all the above, for sha256sum -c
# and with --sign KEY, made with KEY alone:
#   SHA256SUMS.asc                        a detached signature of SHA256SUMS
#   InRelease, Release.gpg                the repository's signed Release, inline and detached
#   permlist-archive-keyring.pgp          the key's public part, which apt is told to trust
# The same commit gives the same bytes in any folder, on any day: every time stamp is the last
# commit's, and nothing records where or by whom it was built. The signatures alone carry their
# own time, so they are made last and are not in SHA256SUMS, nor is the key. Needs a Debian amd64
# machine with what scripts/install-dependencies.sh --all installs; build/dist/ appears only once
# every file is in it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/release.sh [--sign KEY]"
    echo "  --sign KEY  sign SHA256SUMS and the apt repository with the OpenPGP key KEY (its long"
    echo "              key id or fingerprint)"
}

fail() {
    echo "release.sh: $*" >&2
    # Nothing half made is left to be taken for a release, least of all a signature.
    [ -z "${unfinished:-}" ] || rm -rf "$unfinished"
    exit 1
}

# Writes the signing key's armoured signature of INPUT to SIGNATURE, detached or, with --clearsign,
# with INPUT inside it, and checks that it is that key's alone. gpg writes beside SIGNATURE, which
# takes its name only once all is well; unlocking the key is gpg's agent's business, never this
# script's.
sign() { # [--clearsign] INPUT SIGNATURE
    local how=--detach-sign
    if [ "$1" = --clearsign ]; then
        how=--clearsign
        shift
    fi
    local partial=$2.partial log=${2%/*}/gpg.log key=${signing_key#0x} signers
    key=${key^^}
    if ! gpg --batch --yes --armor "$how" --local-user "$signing_key" --output "$partial" -- "$1" \
        2>"$log"; then
        rm -f "$partial"
        fail "gpg could not sign with key $signing_key: $(tail -n 1 "$log")"
    fi
    # gpg's own settings (a local-user in gpg.conf) could add signers of their own.
    local signed=("$partial" "$1")
    [ "$how" = --clearsign ] && signed=("$partial")
    signers=$(gpg --batch --status-fd 1 --verify -- "${signed[@]}" 2>/dev/null |
        awk '$2 == "VALIDSIG" { print $3, $NF }')
    local by_the_key="^[0-9A-F]*$key |^[0-9A-F]+ [0-9A-F]*$key\$"
    if [ -z "$signers" ] || [ "$(wc -l <<<"$signers")" != 1 ] || ! [[ $signers =~ $by_the_key ]]; then
        rm -f "$partial"
        fail "the signature is not key $signing_key's alone (does gpg.conf name a local-user?)"
    fi
    rm -f "$log"
    mv "$partial" "$2"
}

signing_key=
while [ $# -gt 0 ]; do
    case $1 in
    --sign)
        if [ $# -lt 2 ] || [ -z "$2" ]; then
            usage >&2
            exit 2
        fi
        signing_key=$2
        shift 2
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage >&2
        exit 2
        ;;
    esac
done

# Each Linux program: its tarball's CPU name (what uname -m says there, or Debian's name where
# uname -m names no one ABI), and its preset.
linux_builds=(
    "x86_64 linux-static"
    "i686 linux-i686"
    "aarch64 linux-aarch64"
    "armhf linux-armhf"
    "armel linux-armel"
    "ppc64le linux-ppc64le"
    "riscv64 linux-riscv64"
    "s390x linux-s390x"
)

preset_variable() { # PRESET NAME: the value that PRESET itself, in CMakePresets.json, gives NAME
    python3 -c 'import json, sys
presets = {preset["name"]: preset for preset in json.load(open("CMakePresets.json"))["configurePresets"]}
print(presets[sys.argv[1]].get("cacheVariables", {}).get(sys.argv[2], ""))' "$1" "$2"
}

debian_architecture() { # PRESET: the Debian architecture of its program, or nothing where Debian has none
    if [ "$1" = linux-static ]; then
        dpkg --print-architecture
    else
        preset_variable "$1" PERMLIST_DEBIAN_ARCHITECTURE
    fi
}

# The folders of other CPUs' libraries that scripts/install-dependencies.sh --all makes, in the
# order they are looked in: Debian 12's, where the releases are made, then Debian 13's.
roots=${PERMLIST_ROOTS:-/var/cache/permlist}
root_names=(debian-12 debian-13)
library_root() { # ARCHITECTURE: the first root that holds that CPU's C and C++ libraries
    local name
    for name in "${root_names[@]}"; do
        if dpkg-query --admindir="$roots/$name/var/lib/dpkg" --show libc6:"$1" libgcc-s1:"$1" libstdc++6:"$1" \
            >/dev/null 2>&1; then
            echo "$roots/$name"
            return
        fi
    done
}

# Runs COMMAND inside ROOT, as root or, for anyone else, in a user namespace of their own.
in_root() { # ROOT COMMAND...
    local root=$1
    shift
    if [ "$(id -u)" = 0 ]; then
        chroot "$root" "$@"
    else
        unshare --map-root-user --root="$root" "$@"
    fi
}

# What a Debian package of PROGRAM depends on, as dpkg-shlibdeps reads it off the libraries and
# their symbols files in ROOT.
debian_depends() { # PROGRAM ROOT
    local inside depends
    inside=$(mktemp -d "$2/tmp/permlist-shlibdeps.XXXXXX")
    mkdir "$inside/debian"
    printf 'Source: permlist\n\nPackage: permlist\nArchitecture: any\n' >"$inside/debian/control"
    cp "$1" "$inside/permlist"
    if ! depends=$(in_root "$2" sh -c 'cd "$1" && dpkg-shlibdeps -O -e permlist 2>/dev/null' sh "/tmp/${inside##*/}"); then
        rm -rf "$inside"
        fail "dpkg-shlibdeps, inside $2, cannot read what $1 needs"
    fi
    rm -rf "$inside"
    sed -n 's/^shlibs:Depends=//p' <<<"$depends"
}

# Whatever this run ends in, no earlier run's artefacts are left to be taken for its own.
rm -rf build/dist

# Everything the release needs is checked before anything is built, so that a missing piece stops
# it at once and by name.
installer="scripts/install-dependencies.sh --all installs it"
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] || fail "releases are made on a Debian amd64 machine"
# The programs that shape the release's bytes, whose packages its record lists (python3 only
# reads the presets and writes the record).
tools=(git cmake cpack make g++ strip tar gzip sha256sum strip-nondeterminism dpkg-query apt-ftparchive
    i686-w64-mingw32-g++ i686-w64-mingw32-windres i686-w64-mingw32-strip)
for tool in python3 "${tools[@]}"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed ($installer)"
done
for build in "${linux_builds[@]}"; do
    read -r _ preset <<<"$build"
    triplet=$(preset_variable "$preset" PERMLIST_TARGET)
    if [ -n "$triplet" ]; then
        command -v "$triplet-g++" >/dev/null || fail "$triplet-g++ is not installed ($installer)"
        qemu=$(preset_variable "$preset" PERMLIST_QEMU)
        command -v "$qemu" >/dev/null || fail "$qemu is not installed ($installer)"
        tools+=("$triplet-g++" "$triplet-strip" "$qemu")
    fi
    architecture=$(debian_architecture "$preset")
    if [ -n "$architecture" ] && [ -z "$(library_root "$architecture")" ]; then
        fail "no folder in $roots holds the C and C++ libraries for $architecture (scripts/install-dependencies.sh --all makes them)"
    fi
done
if [ -n "$signing_key" ]; then
    command -v gpg >/dev/null || fail "gpg is not installed ($installer)"
    [[ $signing_key =~ ^(0x)?([0-9A-Fa-f]{16}|[0-9A-Fa-f]{40})$ ]] ||
        fail "--sign takes a long key id (16 hex digits) or a fingerprint (40), not '$signing_key'"
    # Field 12 of the key's record lists what the key and its subkeys can do; S is signing.
    secret_keys=$(gpg --batch --with-colons --list-secret-keys -- "$signing_key" 2>/dev/null | grep '^sec:') ||
        fail "no secret key $signing_key in the keyring${GNUPGHOME:+ in $GNUPGHOME}"
    [ "$(wc -l <<<"$secret_keys")" = 1 ] || fail "$signing_key names more than one secret key"
    [[ $(cut -d: -f12 <<<"$secret_keys") == *S* ]] || fail "key $signing_key cannot sign"
    # A trial signature: the agent asks for the passphrase now, if it must, rather than after the
    # build, and any fault in signing shows before anything is built.
    trial=$(mktemp -d)
    trap 'rm -rf "$trial"' EXIT
    echo "a trial of the permlist release's signing key" >"$trial/text"
    sign "$trial/text" "$trial/text.asc"
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

work=build/release
dist=build/dist
declare -A used_roots=()
# The artefacts gather here and become build/dist/ only when all of them are made.
unfinished=$work/dist
rm -rf "$work"
mkdir -p "$unfinished"

quietly() { # COMMAND...: runs it with what it says kept in a log, which is shown if it fails
    if ! "$@" >"$work/command.log" 2>&1; then
        cat "$work/command.log" >&2
        fail "failed: $*"
    fi
}

configure_and_build() { # FOLDER PRESET [CMAKE OPTION...]: configures and builds afresh
    local folder=$work/$1 preset=$2
    shift 2
    quietly cmake --preset "$preset" -B "$folder" -DBUILD_TESTING=OFF -DPERMLIST_BENCHMARKS=OFF "$@"
    quietly cmake --build "$folder" --parallel
}

# Each program runs once before it is packed, another CPU's under qemu-user, and must write what
# this machine's own program writes (tests/release_test.py checks every byte of each).
runs_like_this_machines() { # PROGRAM [EMULATOR [ITS ARGUMENT...]]
    local written program=$1
    shift
    written=$("$@" "$program" | sha256sum) || fail "$program fails when it runs${1:+ under $*}"
    [ "$written" = "$this_machines_output" ] || fail "$program does not write what this machine's program writes"
}

made() { # FILE...: moves the finished artefacts among the others
    cp "$@" "$unfinished/"
    printf 'made %s\n' "${@##*/}"
}

# The Windows zip, made by cpack.
configure_and_build windows windows
quietly cpack -G ZIP -B "$PWD/$work/windows/packages" --config "$work/windows/CPackConfig.cmake"
zip=$(ls "$work"/windows/packages/*.zip)
# The zip records its maker's user and group ids, which no switch of cpack's leaves out.
quietly strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$zip"
made "$zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/windows/CMakeCache.txt")

for build in "${linux_builds[@]}"; do
    read -r cpu preset <<<"$build"

    # The tarball: the static program, stripped, with its manual page and its papers.
    configure_and_build "$preset" "$preset"
    top=permlist-$version-linux-$cpu
    quietly cmake --install "$work/$preset" --prefix "$work/$preset/installed" --strip
    program=$work/$preset/installed/bin/permlist
    qemu=$(preset_variable "$preset" PERMLIST_QEMU)
    [ "$preset" = linux-static ] && this_machines_output=$("$program" | sha256sum)
    runs_like_this_machines "$program" ${qemu:+"$qemu"}
    mkdir "$work/$top"
    cp "$program" doc/permlist.1 README.md LICENSE "$work/$top/"
    tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --mode=u=rwX,go=rX --directory="$work" "$top" | gzip -9 -n >"$work/$top.tar.gz"
    made "$work/$top.tar.gz"

    # The Debian package of the same CPU's dynamic program, made by cpack, with its dependencies
    # read off the program from that CPU's own libraries, on which it runs here too.
    architecture=$(debian_architecture "$preset")
    [ -n "$architecture" ] || continue
    package_preset=$preset
    [ "$preset" = linux-static ] && package_preset=debian
    configure_and_build "debian-$architecture" "$package_preset" -DPERMLIST_STATIC=OFF \
        -DPERMLIST_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
    root=$(library_root "$architecture")
    used_roots[${root##*/}]=$root
    if [ "$preset" = linux-static ]; then
        runs_like_this_machines "$work/debian-$architecture/permlist"
    else
        runs_like_this_machines "$work/debian-$architecture/permlist" "$qemu" -L "$root"
    fi
    depends=$(debian_depends "$work/debian-$architecture/permlist" "$root")
    quietly cpack -G DEB -B "$PWD/$work/debian-$architecture/packages" \
        --config "$work/debian-$architecture/CPackConfig.cmake" \
        -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends"
    made "$work/debian-$architecture"/packages/*.deb
done

# What built it all, for a rebuilder to compare before the bytes.
record=()
for name in "${root_names[@]}"; do
    [ -n "${used_roots[$name]:-}" ] && record+=(--root "$name=${used_roots[$name]}")
done
python3 scripts/build-record.py --version "$version" --commit "$(git rev-parse HEAD)" \
    "${tools[@]/#/--tool=}" "${record[@]}" >"$work/permlist-$version.buildinfo" ||
    fail "cannot write the record of what built the release"
made "$work/permlist-$version.buildinfo"

# The folder is also a flat apt repository. apt-ftparchive reads the packages from a list, not
# from the folder, so that their order is the same on every file system, and dates the Release
# file by the commit; Release is written aside first, or it would list itself.
(cd "$unfinished" && ls -- *.deb | LC_ALL=C sort) >"$work/repository.files"
cat >"$work/repository.conf" <<EOF
Dir { ArchiveDir "."; };
Default { Packages::Compress ". xz"; };
BinDirectory "." { Packages "Packages"; FileList "$PWD/$work/repository.files"; };
EOF
architectures=$(sed 's/.*_\(.*\)\.deb$/\1/' "$work/repository.files" | tr '\n' ' ')
quietly env --chdir="$unfinished" apt-ftparchive generate "$PWD/$work/repository.conf"
env --chdir="$unfinished" apt-ftparchive -o APT::FTPArchive::Release::Origin=permlist \
    -o APT::FTPArchive::Release::Label=permlist \
    -o "APT::FTPArchive::Release::Description=permlist's releases" \
    -o "APT::FTPArchive::Release::Architectures=${architectures% }" \
    -o "APT::FTPArchive::Release::Date=$(date --utc --date="@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')" \
    release . >"$work/Release" || fail "apt-ftparchive cannot write the repository's Release"
mv "$work/Release" "$unfinished/Release"
printf 'made %s\n' Packages Packages.xz Release

(cd "$unfinished" && sha256sum -- * >SHA256SUMS)

if [ -n "$signing_key" ]; then
    sign "$unfinished/SHA256SUMS" "$unfinished/SHA256SUMS.asc"
    sign --clearsign "$unfinished/Release" "$unfinished/InRelease"
    sign "$unfinished/Release" "$unfinished/Release.gpg"
    gpg --batch --export --export-options export-minimal -- "$signing_key" >"$work/keyring.pgp" &&
        [ -s "$work/keyring.pgp" ] || fail "gpg cannot export key $signing_key"
    mv "$work/keyring.pgp" "$unfinished/permlist-archive-keyring.pgp"
fi

mv "$unfinished" "$dist"
ls -l "$dist"
