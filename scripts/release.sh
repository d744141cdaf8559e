#!/usr/bin/env bash
# Builds every release artefact of the checked-out commit from scratch into build/dist/:
#   permlist-VERSION-win32.zip            the 32-bit Windows console program
#   permlist-VERSION-linux-CPU.tar.gz     the fully static Linux program, one for each CPU below
#   permlist_VERSION_ARCH.deb             the Debian package of the dynamically linked program,
#                                         one for each Debian architecture below
#   SHA256SUMS                            their checksums, for sha256sum -c
#   SHA256SUMS.asc                        with --sign KEY: KEY's detached signature of SHA256SUMS
# The same commit gives the same bytes in any folder, on any day: every time stamp is the last
# commit's, and nothing records where or by whom it was built. The signature alone carries its
# own time, so it is made last and is not in SHA256SUMS. Needs a Debian amd64 machine with what
# scripts/install-dependencies.sh installs; build/dist/ appears only once every file is in it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/release.sh [--sign KEY]"
    echo "  --sign KEY  sign SHA256SUMS with the OpenPGP key KEY (its long key id or fingerprint)"
}

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

# Writes the signing key's detached, armoured signature of INPUT to SIGNATURE, and checks that it
# is that key's alone. gpg writes beside SIGNATURE, which takes its name only once all is well;
# unlocking the key is gpg's agent's business, never this script's.
sign() { # INPUT SIGNATURE
    local partial=$2.partial log=${2%/*}/gpg.log key=${signing_key#0x} signers
    key=${key^^}
    if ! gpg --batch --yes --armor --detach-sign --local-user "$signing_key" --output "$partial" -- "$1" \
        2>"$log"; then
        rm -f "$partial"
        fail "gpg could not sign with key $signing_key: $(tail -n 1 "$log")"
    fi
    # gpg's own settings (a local-user in gpg.conf) could add signers of their own.
    signers=$(gpg --batch --status-fd 1 --verify -- "$partial" "$1" 2>/dev/null |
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

debian_architecture() { # PRESET: the Debian architecture of its program, or nothing where Debian 12 has none
    if [ "$1" = linux-static ]; then
        dpkg --print-architecture
    else
        preset_variable "$1" PERMLIST_DEBIAN_ARCHITECTURE
    fi
}

# Whatever this run ends in, no earlier run's artefacts are left to be taken for its own.
rm -rf build/dist

# Everything the release needs is checked before anything is built, so that a missing piece stops
# it at once and by name.
installer="scripts/install-dependencies.sh installs it"
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] || fail "releases are made on a Debian amd64 machine"
for tool in git python3 cmake cpack tar gzip sha256sum strip-nondeterminism dpkg-shlibdeps fakeroot \
    i686-w64-mingw32-g++; do
    command -v "$tool" >/dev/null || fail "$tool is not installed ($installer)"
done
for build in "${linux_builds[@]}"; do
    read -r _ preset <<<"$build"
    triplet=$(preset_variable "$preset" PERMLIST_TARGET)
    if [ -n "$triplet" ]; then
        command -v "$triplet-g++" >/dev/null || fail "$triplet-g++ is not installed ($installer)"
        qemu=$(preset_variable "$preset" PERMLIST_QEMU)
        command -v "$qemu" >/dev/null || fail "$qemu is not installed ($installer)"
    fi
    architecture=$(debian_architecture "$preset")
    if [ -n "$architecture" ]; then
        for library in libc6 libgcc-s1 libstdc++6; do
            dpkg-query --show "$library:$architecture" >/dev/null 2>&1 ||
                fail "$library:$architecture is not installed ($installer)"
        done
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
runs_like_this_machines() { # PROGRAM [EMULATOR]
    local written
    written=$(${2:+"$2"} "$1" | sha256sum) || fail "$1 fails when it runs${2:+ under $2}"
    [ "$written" = "$this_machines_output" ] || fail "$1 does not write what this machine's program writes"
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
    runs_like_this_machines "$program" "$qemu"
    mkdir "$work/$top"
    cp "$program" doc/permlist.1 README.md LICENSE "$work/$top/"
    tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --mode=u=rwX,go=rX --directory="$work" "$top" | gzip -9 -n >"$work/$top.tar.gz"
    made "$work/$top.tar.gz"

    # The Debian package of the same CPU's dynamic program, made by cpack, with its dependencies
    # read off the program from that CPU's own libraries.
    architecture=$(debian_architecture "$preset")
    [ -n "$architecture" ] || continue
    package_preset=$preset
    [ "$preset" = linux-static ] && package_preset=debian
    configure_and_build "debian-$architecture" "$package_preset" -DPERMLIST_STATIC=OFF \
        -DPERMLIST_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
    runs_like_this_machines "$work/debian-$architecture/permlist" "$qemu"
    quietly cpack -G DEB -B "$PWD/$work/debian-$architecture/packages" \
        --config "$work/debian-$architecture/CPackConfig.cmake"
    made "$work/debian-$architecture"/packages/*.deb
done

(cd "$unfinished" && sha256sum -- * >SHA256SUMS)

if [ -n "$signing_key" ]; then
    sign "$unfinished/SHA256SUMS" "$unfinished/SHA256SUMS.asc"
fi

mv "$unfinished" "$dist"
ls -l "$dist"
