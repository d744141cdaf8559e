#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Builds every release artefact of the checked-out commit, or of an unpacked source tarball, from
# scratch into build/dist/:
#   permlist-VERSION.tar.gz               the source: the commit's files, in permlist-VERSION/
#   permlist-VERSION-win32.zip            the 32-bit Windows console program
#   permlist-VERSION-linux-CPU.tar.gz     the fully static Linux program, one for each CPU of
#                                         packaging/targets.tsv that has a tarball
#   SOURCE_VERSION.dsc and what it names  the Debian source package of each library linked into a
#                                         program whose licence asks for its source (glibc)
#   permlist_VERSION_ARCH.deb             the Debian package of the dynamically linked program,
#                                         one for each CPU of packaging/targets.tsv
#   permlist-VERSION.buildinfo            every Debian package, and its version, that built them
#   Packages, Packages.xz, Release        the indices that make the folder a flat apt repository
#   permlist-VERSION.cdx.json             the CycloneDX bill of materials: each file above, and
#                                         the third-party code in each download
#   SHA256SUMS                            the checksums of all the above, for sha256sum -c
# and with --sign KEY, made with KEY alone:
#   SHA256SUMS.asc                        a detached signature of SHA256SUMS
#   InRelease, Release.gpg                the repository's signed Release, inline and detached
#   permlist-archive-keyring.pgp          the key's public part, which apt is told to trust
#
# Every byte of the release is made inside the Debian 12 root that
# scripts/install-dependencies.sh --all makes (scripts/roots.sh), by that root's tools, from the
# source tarball's files, so that the same commit gives the same bytes on any host, in any folder,
# on any day: every time stamp is the commit's, and nothing records where or by whom it was built.
# The host only makes the tarball's files from git, runs each program before it is packed (another
# CPU's under qemu-user) and signs. The signatures alone carry their own time, so they are made
# last and are not in SHA256SUMS, nor is the key. build/dist/ appears only once every file is in it.
# The Windows zip and each tarball carry the notices of the code linked into their program, which
# scripts/third-party.py reads off the linker's map; the maps, and the components read off them,
# are kept in build/link-maps/.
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
    clean_up
    exit 1
}

inside='' inner='' trial=''
clean_up() {
    local name
    rm -rf "${inside:-}" "${trial:-}"
    if [ -n "$inner" ]; then
        for name in "${root_names[@]}"; do
            rm -rf "${roots:?}/$name$inner"
        done
    fi
}
trap clean_up EXIT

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

# shellcheck source=roots.sh
source scripts/roots.sh
build_root=$roots/debian-12

# Runs COMMAND inside ROOT, as root or, for anyone else, in a user namespace of their own, with an
# environment of its own: nothing of the host's reaches it but the commit's time.
in_root() { # ROOT COMMAND...
    local root=$1
    shift
    set -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TZ=UTC LC_ALL=C \
        SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-}" "$@"
    if [ "$(id -u)" = 0 ]; then
        chroot "$root" "$@"
    else
        unshare --map-root-user --root="$root" "$@"
    fi
}

# Runs COMMAND in ROOT, in the release's own folder there, which every root has at the same path.
in_release() { # ROOT COMMAND...
    local root=$1
    shift
    in_root "$root" sh -c 'cd "$0" && exec "$@"' "$inner" "$@"
}

# Runs COMMAND in the build root, in the release's own folder there.
in_build() { # COMMAND...
    in_release "$build_root" "$@"
}

# What a Debian package of PROGRAM depends on, as dpkg-shlibdeps reads it off the libraries and
# their symbols files in ROOT.
debian_depends() { # PROGRAM ROOT
    local folder depends
    folder=$(mktemp -d "$2/tmp/permlist-shlibdeps.XXXXXX")
    mkdir "$folder/debian"
    printf 'Source: permlist\n\nPackage: permlist\nArchitecture: any\n' >"$folder/debian/control"
    cp "$1" "$folder/permlist"
    if ! depends=$(in_root "$2" sh -c 'cd "$1" && dpkg-shlibdeps -O -e permlist 2>/dev/null' sh "/tmp/${folder##*/}"); then
        rm -rf "$folder"
        fail "dpkg-shlibdeps, inside $2, cannot read what $1 needs"
    fi
    rm -rf "$folder"
    sed -n 's/^shlibs:Depends=//p' <<<"$depends"
}

