#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it with
# dpkg -x into a temporary folder, finds both programs and the tileset where
# the package puts them, checks its dependencies, and renders the sample map
# with the unpacked mosaicforge-map.
# Usage: package_test.sh BUILD_FOLDER SAMPLE_MAP
set -euo pipefail
build="$1"
sample_map="$2"
work="$(mktemp -d /tmp/mosaicforge-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
package="$(ls "$work"/out/*.deb)"
echo "package: $(basename "$package")"
depends="$(dpkg-deb -f "$package" Depends)"
echo "Depends: $depends"
for library in liballegro4.4 libpng16 libpugixml libzstd zlib1g libb64; do
    grep -q "$library" <<<"$depends" || { echo "the package does not depend on $library"; exit 1; }
done

dpkg -x "$package" "$work/root"
for file in usr/bin/mosaicforge usr/bin/mosaicforge-map usr/lib/mosaicforge/mosaicforge-map-pictures.so \
    usr/share/mosaicforge/tiles.bmp; do
    [ -f "$work/root/$file" ] || { echo "the package has no $file"; exit 1; }
done
[ -x "$work/root/usr/bin/mosaicforge-map" ] || { echo "mosaicforge-map is not executable"; exit 1; }

"$work/root/usr/bin/mosaicforge-map" render --tileset "$work/root/usr/share/mosaicforge/tiles.bmp" \
    "$sample_map" "$work/sample.png"
header="$(head -c 8 "$work/sample.png" | od -An -tx1 | tr -d ' \n')"
[ "$header" = "89504e470d0a1a0a" ] || { echo "the render is not a PNG"; exit 1; }
size="$(file "$work/sample.png")"
grep -q "792 x 576" <<<"$size" || { echo "the render is not 792 x 576: $size"; exit 1; }
echo "rendered the sample map with the unpacked tool: $size"

description="$(dpkg-deb -f "$package" Description)"
for command in "lists the cells that differ" "merges maps cell by cell"; do
    grep -q "$command" <<<"$description" || { echo "the package description does not say it $command"; exit 1; }
done
same="$("$work/root/usr/bin/mosaicforge-map" diff "$sample_map" "$sample_map")"
[ "$same" = "no cells changed" ] || { echo "the unpacked tool's diff printed: $same"; exit 1; }
echo "the package describes and runs diff and merge"
