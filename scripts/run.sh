#!/usr/bin/env bash
# Builds the editor and the map tool, and opens the editor in work/, a folder
# holding the shipped tileset; the map is saved there as work/mosaic.dat when
# the window closes.
# The first time, work/mosaic.dat is the sample map (docs/sample-map.dat); a
# map already there is never overwritten.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES

cmake -S "$root" -B "$root/build" -DMOSAICFORGE_TESTS=OFF -DMOSAICFORGE_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target mosaicforge mosaicforge-map tileset

mkdir -p "$root/work"
[ -f "$root/work/tiles.bmp" ] || cp "$root/build/tiles.bmp" "$root/work/tiles.bmp"
if [ ! -e "$root/work/mosaic.dat" ] && [ ! -L "$root/work/mosaic.dat" ]; then
    cp -n "$root/docs/sample-map.dat" "$root/work/mosaic.dat"
fi
cd "$root/work"
exec "$root/build/mosaicforge"