quietly() { # COMMAND...: runs it with what it says kept in a log, which is shown if it fails
    if ! "$@" >"$inside/command.log" 2>&1; then
        cat "$inside/command.log" >&2
        fail "failed: $*"
    fi
}

made() { # FILE...: moves the finished artefacts, named as the build root sees them, among the others
    local file
    for file; do
        cp "$inside/$file" "$unfinished/"
        printf 'made %s\n' "${file##*/}"
    done
}

# Packs FOLDER, a path in the release's own folder, as FOLDER.tar.gz, the same bytes wherever and
# whenever it is made: names sorted, the commit's time, owner root, and modes of the umask's.
reproducible_tarball() { # FOLDER
    quietly in_build sh -c 'tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
        --numeric-owner --mode=u=rwX,go=rX --directory="$(dirname "$1")" "$(basename "$1")" | gzip -9 -n >"$1.tar.gz"' \
        sh "$1"
}

# Configures and builds afresh in ROOT (by default the build root), with the build's log kept as
# LOG in build/logs/ when one is named. The compiler's temporary files are kept in the build's own
# folder, so that everything the program links from elsewhere is another package's.
configure_and_build() { # [--root ROOT] [--log LOG] FOLDER PRESET [CMAKE OPTION...]
    local root=$build_root log=''
    [ "$1" != --root ] || { root=$2; shift 2; }
    [ "$1" != --log ] || { log=$2; shift 2; }
    local folder=build/$1 preset=$2
    shift 2
    quietly in_release "$root" cmake -S "$source_folder" --preset "$preset" -B "$folder" -DBUILD_TESTING=OFF \
        -DPERMLIST_BENCHMARKS=OFF -DPERMLIST_LINK_MAP=ON "$@"
    mkdir -p "$root$inner/$folder/tmp"
    quietly in_release "$root" env TMPDIR="$inner/$folder/tmp" cmake --build "$folder" --parallel ${log:+--verbose}
    [ -z "$log" ] || cp "$inside/command.log" "$logs/$log"
}

# What of other projects' code the program built in FOLDER of ROOT holds, read off its link map,
# which is kept with what was read off it as DOWNLOAD.map and DOWNLOAD.json.
third_party_components() { # FOLDER DOWNLOAD [ROOT]
    local root=${3:-$build_root}
    cp "$root$inner/build/$1/permlist.map" "$link_maps/$2.map"
    python3 scripts/third-party.py components --map "$link_maps/$2.map" --root "$root" \
        --build "$inner/build/$1" >"$link_maps/$2.json" || fail "cannot tell what the program of $2 links"
}

# The notices of DOWNLOAD's third-party code, as NOTICES, for its folder, naming the release's
# files of the sources.
third_party_notices() { # DOWNLOAD NOTICES [NOTICES OPTION...]
    local download=$1 notices=$2
    shift 2
    python3 scripts/third-party.py notices --components "$link_maps/$download.json" --download "$download" \
        --source-tarball "$unfinished/$source_folder.tar.gz" --packed "$inside/sources" "$@" >"$notices" ||
        fail "cannot write the notices of $download"
}

# Debian 12's dpkg-buildflags predates the control-flow protection that Debian 13's adds (its
# "branch" hardening) where the CPU has it; a package adds it as Debian's packages did before.
declare -A branch_protection=([amd64]=-fcf-protection [arm64]=-mbranch-protection=standard)

