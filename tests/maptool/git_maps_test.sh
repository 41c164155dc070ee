#!/usr/bin/env bash
# Maps in a real git repository set up with the README's lines (taken from
# its section "Maps in git", so the test and the README cannot drift apart):
# merges, rebases and cherry-picks through the merge driver, a conflict as a
# user meets and resolves it, and git diff through the text view.
# Usage: git_maps_test.sh MAPTOOL TILESET README
set -euo pipefail
tool="$(realpath "$1")"
tileset="$(realpath "$2")"
readme="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/mosaicforge-git-XXXXXX)"
trap 'rm -rf "$work"' EXIT
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

# The README's lines call the tool by name; no user or system git settings count.
mkdir "$work/bin" "$work/home"
ln -s "$tool" "$work/bin/mosaicforge-map"
export PATH="$work/bin:$PATH" HOME="$work/home" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@localhost
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@localhost
unset DISPLAY

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "-- $*"; }

# paint FILE CELL LAYER VALUE: sets one layer (0 tile, 1 light) of one cell.
paint() {
    printf "\\$(printf '%03o' "$4")" | dd of="$1" bs=1 seek=$((2 * $2 + $3)) conv=notrunc status=none
}
# same FILE EXPECTED WHAT: the two files are the same bytes.
same() { cmp -s "$1" "$2" || fail "$3: $(cmp "$1" "$2" 2>&1 || true)"; }
# marks PICTURE EXPECTED: the cells the picture outlines, in both panels.
marks() {
    local got
    got="$(python3 "$here/marked_cells.py" "$1")"
    [ "$got" = "$2" ] || fail "the picture $1 marks
$got
not
$2"
}

section="$(sed -n '/^### Maps in git/,/^## /p' "$readme")"
attributes="$(grep -E '^    \*\.dat ' <<<"$section" | sed 's/^    //')"
mapfile -t settings < <(grep -E '^    git config ' <<<"$section" | sed 's/^    //')
mapfile -t take_theirs < <(grep -E '^        ' <<<"$section" | sed 's/^        //')
[ "$attributes" = "*.dat diff=mosaicforge merge=mosaicforge" ] || fail "the README's .gitattributes line: $attributes"
[ "${#settings[@]}" -eq 4 ] || fail "the README has ${#settings[@]} git config lines, not 4"
[ "${#take_theirs[@]}" -eq 5 ] || fail "the README's --take theirs lines: ${take_theirs[*]}"

repo="$work/repo"
git init -q -b main "$repo"
cd "$repo"
echo "$attributes" >.gitattributes
for line in "${settings[@]}"; do eval "$line"; done
printf '*.conflicts.png\n*.diff.png\n' >.gitignore
cp "$tileset" tiles.bmp
head -c 1584 /dev/zero >mosaic.dat
paint mosaic.dat 0 0 255
git add .
git commit -qm base
base="$(git rev-parse HEAD)"
cp mosaic.dat "$work/base.dat"

