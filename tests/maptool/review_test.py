"""mosaicforge-map review against real git repositories made in temporary
folders, one row of the table per kind of change. Each row runs the real
program, parses the page it writes with Python's html.parser and checks its
sections, the names it shows (escaped), and every embedded picture: 1592 x 576,
the changed cells outlined (marked_cells.py), and each side the very pixels
`diff --before-after --picture` draws with that side's tileset.

usage: review_test.py MAPTOOL TILESET [--browser | --memory]
  --browser: the page opened in headless chromium instead (no request made,
  no console error, the first picture on the screenshot).
  --memory: ten maps, each with a large tileset of its own, reviewed under an
  address space limit a few of the tilesets fit in, not all ten.
"""
import base64
import functools
import struct
import html.parser
import http.server
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import threading
import types
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import marked_cells  # noqa: E402

TOOL = os.path.abspath(sys.argv[1])
TILESET = os.path.abspath(sys.argv[2])
MAP_BYTES = 1584
COLUMNS, ROWS, TILE, GAP = 33, 24, 24, 8
PICTURE_SIZE = (2 * COLUMNS * TILE + GAP, ROWS * TILE)
HOSTILE = '<img src=x onerror=alert(1)>.dat'
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Tester <b>", GIT_AUTHOR_EMAIL="t@localhost",
               GIT_COMMITTER_NAME="Tester", GIT_COMMITTER_EMAIL="t@localhost", GIT_CONFIG_GLOBAL="/dev/null")
GIT_ENV.pop("DISPLAY", None)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("  FAILED:", what)
    return condition


def other_tileset(path):
    """A second tileset: the shipped one with every pixel's colour inverted."""
    data = bytearray(open(TILESET, "rb").read())
    start = int.from_bytes(data[10:14], "little")
    for i in range(start, len(data)):
        data[i] ^= 0xFF
    open(path, "wb").write(bytes(data))


def map_bytes(cells):
    """A map file whose tile layer holds `cells` {cell: tile}."""
    data = bytearray(MAP_BYTES)
    for cell, tile in cells.items():
        data[2 * cell] = tile
    return bytes(data)


class Repo:
    def __init__(self, root):
        self.root = root
        os.makedirs(root)
        self.git("init", "-q", "-b", "main")
        self.write(".gitattributes", b"*.dat diff=mosaicforge merge=mosaicforge\n")

    def git(self, *arguments):
        return subprocess.run(["git", *arguments], cwd=self.root, env=GIT_ENV, check=True,
                              capture_output=True).stdout.decode()

    def write(self, path, data):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        open(full, "wb").write(data)

    def tileset(self, folder, source):
        full = os.path.join(self.root, folder, "tiles.bmp")
        os.makedirs(os.path.dirname(full), exist_ok=True)
        shutil.copyfile(source, full)

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)
        return self.git("rev-parse", "--short=7", "HEAD").strip()


class Page(html.parser.HTMLParser):
    """What the checks need of a review page."""

    def __init__(self):
        super().__init__()
        self.sections, self.images, self.links, self.commits = [], [], [], []
        self.summary, self.csp, self.scripts, self.event_attributes = "", "", 0, []
        self._stack, self._section = [], None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self._stack.append((tag, attrs))
        self.event_attributes += [name for name in attrs if name.startswith("on")]
        if tag == "script":
            self.scripts += 1
        if tag == "meta" and attrs.get("http-equiv") == "Content-Security-Policy":
            self.csp = attrs.get("content", "")
        if tag == "section":
            self._section = {"id": attrs.get("id"), "path": "", "notes": [], "renamed": "", "not_a_map": "",
                             "cells": "", "images": []}
            self.sections.append(self._section)
        if tag == "img":
            self.images.append(attrs)
            if self._section is not None:
                self._section["images"].append(attrs)
        if tag == "a":
            self.links.append(attrs.get("href"))

    def handle_endtag(self, tag):
        while self._stack and self._stack.pop()[0] != tag:
            pass
        if tag == "section":
            self._section = None

    def handle_data(self, data):
        tags = [tag for tag, _ in self._stack]
        classes = [attrs.get("class") for _, attrs in self._stack]
        ids = [attrs.get("id") for _, attrs in self._stack]
        if "summary" in ids:
            self.summary += data
        if "commits" in ids and tags[-1] == "li":
            self.commits.append(data.strip())
        section = self._section
        if section is None:
            return
        if tags[-2:] == ["h2", "code"]:
            section["path"] += data
        elif "note" in classes:
            section["notes"].append(data)
        elif "renamed" in classes and tags[-1] == "code":
            section["renamed"] += data
        elif "not-a-map" in classes:
            section["not_a_map"] += data
        elif "cells" in classes:
            section["cells"] += data


def run_review(repo, *arguments, cwd=None, env=GIT_ENV, text=False):
    """Runs review in the repository; (exit code, page or None, stderr); the
    page parsed, or with `text` as it was written."""
    output = os.path.join(repo.root, "..", "page.html")
    if os.path.exists(output):
        os.remove(output)
    done = subprocess.run([TOOL, "review", "--output", output, *arguments], cwd=cwd or repo.root, env=env,
                          capture_output=True)
    page = None
    if os.path.exists(output):
        page = open(output, encoding="utf-8").read()
        if not text:
            page, written = Page(), page
            page.feed(written)
    return done.returncode, page, done.stderr.decode()