# The C and C++ compiler and linker flags that Debian builds its own packages of ARCHITECTURE with
# in ROOT, all its hardening among them, and DEB_BUILD_OPTIONS as the caller sets it (noopt, say),
# as CMake options; LINK are linker flags of its own.
debian_build_flags() { # ARCHITECTURE ROOT LINK
    local flags
    flags=$(in_release "$2" env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH="$1" \
        DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" DEB_CXXFLAGS_MAINT_APPEND="${branch_protection[$1]:-}" \
        sh -c 'echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
               dpkg-buildflags --get LDFLAGS' 2>/dev/null) || fail "dpkg-buildflags cannot give $1's flags"
    { read -r compile && read -r link; } <<<"$flags"
    printf '%s\n' "-DCMAKE_CXX_FLAGS=$compile" "-DCMAKE_EXE_LINKER_FLAGS=${3:+$3 }$link"
}

# Another CPU's program links that CPU's own C library, which its root holds in its multiarch
# folder, and its start files, rather than the cross compiler's build of them.
own_c_library_flags() { # ARCHITECTURE ROOT
    local multiarch
    multiarch=$(in_release "$2" dpkg-architecture --host-arch "$1" --query DEB_HOST_MULTIARCH 2>/dev/null) ||
        fail "dpkg-architecture does not know $1"
    echo "-B/usr/lib/$multiarch/ -L/usr/lib/$multiarch"
}

# Each program runs once before it is packed, another CPU's under qemu-user, and must write what
# the x86-64 program writes (tests/release_test.py checks every byte of each).
runs_like_the_first() { # PROGRAM [COMMAND THAT RUNS IT...]
    local written program=$1
    shift
    [ $# -gt 0 ] || set -- "$program"
    written=$("$@" | sha256sum) || fail "$program fails when it runs${1:+ as $*}"
    [ "$written" = "$first_output" ] || fail "$program does not write what the x86-64 program writes"
}

# The steps --------------------------------------------------------------------------------------

read_the_options() { # ARGUMENT...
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
}

# Everything the release needs is checked before anything is built, so that a missing piece stops
# it at once and by name.
check_what_it_needs() {
    local installer="scripts/install-dependencies.sh --all installs it" name tools tool
    [ "$(uname -m)" = x86_64 ] || fail "releases are made on an x86-64 (amd64) machine"
    for name in "${root_names[@]}"; do
        if [ ! -e "$roots/$name/.recipe" ]; then
            fail "there is no root $roots/$name (scripts/install-dependencies.sh --all makes it)"
        fi
        if [ "$(cat "$roots/$name/.recipe")" != "$(root_recipe "$name")" ]; then
            fail "the root $roots/$name was made for another release (scripts/install-dependencies.sh --all makes it anew)"
        fi
    done
    # The other CPUs' programs run under qemu-user before they are packed.
    mapfile -t tools < <(targets debian qemu | awk -v host="$root_host_architecture" '$1 != host { print $2 }' | sort -u)
    tools=(python3 sha256sum "${tools[@]}")
    [ -e .git ] && tools+=(git)
    [ -z "$signing_key" ] || tools+=(gpg)
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed ($installer)"
    done
}

# The commit: a checkout's own, or the one an unpacked source tarball names, as git archive wrote
# it into packaging/source-commit; and the version that CMakeLists.txt declares.
name_the_commit() {
    if [ -e .git ]; then
        commit=$(git rev-parse HEAD)
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
    else
        commit=$(sed -n 's/^commit \([0-9a-f]\{40\}\)$/\1/p' packaging/source-commit 2>/dev/null || true)
        SOURCE_DATE_EPOCH=$(sed -n 's/^time \([0-9]\{1,\}\)$/\1/p' packaging/source-commit 2>/dev/null || true)
        [ -n "$commit" ] && [ -n "$SOURCE_DATE_EPOCH" ] ||
            fail "this folder is neither a git checkout nor an unpacked source tarball"
    fi
    export SOURCE_DATE_EPOCH
    version=$(scripts/version.sh)
    [ -n "$version" ] || fail "CMakeLists.txt declares no version"
}

# With --sign, the key is checked, and signs once, before anything is built.
try_the_signing_key() {
    local secret_keys
    [ -n "$signing_key" ] || return 0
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
    echo "a trial of the permlist release's signing key" >"$trial/text"
    sign "$trial/text" "$trial/text.asc"
}

# The release's own folder in the build root: INSIDE as the host sees it, INNER as the root does.
# It holds the source, the builds and the unfinished release, which becomes build/dist/ only when
# all of it is made.
make_the_release_folder() {
    export TZ=UTC LC_ALL=C
    umask 022
    inside=$(mktemp -d "$build_root/tmp/permlist-release.XXXXXX")
    inner=/tmp/${inside##*/}
    source_folder=permlist-$version
    unfinished=$inside/dist
    link_maps=$inside/link-maps
    logs=$inside/logs
    mkdir "$inside/build" "$inside/sources" "$unfinished" "$link_maps" "$logs"
    local name
    for name in "${root_names[@]}"; do
        [ "$roots/$name" = "$build_root" ] || mkdir -p "$roots/$name$inner/build"
    done
}

# The source: the commit's files as git archive gives them, its export-subst attribute filling in
# packaging/source-commit; or an unpacked tarball's files, less what building them made.
source_tarball() {
    mkdir "$inside/$source_folder"
    if [ -e .git ]; then
        git archive --format=tar HEAD | tar --extract --directory="$inside/$source_folder" ||
            fail "git cannot export commit $commit"
    else
        tar --create --exclude=./build --exclude=__pycache__ . | tar --extract --directory="$inside/$source_folder" ||
            fail "cannot copy the source"
    fi
    reproducible_tarball "$source_folder"
    made "$source_folder.tar.gz"
    # The CPUs built in another root build from the same files.
    local name
    for name in "${root_names[@]}"; do
        [ "$roots/$name" = "$build_root" ] || cp -a "$inside/$source_folder" "$roots/$name$inner/"
    done
}

# The whole source of a C library that a root holds as Debian's binary package of it
# (glibc-source), checked against dpkg's checksums and packed as the release carries it.
packed_sources() {
    local name tree package_version top
    for name in "${root_names[@]}"; do
        in_root "$roots/$name" dpkg-query --show glibc-source >/dev/null 2>&1 || continue
        read -r tree package_version < <(python3 scripts/third-party.py source-tree --root "$roots/$name" --source glibc) ||
            fail "cannot read the source of glibc in $roots/$name"
        top=glibc-source_${package_version#*:}
        mkdir "$inside/build/$top"
        cp -a "$roots/$name$tree/." "$inside/build/$top/"
        reproducible_tarball "build/$top"
        mv "$inside/build/$top.tar.gz" "$inside/sources/"
    done
}

# The Windows zip, made by cpack, with the notices of what the program links.
windows_zip() {
    local name=permlist-$version-win32
    configure_and_build windows windows
    third_party_components windows "$name.zip"
    third_party_notices "$name.zip" "$inside/build/windows/THIRD-PARTY-NOTICES.txt" --licence-file LICENSE.txt --crlf
    quietly in_build cpack -G ZIP -B "$inner/build/windows/packages" --config build/windows/CPackConfig.cmake
    # The zip records its maker's user and group ids, which no switch of cpack's leaves out.
    quietly in_build strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "build/windows/packages/$name.zip"
    made "build/windows/packages/$name.zip"
}

# What every other program must write: this machine's static program's output. It is built where
# its tarball's step builds it again, which then finds nothing to do.
reference_output() {
    local preset
    preset=$(targets --where "debian=$root_host_architecture" preset)
    configure_and_build "$preset" "$preset"
    first_output=$("$inside/build/$preset/permlist" | sha256sum) || fail "the x86-64 program fails when it runs"
}

# The tarball of CPU's static program, built in ROOT, stripped, with its manual page, its papers
# and the notices of what it links, which say how to link it again.
static_tarball() { # CPU PRESET ARCHITECTURE QEMU ROOT
    local cpu=$1 preset=$2 architecture=$3 qemu=$4 root=$roots/$5 top=permlist-$version-linux-$1 program flags='' multiarch
    [ "$architecture" = "$root_host_architecture" ] || flags=$(own_c_library_flags "$architecture" "$root")
    configure_and_build --root "$root" "$preset" "$preset" ${flags:+"-DCMAKE_EXE_LINKER_FLAGS=$flags"}
    quietly in_release "$root" cmake --install "build/$preset" --prefix "build/$preset/installed" --strip
    program=$root$inner/build/$preset/installed/bin/permlist
    if [ "$architecture" = "$root_host_architecture" ]; then
        runs_like_the_first "$program"
    else
        runs_like_the_first "$program" "$qemu" "$program"
    fi
    mkdir "$inside/build/$top"
    cp "$program" "$inside/$source_folder/"{doc/permlist.1,LICENSE} "$inside/build/$top/"
    sed "s/@PROJECT_VERSION@/$version/g" "$inside/$source_folder/packaging/README-linux.txt" >"$inside/build/$top/README"
    third_party_components "$preset" "$top.tar.gz" "$root"
    multiarch=$(in_release "$root" dpkg-architecture --host-arch "$architecture" --query DEB_HOST_MULTIARCH 2>/dev/null) ||
        fail "dpkg-architecture does not know $architecture"
    third_party_notices "$top.tar.gz" "$inside/build/$top/THIRD-PARTY-NOTICES" \
        --relink "$preset" "$flags" "Debian $(cat "$root/etc/debian_version"), the root $5" "$multiarch"
    reproducible_tarball "build/$top"
    made "build/$top.tar.gz"
}

# The Debian package of PRESET's CPU, built in its ROOT: the dynamic program, built with Debian's
# own flags alone (the build type None, as debhelper builds, so that DEB_BUILD_OPTIONS' noopt and
# nostrip hold), its verbose log kept, and made by cpack, with its dependencies read off the program
# from that CPU's own libraries, on which it runs here too.
debian_package() { # PRESET ARCHITECTURE QEMU ROOT
    local preset=$1 architecture=$2 qemu=$3 root=$roots/$4 package_preset=$1 folder program build_flags flags
    local depends deb=permlist_${version}_$2.deb own='' strip=ON
    # This machine's program is built by the debian preset, the others' by their CPU's preset.
    [ "$architecture" = "$root_host_architecture" ] && package_preset=debian
    [ "$architecture" = "$root_host_architecture" ] || own=$(own_c_library_flags "$architecture" "$root")
    [[ " ${DEB_BUILD_OPTIONS:-} " != *" nostrip "* ]] || strip=OFF
    folder=debian-$architecture
    build_flags=$(debian_build_flags "$architecture" "$root" "$own")
    mapfile -t flags <<<"$build_flags"
    configure_and_build --root "$root" --log "$deb.build" "$folder" "$package_preset" -DCMAKE_BUILD_TYPE=None \
        -DPERMLIST_STATIC=OFF -DPERMLIST_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr "${flags[@]}"
    third_party_components "$folder" "$deb" "$root"
    program=$root$inner/build/$folder/permlist
    if [ "$architecture" = "$root_host_architecture" ]; then
        runs_like_the_first "$program" in_root "$root" "$inner/build/$folder/permlist"
    else
        runs_like_the_first "$program" "$qemu" -L "$root" "$program"
    fi
    depends=$(debian_depends "$program" "$root")
    quietly in_release "$root" cpack -G DEB -B "$inner/build/$folder/packages" --config "build/$folder/CPackConfig.cmake" \
        -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends" -D "CPACK_STRIP_FILES=$strip"
    cp "$root$inner/build/$folder/packages/$deb" "$unfinished/"
    printf 'made %s\n' "$deb"
}

# The source package of each library whose licence asks for it, its files checked against its .dsc,
# for the programs linked statically; the packages' programs link the system's libraries.
c_library_sources() {
    local sources
    sources=$(python3 scripts/third-party.py sources --components "$link_maps"/*.json --packed "$inside/sources" \
        --into "$unfinished") || fail "cannot put the sources of the linked libraries into the release"
    printf 'made %s\n' $sources
}

# What built it all, for a rebuilder to compare before the bytes: every package of each root.
build_record() {
    local record=() name
    for name in "${root_names[@]}"; do
        record+=(--root "$name=$roots/$name")
    done
    python3 scripts/build-record.py --version "$version" --commit "$commit" "${record[@]}" \
        >"$unfinished/permlist-$version.buildinfo" || fail "cannot write the record of what built the release"
    printf 'made %s\n' "permlist-$version.buildinfo"
}

# The folder is also a flat apt repository. apt-ftparchive reads the packages from a list, not
# from the folder, so that their order is the same on every file system, and dates the Release
# file by the commit; Release is written aside first, or it would list itself.
apt_repository() {
    local architectures
    (cd "$unfinished" && ls -- *.deb | LC_ALL=C sort) >"$inside/build/repository.files"
    cat >"$inside/build/repository.conf" <<EOF
Dir { ArchiveDir "."; };
Default { Packages::Compress ". xz"; };
BinDirectory "." { Packages "Packages"; FileList "$inner/build/repository.files"; };
EOF
    architectures=$(sed 's/.*_\(.*\)\.deb$/\1/' "$inside/build/repository.files" | tr '\n' ' ')
    quietly in_build sh -c 'cd dist && apt-ftparchive generate "$1"' sh "$inner/build/repository.conf"
    in_build sh -c 'cd dist && apt-ftparchive "$@" release .' sh -o APT::FTPArchive::Release::Origin=permlist \
        -o APT::FTPArchive::Release::Label=permlist \
        -o "APT::FTPArchive::Release::Description=permlist's releases" \
        -o "APT::FTPArchive::Release::Architectures=${architectures% }" \
        -o "APT::FTPArchive::Release::Date=$(date --utc --date="@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')" \
        >"$inside/build/Release" || fail "apt-ftparchive cannot write the repository's Release"
    mv "$inside/build/Release" "$unfinished/Release"
    printf 'made %s\n' Packages Packages.xz Release
}

# The bill of materials: every file so far, and the third-party code in each download.
bill_of_materials() {
    local downloads=() components name bom=permlist-$version.cdx.json
    for components in "$link_maps"/*.json; do
        name=${components##*/}
        downloads+=(--download "${name%.json}=$components")
    done
    local tools
    read -ra tools <<<"${root_tools[debian-12]}"
    python3 scripts/third-party.py bom --version "$version" --commit "$commit" --dist "$unfinished" "${downloads[@]}" \
        --tools-root "$build_root" "${tools[@]/#/--tool=}" >"$inside/$bom" || fail "cannot write the bill of materials"
    mv "$inside/$bom" "$unfinished/$bom"
    printf 'made %s\n' "$bom"
}

checksums() {
    quietly in_build sh -c 'cd dist && sha256sum -- * >SHA256SUMS'
}

# With --sign, the signatures, made last: they alone carry their own time.
signatures() {
    [ -n "$signing_key" ] || return 0
    sign "$unfinished/SHA256SUMS" "$unfinished/SHA256SUMS.asc"
    sign --clearsign "$unfinished/Release" "$unfinished/InRelease"
    sign "$unfinished/Release" "$unfinished/Release.gpg"
    gpg --batch --export --export-options export-minimal -- "$signing_key" >"$inside/keyring.pgp" &&
        [ -s "$inside/keyring.pgp" ] || fail "gpg cannot export key $signing_key"
    mv "$inside/keyring.pgp" "$unfinished/permlist-archive-keyring.pgp"
}

# The release appears whole, or not at all.
publish() {
    mkdir -p build
    mv "$link_maps" build/link-maps
    mv "$logs" build/logs
    mv "$unfinished" build/dist.partial
    mv build/dist.partial build/dist
    ls -l build/dist
}

# The release, step by step ----------------------------------------------------------------------

read_the_options "$@"
# Whatever this run ends in, no earlier run's artefacts are left to be taken for its own.
rm -rf build/dist build/dist.partial build/link-maps build/logs
check_what_it_needs
name_the_commit
try_the_signing_key
make_the_release_folder
source_tarball
packed_sources
windows_zip
reference_output
while IFS=$'\t' read -r cpu preset architecture qemu root tarball; do
    [ "$tarball" = no ] || static_tarball "$cpu" "$preset" "$architecture" "$qemu" "$root"
    debian_package "$preset" "$architecture" "$qemu" "$root"
done < <(targets cpu preset debian qemu root tarball)
c_library_sources
build_record
apt_repository
bill_of_materials
checksums
signatures
publish