# branch NAME [CELL LAYER VALUE]...: a branch from base with those cells painted, committed.
branch() {
    local name="$1"
    shift
    git checkout -q -b "$name" "$base"
    while [ $# -gt 0 ]; do
        paint mosaic.dat "$1" "$2" "$3"
        shift 3
    done
    git commit -qam "$name"
}
# expect NAME [CELL LAYER VALUE]...: the base map with those cells painted, as $work/NAME.
expect() {
    local name="$1"
    shift
    cp "$work/base.dat" "$work/$name"
    while [ $# -gt 0 ]; do
        paint "$work/$name" "$1" "$2" "$3"
        shift 3
    done
}

step "different cells, and the tile and the light of one cell, merge cleanly"
branch paint-a 10 0 5 0 0 0
branch paint-b 20 1 7 10 1 3
git merge -q --no-edit paint-a >"$work/out" 2>&1 || fail "the merge stopped: $(cat "$work/out")"
expect both 10 0 5 0 0 0 20 1 7 10 1 3
same mosaic.dat "$work/both" "the merged map"
[ -z "$(git status --porcelain)" ] || fail "the work tree is not clean: $(git status --porcelain)"
[ ! -e mosaic.dat.conflicts.png ] || fail "a clean merge left a picture"

step "the same cell painted differently is a conflict"
branch ours 30 0 1 31 0 8
branch theirs 30 0 2 40 0 9 30 1 4
git checkout -q ours
if git merge --no-edit theirs >"$work/out" 2>&1; then fail "the merge went through: $(cat "$work/out")"; fi
grep -q "CONFLICT (content): Merge conflict in mosaic.dat" "$work/out" || fail "git said: $(cat "$work/out")"
grep -q "row 0, column 30, tile: base 0, ours 1, theirs 2" "$work/out" || fail "no conflict line: $(cat "$work/out")"
[ "$(git status --porcelain -- mosaic.dat)" = "UU mosaic.dat" ] || fail "git status: $(git status --porcelain)"
expect ours-on-conflict 30 0 1 31 0 8 40 0 9 30 1 4
same mosaic.dat "$work/ours-on-conflict" "the work tree's map after the conflict"
marks mosaic.dat.conflicts.png "panel 0: pink 30; cyan 40
panel 1: pink 30; cyan 40"

step "a conflict resolved as a user would"
git checkout --theirs mosaic.dat
expect theirs-whole 30 0 2 40 0 9 30 1 4
same mosaic.dat "$work/theirs-whole" "git checkout --theirs"
git checkout --ours mosaic.dat
expect ours-whole 30 0 1 31 0 8
same mosaic.dat "$work/ours-whole" "git checkout --ours"
for line in "${take_theirs[@]}"; do eval "$line" >"$work/out" 2>&1 || fail "$line: $(cat "$work/out")"; done
expect took-theirs 30 0 2 31 0 8 40 0 9 30 1 4
same mosaic.dat "$work/took-theirs" "merge --take theirs"
git commit -q --no-edit
[ -z "$(git status --porcelain -- mosaic.dat)" ] || fail "the map is still unmerged"
rm -f base.dat theirs.dat mosaic.dat.conflicts.png

step "a rebase goes through the driver"
branch upstream 50 0 4 60 0 1
branch topic 51 1 6
git rebase -q upstream >"$work/out" 2>&1 || fail "the rebase stopped: $(cat "$work/out")"
expect rebased 50 0 4 60 0 1 51 1 6
same mosaic.dat "$work/rebased" "the rebased map"
branch topic-2 60 0 2 61 0 3
if git rebase upstream >"$work/out" 2>&1; then fail "the rebase went through: $(cat "$work/out")"; fi
[ "$(git status --porcelain -- mosaic.dat)" = "UU mosaic.dat" ] || fail "git status in the rebase: $(git status --porcelain)"
expect rebase-conflict 50 0 4 60 0 1 61 0 3  # in a rebase, ours is the upstream
same mosaic.dat "$work/rebase-conflict" "the map of a conflicting rebase"
marks mosaic.dat.conflicts.png "panel 0: pink 60; cyan 61
panel 1: pink 60; cyan 61"
git rebase --abort

step "a cherry-pick goes through the driver"
branch picked 70 0 7
picked="$(git rev-parse HEAD)"
branch target 71 0 1
git cherry-pick "$picked" >"$work/out" 2>&1 || fail "the cherry-pick stopped: $(cat "$work/out")"
expect cherry 70 0 7 71 0 1
same mosaic.dat "$work/cherry" "the cherry-picked map"
branch target-2 70 0 2 72 1 1
if git cherry-pick "$picked" >"$work/out" 2>&1; then fail "the cherry-pick went through: $(cat "$work/out")"; fi
[ "$(git status --porcelain -- mosaic.dat)" = "UU mosaic.dat" ] || fail "git status in the cherry-pick: $(git status --porcelain)"
expect cherry-conflict 70 0 2 72 1 1
same mosaic.dat "$work/cherry-conflict" "the map of a conflicting cherry-pick"
marks mosaic.dat.conflicts.png "panel 0: pink 70; cyan -
panel 1: pink 70; cyan -"
git cherry-pick --abort

step "git diff shows the text view"
paint mosaic.dat 3 0 9
git diff >"$work/out"
grep -q "Binary files" "$work/out" && fail "git diff: $(cat "$work/out")"
grep -q '^-255   0   0   0 ' "$work/out" || fail "git diff has no old row: $(cat "$work/out")"
grep -q '^+255   0   0   9 ' "$work/out" || fail "git diff has no new row: $(cat "$work/out")"
grep -q "Tile layer (24 rows of 33 tile indices)" "$work/out" || fail "git diff has no title: $(cat "$work/out")"
# git counts lines for --stat without the text view: a map is listed as a binary file of its size.
stat_lines="$(git diff --stat)"
[ "$stat_lines" = " mosaic.dat | Bin 1584 -> 1584 bytes
 1 file changed, 0 insertions(+), 0 deletions(-)" ] || fail "git diff --stat: $stat_lines"

step "git difftool writes the picture"
git difftool -y -t mosaicforge -- mosaic.dat >"$work/out" 2>&1 || fail "git difftool: $(cat "$work/out")"
grep -q "row 0, column 3, tile: 0 -> 9" "$work/out" || fail "git difftool said: $(cat "$work/out")"
marks mosaic.dat.diff.png "panel 0: pink 3; cyan -
panel 1: pink 3; cyan -"
echo "maps in git: all steps passed"
