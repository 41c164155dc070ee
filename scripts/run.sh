#!/usr/bin/env bash
# Builds both programs (the editor, and the map tool with its picture module)
# and the shipped tileset, then opens the editor in work/, a folder holding
# the tileset; the map is saved there as work/mosaic.dat when the window
# closes. The first time, work/mosaic.dat is the sample map
# (docs/sample-map.dat); a map already there is never overwritten.
# With --build-only it builds and stops: `cmake --install build` works next.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/packages.sh"

build() {
    install_missing $BUILD_PACKAGES
    cmake -S "$root" -B "$root/build" -DMOSAICFORGE_TESTS=OFF -DMOSAICFORGE_BENCHMARKS=OFF >/dev/null
    cmake --build "$root/build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

build
[ "${1:-}" = "--build-only" ] && exit 0

mkdir -p "$root/work"
[ -f "$root/work/tiles.bmp" ] || cp "$root/build/tiles.bmp" "$root/work/tiles.bmp"
if [ ! -e "$root/work/mosaic.dat" ] && [ ! -L "$root/work/mosaic.dat" ]; then
    cp -n "$root/docs/sample-map.dat" "$root/work/mosaic.dat"
fi
cd "$root/work"
exec "$root/build/mosaicforge"
