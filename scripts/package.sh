#!/usr/bin/env bash
# Builds the Debian package mosaicforge_VERSION_ARCH.deb from the source tree:
# both programs built with Debian's hardening flags (as dpkg-buildflags gives
# them), installed into a staging root as the README's install does, stripped
# as Debian strips, with the changelog; the control file is made by
# dpkg-gencontrol from packaging/control and packaging/changelog (which gives
# the version), its dependencies found by dpkg-shlibdeps. Prints the package's
# path last.
# Usage: package.sh [BUILD_FOLDER]   (default build-package; the .deb goes there)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-package}")"
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES dpkg-dev
umask 022

cd "$root"  # the source tree is the folder the flags of dpkg-buildflags map out of file names
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DMOSAICFORGE_TESTS=OFF -DMOSAICFORGE_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

version="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [ "${version%-*}" != "$project_version" ]; then
    echo "packaging/changelog's version $version is not the version of the tree, $project_version." >&2
    exit 1
fi

staging="$build/package"
rm -rf "$staging"
root_folder=debian/mosaicforge  # where dpkg-shlibdeps expects the package's files
mkdir -p "$staging/debian"
DESTDIR="$staging/$root_folder" cmake --install "$build" >/dev/null
(
    cd "$staging/$root_folder"
    strip --remove-section=.comment --remove-section=.note usr/bin/*
    strip --remove-section=.comment --remove-section=.note --strip-unneeded usr/lib/mosaicforge/*.so
    gzip -9n -c "$root/packaging/changelog" >usr/share/doc/mosaicforge/changelog.Debian.gz
    # Built outside Debian's archive, its first version closes no bug of Debian's.
    mkdir -p usr/share/lintian/overrides
    echo "mosaicforge: initial-upload-closes-no-bugs" >usr/share/lintian/overrides/mosaicforge
    mkdir -m 755 DEBIAN
)
cp "$root/packaging/control" "$staging/debian/control"
cp "$root/packaging/changelog" "$staging/debian/changelog"
(
    cd "$staging"
    dpkg-shlibdeps -Tdebian/substvars "$root_folder"/usr/bin/* "$root_folder"/usr/lib/mosaicforge/*.so
    dpkg-gencontrol -P"$root_folder"
    (cd "$root_folder" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root_folder/DEBIAN/md5sums"
    chmod 644 "$root_folder/DEBIAN/md5sums"
)
package="$build/mosaicforge_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$staging/$root_folder" "$package" >/dev/null
echo "$package"