def picture_of(section, folder):
    """The section's picture, decoded from its data: URI into a file."""
    source = section["images"][0]["src"]
    prefix = "data:image/png;base64,"
    if not check(source.startswith(prefix), f"{section['path']}: the picture is no PNG data: URI"):
        return None
    path = os.path.join(folder, section["id"] + ".png")
    open(path, "wb").write(base64.b64decode(source[len(prefix):], validate=True))
    return path


def marked(path):
    return subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "marked_cells.py"), path],
                          check=True, capture_output=True, text=True).stdout.strip()


def expected_marks(cells):
    listed = " ".join(str(cell) for cell in sorted(cells)) or "-"
    return f"panel 0: pink {listed}; cyan -\npanel 1: pink {listed}; cyan -"


@functools.lru_cache(maxsize=None)
def read_png(path):
    return marked_cells.read_png(path)


def panel(path, index):
    """The pixels of one panel of a before-after picture, row by row."""
    width, height, pixel = read_png(path)
    origin = index * (COLUMNS * TILE + GAP)
    return [[pixel(x, y) for x in range(origin, origin + COLUMNS * TILE)] for y in range(height)]


def diff_picture(folder, old, new, tileset, name):
    """The picture `diff --before-after --picture` draws of the two map contents with `tileset`."""
    old_file, new_file = os.path.join(folder, name + ".old.dat"), os.path.join(folder, name + ".new.dat")
    open(old_file, "wb").write(old)
    open(new_file, "wb").write(new)
    out = os.path.join(folder, name + ".diff.png")
    subprocess.run([TOOL, "diff", "--before-after", "--picture", out, "--tileset", tileset, old_file, new_file],
                   capture_output=True)
    return out


def faded(colour):
    return tuple((value + 128) // 2 for value in colour)


def check_numbers_only(picture, side, changed_cells, path):
    """A side drawn without a tileset: only the background and the cells'
    numbers in white (faded where unchanged), the changed cells' outlines;
    every changed cell holds its numbers at full strength."""
    background, white, pink = (100, 100, 255), (255, 255, 255), marked_cells.COLOURS["pink"]
    allowed = {background, white, pink, faded(background), faded(white)}
    rows = panel(picture, side)
    colours = {pixel for line in rows for pixel in line}
    check(colours <= allowed, f"{path}: side {side} drawn without a tileset has colours {sorted(colours - allowed)}")
    for cell in changed_cells:
        left, top = cell % COLUMNS * TILE, cell // COLUMNS * TILE
        inside = {rows[y][x] for y in range(top + 2, top + TILE - 2) for x in range(left + 2, left + TILE - 2)}
        check(white in inside, f"{path}: side {side}, changed cell {cell} shows no number")


def check_section(page, folder, path, old, new, old_tileset, new_tileset, changed_cells, notes=(), renamed=""):
    """The section of `path`: its names, notes, cell lines and picture, each side
    the pixels diff draws with `old_tileset` / `new_tileset` (None: drawn as numbers)."""
    if not check(page is not None, f"no page to find {path!r} in"):
        return
    found = [s for s in page.sections if s["path"] == path]
    if not check(len(found) == 1, f"one section for {path!r}, found {[s['path'] for s in page.sections]}"):
        return
    section = found[0]
    check(section["renamed"] == renamed, f"{path}: renamed from {section['renamed']!r}, expected {renamed!r}")
    for note in notes:
        check(any(note in n for n in section["notes"]), f"{path}: no note saying {note!r} in {section['notes']}")
    if not notes:
        check(section["notes"] == [], f"{path}: unexpected notes {section['notes']}")
    check(f"#{section['id']}" in page.links, f"{path}: no link to its section")
    if not check(len(section["images"]) == 1, f"{path}: {len(section['images'])} pictures"):
        return
    picture = picture_of(section, folder)
    if picture is None:
        return
    width, height, _ = read_png(picture)
    check((width, height) == PICTURE_SIZE, f"{path}: the picture is {width} x {height}")
    check(marked(picture) == expected_marks(changed_cells), f"{path}: outlined cells {marked(picture)!r}")
    lines = section["cells"].strip().split("\n")
    check(len(lines) == len(changed_cells) + 1, f"{path}: cell lines {lines}")
    for side, tileset in ((0, old_tileset), (1, new_tileset)):
        if tileset is None:
            check_numbers_only(picture, side, changed_cells, path)
            continue
        expected = diff_picture(folder, old, new, tileset, f"{section['id']}-{side}")
        check(panel(picture, side) == panel(expected, side),
              f"{path}: side {side} is not diff's picture with {os.path.basename(os.path.dirname(tileset))}'s tileset")


def row(name):
    def add(function):
        ROWS_TABLE.append((name, function))
        return function
    return add


ROWS_TABLE = []
EMPTY = b""
M1 = map_bytes({0: 5, 40: 7})
M2 = map_bytes({0: 5, 40: 9, 100: 3})
BUSY_CELLS = {cell: cell * 7 % 251 for cell in range(COLUMNS * ROWS) if cell * 7 % 251}
BUSY = map_bytes(BUSY_CELLS)  # like no other map here: never taken for a rename


@row("added, deleted and a non-map .dat in one range, in path order")
def added_deleted(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("gone.dat", M1)
    repo.write("readme.txt", b"one\n")
    repo.commit("base")
    os.remove(os.path.join(repo.root, "gone.dat"))
    repo.write("added.dat", BUSY)
    repo.write("notes.dat", b"not a map at all\n")
    repo.write("readme.txt", b"two\n")
    repo.commit("add and delete")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check([s["path"] for s in page.sections] == ["added.dat", "gone.dat", "notes.dat"],
          f"sections {[s['path'] for s in page.sections]}")
    check_section(page, work, "added.dat", EMPTY, BUSY, TILESET, TILESET, set(BUSY_CELLS))
    check_section(page, work, "gone.dat", M1, EMPTY, TILESET, TILESET, {0, 40})
    notes = [s for s in page.sections if s["path"] == "notes.dat"][0]
    check("not a map" in notes["not_a_map"].lower() and notes["images"] == [], f"notes.dat: {notes}")
    cells = len(BUSY_CELLS) + 2
    check(page.summary == f"2 maps changed, {cells} cells; 1 file is not a map.", f"summary {page.summary!r}")
    check(page.commits == ["add and delete"], f"commits {page.commits}")


@row("renamed and changed")
def renamed(work, repo, t1, t2):
    repo.tileset("a", TILESET)
    repo.write("a/old.dat", M1)
    repo.commit("base")
    repo.git("mv", "a/old.dat", "a/new.dat")
    repo.write("a/new.dat", M2)
    repo.commit("rename")
    code, page, err = run_review(repo, "HEAD~1..HEAD")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "a/new.dat", M1, M2, TILESET, TILESET, {40, 100}, renamed="a/old.dat")


@row("moved with its tileset; the work tree's tileset is not the commit's")
def moved_with_tileset(work, repo, t1, t2):
    repo.tileset("a", t2)
    repo.write("a/m.dat", M1)
    repo.commit("base")
    os.makedirs(os.path.join(repo.root, "b"))
    repo.git("mv", "a/m.dat", "b/m.dat")
    repo.git("mv", "a/tiles.bmp", "b/tiles.bmp")
    repo.write("b/m.dat", M2)
    repo.commit("move")
    shutil.copyfile(t1, os.path.join(repo.root, "b", "tiles.bmp"))  # not committed: must not be drawn
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "b/m.dat", M1, M2, t2, t2, {40, 100}, renamed="a/m.dat")


