#!/usr/bin/env bash
# Maps in a real git repository set up by `mosaicforge-map git-setup` alone:
# merges, rebases and cherry-picks through the merge driver, a conflict as a
# user meets and resolves it, and git diff through the text view; then one
# row per situation a team meets (criss-cross histories, no tileset to draw
# with, a map in a folder drawn with its own tileset, other .dat files, line-ending settings, paths starting with "-",
# difftool on added and deleted maps, git mergetool from three folders), each in a repository
# of its own, checking the map's bytes, git's exit code and git status; and
# git-setup itself (a second run, --print, outside a work tree, not on PATH),
# against the lines its git page gives for setting a clone up by hand.
# Usage: git_maps_test.sh MAPTOOL TILESET GIT_PAGE
set -euo pipefail
tool="$(realpath "$1")"
tileset="$(realpath "$2")"
page="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/mosaicforge-git-XXXXXX)"
trap 'rm -rf "$work"' EXIT
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR

# git's lines call the tool by name; no user or system git settings count.
mkdir "$work/bin" "$work/home"
ln -s "$tool" "$work/bin/mosaicforge-map"
export PATH="$work/bin:$PATH" HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 GIT_CEILING_DIRECTORIES="$work"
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
same() { cmp -s -- "$1" "$2" || fail "$3: $(cmp -- "$1" "$2" 2>&1 || true)"; }
# marks PICTURE EXPECTED: the cells the picture outlines, in both panels.
marks() {
    local got
    got="$(python3 "$here/marked_cells.py" "$1")"
    [ "$got" = "$2" ] || fail "the picture $1 marks
$got
not
$2"
}

# The page's lines: a clone set up by hand, and the merge tool's command.
by_hand="$(sed -n '/^## Setting a clone up by hand/,/^## /p' "$page")"
attributes="$(grep -E '^    [^ ]' <<<"$by_hand" | grep -vE '^    git config ' | sed 's/^    //')"
mapfile -t settings < <(grep -E '^    git config ' <<<"$by_hand" | sed 's/^    //')
mergetool="$(grep -E '^        git mergetool ' "$page" | sed 's/^        //')"
[ "$(wc -l <<<"$attributes")" -eq 1 ] || fail "the page's .gitattributes lines: $attributes"
[ "${#settings[@]}" -ge 4 ] || fail "the page has ${#settings[@]} git config lines"
[[ "$mergetool" == "git mergetool -t mosaicforge "* ]] || fail "the page's mergetool line: $mergetool"

# new_repo FOLDER [ATTRIBUTES-BEFORE]: a repository set up by git-setup (after
# the given .gitattributes lines), the tileset beside its top.
new_repo() {
    git init -q -b main "$1"
    cd "$1"
    [ -z "${2:-}" ] || echo "$2" >.gitattributes
    mosaicforge-map git-setup >"$work/setup" 2>&1 || fail "git-setup: $(cat "$work/setup")"
    cp "$tileset" tiles.bmp
}

