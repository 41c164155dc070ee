#!/usr/bin/env bash
# Builds the Debian package from the source tree with scripts/package.sh,
# checks it with lintian --pedantic (any error or warning fails), unpacks it
# with dpkg-deb -x into a throwaway root and checks it from there: every file
# where the package puts it, its dependencies, a description naming every
# command the unpacked tool lists in its --help, both programs started (the
# editor, where there is no tiles.bmp, names the unpacked tileset), both man
# pages read by man -l, and the sample map rendered with the unpacked
# mosaicforge-map.
# Usage: package_test.sh SOURCE_TREE
set -euo pipefail
source_tree="$1"
work="$(mktemp -d /tmp/mosaicforge-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-3}" bash "$source_tree/scripts/package.sh" "$work/build" \
    >"$work/package.log" 2>&1 </dev/null || { tail -20 "$work/package.log"; fail "scripts/package.sh failed"; }
package="$(tail -1 "$work/package.log")"
echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"

lintian --pedantic "$package" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian gives errors or warnings"

depends="$(dpkg-deb -f "$package" Depends)"
for library in liballegro4.4 libpng16 libpugixml libzstd zlib1g libb64; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library"
done
[ "$(dpkg-deb -f "$package" Recommends)" = git ] || fail "the package does not recommend git"
[ "$(dpkg-deb -f "$package" Suggests)" = tiled ] || fail "the package does not suggest tiled"

root="$work/root"
dpkg-deb -x "$package" "$root"
for file in usr/bin/mosaicforge usr/bin/mosaicforge-map usr/lib/mosaicforge/mosaicforge-map-pictures.so \
    usr/share/mosaicforge/tiles.bmp usr/share/doc/mosaicforge/README.md usr/share/doc/mosaicforge/sample-map.dat \
    usr/share/doc/mosaicforge/copyright usr/share/doc/mosaicforge/changelog.Debian.gz \
    usr/share/bash-completion/completions/mosaicforge-map; do
    [ -f "$root/$file" ] || fail "the package has no $file"
done
tool="$root/usr/bin/mosaicforge-map"

# The commands are the lines under "Commands:" that start with a name.
description="$(dpkg-deb -f "$package" Description)"
commands="$("$tool" --help | awk '/^Commands:/ {listing = 1; next} /^$/ {listing = 0} listing && /^  [a-z]/ {print $1}')"
[ -n "$commands" ] || fail "the unpacked tool's --help lists no commands"
for command in $commands; do
    grep -q "^ *$command " <<<"$description" || fail "the package description does not name $command"
done

# The editor, started in a folder with no tiles.bmp, names the unpacked tileset.
mkdir "$work/empty"
status=0
said="$(cd "$work/empty" && xvfb-run -a "$root/usr/bin/mosaicforge" 2>&1)" || status=$?
advice="to begin with the tileset that comes with it: cp $root/usr/share/mosaicforge/tiles.bmp ."
[ "$status" -eq 1 ] && [[ "$said" == *"$advice" ]] || fail "the unpacked mosaicforge exited $status: $said"

for page in mosaicforge mosaicforge-map; do
    file="$root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "the package has no man page $page(1)"
    read_page="$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err")" || fail "man -l $page.1.gz failed"
    [ ! -s "$work/man.err" ] || fail "man -l $page.1.gz warns: $(cat "$work/man.err")"
    grep -q "^ *$page - " <<<"$read_page" || fail "man -l $page.1.gz shows no NAME line for $page"
done

"$tool" render --tileset "$root/usr/share/mosaicforge/tiles.bmp" "$root/usr/share/doc/mosaicforge/sample-map.dat" \
    "$work/sample.png"
size="$(file "$work/sample.png")"
grep -q "PNG image data, 792 x 576" <<<"$size" || fail "the render is not a 792 x 576 PNG: $size"
same="$("$tool" diff "$root/usr/share/doc/mosaicforge/sample-map.dat" "$source_tree/docs/sample-map.dat")"
[ "$same" = "no cells changed" ] || fail "the unpacked tool's diff printed: $same"
echo "the unpacked programs start, man -l reads both pages; mosaicforge-map rendered the sample map: $size"
