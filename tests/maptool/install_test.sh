#!/usr/bin/env bash
# The README's install command right after its run command: a copy of the
# source tree is built by `scripts/run.sh --build-only` and installed with
# `cmake --install build --prefix PREFIX`, with the man pages, the completion
# and the copyright file; both installed programs start from PREFIX: the map
# tool answers --help and draws the sample map with its installed module and
# tileset, the editor (with no display to open) says so in its one sentence.
# Usage: install_test.sh SOURCE_TREE
set -euo pipefail
source_tree="$1"
work="$(mktemp -d /tmp/mosaicforge-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
tar -C "$source_tree" --exclude=./.git --exclude='./build*' --exclude=./work -cf - . | tar -C "$work/tree" -xf -
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-3}" bash "$work/tree/scripts/run.sh" --build-only \
    >"$work/build.log" 2>&1 </dev/null || { tail -20 "$work/build.log"; echo "run.sh --build-only failed"; exit 1; }
(cd "$work/tree" && cmake --install build --prefix "$work/prefix") >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "the README's install command failed after run.sh"; exit 1; }

prefix="$work/prefix"
for file in share/man/man1/mosaicforge.1.gz share/man/man1/mosaicforge-map.1.gz \
    share/bash-completion/completions/mosaicforge-map share/doc/mosaicforge/copyright; do
    [ -f "$prefix/$file" ] || { echo "the install has no $file"; exit 1; }
done
"$prefix/bin/mosaicforge-map" --help | grep -q "^Usage:" || { echo "the installed mosaicforge-map has no --help"; exit 1; }
"$prefix/bin/mosaicforge-map" render --tileset "$prefix/share/mosaicforge/tiles.bmp" \
    "$source_tree/docs/sample-map.dat" "$work/sample.png"
[ -s "$work/sample.png" ] || { echo "the installed mosaicforge-map drew nothing"; exit 1; }

status=0
said="$(cd "$work" && env -u DISPLAY "$prefix/bin/mosaicforge" 2>&1)" || status=$?
[ "$status" -eq 1 ] && [[ "$said" == Mosaicforge\ * ]] ||
    { echo "the installed mosaicforge without a display exited $status: $said"; exit 1; }
echo "installed both programs; mosaicforge-map drew the sample map; mosaicforge said: $said"