@row("tileset changed in the range: each side with its own")
def tileset_changed(work, repo, t1, t2):
    repo.tileset("a", t1)
    repo.write("a/m.dat", M1)
    base = repo.commit("base")
    repo.tileset("a", t2)
    repo.write("a/m.dat", M2)
    repo.commit("new tiles")
    code, page, err = run_review(repo, f"{base}..main")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "a/m.dat", M1, M2, t1, t2, {40, 100}, notes=["tileset changed"])


@row("two maps in different folders with different tilesets, narrowed by a path")
def two_folders(work, repo, t1, t2):
    repo.tileset("one", t1)
    repo.tileset("two", t2)
    repo.write("one/m.dat", M1)
    repo.write("two/m.dat", M1)
    repo.commit("base")
    repo.write("one/m.dat", M2)
    repo.write("two/m.dat", M2)
    repo.commit("both")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check([s["path"] for s in page.sections] == ["one/m.dat", "two/m.dat"], f"{[s['path'] for s in page.sections]}")
    check_section(page, work, "one/m.dat", M1, M2, t1, t1, {40, 100})
    check_section(page, work, "two/m.dat", M1, M2, t2, t2, {40, 100})
    # PATHs are taken from the current folder, as git takes them.
    for cwd, path, shown in (("", "two", ["two/m.dat"]), ("one", "../two", ["two/m.dat"]), ("one", "two", [])):
        code, page, err = run_review(repo, "HEAD", "--", path, cwd=os.path.join(repo.root, cwd))
        check(code == (1 if shown else 0) and [s["path"] for s in page.sections] == shown,
              f"-- {path} in {cwd or 'the top'}: exit {code}, {[s['path'] for s in page.sections]} ({err})")