repo="$work/repo"
new_repo "$repo"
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
# The page's one command (from the map's folder: other folders have a row of their own).
(eval "$mergetool" </dev/null >"$work/out" 2>&1) || fail "$mergetool: $(cat "$work/out")"
expect took-theirs 30 0 2 31 0 8 40 0 9 30 1 4
same mosaic.dat "$work/took-theirs" "git mergetool"
[ "$(git status --porcelain --ignored)" = "M  mosaic.dat
!! mosaic.dat.conflicts.png" ] || fail "git status after git mergetool: $(git status --porcelain --ignored)"
git commit -q --no-edit
[ -z "$(git status --porcelain)" ] || fail "files left behind: $(git status --porcelain)"
rm -f mosaic.dat.conflicts.png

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

# ---- One row per situation, each in a repository of its own -------------------------------
# attempt OUT COMMAND...: runs a git command, its output in OUT, its exit code in $code.
attempt() {
    local out="$1"
    shift
    code=0
    "$@" >"$out" 2>&1 || code=$?
}
# status EXPECTED: git status --porcelain (ignored files too) is EXPECTED.
status() {
    local got
    got="$(git status --porcelain --ignored)"
    [ "$got" = "$1" ] || fail "git status:
$got
not
$1"
}
# said FILE TEXT: FILE holds TEXT.
said() { grep -qF -- "$2" "$1" || fail "no \"$2\" in: $(cat "$1")"; }
# map_repo NAME [ATTRIBUTES-BEFORE]: a new repository with the base map committed.
map_repo() {
    new_repo "$work/rows/$1" "${2:-}"
    cp "$work/base.dat" mosaic.dat
    git add .
    git commit -qm base
}
# conflict_here: git merge stopped on the map and left it unmerged.
conflict_here() {
    [ "$code" -ne 0 ] || fail "the merge went through: $(cat "$work/out")"
    said "$work/out" "CONFLICT (content): Merge conflict in $1"
}

row_criss_cross() {
    step "criss-cross: sides that resolved a cell differently conflict"
    map_repo criss-cross
    # Cells 5 and 13 are painted 1 on a and 2 on b. Merging each other's first
    # commit, a keeps 1 in both, b keeps 2 in cell 5 and puts back 0 in cell 13;
    # in cell 15 both merges agree on 1.
    git checkout -q -b a
    paint mosaic.dat 5 0 1; paint mosaic.dat 13 0 1; paint mosaic.dat 15 0 1; paint mosaic.dat 7 0 3
    git commit -qam a
    local a1; a1="$(git rev-parse HEAD)"
    git checkout -q -b b main
    paint mosaic.dat 5 0 2; paint mosaic.dat 13 0 2; paint mosaic.dat 15 0 2; paint mosaic.dat 9 0 4
    git commit -qam b
    local b1; b1="$(git rev-parse HEAD)"
    git checkout -q a
    git merge -q --no-edit "$b1" >/dev/null 2>&1 && fail "the first merge of a went through"
    git add mosaic.dat
    git commit -qm "a takes b" && paint mosaic.dat 11 0 6 && git commit -qam "a paints 11"
    git checkout -q b
    git merge -q --no-edit "$a1" >/dev/null 2>&1 && fail "the first merge of b went through"
    paint mosaic.dat 13 0 0; paint mosaic.dat 15 0 1
    git add mosaic.dat
    git commit -qm "b takes a"
    git checkout -q a
    [ "$(git merge-base --all a b | wc -l)" -eq 2 ] || fail "the history is not criss-cross"
    attempt "$work/out" git merge --no-edit b
    conflict_here mosaic.dat
    said "$work/out" "row 0, column 5, tile: bases differ, ours 1, theirs 2"
    said "$work/out" "row 0, column 13, tile: bases differ, ours 1, theirs 0"
    expect criss-cross 5 0 1 13 0 1 15 0 1 7 0 3 9 0 4 11 0 6
    same mosaic.dat "$work/criss-cross" "the criss-cross merge"
    status "UU mosaic.dat
!! mosaic.dat.conflicts.png"
}

# no_picture_merge NAME MAP: merges branch theirs into ours, which painted the
# same cell 2 differently and a cell each besides; no picture can be drawn.
no_picture_merge() {
    attempt "$work/out" git merge --no-edit theirs
    conflict_here "$2"
    said "$work/out" "row 0, column 2, tile: base 0, ours 7, theirs 8"
    said "$work/out" "mosaicforge-map: no picture of the conflicts: "
    expect "$1" 1 0 5 2 0 7 3 0 9
    same "$2" "$work/$1" "the merge without a picture"
}

row_tileset_moved() {
    step "no picture: the map moved with its tileset on their side"
    map_repo moved
    git checkout -q -b theirs
    mkdir level
    git mv mosaic.dat tiles.bmp level/
    paint level/mosaic.dat 2 0 8; paint level/mosaic.dat 3 0 9
    git commit -qam theirs
    git checkout -q -b ours main
    paint mosaic.dat 1 0 5; paint mosaic.dat 2 0 7
    git commit -qam ours
    no_picture_merge moved level/mosaic.dat
    status "UU level/mosaic.dat
R  tiles.bmp -> level/tiles.bmp
D  mosaic.dat"
}

row_no_tileset() {
    step "no picture: the tileset is generated and not there"
    map_repo no-tileset
    git rm -q --cached tiles.bmp
    echo tiles.bmp >>.gitignore
    git commit -qam "the tileset is generated"
    rm tiles.bmp
    git checkout -q -b theirs
    paint mosaic.dat 2 0 8; paint mosaic.dat 3 0 9
    git commit -qam theirs
    git checkout -q -b ours main
    paint mosaic.dat 1 0 5; paint mosaic.dat 2 0 7
    git commit -qam ours
    no_picture_merge no-tileset mosaic.dat
    status "UU mosaic.dat"
}

row_map_in_a_folder() {
    step "a conflict in a folder's map is drawn with that folder's tileset (a name with a space and a quote)"
    map_repo folder
    local lvl="it's a level"
    mkdir "$lvl"
    git mv mosaic.dat tiles.bmp "$lvl/"
    # The merge driver's OURS is a copy git makes at the top of the work tree: a
    # tileset there would be the wrong one, so it is no picture at all.
    echo "not a picture" >tiles.bmp
    echo /tiles.bmp >>.gitignore
    git commit -qam "the map and its tileset in a folder"
    git checkout -q -b theirs
    paint "$lvl/mosaic.dat" 2 0 8; paint "$lvl/mosaic.dat" 3 0 9
    git commit -qam theirs
    git checkout -q -b ours HEAD~
    paint "$lvl/mosaic.dat" 1 0 5; paint "$lvl/mosaic.dat" 2 0 7
    git commit -qam ours
    attempt "$work/out" git merge --no-edit theirs
    conflict_here "$lvl/mosaic.dat"
    grep -q "no picture" "$work/out" && fail "no picture was drawn: $(cat "$work/out")"
    marks "$lvl/mosaic.dat.conflicts.png" "panel 0: pink 2; cyan 3
panel 1: pink 2; cyan 3"
    expect folder 1 0 5 2 0 7 3 0 9
    same "$lvl/mosaic.dat" "$work/folder" "the merged map"
    status "UU \"$lvl/mosaic.dat\"
!! \"$lvl/mosaic.dat.conflicts.png\"
!! tiles.bmp"
}

row_other_dat() {
    step "other .dat files are merged by git, not by the map driver"
    map_repo other-dat
    seq -f "item %g" 1 600 >items.dat
    git add items.dat
    git commit -qm items
    git checkout -q -b theirs
    sed -i 's/^item 500$/item 500 sold/' items.dat
    git commit -qam theirs
    git checkout -q -b ours main
    sed -i 's/^item 1$/item 1 sold/' items.dat
    git commit -qam ours
    attempt "$work/out" git merge --no-edit theirs
    [ "$code" -eq 0 ] || fail "the merge stopped: $(cat "$work/out")"
    seq -f "item %g" 1 600 | sed 's/^item 1$/item 1 sold/; s/^item 500$/item 500 sold/' >"$work/items.dat"
    same items.dat "$work/items.dat" "the merged items.dat"
    same mosaic.dat "$work/base.dat" "the map beside items.dat"
    status ""
}

# line_ends NAME [ATTRIBUTES-BEFORE] [SETTING]: a fully painted map that git
# would take for text (printable bytes, a tile 13 lit 10 as CR LF, a light
# 10 as a lone LF, no 0), kept byte for byte through a commit and a checkout.
line_ends() {
    map_repo "$1" "${2:-}"
    [ -z "${3:-}" ] || git config "$3" true
    python3 -c 'import sys; sys.stdout.buffer.write(bytes(65 + i % 26 for i in range(1584)))' >mosaic.dat
    paint mosaic.dat 100 0 13; paint mosaic.dat 100 1 10; paint mosaic.dat 200 1 10
    cp mosaic.dat "$work/painted.dat"
    git add mosaic.dat
    git commit -qm painted
    git cat-file blob HEAD:mosaic.dat >"$work/blob"
    same "$work/blob" "$work/painted.dat" "the committed map"
    rm mosaic.dat
    git checkout -q -- mosaic.dat
    same mosaic.dat "$work/painted.dat" "the checked-out map"
    status ""
}

row_line_ends() {
    step "line-ending settings never touch a map"
    line_ends autocrlf "" core.autocrlf
    line_ends text-auto "* text=auto"
}

row_dash_path() {
    step "a map whose path starts with -"
    map_repo dash
    mkdir -- -wip
    git mv mosaic.dat -- -wip/
    git commit -qm moved
    paint -wip/mosaic.dat 3 0 9
    cp -- -wip/mosaic.dat "$work/dash.dat"
    attempt "$work/out" git diff
    [ "$code" -eq 0 ] || fail "git diff: $(cat "$work/out")"
    grep -q '^+255   0   0   9 ' "$work/out" || fail "git diff has no new row: $(cat "$work/out")"
    git commit -qam painted
    attempt "$work/out" git log -p
    [ "$code" -eq 0 ] || fail "git log -p: $(cat "$work/out")"
    grep -q '^+255   0   0   9 ' "$work/out" || fail "git log -p has no new row: $(cat "$work/out")"
    git show-ref -q refs/notes/textconv/mosaicforge || fail "git kept no text view"
    same -wip/mosaic.dat "$work/dash.dat" "the map"
    status ""
}

row_difftool_added_deleted() {
    step "difftool on an added and on a deleted map"
    map_repo difftool
    mkdir new
    cp "$work/base.dat" new/mosaic.dat
    paint new/mosaic.dat 4 0 2
    cp "$tileset" new/tiles.bmp
    git add new
    git commit -qm added
    attempt "$work/out" git difftool -y -t mosaicforge HEAD~ HEAD -- new/mosaic.dat
    said "$work/out" "row 0, column 4, tile: 0 -> 2"
    said "$work/out" "row 0, column 0, tile: 0 -> 255"
    said "$work/out" "picture: new/mosaic.dat.diff.png"
    marks new/mosaic.dat.diff.png "panel 0: pink 0 4; cyan -
panel 1: pink 0 4; cyan -"
    rm new/mosaic.dat.diff.png
    attempt "$work/out" git difftool -y -t mosaicforge HEAD HEAD~ -- new/mosaic.dat
    said "$work/out" "row 0, column 4, tile: 2 -> 0"
    said "$work/out" "picture: new/mosaic.dat.diff.png"
    marks new/mosaic.dat.diff.png "panel 0: pink 0 4; cyan -
panel 1: pink 0 4; cyan -"
    # With no tileset no picture is drawn, and none is named.
    rm new/mosaic.dat.diff.png new/tiles.bmp
    attempt "$work/out" git difftool -y -t mosaicforge HEAD HEAD~ -- new/mosaic.dat
    said "$work/out" "row 0, column 4, tile: 2 -> 0"
    grep -q "picture:" "$work/out" && fail "difftool named a picture it did not write: $(cat "$work/out")"
    [ ! -e new/mosaic.dat.diff.png ] || fail "a picture was written"
    cp "$work/base.dat" "$work/added.dat"
    paint "$work/added.dat" 4 0 2
    same new/mosaic.dat "$work/added.dat" "the added map"
    status " D new/tiles.bmp"
}

row_mergetool_folders() {
    step "git mergetool, the page's one command, from the top, a parent folder and the map's own folder"
    local folder town="levels/old town"  # git's paths have a space in them
    for folder in . levels "$town"; do
        map_repo "mergetool-${folder//\//-}"
        mkdir -p "$town"
        git mv mosaic.dat "$town/"
        git commit -qm "the map in a folder"
        git checkout -q -b theirs
        paint "$town/mosaic.dat" 2 0 8; paint "$town/mosaic.dat" 3 0 9
        git commit -qam theirs
        git checkout -q -b ours main
        paint "$town/mosaic.dat" 1 0 5; paint "$town/mosaic.dat" 2 0 7
        git commit -qam ours
        attempt "$work/out" git merge --no-edit theirs
        conflict_here "$town/mosaic.dat"
        (cd "$folder" && eval "$mergetool" </dev/null >"$work/out" 2>&1) || fail "$mergetool in $folder: $(cat "$work/out")"
        expect "mergetool-took" 1 0 5 2 0 8 3 0 9
        same "$town/mosaic.dat" "$work/mergetool-took" "git mergetool in $folder, which said \"$(cat "$work/out")\""
        status "M  \"$town/mosaic.dat\""
    done
}

# config_of: the clone's own settings, one per line.
config_of() { git config --local --list; }
# setup_state: the files and settings git-setup writes, as one text.
setup_state() {
    { cat .gitattributes .gitignore 2>/dev/null || true; config_of; } | od -c
}

row_setup_by_hand() {
    step "the page's lines typed by hand set a clone up as git-setup does"
    new_repo "$work/rows/setup-tool"
    rm tiles.bmp
    local tool_made; tool_made="$(setup_state)"
    git init -q "$work/rows/setup-hand"
    cd "$work/rows/setup-hand"
    echo "$attributes" >.gitattributes
    local line
    for line in "${settings[@]}"; do eval "$line"; done
    printf '*.conflicts.png\n*.diff.png\n' >.gitignore
    [ "$(setup_state)" = "$tool_made" ] || fail "by hand:
$(config_of)
not as git-setup set it up"
    attempt "$work/out" mosaicforge-map git-setup
    [ "$code" -eq 0 ] || fail "git-setup after the lines by hand: $(cat "$work/out")"
    said "$work/out" "is set up for maps already: nothing changed."
}

# setup_row NAME ATTRIBUTES-BEFORE ATTRIBUTES-AFTER: git-setup in a new
# repository whose .gitattributes holds the first text leaves the second;
# a second run and --print change nothing and say so.
setup_row() {
    git init -q "$work/rows/$1"
    cd "$work/rows/$1"
    [ -z "$2" ] || printf '%b' "$2" >.gitattributes
    local before; before="$(setup_state)"
    attempt "$work/out" mosaicforge-map git-setup --print
    [ "$code" -eq 0 ] || fail "git-setup --print: $(cat "$work/out")"
    [ "$(setup_state)" = "$before" ] || fail "git-setup --print wrote: $(cat "$work/out")"
    [ "$(grep '^git config ' "$work/out")" = "$(printf '%s\n' "${settings[@]}")" ] ||
        fail "git-setup --print's settings are not the page's: $(cat "$work/out")"
    said "$work/out" "Nothing was written (--print)."
    attempt "$work/out" mosaicforge-map git-setup
    [ "$code" -eq 0 ] || fail "git-setup: $(cat "$work/out")"
    printf '%b' "$3" >"$work/attributes"
    same .gitattributes "$work/attributes" ".gitattributes after git-setup"
    printf '*.conflicts.png\n*.diff.png\n' >"$work/ignored"
    same .gitignore "$work/ignored" ".gitignore after git-setup"
    local once; once="$(setup_state)"
    local print saying
    for print in "" --print; do
        saying="changed"
        [ -z "$print" ] || saying="would change"
        attempt "$work/out" mosaicforge-map git-setup $print
        [ "$code" -eq 0 ] || fail "git-setup $print again: $(cat "$work/out")"
        [ "$(cat "$work/out")" = "$PWD is set up for maps already: nothing $saying." ] ||
            fail "git-setup $print again said: $(cat "$work/out")"
        [ "$(setup_state)" = "$once" ] || fail "git-setup $print again changed: $(config_of)"
    done
}

row_setup_runs() {
    step "git-setup: where the attribute line goes, a second run, --print"
    local ours="$attributes\n"
    setup_row setup-none "" "$ours"
    setup_row setup-every "* text=auto\n" "* text=auto\n$ours"
    setup_row setup-no-line-end "*.png binary" "*.png binary\n$ours"
    setup_row setup-ours-first "$ours* text=auto\n" "* text=auto\n$ours"
    setup_row setup-ours-last "* text=auto\n$ours*.png binary\n" "* text=auto\n$ours*.png binary\n"
}

row_setup_refused() {
    step "git-setup outside a work tree, without git, with bad usage, and with mosaicforge-map not on PATH"
    mkdir -p "$work/rows/not-a-clone"
    cd "$work/rows/not-a-clone"
    attempt "$work/out" mosaicforge-map git-setup
    [ "$code" -eq 1 ] || fail "git-setup outside a clone exited $code: $(cat "$work/out")"
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "git-setup outside a clone said: $(cat "$work/out")"
    said "$work/out" "mosaicforge-map: git-setup works only inside a git work tree (not a git repository"
    [ -z "$(ls -A)" ] || fail "git-setup outside a clone wrote: $(ls -A)"
    attempt "$work/out" env PATH=/nonexistent "$tool" git-setup
    [ "$code" -eq 1 ] || fail "git-setup without git exited $code: $(cat "$work/out")"
    [ "$(cat "$work/out")" = "mosaicforge-map: git-setup needs git: git could not be run: No such file or directory." ] ||
        fail "git-setup without git said: $(cat "$work/out")"
    git init -q "$work/rows/not-on-path"
    cd "$work/rows/not-on-path"
    local bad
    for bad in "--force:unknown option --force for git-setup" "levels:git-setup takes no file or folder, not levels"; do
        attempt "$work/out" mosaicforge-map git-setup "${bad%%:*}"
        [ "$code" -eq 129 ] || fail "git-setup ${bad%%:*} exited $code: $(cat "$work/out")"
        [ "$(cat "$work/out")" = "mosaicforge-map: ${bad#*:}.
Try 'mosaicforge-map git-setup --help'." ] || fail "git-setup ${bad%%:*} said: $(cat "$work/out")"
        [ -z "$(ls -A | grep -v '^.git$')" ] && [ -z "$(git config --local --get-regexp mosaicforge || true)" ] ||
            fail "git-setup ${bad%%:*} wrote: $(ls -A)"
    done
    attempt "$work/out" env PATH="${PATH#"$work/bin:"}" "$tool" git-setup
    [ "$code" -eq 0 ] || fail "git-setup not on PATH exited $code: $(cat "$work/out")"
    [ "$(grep -c 'mosaicforge-map: ' "$work/out")" -eq 1 ] || fail "git-setup not on PATH said: $(cat "$work/out")"
    said "$work/out" "mosaicforge-map: mosaicforge-map is not on PATH, so git cannot run the lines set up here until it is."
    said "$work/out" "is set up for maps."
    [ "$(git config diff.mosaicforge.textconv)" = "mosaicforge-map text --" ] || fail "nothing was set: $(config_of)"
    # Found in a later folder of PATH, it is on PATH.
    git init -q "$work/rows/later-on-path"
    cd "$work/rows/later-on-path"
    attempt "$work/out" env PATH="/nowhere:$work/home:$PATH" mosaicforge-map git-setup
    [ "$code" -eq 0 ] || fail "git-setup later on PATH exited $code: $(cat "$work/out")"
    if grep -q "not on PATH" "$work/out"; then fail "git-setup later on PATH said: $(cat "$work/out")"; fi
}

# The git page's CI step for a pull request: the indented lines under "In any CI" in "Reviewing map changes".
ci_step="$(sed -n '/^## Reviewing map changes/,/^## /p' "$page" | sed -n '/^### In any CI/,$p' | grep -E '^    ' |
    sed 's/^    //')"
[[ "$ci_step" == *"mosaicforge-map review "* ]] || fail "the git page's CI step: $ci_step"
ci_page="$(grep -e '--output artifacts/map-review.html ' <<<"$ci_step")"
ci_summary="$(grep -e '--format markdown' <<<"$ci_step")"
[[ "$ci_summary" == *"--output artifacts/map-review.md "* ]] || fail "the git page's CI summary line: $ci_summary"

row_planted_links() {
    step "links a repository committed at the names the commands write lead nowhere outside it"
    map_repo planted
    local outside="$work/rows/outside" name what
    mkdir -p "$outside" artifacts
    echo "keep me" >"$work/keep"
    # Each name the commands choose or the README's lines pass, a link to a file outside the repository.
    local -A names=([review]=mosaicforge-review.html [ci]=artifacts/map-review.html [difftool]=mosaic.dat.diff.png
                    [merge]=mosaic.dat.conflicts.png [summary]=mosaicforge-review.md [ci-summary]=artifacts/map-review.md)
    for what in "${!names[@]}"; do
        cp "$work/keep" "$outside/$what"
        ln -s "$outside/$what" "${names[$what]}"
        git add -f "${names[$what]}"
    done
    git commit -qm "links"
    git checkout -q -b theirs
    paint mosaic.dat 2 0 8
    git commit -qam theirs
    git checkout -q -b feature main
    paint mosaic.dat 2 0 7
    git commit -qam ours
    # The clone of a pull request, set up with the README's lines.
    git clone -q "$work/rows/planted" "$work/rows/planted-clone"
    cd "$work/rows/planted-clone"
    for line in "${settings[@]}"; do eval "$line"; done
    git branch -q theirs origin/theirs
    paint mosaic.dat 5 0 1
    local -A commands=([review]="mosaicforge-map review" [ci]="BASE=main; $ci_page"
                       [summary]="mosaicforge-map review --format markdown" [ci-summary]="BASE=main; $ci_summary"
                       [difftool]="git difftool -y -t mosaicforge -- mosaic.dat"
                       [merge]="git checkout -q mosaic.dat && git merge --no-edit theirs")
    local wrong=""
    for what in review ci summary ci-summary difftool merge; do
        name="${names[$what]}"
        attempt "$work/out" bash -c "${commands[$what]}"
        cmp -s "$outside/$what" "$work/keep" || wrong+="
$what wrote through the link $name"
        [ -L "$name" ] || wrong+="
$what replaced the link $name"
        { [ "$(grep -c "mosaicforge-map: " "$work/out")" -eq 1 ] &&
            grep -qF "$name (a symbolic link leads it out of the work tree" "$work/out" &&
            ! grep -q "picture:" "$work/out"; } || wrong+="
$what said: $(cat "$work/out")"
        [ "$what" = difftool ] || [ "$code" -ne 0 ] || wrong+="
$what went through"
        [ "$what" != merge ] || grep -q "CONFLICT (content): Merge conflict in mosaic.dat" "$work/out" || wrong+="
the merge stopped before the map"
    done
    [ -z "$wrong" ] || fail "$wrong"
    # Nor into the repository's own folder.
    git merge --abort
    ln -sfn .git/config mosaic.dat.diff.png
    cp .git/config "$work/config"
    paint mosaic.dat 5 0 1
    attempt "$work/out" git difftool -y -t mosaicforge -- mosaic.dat
    same .git/config "$work/config" "the repository's settings after difftool"
    said "$work/out" "mosaic.dat.diff.png (a symbolic link leads it out of the work tree"
    # A link the user names is followed.
    ln -s "$outside/mine.html" mine.html
    ln -s "$outside/mine.png" mine.png
    attempt "$work/out" mosaicforge-map review --output mine.html
    grep -q "<!DOCTYPE html>" "$outside/mine.html" || fail "review --output mine.html: $(cat "$work/out")"
    attempt "$work/out" mosaicforge-map diff --picture mine.png --map-path mosaic.dat -- "$work/base.dat" mosaic.dat
    [ "$code" -eq 1 ] && [ -s "$outside/mine.png" ] || fail "diff --picture mine.png: $(cat "$work/out")"
}

# The git page's CI step that refuses stale pictures.
pictures_check="$(sed -n '/^### Pictures the hosts compare/,/^### /p' "$page" | grep -E '^    ' | sed 's/^    //')"

row_pictures_hook() {
    step "git-setup --pictures: render's picture beside each staged map, and the page's CI step that checks them"
    new_repo "$work/pictures"
    attempt "$work/out" mosaicforge-map git-setup --pictures
    [ "$code" -eq 0 ] && [ -x .git/hooks/pre-commit ] || fail "git-setup --pictures: $(cat "$work/out")"
    said "$work/out" "pre-commit hook: $work/pictures/.git/hooks/pre-commit"
    mkdir "lv one"
    # The folder's own tileset, its first row of tiles recoloured: each picture is drawn with its map's.
    python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[-8000:] = b"\x30" * 8000
open(sys.argv[2], "wb").write(b)' tiles.bmp "lv one/tiles.bmp"
    head -c 1584 /dev/zero >mosaic.dat
    paint mosaic.dat 3 0 7
    cp mosaic.dat "lv one/mosaic.dat"
    paint "lv one/mosaic.dat" 4 1 2
    echo text >notes.txt
    git add .
    git commit -qm pictures
    [ "$(git ls-files '*.png')" = "lv one/mosaic.png
mosaic.png" ] || fail "the pictures committed: $(git ls-files)"
    for map in mosaic.dat "lv one/mosaic.dat"; do
        git cat-file blob "HEAD:${map%.dat}.png" >"$work/committed.png"
        mosaicforge-map render "$map" "$work/rendered.png"
        same "$work/committed.png" "$work/rendered.png" "the committed picture of $map"
    done
    # The staged map is drawn, not the work tree's.
    paint mosaic.dat 5 0 9
    git add mosaic.dat
    paint mosaic.dat 6 0 9
    git commit -qm second
    git cat-file blob HEAD:mosaic.dat >"$work/staged.dat"
    mosaicforge-map render --tileset tiles.bmp "$work/staged.dat" "$work/rendered.png"
    git cat-file blob HEAD:mosaic.png >"$work/committed.png"
    same "$work/committed.png" "$work/rendered.png" "the picture of the staged map"
    git checkout -q -- mosaic.dat
    attempt "$work/out" bash -euo pipefail -c "$pictures_check"
    [ "$code" -eq 0 ] || fail "the CI check on fresh pictures: exit $code: $(cat "$work/out")"
    paint "lv one/mosaic.dat" 7 0 1
    git commit -qam "no hook" --no-verify
    attempt "$work/out" bash -euo pipefail -c "$pictures_check"
    [ "$code" -eq 1 ] || fail "the CI check on a stale picture: exit $code: $(cat "$work/out")"
    said "$work/out" "the picture lv one/mosaic.png is stale"
    # A second run changes nothing; another program's hook is never replaced.
    attempt "$work/out" mosaicforge-map git-setup --pictures
    [ "$code" -eq 0 ] || fail "a second git-setup --pictures: exit $code"
    said "$work/out" "nothing changed"
    printf '#!/bin/sh\necho mine\n' >.git/hooks/pre-commit
    cp .git/hooks/pre-commit "$work/mine"
    attempt "$work/out" mosaicforge-map git-setup --pictures
    [ "$code" -eq 1 ] || fail "git-setup --pictures over another hook: exit $code"
    said "$work/out" "cannot install the pre-commit hook $work/pictures/.git/hooks/pre-commit (another program's hook is there)."
    same .git/hooks/pre-commit "$work/mine" "another program's hook"
}

rows=(row_criss_cross row_tileset_moved row_no_tileset row_map_in_a_folder row_other_dat row_line_ends row_dash_path
      row_difftool_added_deleted row_mergetool_folders row_setup_by_hand row_setup_runs row_setup_refused
      row_planted_links row_pictures_hook)
for row in "${rows[@]}"; do "$row"; done
echo "maps in git: all steps passed"
