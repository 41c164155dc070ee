#!/usr/bin/env bash
# Draws the README's picture of a review page, docs/review-page.png: the
# sample map in a repository of its own, a commit that paints a path and a
# house into it, `mosaicforge-map review` of that commit, and the page as
# headless chromium shows it.
# Usage: make_review_screenshot.sh MAPTOOL TILESET OUT.png
set -euo pipefail
tool="$(realpath "$1")"
tileset="$(realpath "$2")"
out="$(realpath "$3")"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/mosaicforge-shot-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Mapper GIT_AUTHOR_EMAIL=mapper@localhost GIT_COMMITTER_NAME=Mapper GIT_COMMITTER_EMAIL=mapper@localhost
repo="$work/repo"
git init -q -b main "$repo"
cd "$repo"
echo "mosaic.dat -text diff=mosaicforge merge=mosaicforge" >.gitattributes
mkdir -p levels/meadow
cp "$tileset" levels/meadow/tiles.bmp
cp "$root/docs/sample-map.dat" levels/meadow/mosaic.dat
git add . && git commit -q -m "Meadow: first layout"
# paint CELL TILE: sets the tile layer of one cell.
paint() { printf "\\$(printf '%03o' "$2")" | dd of=levels/meadow/mosaic.dat bs=1 seek=$((2 * $1)) conv=notrunc status=none; }
for cell in 207 208 209 240 241 242; do paint "$cell" 37; done
for cell in 500 501 533 534; do paint "$cell" 120; done
git commit -q -am "Meadow: crates in the hall, reeds in the pond"
"$tool" review --output "$work/page.html" HEAD || [ $? -eq 1 ]
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
    --window-size=1660,1020 --screenshot="$out" "file://$work/page.html" 2>/dev/null