@row("hostile path names are shown as text")
def hostile_names(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.commit("base")
    names = [HOSTILE, 'a&b "quoted" \'x\'.dat', "line\nbreak.dat"]
    for name in names:
        repo.write(name, M1)
    repo.git("add", "-A")
    repo.git("commit", "-q", "-m", '<script>alert("subject")</script>')
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check(page.scripts == 0 and page.event_attributes == [], f"scripts {page.scripts}, {page.event_attributes}")
    check(len(page.images) == 3, f"{len(page.images)} img elements, not the 3 pictures")
    check(page.commits == ['<script>alert("subject")</script>'], f"commits {page.commits}")
    for name in names[:2]:
        check_section(page, work, name, EMPTY, M1, TILESET, TILESET, {0, 40})
    check_section(page, work, "line\\x0Abreak.dat", EMPTY, M1, TILESET, TILESET, {0, 40})


@row("an empty range, a clean work tree, and no map among the changes")
def empty_range(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.commit("base")
    repo.write("readme.txt", b"text\n")
    repo.commit("text only")
    # A map written again as it was, later than the index recorded it: no change.
    repo.write("m.dat", M1)
    later = os.stat(os.path.join(repo.root, "m.dat")).st_mtime + 10
    os.utime(os.path.join(repo.root, "m.dat"), (later, later))
    for arguments in (["HEAD..HEAD"], [], ["HEAD"]):
        code, page, err = run_review(repo, *arguments)
        check(code == 0 and page.sections == [] and page.summary == "No map changed.",
              f"review {arguments}: exit {code}, {page and page.summary!r} ({err})")


@row("a merge commit as REV: against its first parent")
def merge_commit(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.write("other.dat", M1)
    repo.commit("base")
    repo.git("checkout", "-q", "-b", "side")
    repo.write("m.dat", map_bytes({0: 5, 40: 7, 200: 11}))
    repo.commit("side paints cell 200")
    repo.git("checkout", "-q", "main")
    repo.write("other.dat", M2)
    repo.commit("main changes the other map")
    repo.git("merge", "-q", "--no-edit", "side")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check([s["path"] for s in page.sections] == ["m.dat"], f"{[s['path'] for s in page.sections]}")
    check_section(page, work, "m.dat", M1, map_bytes({0: 5, 40: 7, 200: 11}), TILESET, TILESET, {200})
    check("side paints cell 200" in page.commits, f"commits {page.commits}")


# A pull request's history: the branch "feature" paints cell 300 of m.dat,
# and "main" changes cell 0 after the branch left it.
def pull_request(repo):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.commit("base")
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("m.dat", map_bytes({0: 5, 40: 7, 300: 1}))
    repo.commit("feature")
    repo.git("checkout", "-q", "main")
    repo.write("m.dat", map_bytes({0: 6, 40: 7}))
    repo.commit("main moves on")


@row("A...B shows what B changed since it left A; A..B also undoes A's own")
def three_dots(work, repo, t1, t2):
    pull_request(repo)
    code, page, err = run_review(repo, "main...feature")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "m.dat", M1, map_bytes({0: 5, 40: 7, 300: 1}), TILESET, TILESET, {300})
    code, page, err = run_review(repo, "main..feature")
    check_section(page, work, "m.dat", map_bytes({0: 6, 40: 7}), map_bytes({0: 5, 40: 7, 300: 1}), TILESET, TILESET,
                  {0, 300})


@row("the work tree against HEAD, with the work tree's tileset; a map with no tileset")
def work_tree(work, repo, t1, t2):
    repo.tileset("a", t1)
    repo.write("a/m.dat", M1)
    repo.write("bare/m.dat", M1)
    repo.write("broken/m.dat", M1)
    repo.write("broken/tiles.bmp", b"BM not a picture")
    base = repo.commit("base")
    repo.tileset("a", t2)
    repo.write("a/m.dat", M2)
    repo.write("bare/m.dat", M2)
    repo.write("broken/m.dat", M2)
    code, page, err = run_review(repo)
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "a/m.dat", M1, M2, t1, t2, {40, 100}, notes=["tileset changed"])
    check_section(page, work, "bare/m.dat", M1, M2, None, None, {40, 100},
                  notes=["before side is drawn as cells", "after side is drawn as cells", f"{base} has no bare/tiles.bmp",
                         "the work tree has no bare/tiles.bmp"])
    check_section(page, work, "broken/m.dat", M1, M2, None, None, {40, 100},
                  notes=["before side is drawn as cells", "after side is drawn as cells",
                         "broken/tiles.bmp in the work tree cannot be loaded"])


@row("trouble: not a repository, a bad range, an unwritable output; - is standard output")
def trouble(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.commit("base")
    repo.write("m.dat", M2)
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    usage = ".\nTry 'mosaicforge-map review --help'.\n"  # bad usage: exit 129, the help to try after its sentence
    cases = [(["review"], outside, 2, "not a git repository"),
             (["review", "nosuch"], repo.root, 2, "nosuch names no commit"),
             (["review", "nosuch..HEAD"], repo.root, 2, "nosuch..HEAD names no commit"),
             (["review", "--output", repo.root], repo.root, 2, "it is a folder"),
             (["review", "HEAD", "HEAD~1"], repo.root, 129, "one range, not HEAD and HEAD~1 (paths go after --)" + usage)]
    for arguments, cwd, code, said in cases:
        done = subprocess.run([TOOL, *arguments], cwd=cwd, env=GIT_ENV, capture_output=True, text=True)
        check(done.returncode == code and said in done.stderr and done.stderr.count(".\n") == (2 if code == 129 else 1)
              and not os.path.exists(os.path.join(cwd, "mosaicforge-review.html")),
              f"{arguments}: exit {done.returncode}, {done.stderr!r}")
    done = subprocess.run([TOOL, "review", "--output", "-"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(done.returncode == 1 and done.stdout.startswith(b"<!DOCTYPE html>") and done.stderr == b"",
          f"--output -: exit {done.returncode}, {done.stderr!r}")
    short = subprocess.run([TOOL, "review", "-o-"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(short.returncode == 1 and short.stdout == done.stdout and short.stderr == b"",
          f"-o-: exit {short.returncode}, {short.stderr!r}")
    done = subprocess.run([TOOL, "review"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(done.returncode == 1 and os.path.exists(os.path.join(repo.root, "mosaicforge-review.html")),
          f"default output: exit {done.returncode}, {done.stderr!r}")
    # On a terminal, stderr counts the maps drawn.
    leader, follower = pty.openpty()
    done = subprocess.run([TOOL, "review", "--output", os.path.join(work, "tty.html")], cwd=repo.root, env=GIT_ENV,
                          stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    said = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        said += chunk
    os.close(leader)
    check(done.returncode == 1 and b"map 1 of 1" in said, f"progress on a terminal: {said!r}")
    # A git that fails to say which files are maps fails the review, never gives "No map changed".
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    fake = os.path.join(bin_folder, "git")
    open(fake, "w").write('#!/bin/sh\n'
                          'case " $* " in *" check-attr "*) echo "fatal: no attributes" >&2; exit 128;; esac\n'
                          f'exec {shutil.which("git")} "$@"\n')
    os.chmod(fake, 0o755)
    done = subprocess.run([TOOL, "review", "--output", "-", "HEAD"], cwd=repo.root, capture_output=True, text=True,
                          env=dict(GIT_ENV, PATH=bin_folder + os.pathsep + os.environ["PATH"]))
    check(done.returncode == 2 and "check-attr failed: no attributes" in done.stderr,
          f"check-attr failing: exit {done.returncode}, {done.stderr!r}")


@row("a shallow clone: a commit whose parent is not there is said so, never drawn against the empty tree")
def shallow_clone(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.commit("base")
    repo.write("m.dat", M2)
    repo.commit("change")
    clone = types.SimpleNamespace(root=os.path.join(work, "clone"))
    subprocess.run(["git", "clone", "-q", "--depth", "1", "file://" + repo.root, clone.root], env=GIT_ENV,
                   check=True, capture_output=True)
    for arguments in (["HEAD"], ["HEAD^!"]):
        code, page, err = run_review(clone, *arguments)
        check(code == 2 and page is None and "parent of" in err and "shallow" in err and err.count(".\n") == 1,
              f"review {arguments} in a shallow clone: exit {code}, {err!r}")
    code, page, err = run_review(clone)  # the work tree needs no history
    check(code == 0 and page and page.summary == "No map changed.",
          f"review in a shallow clone: exit {code} ({err})")
    code, page, err = run_review(repo, "HEAD~1")  # a root commit: against the empty tree
    check(code == 1, f"review of the root commit: exit {code} ({err})")
    check_section(page, work, "m.dat", EMPTY, M1, TILESET, TILESET, {0, 40})


@row("each end's own attributes say which files are maps")
def attributes_of_each_end(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.tileset("levels", TILESET)
    repo.write("m.dat", M1)
    base = repo.commit("base")
    repo.write(".gitattributes", b"*.dat diff=mosaicforge merge=mosaicforge\nlevels/*.lvl merge=mosaicforge\n")
    repo.write("levels/one.lvl", M1)
    repo.commit("a new level folder")
    # From the base's work tree, whose attributes know no .lvl file, at its
    # top and in a folder (the attributes' patterns are from the top).
    repo.git("checkout", "-q", base)
    for cwd in (repo.root, os.path.join(repo.root, "levels")):
        code, page, err = run_review(repo, f"{base}..main", cwd=cwd)
        check(code == 1, f"{base}..main in {cwd}: exit {code} ({err})")
        check_section(page, work, "levels/one.lvl", EMPTY, M1, TILESET, TILESET, {0, 40})
    # A change that switches the driver off for its own map is still shown.
    repo.git("checkout", "-q", "main")
    repo.write(".gitattributes", b"*.dat diff=mosaicforge merge=mosaicforge\nm.dat -merge\n")
    repo.write("m.dat", M2)
    repo.commit("no driver for m.dat")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"HEAD: exit {code} ({err})")
    check_section(page, work, "m.dat", M1, M2, TILESET, TILESET, {40, 100})
    # Run from a hook, which names the index: HEAD's attributes are read
    # without touching it.
    repo.write("staged.dat", M1)
    repo.git("add", "staged.dat")
    repo.write("m.dat", M1)  # the driver is off for it at both ends: listed nowhere
    env = dict(GIT_ENV, GIT_INDEX_FILE=os.path.join(repo.root, ".git", "index"))
    code, page, err = run_review(repo, env=env)
    check(code == 1 and [s["path"] for s in page.sections] == ["staged.dat"], f"the work tree: exit {code} ({err})")
    check_section(page, work, "staged.dat", EMPTY, M1, TILESET, TILESET, {0, 40})
    status = repo.git("status", "--porcelain")
    check(status == " M m.dat\nA  staged.dat\n", f"the index changed: {status!r}")


@row("renames across the attributes' names, a map added with its tileset")
def renamed_across_names(work, repo, t1, t2):
    repo.tileset("a", TILESET)
    repo.write("a/m.dat", BUSY)
    repo.write("a/plain.bin", M1)
    repo.write("b", b"a file where the folder comes\n")
    repo.commit("base")
    repo.git("mv", "a/m.dat", "a/m.bak")
    repo.git("mv", "a/plain.bin", "a/plain.dat")
    os.remove(os.path.join(repo.root, "b"))
    repo.tileset("b", t2)
    repo.write("b/new.dat", M2)
    repo.commit("renames, and a folder with its tileset")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "a/m.bak", BUSY, BUSY, TILESET, TILESET, set(), renamed="a/m.dat")
    check_section(page, work, "a/plain.dat", M1, M1, TILESET, TILESET, set(), renamed="a/plain.bin")
    check_section(page, work, "b/new.dat", EMPTY, M2, t2, t2, {0, 40, 100})


@row("ranges as git reads them; what names no range is refused")
def ranges_as_git_reads_them(work, repo, t1, t2):
    pull_request(repo)
    repo.git("checkout", "-q", "-b", "merged")
    repo.git("merge", "-q", "--no-edit", "-s", "ours", "feature")
    cases = [(["feature^!"], 1, ["m.dat"], ""),
             ([":/^feature"], 1, ["m.dat"], ""),
             (["main^-"], 1, ["m.dat"], ""),
             (["^HEAD"], 2, None, "^HEAD names no range"),
             (["merged^@"], 2, None, "merged^@ names no range"),
             (["merged^!"], 2, None, "merged^! names no range"),
             (["nosuch"], 2, None, "nosuch names no commit")]
    for arguments, exit_code, sections, said in cases:
        code, page, err = run_review(repo, *arguments)
        check(code == exit_code and said in err and (page and [s["path"] for s in page.sections]) == sections,
              f"review {arguments}: exit {code}, {page and [s['path'] for s in page.sections]}, {err!r}")
    code, page, err = run_review(repo, ":/^feature")
    check_section(page, work, "m.dat", M1, map_bytes({0: 5, 40: 7, 300: 1}), TILESET, TILESET, {300})
    # Two ends with no commit in common.
    repo.git("checkout", "-q", "--orphan", "alone")
    repo.commit("alone")
    code, page, err = run_review(repo, "main...alone")
    check(code == 2 and "no commit in common" in err, f"main...alone: exit {code}, {err!r}")


# Settings a user may have that change what git prints; review reads the same.
GIT_SETTINGS = [("diff.relative", "true"), ("diff.noprefix", "true"), ("diff.mnemonicPrefix", "true"),
                ("core.quotePath", "false"), ("color.ui", "always"), ("diff.renames", "false"),
                ("diff.renames", "copies"), ("diff.external", "false"), ("diff.orderFile", "/dev/null"),
                ("log.showSignature", "true"), ("i18n.logOutputEncoding", "ISO-8859-1"), ("core.abbrev", "12")]


@row("a user's git settings do not change the page")
def user_settings(work, repo, t1, t2):
    repo.tileset("a", t1)
    repo.tileset("b", t2)
    repo.write("a/m.dat", M1)
    repo.write("b/old.dat", BUSY)
    repo.commit("base")
    repo.write("a/m.dat", M2)
    repo.git("mv", "b/old.dat", "b/n\u00e9w.dat")
    repo.commit("caf\u00e9: a change and a rename")
    repo.write("a/m.dat", M1)
    subfolder = os.path.join(repo.root, "a")
    for arguments, sections in ((["HEAD"], 2), ([], 1)):
        code, plain, err = run_review(repo, *arguments, cwd=subfolder, text=True)
        check(code == 1 and plain.count("<section") == sections, f"review {arguments}: exit {code}, {err!r}")
        for name, value in GIT_SETTINGS:
            env = dict(GIT_ENV, GIT_CONFIG_COUNT="1", GIT_CONFIG_KEY_0=name, GIT_CONFIG_VALUE_0=value)
            code, page, err = run_review(repo, *arguments, cwd=subfolder, env=env, text=True)
            check(code == 1 and page == plain, f"review {arguments} with {name}={value}: exit {code}, {err!r}"
                  + ("" if page is None or page == plain else ", a different page"))


@row("a submodule at a map's path is not a map")
def submodule(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", M1)
    repo.commit("base")
    here = repo.git("rev-parse", "HEAD").strip()
    for name, commit in (("here.dat", here), ("elsewhere.dat", "1" * len(here))):
        repo.git("update-index", "--add", "--cacheinfo", f"160000,{commit},{name}")
    repo.write("m.dat", M2)
    repo.git("add", "m.dat")
    repo.git("commit", "-q", "-m", "two submodules")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    sections = page.sections if page else []
    check([s["path"] for s in sections] == ["elsewhere.dat", "here.dat", "m.dat"],
          f"sections {[s['path'] for s in sections]}")
    for section in sections[:2]:
        check("submodule" in section["not_a_map"] and section["images"] == [], f"{section['path']}: {section}")
    check_section(page, work, "m.dat", M1, M2, TILESET, TILESET, {40, 100})


@row("tilesets through symbolic links, a folder named tiles.bmp, one unreadable tileset on both sides")
def tileset_links(work, repo, t1, t2):
    repo.tileset("shared", t2)
    os.makedirs(os.path.join(repo.root, "a"))
    os.symlink("../shared/tiles.bmp", os.path.join(repo.root, "a", "tiles.bmp"))
    os.makedirs(os.path.join(repo.root, "b"))
    os.symlink("../../../t1/tiles.bmp", os.path.join(repo.root, "b", "tiles.bmp"))  # out of the tree
    os.makedirs(os.path.join(repo.root, "e"))
    os.symlink("nothing.bmp", os.path.join(repo.root, "e", "tiles.bmp"))
    os.makedirs(os.path.join(repo.root, "f"))
    os.symlink("tiles.bmp", os.path.join(repo.root, "f", "tiles.bmp"))  # a loop
    repo.write("c/tiles.bmp/readme.txt", b"a folder\n")
    repo.write("d/tiles.bmp", b"BM not a picture")
    for folder in "abcdef":
        repo.write(f"{folder}/m.dat", M1)
    base = repo.commit("base")
    for folder in "abcdef":
        repo.write(f"{folder}/m.dat", M2)
    head = repo.commit("change")
    code, page, err = run_review(repo, "HEAD")
    check(code == 1, f"exit {code} ({err})")
    check_section(page, work, "a/m.dat", M1, M2, t2, t2, {40, 100})
    for folder in "bcef":
        check_section(page, work, f"{folder}/m.dat", M1, M2, None, None, {40, 100},
                      notes=[f"{base} has no {folder}/tiles.bmp", f"{head} has no {folder}/tiles.bmp"])
    check_section(page, work, "d/m.dat", M1, M2, None, None, {40, 100},
                  notes=[f"before side is drawn as cells and their numbers: d/tiles.bmp in {base} cannot",
                         f"after side is drawn as cells and their numbers: d/tiles.bmp in {head} cannot"])
    # The work tree's side reads the link as the checkout has it: no tileset
    # changed; a folder named tiles.bmp is no tileset there either.
    repo.write("a/m.dat", M1)
    repo.write("c/m.dat", M1)
    code, page, err = run_review(repo, "--", "a", "c")
    check(code == 1, f"the work tree: exit {code} ({err})")
    check_section(page, work, "a/m.dat", M2, M1, t2, t2, {40, 100})
    check_section(page, work, "c/m.dat", M2, M1, None, None, {40, 100},
                  notes=[f"{head} has no c/tiles.bmp", "the work tree has no c/tiles.bmp"])


@row("the page is never written over a file review reads: the work tree's maps and tilesets")
def output_is_an_input(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("mosaic.dat", M1)
    os.symlink("tiles.bmp", os.path.join(repo.root, "link.html"))
    repo.commit("base")
    repo.write("mosaic.dat", M2)
    repo.commit("paint")
    repo.write("mosaic.dat", M1)
    top = repo.git("rev-parse", "--show-toplevel").strip()
    cases = [(["--output", "mosaic.dat"], f"the map file {top}/mosaic.dat"),
             (["--output", "tiles.bmp"], f"the tileset {top}/tiles.bmp"),
             (["--output", "link.html"], f"the tileset {top}/tiles.bmp"),
             (["--output", "mosaic.dat", "HEAD"], f"the map file {top}/mosaic.dat")]
    for arguments, said in cases:
        before = {name: open(os.path.join(repo.root, name), "rb").read() for name in ("mosaic.dat", "tiles.bmp")}
        done = subprocess.run([TOOL, "review", *arguments], cwd=repo.root, env=GIT_ENV, capture_output=True, text=True)
        after = {name: open(os.path.join(repo.root, name), "rb").read() for name in ("mosaic.dat", "tiles.bmp")}
        check(done.returncode == 2 and f"it is the same file as {said}" in done.stderr and
              done.stderr.count("\n") == 1 and after == before,
              f"{arguments}: exit {done.returncode}, {done.stderr!r}, files {'kept' if after == before else 'changed'}")


def readme_ci_lines():
    """The git page's CI step: the indented lines after "In CI" in "Reviewing map changes"."""
    page = open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "git.md"), encoding="utf-8").read()
    section = page.split("## Reviewing map changes", 1)[1].split("\n## ", 1)[0]
    after = section.split("In CI", 1)[1]
    lines = [line[4:] for line in after.split("\n") if line.startswith("    ")]
    return "\n".join(lines)


@row("the git page's CI step in a shallow clone of a pull request")
def readme_ci(work, repo, t1, t2):
    pull_request(repo)
    clone = os.path.join(work, "clone")
    subprocess.run(["git", "clone", "-q", "--depth", "1", "--branch", "feature", "file://" + repo.root, clone],
                   env=GIT_ENV, check=True, capture_output=True)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    os.symlink(TOOL, os.path.join(bin_folder, "mosaicforge-map"))
    env = dict(GIT_ENV, BASE="main", PATH=bin_folder + os.pathsep + os.environ["PATH"])
    script = readme_ci_lines()
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=clone, env=env, capture_output=True,
                          text=True)
    check(done.returncode == 0, f"the CI step: exit {done.returncode}: {done.stderr}")
    output = os.path.join(clone, "artifacts", "map-review.html")
    if check(os.path.exists(output), "the CI step wrote no artifacts/map-review.html"):
        page = Page()
        page.feed(open(output, encoding="utf-8").read())
        check_section(page, work, "m.dat", M1, map_bytes({0: 5, 40: 7, 300: 1}), TILESET, TILESET, {300})


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        Recorder.requests.append(self.path)
        self.send_response(404)
        self.end_headers()

    def log_message(self, *arguments):
        pass


def browser(work, t1, t2):
    """The page opened in headless chromium: nothing fetched, nothing said on
    the console, and the first picture on the screenshot."""
    server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    repo = Repo(os.path.join(work, "repo"))
    repo.tileset("", TILESET)
    repo.commit("base")
    # Names that would fetch from the recorder if the page let them be markup.
    repo.write(f"<img src=http:\\\\127.0.0.1:{port}\\x onerror=alert(1)>.dat", M1)
    repo.write("a.dat", M1)
    repo.commit(f'<link rel=stylesheet href="http://127.0.0.1:{port}/subject">')
    page = os.path.join(work, "page.html")
    done = subprocess.run([TOOL, "review", "--output", page, "HEAD"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(done.returncode == 1, f"review: exit {done.returncode}, {done.stderr!r}")
    # The same page with one picture from the recorder: refused by the policy
    # (the console check sees it), and fetched once the policy is taken out
    # (the recorder sees it).
    text = open(page, encoding="utf-8").read()
    fetch = f'<body><img src="http://127.0.0.1:{port}/control">'
    refused, fetched = os.path.join(work, "refused.html"), os.path.join(work, "fetched.html")
    open(refused, "w", encoding="utf-8").write(text.replace("<body>", fetch, 1))
    policy = text[text.index('<meta http-equiv="Content-Security-Policy"'):]
    policy = policy[:policy.index(">") + 1]
    check(policy in text, "no Content-Security-Policy")
    open(fetched, "w", encoding="utf-8").write(text.replace("<body>", fetch, 1).replace(policy, ""))
    results = {}
    for name, path in (("refused", refused), ("fetched", fetched), ("page", page)):
        shot = os.path.join(work, name + ".png")
        Recorder.requests = []
        done = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={os.path.join(work, name + '-profile')}", "--enable-logging=stderr", "--v=0",
             "--hide-scrollbars", "--window-size=1700,1400", f"--screenshot={shot}", "file://" + path],
            capture_output=True, text=True, timeout=120)
        console = [line for line in done.stderr.splitlines() if "CONSOLE" in line or "Refused to" in line]
        results[name] = (done.returncode, list(Recorder.requests), console, shot)
    code, requests, console, _ = results["refused"]
    check(requests == [] and console != [], f"the policy did not refuse: requests {requests}, console {console}")
    code, requests, console, _ = results["fetched"]
    check(requests == ["/control"], f"without the policy: requests {requests}, console {console}")
    code, requests, console, shot = results["page"]
    check(code == 0 and requests == [] and console == [], f"page: exit {code}, requests {requests}, console {console}")
    server.shutdown()
    if not check(os.path.exists(shot), "no screenshot"):
        return
    # The first picture is on the screenshot: its outlined cells show there as
    # 24 x 24 pink rings (the picture is shown at its own size).
    width, height, pixel = marked_cells.read_png(shot)
    pink = marked_cells.COLOURS["pink"]
    rings = 0
    for y in range(0, height - TILE):
        for x in range(0, width - TILE):
            if pixel(x, y) != pink or pixel(x + TILE - 1, y) != pink:
                continue
            if all(pixel(x + i, y) == pink and pixel(x + i, y + TILE - 1) == pink and
                   pixel(x, y + i) == pink and pixel(x + TILE - 1, y + i) == pink for i in range(TILE)):
                rings += 1
    check(rings >= 4, f"the screenshot shows {rings} outlined cells, not the first picture's 4")


def large_tileset(path, colour, side=8192):
    """A PNG of side x side pixels all of `colour` (a 1-bit palette image: a few KB on disk)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    packer = zlib.compressobj(9)
    row = bytes(1 + side // 8)
    pixels = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", bytes(colour)) +
                           chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


MEMORY_LIMIT = 1500 * 1000 * 1000  # bytes of address space: a few 8192 x 8192 tilesets (256 MiB each drawn), not ten


def memory(work):
    """Ten folders, each a changed map and an 8192 x 8192 tileset of its own
    colour, reviewed under an address space limit: every side is drawn with
    its own tileset (none said to be unloadable, the changed cell its colour)."""
    repo = Repo(os.path.join(work, "repo"))
    colours = [(60 + 20 * i, 30, 200 - 10 * i) for i in range(10)]
    for i, colour in enumerate(colours):
        os.makedirs(os.path.join(repo.root, f"level{i}"))
        large_tileset(os.path.join(repo.root, f"level{i}", "tiles.bmp"), colour)
        repo.write(f"level{i}/m.dat", M1)
    repo.commit("base")
    for i in range(10):
        repo.write(f"level{i}/m.dat", M2)
    repo.commit("paint")
    output = os.path.join(work, "page.html")
    done = subprocess.run(["prlimit", f"--as={MEMORY_LIMIT}", TOOL, "review", "--output", output, "HEAD"],
                          cwd=repo.root, env=GIT_ENV, capture_output=True, text=True)
    if not check(done.returncode == 1, f"review: exit {done.returncode}, {done.stderr!r}"):
        return
    page = Page()
    page.feed(open(output, encoding="utf-8").read())
    check([s["path"] for s in page.sections] == [f"level{i}/m.dat" for i in range(10)],
          f"sections {[s['path'] for s in page.sections]}")
    for i, section in enumerate(page.sections):
        check(section["notes"] == [], f"{section['path']}: {section['notes']}")
        picture = picture_of(section, work)
        if picture is None:
            continue
        _, _, pixel = read_png(picture)
        centre = 100 % COLUMNS * TILE + TILE // 2, 100 // COLUMNS * TILE + TILE // 2  # cell 100, changed
        for side in (0, 1):
            x, y = centre[0] + side * (COLUMNS * TILE + GAP), centre[1]
            check(pixel(x, y) == colours[i], f"{section['path']}: side {side} shows {pixel(x, y)}, not {colours[i]}")


def main():
    work = tempfile.mkdtemp(prefix="mosaicforge-review-")
    try:
        t1, t2 = os.path.join(work, "t1", "tiles.bmp"), os.path.join(work, "t2", "tiles.bmp")
        os.makedirs(os.path.dirname(t1))
        os.makedirs(os.path.dirname(t2))
        shutil.copyfile(TILESET, t1)
        other_tileset(t2)
        if "--browser" in sys.argv[3:]:
            browser(work, t1, t2)
        elif "--memory" in sys.argv[3:]:
            memory(work)
        else:
            for index, (name, function) in enumerate(ROWS_TABLE):
                print("--", name)
                folder = os.path.join(work, f"row{index}")
                os.makedirs(folder)
                function(folder, Repo(os.path.join(folder, "repo")), t1, t2)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
