#!/usr/bin/env bash
# Builds every release artefact of the checked-out commit from scratch into build/dist/:
#   permlist-VERSION-win32.zip            the 32-bit Windows console program
#   permlist-VERSION-linux-x86_64.tar.gz  the fully static Linux program
#   permlist_VERSION_ARCH.deb             the Debian package of the dynamically linked program
#   SHA256SUMS                            their checksums, for sha256sum -c
# The same commit gives the same bytes in any folder, on any day: every time stamp is the last
# commit's, and nothing records where or by whom it was built. Needs what
# scripts/install-dependencies.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

work=build/release
dist=build/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

build_preset() { # PRESET: configures and builds it afresh, in a folder of its own under $work
    cmake --preset "$1" -B "$work/$1" -DBUILD_TESTING=OFF -DPERMLIST_BENCHMARKS=OFF >/dev/null
    cmake --build "$work/$1" --parallel
}

# The Windows zip, made by cpack.
build_preset windows
(cd "$work/windows" && cpack -G ZIP -B "$PWD/packages")
zip=$(ls "$work"/windows/packages/*.zip)
# The zip records its maker's user and group ids, which no switch of cpack's leaves out.
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$zip"
cp "$zip" "$dist/"

# The Linux tarball: the static program, stripped, with its manual page and its papers.
build_preset linux-static
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/linux-static/CMakeCache.txt")
top=permlist-$version-linux-$(uname -m)
cmake --install "$work/linux-static" --prefix "$work/linux-static/installed" --strip >/dev/null
mkdir "$work/$top"
cp "$work/linux-static/installed/bin/permlist" doc/permlist.1 README.md LICENSE "$work/$top/"
tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --directory="$work" "$top" | gzip -9 -n >"$dist/$top.tar.gz"

# The Debian package, made by cpack, with its dependencies read off the program.
build_preset debian
(cd "$work/debian" && cpack -G DEB -B "$PWD/packages")
cp "$work"/debian/packages/*.deb "$dist/"

(cd "$dist" && sha256sum -- * >SHA256SUMS)
ls -l "$dist"
