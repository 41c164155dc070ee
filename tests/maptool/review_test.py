"""mosaicforge-map review against real git repositories made in temporary
folders, one row of the table per kind of change. Each row runs the real
program, parses the page it writes with Python's html.parser and checks its
sections, the names it shows (escaped), and each view's picture as its
embedded pictures stack it: 1592 x 576, the changed cells outlined
(marked_cells.py), and each side the very pixels `diff --before-after
--picture` draws with that side's tileset.

usage: review_test.py MAPTOOL TILESET [--browser | --memory]
  --browser: the page opened in headless chromium instead (no request made,
  no console error, the first picture on the screenshot; each view and an
  enlarged region the map as render draws it, faded and outlined).
  --memory: ten maps, each with a large tileset of its own, reviewed under an
  address space limit a few of the tilesets fit in, not all ten.
"""
import base64
import functools
import itertools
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
from headless_chromium import chromium_command  # noqa: E402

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
            self._section = {"id": attrs.get("id"), "path": "", "status": "", "notes": [], "renamed": "",
                             "not_a_map": "", "cells": "", "images": [], "pictures": {}, "sides": [], "titles": [],
                             "regions": [], "views": [], "patches": [], "places": {}, "zooms": []}
            self.sections.append(self._section)
            # The section's pictures, each once, as CSS variables its views share:
            # each a list of PNG data: URIs stacked (the first on top), or none;
            # a whole map's with the lists of their background sizes and
            # positions in a box of the whole map (NAME-size, NAME-at).
            for declaration in (attrs.get("style") or "").split(";--"):
                name, _, value = declaration.lstrip("-").partition(":")
                if name.endswith(("-size", "-at")):
                    picture, _, what = name.rpartition("-")
                    self._section["places"].setdefault(picture, {})[what] = value.split(",")
                elif value == "none":
                    self._section["pictures"][name] = []
                elif value.startswith("url(") and value.endswith(")"):
                    self._section["pictures"][name] = value[4:-1].split("),url(")
            if "tiles" in self._section["pictures"]:
                self._section["images"].append({"src": self._section["pictures"]["tiles"]})
                self.images.append(self._section["images"][-1])
        section = self._section
        if section is not None and tag == "i" and attrs.get("class") == "patch" and "patches" in [
                a.get("class") for _, a in self._stack]:
            style = dict(d.split(":", 1) for d in attrs.get("style", "").split(";"))
            section["patches"].append((float(style["left"][:-1]), float(style["top"][:-1]),
                                       style["background-position"].split()[0]))
        # An enlarged region's side: the box it shows, the whole map's box enlarged behind it, and
        # the after side's cells placed in that.
        if section is not None and tag == "div" and attrs.get("class") == "whole":
            box = dict(d.split(":", 1) for d in self._stack[-2][1].get("style", "").split(";"))
            whole = dict(d.split(":", 1) for d in attrs.get("style", "").split(";"))
            section["zooms"].append({"box": box, "whole": whole, "patches": []})
        if section is not None and tag == "i" and attrs.get("class") == "patch" and "whole" in [
                a.get("class") for _, a in self._stack]:
            style = dict(d.split(":", 1) for d in attrs.get("style", "").split(";"))
            section["zooms"][-1]["patches"].append((float(style["left"][:-1]), float(style["top"][:-1])))
        if section is not None and tag == "span" and attrs.get("class") == "cell":
            section["titles"].append(attrs.get("title"))
        if section is not None and tag == "input" and attrs.get("type") == "radio":
            section["views"].append((attrs.get("class"), "checked" in attrs))
        if tag == "img":
            self.images.append(attrs)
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
        elif tags[-2:] == ["h2", "small"]:
            section["status"] += data
        elif "note" in classes:
            section["notes"].append(data)
        elif "renamed" in classes and tags[-1] == "code":
            section["renamed"] += data
        elif "not-a-map" in classes:
            section["not_a_map"] += data
        elif "cells" in classes:
            section["cells"] += data
        elif "sides" in classes and tags[-1] == "span" and "stage" in classes:
            section["sides"].append(data)
        elif "regions" in classes and tags[-1] == "li":
            section["regions"].append(data)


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


def git_failing_at(work, command, message):
    """An environment whose git (a script in work/bin) fails `command` with
    "fatal: MESSAGE" and runs every other as the real git does."""
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    fake = os.path.join(bin_folder, "git")
    open(fake, "w").write('#!/bin/sh\n'
                          f'case " $* " in *" {command} "*) echo "fatal: {message}" >&2; exit 128;; esac\n'
                          f'exec {shutil.which("git")} "$@"\n')
    os.chmod(fake, 0o755)
    return dict(GIT_ENV, PATH=bin_folder + os.pathsep + os.environ["PATH"])


PICTURES = ["after", "after-light", "after-tiles", "ground", "light", "tiles"]  # a section's CSS variables
BACKGROUND = (100, 100, 255)  # the maps' background, between the two sides too
# What each view stacks on each side, the top first, and the after side's
# changed cells over it (a changed map's), side by side in one picture.
VIEW_STACKS = {"both": ("light", "tiles"), "tiles": ("tiles",), "light": ("light", "ground")}
VIEW_CELLS = {"both": "after", "tiles": "after-tiles", "light": "after-light"}


def decoded(source, folder, size):
    """One PNG data: URI decoded into a file of its own, read: its rows, None where transparent."""
    prefix = "data:image/png;base64,"
    if not check(source.startswith(prefix), "a picture is no PNG data: URI"):
        return [[None] * size[0]] * size[1]
    path = os.path.join(folder, f"part-{next(PICTURE_NUMBERS)}.png")
    data = base64.b64decode(source[len(prefix):], validate=True)
    open(path, "wb").write(data)
    # As small as the picture allows: a palette names each colour once.
    at = data.find(b"PLTE")
    if at > 0:
        palette = data[at + 4:at + 4 + struct.unpack(">I", data[at - 4:at])[0]]
        entries = [palette[i:i + 3] for i in range(0, len(palette), 3)]
        check(len(set(entries)) == len(entries), f"a palette names {len(entries) - len(set(entries))} colours twice")
    width, height, rows = marked_cells.read_rows(path)
    check((width, height) == size, f"a picture is {width} x {height}, not {size}")
    return rows


def placed(size, at):
    """Where a part of a whole map's picture lies, from its CSS background-size
    and -position in a box of the whole map: (left, top, width, height) in
    pixels. A position of P % puts the part's P % point at the box's."""
    box = (COLUMNS * TILE, ROWS * TILE)
    sizes, positions = size.split(), at.split()
    extent = [round(float(value[:-1]) * whole / 100) for value, whole in zip(sizes, box)]
    start = [0 if value == "0" else round(float(value[:-1]) * (whole - length) / 100)
             for value, whole, length in zip(positions, box, extent)]
    rectangle = (start[0], start[1], extent[0], extent[1])
    check(len(sizes) == len(positions) == 2 and all(value.endswith("%") for value in sizes)
          and all(value % TILE == 0 for value in rectangle) and start[0] + extent[0] <= box[0]
          and start[1] + extent[1] <= box[1], f"a part of a map lies at {size} {at}: {rectangle}")
    return rectangle


def map_parts(section, name, folder):
    """The PNGs of the section's picture `name` of a whole map, each decoded at
    the size its place says and set there in rows of the whole map, None
    around it."""
    sources = section["pictures"][name]
    places = section["places"].get(name, {})
    if not check(len(places.get("size", [])) == len(places.get("at", [])) == max(1, len(sources)),
                 f"{section['path']}: {name}'s places {places} are not one a picture"):
        return []
    parts = []
    for source, size, at in zip(sources, places["size"], places["at"]):
        left, top, width, height = placed(size, at)
        rows = [[None] * (COLUMNS * TILE) for _ in range(ROWS * TILE)]
        own = decoded(source, folder, (width, height))[:height]
        for y, row in enumerate(own):
            rows[top + y][left:left + width] = row[:width]
        # No smaller rectangle of cells holds what it shows: it shows a pixel in its first and last
        # row and column of cells.
        shown = [(x, y) for y, row in enumerate(own) for x, pixel in enumerate(row) if pixel is not None]
        edges = ({x // TILE for x, _ in shown}, {width // TILE - 1 - x // TILE for x, _ in shown},
                 {y // TILE for _, y in shown}, {height // TILE - 1 - y // TILE for _, y in shown})
        check(all(0 in edge for edge in edges), f"{section['path']}: a part of {name} at {size} {at} could be smaller")
        parts.append(rows)
    return parts


def patch_cells(section):
    """The cells over the after side, in the order of their picture's: from each one's place and its
    picture's position."""
    count = len(section["patches"])
    cells = {}
    for left, top, position in section["patches"]:
        cell = round(top * ROWS / 100) * COLUMNS + round(left * COLUMNS / 100)
        index = round(float(position[:-1]) * (count - 1) / 100) if position.endswith("%") else 0
        cells[index] = cell
    check(sorted(cells) == list(range(count)), f"{section['path']}: the after side's cells {cells}")
    return [cells[index] for index in sorted(cells)]


def check_zooms(section):
    """Each enlarged region's after side places the after side's cells that lie in the region, and
    only those; its before side none."""
    after = set(patch_cells(section)) if len(section["sides"]) == 2 else set()
    for index, zoom in enumerate(section["zooms"]):
        scale = int(zoom["whole"]["width"][:-2]) // (COLUMNS * TILE)
        left, top = (-int(zoom["whole"][side][:-2]) // (TILE * scale) for side in ("left", "top"))
        across, down = (int(zoom["box"][side][:-2]) // (TILE * scale) for side in ("width", "height"))
        inside = {row * COLUMNS + column for row in range(top, top + down) for column in range(left, left + across)}
        placed_cells = {round(y * ROWS / 100) * COLUMNS + round(x * COLUMNS / 100) for x, y in zoom["patches"]}
        wanted = after & inside if index % 2 == 1 else set()
        check(placed_cells == wanted, f"{section['path']}: enlarged region {index // 2 + 1}, side {index % 2}, "
              f"places cells {sorted(placed_cells)}, not {sorted(wanted)}")


def stacked(parts):
    """The rows of pictures stacked, the first on top; None where none shows anything."""
    rows = [list(row) for row in parts[0]] if parts else []
    for part in parts[1:]:
        rows = [[top if top is not None else below for top, below in zip(row, lower)] for row, lower in zip(rows, part)]
    return rows


def picture_of(section, folder, view="both"):
    """The section's picture of `view` as its stacked pictures show it, both
    sides with the gap between (one side for an added or deleted map), written
    into a file of its own."""
    if not check(sorted(section["pictures"]) == PICTURES, f"{section['path']}: pictures {sorted(section['pictures'])}"):
        return None
    cells = patch_cells(section)
    strip = (max(1, len(cells)) * TILE, TILE)
    parts = {name: [decoded(source, folder, strip) for source in sources] if name.startswith("after")
             else map_parts(section, name, folder) for name, sources in section["pictures"].items()}
    sides = [stacked([rows for name in VIEW_STACKS[view] for rows in parts[name]]) for _ in section["sides"]]
    if len(sides) == 2:
        over = stacked(parts[VIEW_CELLS[view]])
        check(over == [] or len(over) == TILE, f"{section['path']}: the after side's cells are {len(over)} high")
        for index, cell in enumerate(cells if over else []):
            left, top = cell % COLUMNS * TILE, cell // COLUMNS * TILE
            for y in range(TILE):
                sides[1][top + y][left:left + TILE] = over[y][index * TILE:index * TILE + TILE]
    holes = sum(row.count(None) for side in sides for row in side)
    check(holes == 0, f"{section['path']}: {view} shows nothing at {holes} pixels")
    rows = [sum(([pixel or (0, 0, 0) for pixel in side[y]] for side in sides[:1]), []) +
            sum(([BACKGROUND] * GAP + [pixel or (0, 0, 0) for pixel in side[y]] for side in sides[1:]), [])
            for y in range(ROWS * TILE)]
    # A name of its own: read_png keeps what it read by name.
    path = os.path.join(folder, f"{section['id']}-{view}-{next(PICTURE_NUMBERS)}.png")
    marked_cells.write_png(path, len(rows[0]), rows)
    return path


PICTURE_NUMBERS = itertools.count()


def marked(path):
    return subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "marked_cells.py"), path],
                          check=True, capture_output=True, text=True).stdout.strip()


def expected_marks(cells, panels=2):
    listed = " ".join(str(cell) for cell in sorted(cells)) or "-"
    return "\n".join(f"panel {panel}: pink {listed}; cyan -" for panel in range(panels))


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
    out = os.path.join(folder, f"{name}-{next(PICTURE_NUMBERS)}.diff.png")  # a name of its own, as picture_of's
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
    picture = picture_of(section, folder)
    if picture is None:
        return
    check_zooms(section)
    # An added or deleted map is shown once, the side it has; a changed one before and after.
    sides = [(side, tileset) for side, tileset, content in ((0, old_tileset, old), (1, new_tileset, new)) if content]
    names = [("before", "after")[side] for side, _ in sides]
    check(section["sides"] == names, f"{path}: the sides are labelled {section['sides']}, not {names}")
    width, height, _ = read_png(picture)
    check((width, height) == ((PICTURE_SIZE[0] - GAP) // 2, PICTURE_SIZE[1]) if len(sides) == 1 else PICTURE_SIZE,
          f"{path}: the picture is {width} x {height}")
    check(marked(picture) == expected_marks(changed_cells, len(sides)), f"{path}: outlined cells {marked(picture)!r}")
    check(len(section["titles"]) == len(changed_cells) * len(sides), f"{path}: {len(section['titles'])} cell titles")
    lines = section["cells"].strip().split("\n")
    check(len(lines) == len(changed_cells) + 1, f"{path}: cell lines {lines}")
    for shown, (side, tileset) in enumerate(sides):
        if tileset is None:
            check_numbers_only(picture, shown, changed_cells, path)
            continue
        expected = diff_picture(folder, old, new, tileset, f"{section['id']}-{side}")
        check(panel(picture, shown) == panel(expected, side),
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
    check([s["path"] for s in page.sections] == ["one/m.dat", "two/m.dat"], f"{[s['path'] for s in page.sections]}")
    check_section(page, work, "one/m.dat", M1, M2, t1, t1, {40, 100})
    check_section(page, work, "two/m.dat", M1, M2, t2, t2, {40, 100})
    # PATHs are taken from the current folder, as git takes them.
    for cwd, path, shown in (("", "two", ["two/m.dat"]), ("one", "../two", ["two/m.dat"]), ("one", "two", [])):
        code, page, err = run_review(repo, "HEAD", "--", path, cwd=os.path.join(repo.root, cwd))
        check(code == 0 and [s["path"] for s in page.sections] == shown,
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
    check(code == 0, f"exit {code} ({err})")
    check(page.scripts == 0 and page.event_attributes == [], f"scripts {page.scripts}, {page.event_attributes}")
    check(len(page.images) == 3, f"{len(page.images)} pictures, not the 3 maps'")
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


def base_and_change(repo, before=M1, after=M2, tileset=TILESET):
    """The tileset and m.dat as `before` committed, then m.dat as `after` committed."""
    repo.tileset("", tileset)
    repo.write("m.dat", before)
    repo.commit("base")
    repo.write("m.dat", after)
    repo.commit("change")


@row("exit codes as git diff's: 0 whether or not maps changed, 1 with --exit-code when they did, 2 on trouble")
def exit_codes(work, repo, t1, t2):
    base_and_change(repo)
    repo.write("readme.txt", b"text\n")
    repo.commit("text only")
    cases = [(["HEAD~1"], 0, 1), (["--exit-code", "HEAD~1"], 1, 1), (["HEAD"], 0, 0), (["--exit-code", "HEAD"], 0, 0),
             (["HEAD~1", "--exit-code"], 1, 1), (["--exit-code", "nosuch"], 2, None), (["--", "--exit-code"], 0, 0)]
    for arguments, exit_code, sections in cases:
        code, page, err = run_review(repo, *arguments)
        check(code == exit_code and (page and len(page.sections)) == sections,
              f"review {arguments}: exit {code}, {page and len(page.sections)} sections, {err!r}")


MARKER = "<!-- mosaicforge-map review -->"
MARKDOWN_LIMIT = 65536


def run_markdown(repo, *arguments):
    """Runs review --format markdown to standard output: (exit code, text, stderr)."""
    done = subprocess.run([TOOL, "review", "--format", "markdown", "--output", "-", *arguments], cwd=repo.root,
                          env=GIT_ENV, capture_output=True)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode()


class Rendered(html.parser.HTMLParser):
    """What GitHub's own Markdown renderer (cmark-gfm) makes of a summary:
    its tags, the text of each h3 and the code blocks under each."""

    def __init__(self, markdown):
        super().__init__()
        self.tags, self.headings, self.blocks, self.text = [], [], {}, ""
        self._in = []
        done = subprocess.run(["cmark-gfm"], input=markdown.encode(), capture_output=True, check=True)
        self.feed(done.stdout.decode())

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self._in.append(tag)
        if tag == "h3":
            self.headings.append("")
        if tag == "pre" and self.headings:
            self.blocks.setdefault(len(self.headings) - 1, []).append("")

    def handle_endtag(self, tag):
        while self._in and self._in.pop() != tag:
            pass

    def handle_data(self, data):
        self.text += data
        if "h3" in self._in:
            self.headings[-1] += data
        elif "pre" in self._in:
            self.blocks[len(self.headings) - 1][-1] += data


def grid_cells(block):
    """The cells a layer's grid marks with #."""
    lines = block.strip("\n").split("\n")
    if not check(len(lines) == ROWS and all(len(line) == COLUMNS for line in lines), f"a grid of {lines}"):
        return set()
    return {row * COLUMNS + column for row, line in enumerate(lines) for column, mark in enumerate(line) if mark == "#"}


@row("the Markdown summary: its marker, range, commits, each map's counts, regions and grids, no picture")
def markdown_parts(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.write("m.dat", map_bytes({}))
    repo.write("gone.dat", M1)
    repo.commit("base")
    town = {row * COLUMNS + column: 5 for row in range(14, 24) for column in range(16)}
    data = bytearray(map_bytes(town))
    data[2 * 40 + 1] = 3  # the light of row 1, column 7
    repo.write("m.dat", bytes(data))
    os.remove(os.path.join(repo.root, "gone.dat"))
    repo.write("``tick`.dat", BUSY)
    repo.write("notes.dat", b"not a map\n")
    subject = '<script>alert(1)</script> *bold* [link](http://x) <!--'
    repo.git("add", "-A")
    repo.git("commit", "-q", "-m", subject)
    code, text, err = run_markdown(repo, "HEAD")
    check(code == 0 and err == "", f"exit {code}, {err!r}")
    check(text.startswith(MARKER + "\n"), f"the summary opens with {text[:60]!r}")
    check("data:" not in text and "<img" not in text, "the summary carries a picture")
    rendered = Rendered(text)
    check(not {"script", "img", "a"} & set(rendered.tags), f"markup from the repository: {rendered.tags}")
    check(subject in rendered.text, f"the subject is not shown as it is: {rendered.text[:300]!r}")
    check("Range: HEAD (" in rendered.text, f"the range: {rendered.text[:300]!r}")
    check(f"3 maps changed, {len(BUSY_CELLS) + 163} cells; 1 file is not a map." in rendered.text, f"summary: {rendered.text[:400]!r}")
    check(rendered.headings == ["``tick`.dat added", "gone.dat deleted", "m.dat changed", "notes.dat added"],
          f"headings {rendered.headings}")
    blocks = text.split("\n### ")
    by_path = dict(zip(["tick", "gone", "m", "notes"], blocks[1:]))
    check("- rows 14\u201323, columns 0\u201315: 160 cells\n- row 1, column 7: 1 cell\n" not in by_path["m"]
          and "- row 1, column 7: 1 cell\n- rows 14\u201323, columns 0\u201315: 160 cells\n" in by_path["m"],
          f"m.dat's regions: {by_path['m'][:400]!r}")
    check("- row 0, column 0: 1 cell\n- row 1, column 7: 1 cell\n" in by_path["gone"], f"gone.dat: {by_path['gone'][:300]!r}")
    check("Light layer: no cell changed." in by_path["gone"], f"gone.dat's light layer: {by_path['gone'][-200:]!r}")
    check("Not a map" in by_path["notes"] and "```" not in by_path["notes"], f"notes.dat: {by_path['notes']!r}")
    grids = rendered.blocks
    expected = {0: (set(BUSY_CELLS), None), 1: ({0, 40}, None), 2: (set(town), {40})}
    for index, (tiles, light) in expected.items():
        found = [grid_cells(block) for block in grids.get(index, [])]
        check(found == ([tiles] if light is None else [tiles, light]), f"{rendered.headings[index]}: grids {found}")
    code, text, err = run_markdown(repo, "--exit-code", "HEAD")
    check(code == 1 and text.startswith(MARKER), f"--exit-code: exit {code}, {err!r}")
    code, text, err = run_markdown(repo, "HEAD..HEAD")
    check(code == 0 and text.startswith(MARKER) and text.endswith("No map changed.\n"), f"no change: {text!r}")


@row("the Markdown summary's bound at 1,000 maps: whole maps first, then paths and counts, the rest counted")
def markdown_bound(work, repo, t1, t2):
    repo.tileset("", TILESET)
    repo.commit("base")
    long_folder = "f" * 200
    for i in range(1000):
        repo.write(f"short/m{i:04d}.dat", BUSY)
        repo.write(f"{long_folder}/m{i:04d}.dat", BUSY)
    repo.commit("two thousand maps")
    for folder, all_listed in (("short", True), (long_folder, False)):
        code, text, err = run_markdown(repo, "HEAD", "--", folder)
        check(code == 0 and err == "", f"{folder[:8]}: exit {code}, {err!r}")
        check(len(text) <= MARKDOWN_LIMIT and len(text.encode()) <= MARKDOWN_LIMIT, f"{len(text)} characters")
        whole = text.count("\n### ")
        listed = [i for i in range(1000) if f"- `{folder}/m{i:04d}.dat` added, " in text]
        check(whole >= 1 and listed == list(range(whole, whole + len(listed))),
              f"{folder[:8]}: {whole} whole, listed {listed[:3]}..")
        said = f"{1000 - whole} maps are not shown in full here"
        check(said in text, f"{folder[:8]}: no line saying {said!r}: {text[-300:]!r}")
        unlisted = 1000 - whole - len(listed)
        check((unlisted == 0) == all_listed and (all_listed or f"{unlisted} of them are not listed" in text),
              f"{folder[:8]}: {unlisted} not listed: {text[-300:]!r}")


def cell_inside(rows, cell):
    """The pixels of a cell's square inside its outline, from one panel's rows."""
    left, top = cell % COLUMNS * TILE, cell // COLUMNS * TILE
    return [row[left + 2:left + TILE - 2] for row in rows[top + 2:top + TILE - 2]]


# A change of every kind a reviewer meets: one cell's tile, another's light, a block of tiles;
# and lights that did not change, one beside a changed cell, which each view shows or leaves out too.
GLANCE_KEPT_LIGHTS = (8, 185)  # row 0, column 8 (in the first enlarged region); row 5, column 20
GLANCE_BEFORE = bytearray(map_bytes({0: 5, 40: 7}))
GLANCE_BLOCK = {row * COLUMNS + column: 5 for row in range(14, 24) for column in range(16)}
GLANCE_AFTER = bytearray(map_bytes({0: 5, 40: 9, **GLANCE_BLOCK}))
GLANCE_LIGHTS = (100, 218, 289, 360)  # lights of row 3, column 1, then three more cells alone
for glance_cell in GLANCE_LIGHTS:
    GLANCE_AFTER[2 * glance_cell + 1] = 3
for glance_cell in GLANCE_KEPT_LIGHTS:
    GLANCE_BEFORE[2 * glance_cell + 1] = GLANCE_AFTER[2 * glance_cell + 1] = 3
GLANCE_BEFORE, GLANCE_AFTER = bytes(GLANCE_BEFORE), bytes(GLANCE_AFTER)
GLANCE_CHANGED = {40, *GLANCE_LIGHTS} | set(GLANCE_BLOCK)


@row("the page at a glance: before and after, a legend, a view per layer, what each cell held, regions enlarged")
def at_a_glance(work, repo, t1, t2):
    base_and_change(repo, GLANCE_BEFORE, GLANCE_AFTER)
    code, text, err = run_review(repo, "HEAD", text=True)
    check(code == 0, f"exit {code} ({err})")
    page = Page()
    page.feed(text)
    check('<div id="legend">' in text and "outlined in pink" in text and "faded towards grey" in text, "no legend")
    check_section(page, work, "m.dat", GLANCE_BEFORE, GLANCE_AFTER, TILESET, TILESET, GLANCE_CHANGED)
    section = page.sections[0]
    check(section["views"] == [("v-both", True), ("v-tiles", False), ("v-light", False), ("v-swipe", False),
                               ("v-onion", False)], f"views {section['views']}")
    for title in ("row 1, column 7: tile 7 \u2192 9", "row 3, column 1: light 0 \u2192 3",
                  "row 14, column 0: tile 0 \u2192 5"):
        check(section["titles"].count(title) == 2, f"no title {title!r} over each side: {section['titles'][:4]}")
    check(section["regions"] == ["row 1, column 7: 1 cell", "row 3, column 1: 1 cell", "row 6, column 20: 1 cell",
                                 "row 8, column 25: 1 cell", "row 10, column 30: 1 cell",
                                 "rows 14\u201323, columns 0\u201315: 160 cells"], f"regions {section['regions']}")
    # The first four small regions enlarged 4 times, each with a cell around
    # it (none past the map's edge), on both sides; the block is big enough.
    check(text.count('<figure class="zoom">') == 4 and "row 8, column 25: 1 cell, 4\u00d7" in text
          and "row 10, column 30" not in text.split('<div class="zooms">')[1].split("</div>\n<details")[0],
          "not the first four small regions enlarged")
    size, whole = "width:288px;height:288px", '<div class="whole" style="width:3168px;height:2304px;left:0px;top:-192px">'
    before = f'<div class="picture" style="{size}">{whole}</div></div><div class="picture" style="{size};--strip:'
    after = text.partition(before)[2].partition('">')[2]
    check(before in text and after.startswith(whole + '<i class="patch"'),
          "row 3, column 1 is not enlarged from column 0 and row 2 on each side")
    check('<details class="cell-list"><summary>Every changed layer cell</summary><pre class="cells">' in text,
          "the cell list is not folded")
    # Each view shows what it says: a layer alone changes only where that layer changed.
    for view, differs, same in (("both", (40, 100), ()), ("tiles", (40,), (100,)), ("light", (100,), (40,))):
        picture = picture_of(section, work, view)
        if picture is None:
            continue
        check(marked(picture) == expected_marks(GLANCE_CHANGED), f"{view}: outlined {marked(picture)}")
        before, after = panel(picture, 0), panel(picture, 1)
        for cell in differs:
            check(cell_inside(before, cell) != cell_inside(after, cell), f"{view}: cell {cell} looks the same")
        for cell in same:
            check(cell_inside(before, cell) == cell_inside(after, cell), f"{view}: cell {cell} looks different")


CORNER_TILES = {(ROWS - 4 + i // 6) * COLUMNS + i % 6: 1 + 7 * i for i in range(24)}  # bottom left: many colours
CORNER_LIGHTS = {row * COLUMNS + column: 1 + (row + column) % 5 for row in range(3) for column in range(30, 33)}


def pixels_around(cells):
    """The rectangle of a map's pixels around `cells`: (left, top, width, height)."""
    xs, ys = [cell % COLUMNS * TILE for cell in cells], [cell // COLUMNS * TILE for cell in cells]
    return min(xs), min(ys), max(xs) + TILE - min(xs), max(ys) + TILE - min(ys)


def corner_map(lights):
    """A map of CORNER_TILES and `lights` {cell: light}, nothing anywhere else."""
    data = bytearray(map_bytes(CORNER_TILES))
    for cell, light in lights.items():
        data[2 * cell + 1] = light
    return bytes(data)


@row("tiles of many colours in one corner, lights in another: each part of a picture only the cells it shows")
def corners(work, repo, t1, t2):
    # A light changed in the map's top right cell: enlarged, it lies in the region's top row and
    # right column too.
    before, after = corner_map(CORNER_LIGHTS), corner_map(CORNER_LIGHTS | {COLUMNS - 1: 7})
    base_and_change(repo, before, after)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "m.dat", before, after, TILESET, TILESET, {COLUMNS - 1})
    section = page.sections[0] if page and page.sections else {"places": {}}
    # The tile layer's second palette holds cells of the corner only; the light layer is the
    # rectangle around the lights.
    tiles, light = section["places"].get("tiles", {}), section["places"].get("light", {})
    rectangles = [placed(size, at) for size, at in zip(tiles.get("size", []), tiles.get("at", []))]
    corner = pixels_around(CORNER_TILES)
    check(len(rectangles) == 2 and corner[0] <= rectangles[0][0] and corner[1] <= rectangles[0][1]
          and rectangles[0][0] + rectangles[0][2] <= corner[0] + corner[2]
          and rectangles[0][1] + rectangles[0][3] <= corner[1] + corner[3],
          f"the tile layer's parts lie at {rectangles}, the second not inside the corner {corner}")
    around = pixels_around(CORNER_LIGHTS)
    check([placed(size, at) for size, at in zip(light.get("size", []), light.get("at", []))] == [around],
          f"the light layer lies at {light}, not around its lights {around}")


NOISY_TILE = 200  # a place of the shipped tileset painted with more colours than a palette holds
NOISY_LIGHTS = {COLUMNS - 2: NOISY_TILE, COLUMNS - 1: NOISY_TILE, 2 * COLUMNS - 1: NOISY_TILE}  # top right


def noisy_tileset(path):
    """The shipped tileset with NOISY_TILE's place painted in TILE x TILE colours, each pixel its own,
    each still its own faded."""
    data = bytearray(open(TILESET, "rb").read())
    for line in range(TILE):
        at = tile_row_at(data, NOISY_TILE, line)
        data[at:at + TILE * 3] = b"".join(bytes((50, line * 8, x * 8)) for x in range(TILE))  # blue, green, red
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(bytes(data))


@row("a light of more colours than the palettes hold, in one corner: one RGBA picture of only its cells")
def rgba_corner(work, repo, t1, t2):
    tileset = os.path.join(work, "noisy", "tiles.bmp")
    noisy_tileset(tileset)
    before = corner_map(NOISY_LIGHTS)
    after = corner_map(NOISY_LIGHTS | {COLUMNS - 2 + COLUMNS: NOISY_TILE})
    base_and_change(repo, before, after, tileset)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "m.dat", before, after, tileset, tileset, {COLUMNS - 2 + COLUMNS})
    section = page.sections[0] if page and page.sections else {"places": {}, "pictures": {}}
    light, sources = section["places"].get("light", {}), section["pictures"].get("light", [])
    png = base64.b64decode(sources[0].partition(",")[2]) if len(sources) == 1 else b""
    check(png[25:26] == b"\x06", f"the light layer is not one RGBA PNG: {len(sources)} pictures")
    around = pixels_around(NOISY_LIGHTS)
    check([placed(size, at) for size, at in zip(light.get("size", []), light.get("at", []))] == [around],
          f"the light layer lies at {light}, not around its lights {around}")


@row("a map of every tile: its pictures in several palettes, each naming a colour once, each side as diff draws it")
def every_tile(work, repo, t1, t2):
    before = map_bytes({cell: cell % 255 + 1 for cell in range(COLUMNS * ROWS)})
    after = map_bytes({cell: cell % 255 + 1 for cell in range(COLUMNS * ROWS)} | {40: 7, 600: 9})
    base_and_change(repo, before, after)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "m.dat", before, after, TILESET, TILESET, {40, 600})
    check(len(page.sections[0]["pictures"]["tiles"]) > 1, "the tile layer's colours fit one palette: no test of many")


@row("many cells painted: the after side's strip of them in several palettes, each the whole strip")
def many_painted(work, repo, t1, t2):
    painted = {cell: cell % 100 + 1 for cell in range(0, COLUMNS * ROWS, 5)}
    base_and_change(repo, map_bytes({}), map_bytes(painted))
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "m.dat", map_bytes({}), map_bytes(painted), TILESET, TILESET, set(painted))
    check(len(page.sections[0]["pictures"]["after-tiles"]) > 1, "the after side's cells fit one palette")


@row("tiles alike but for one pixel each, at places all over the tile: each cell shows its own pixel")
def one_pixel_apart(work, repo, t1, t2):
    tileset = os.path.join(work, "tiles", "tiles.bmp")
    # Place 0 (the light layer's: it draws nothing) and place 1 stay as they are; every other place holds
    # tile 1 but for one pixel of its own, so that each cell is the first cell's, tile 1, but for that pixel.
    rearranged_tileset(tileset, lambda place: min(place, 1),
                       lambda place: place > 1 and (place * 53 % TILE, place * 53 // TILE % TILE, bytes((place % 256, 40, 200))))
    before = map_bytes({cell: cell % 255 + 1 for cell in range(COLUMNS * ROWS)})
    after = map_bytes({cell: cell % 255 + 1 for cell in range(COLUMNS * ROWS)} | {40: 7, 600: 9})
    base_and_change(repo, before, after, tileset)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "m.dat", before, after, tileset, tileset, {40, 600})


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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
             (["review", "nosuch"], repo.root, 2, "cannot review nosuch (it names no commit)"),
             (["review", "nosuch..HEAD"], repo.root, 2, "cannot review nosuch..HEAD (it names no commit)"),
             (["review", "--output", repo.root], repo.root, 2, "it is a folder"),
             (["review", "HEAD", "HEAD~1"], repo.root, 129, "one range, not HEAD and HEAD~1 (paths go after --)" + usage)]
    for arguments, cwd, code, said in cases:
        done = subprocess.run([TOOL, *arguments], cwd=cwd, env=GIT_ENV, capture_output=True, text=True)
        check(done.returncode == code and said in done.stderr and done.stderr.count(".\n") == (2 if code == 129 else 1)
              and not os.path.exists(os.path.join(cwd, "mosaicforge-review.html")),
              f"{arguments}: exit {done.returncode}, {done.stderr!r}")
    done = subprocess.run([TOOL, "review", "--output", "-"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(done.returncode == 0 and done.stdout.startswith(b"<!DOCTYPE html>") and done.stderr == b"",
          f"--output -: exit {done.returncode}, {done.stderr!r}")
    short = subprocess.run([TOOL, "review", "-o-"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(short.returncode == 0 and short.stdout == done.stdout and short.stderr == b"",
          f"-o-: exit {short.returncode}, {short.stderr!r}")
    done = subprocess.run([TOOL, "review"], cwd=repo.root, env=GIT_ENV, capture_output=True)
    check(done.returncode == 0 and os.path.exists(os.path.join(repo.root, "mosaicforge-review.html")),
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
    check(done.returncode == 0 and b"map 1 of 1" in said, f"progress on a terminal: {said!r}")
    # A git that fails to say which files are maps fails the review, never gives "No map changed".
    done = subprocess.run([TOOL, "review", "--output", "-", "HEAD"], cwd=repo.root, capture_output=True, text=True,
                          env=git_failing_at(work, "check-attr", "no attributes"))
    check(done.returncode == 2 and "check-attr failed: no attributes" in done.stderr,
          f"check-attr failing: exit {done.returncode}, {done.stderr!r}")


@row("a shallow clone: a commit whose parent is not there is said so, never drawn against the empty tree")
def shallow_clone(work, repo, t1, t2):
    base_and_change(repo)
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
    check(code == 0, f"review of the root commit: exit {code} ({err})")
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
        check(code == 0, f"{base}..main in {cwd}: exit {code} ({err})")
        check_section(page, work, "levels/one.lvl", EMPTY, M1, TILESET, TILESET, {0, 40})
    # A change that switches the driver off for its own map is still shown.
    repo.git("checkout", "-q", "main")
    repo.write(".gitattributes", b"*.dat diff=mosaicforge merge=mosaicforge\nm.dat -merge\n")
    repo.write("m.dat", M2)
    repo.commit("no driver for m.dat")
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"HEAD: exit {code} ({err})")
    check_section(page, work, "m.dat", M1, M2, TILESET, TILESET, {40, 100})
    # Run from a hook, which names the index: HEAD's attributes are read
    # without touching it.
    repo.write("staged.dat", M1)
    repo.git("add", "staged.dat")
    repo.write("m.dat", M1)  # the driver is off for it at both ends: listed nowhere
    env = dict(GIT_ENV, GIT_INDEX_FILE=os.path.join(repo.root, ".git", "index"))
    code, page, err = run_review(repo, env=env)
    check(code == 0 and [s["path"] for s in page.sections] == ["staged.dat"], f"the work tree: exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
    check_section(page, work, "a/m.bak", BUSY, BUSY, TILESET, TILESET, set(), renamed="a/m.dat")
    check_section(page, work, "a/plain.dat", M1, M1, TILESET, TILESET, set(), renamed="a/plain.bin")
    check_section(page, work, "b/new.dat", EMPTY, M2, t2, t2, {0, 40, 100})


@row("ranges as git reads them; what names no range is refused")
def ranges_as_git_reads_them(work, repo, t1, t2):
    pull_request(repo)
    repo.git("checkout", "-q", "-b", "merged")
    repo.git("merge", "-q", "--no-edit", "-s", "ours", "feature")
    cases = [(["feature^!"], 0, ["m.dat"], ""),
             ([":/^feature"], 0, ["m.dat"], ""),
             (["main^-"], 0, ["m.dat"], ""),
             (["^HEAD"], 2, None, "cannot review ^HEAD (it names no range: "),
             (["merged^@"], 2, None, "cannot review merged^@ (it names no range: "),
             (["merged^!"], 2, None, "cannot review merged^! (it names no range: "),
             (["nosuch"], 2, None, "cannot review nosuch (it names no commit)")]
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
        check(code == 0 and plain.count("<section") == sections, f"review {arguments}: exit {code}, {err!r}")
        for name, value in GIT_SETTINGS:
            env = dict(GIT_ENV, GIT_CONFIG_COUNT="1", GIT_CONFIG_KEY_0=name, GIT_CONFIG_VALUE_0=value)
            code, page, err = run_review(repo, *arguments, cwd=subfolder, env=env, text=True)
            check(code == 0 and page == plain, f"review {arguments} with {name}={value}: exit {code}, {err!r}"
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"exit {code} ({err})")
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
    check(code == 0, f"the work tree: exit {code} ({err})")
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
    cases = [(["--output", "mosaic.dat"], "the map file"),
             (["--output", "tiles.bmp"], "the tileset"),
             (["--output", "link.html"], "the tileset"),
             (["--output", "mosaic.dat", "HEAD"], "the map file")]
    for arguments, said in cases:
        before = {name: open(os.path.join(repo.root, name), "rb").read() for name in ("mosaic.dat", "tiles.bmp")}
        done = subprocess.run([TOOL, "review", *arguments], cwd=repo.root, env=GIT_ENV, capture_output=True, text=True)
        after = {name: open(os.path.join(repo.root, name), "rb").read() for name in ("mosaic.dat", "tiles.bmp")}
        sentence = f"mosaicforge-map: cannot write the page {arguments[1]} (it is the same file as {said}).\n"
        check(done.returncode == 2 and done.stderr == sentence and after == before,
              f"{arguments}: exit {done.returncode}, {done.stderr!r}, files {'kept' if after == before else 'changed'}")


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def readme_ci_lines():
    """The git page's CI step: the indented lines under "In any CI" in "Reviewing map changes"."""
    page = open(os.path.join(SOURCE, "docs", "git.md"), encoding="utf-8").read()
    section = page.split("## Reviewing map changes", 1)[1].split("\n## ", 1)[0]
    after = section.split("### In any CI", 1)[1]
    lines = [line[4:] for line in after.split("\n") if line.startswith("    ")]
    return "\n".join(lines)


def readme_actions_lines():
    """The README's GitHub Actions step: its env and the lines of its `run: |`."""
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    step = readme.split("    - name: Map review\n", 1)[1].split("\n\n", 1)[0].split("\n")
    run = step.index("      run: |")
    env = dict(line.strip().split(": ", 1) for line in step[:run] if line.startswith("        "))
    return env, "\n".join(line[8:] for line in step[run + 1:])


@row("the git page's CI step in a shallow clone of a pull request, and the README's Actions step")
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
    summary = os.path.join(clone, "artifacts", "map-review.md")
    if check(os.path.exists(summary), "the CI step wrote no artifacts/map-review.md"):
        text = open(summary, encoding="utf-8").read()
        check(text.startswith(MARKER) and "### `m.dat` changed" in text and "row 9, column 3: 1 cell" in text,
              f"the summary: {text[:300]!r}")
    # The README's Actions step, in the clone the step above deepened: it
    # appends the summary to the job's summary file.
    step_env, script = readme_actions_lines()
    check(step_env == {"BASE": "${{ github.base_ref }}"}, f"the step's env {step_env}")
    job_summary = os.path.join(work, "job-summary.md")
    open(job_summary, "w").write("an earlier step\n")
    done = subprocess.run(["bash", "-eo", "pipefail", "-c", script], cwd=clone, capture_output=True, text=True,
                          env=dict(env, GITHUB_STEP_SUMMARY=job_summary))
    check(done.returncode == 0, f"the Actions step: exit {done.returncode}: {done.stderr}")
    written = open(job_summary, encoding="utf-8").read()
    check(written.startswith("an earlier step\n" + MARKER + "\n") and "### `m.dat` changed" in written,
          f"the job summary: {written[:300]!r}")


def tile_row_at(data, place, line):
    """Where line `line` of place `place` of a tileset (a 24-bit BMP, rows bottom up) starts in its bytes."""
    start = int.from_bytes(data[10:14], "little")
    width, height = struct.unpack("<ii", data[18:26])
    stride = (width * 3 + 3) // 4 * 4
    return start + (height - 1 - (place // 21 * TILE + line)) * stride + place % 21 * TILE * 3


def rearranged_tileset(path, old_tile_at, repaint=None):
    """The shipped tileset with each place p holding its tile old_tile_at(p),
    or magenta for None; then `repaint(place)` ((x, y, BGR bytes) or None), a
    pixel of its own painted over each place."""
    data = bytearray(open(TILESET, "rb").read())
    out = bytearray(data)
    for place in range(21 * (struct.unpack("<i", data[22:26])[0] // TILE)):
        tile = old_tile_at(place)
        for line in range(TILE):
            at = tile_row_at(data, place, line)
            out[at:at + TILE * 3] = (b"\xff\x00\xff" * TILE if tile is None
                                     else data[tile_row_at(data, tile, line):][:TILE * 3])
        pixel = repaint(place) if repaint else None
        if pixel:
            at = tile_row_at(data, place, pixel[1]) + pixel[0] * 3
            out[at:at + 3] = pixel[2]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(bytes(out))


def reversed_tile(place):
    return place if place == 0 or place > 255 else 256 - place


LOW = map_bytes({3: 3, 50: 3})  # tile 3 alone


def levels_with_moved_tiles(work, repo, old_tile_at):
    """levels/a.dat (M1), levels/b.dat (LOW) and levels/e.dat beside
    levels/tiles.bmp, and other/c.dat with a tileset of its own; then
    levels/tiles.bmp rearranged by `old_tile_at`, committed with e.dat renamed
    f.dat. The base commit's short id."""
    repo.tileset("levels", TILESET)
    repo.tileset("other", TILESET)
    repo.write("levels/a.dat", M1)
    repo.write("levels/b.dat", LOW)
    repo.write("levels/readme.txt", b"levels\n")
    repo.write("other/c.dat", M1)
    repo.write("levels/e.dat", map_bytes({9: 9}))
    base = repo.commit("base")
    rearranged_tileset(os.path.join(repo.root, "levels", "tiles.bmp"), old_tile_at)
    repo.git("mv", "levels/e.dat", "levels/f.dat")
    repo.commit("tiles rearranged")
    return base


def check_look_section(page, work, path, old_map, changed_cells, old_tileset, new_tileset, retile_line):
    """A map whose bytes the range left as they were, listed because its look
    changed: each side `old_map` drawn with its own tileset, the cells whose
    look changed outlined, and the retile line when given (else no mention)."""
    found = [s for s in page.sections if s["path"] == path]
    if not check(len(found) == 1, f"one section for {path!r}, found {[s['path'] for s in page.sections]}"):
        return
    section = found[0]
    check(section["status"] == "looks different: its tileset changed", f"{path}: status {section['status']!r}")
    said = " ".join(section["notes"])
    if retile_line:
        check("retile carries the map over" in said and retile_line in said, f"{path}: notes {section['notes']}")
    else:
        check("retile" not in said, f"{path}: retile offered: {section['notes']}")
    picture = picture_of(section, work)
    if picture is None:
        return
    check(marked(picture) == expected_marks(changed_cells), f"{path}: outlined cells {marked(picture)!r}")
    # diff marks the same cells when a map differs from old_map there.
    other = bytearray(old_map)
    for cell in changed_cells:
        other[2 * cell] ^= 1
    for side, tileset, (before, after) in ((0, old_tileset, (old_map, bytes(other))),
                                           (1, new_tileset, (bytes(other), old_map))):
        expected = diff_picture(work, before, after, tileset, f"{section['id']}-{side}")
        check(panel(picture, side) == panel(expected, side), f"{path}: side {side} is not drawn with its own tileset")


@row("a tileset whose tiles moved: the maps it left as they were look different, and retile carries them over")
def tiles_moved(work, repo, t1, t2):
    base = levels_with_moved_tiles(work, repo, reversed_tile)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    # The renamed map is listed once, as renamed, never again at its old name as left alone.
    check([(s["path"], s["status"]) for s in page.sections] ==
          [("levels/a.dat", "looks different: its tileset changed"),
           ("levels/b.dat", "looks different: its tileset changed"), ("levels/f.dat", "renamed")],
          f"sections {[(s['path'], s['status']) for s in page.sections]}")
    old = os.path.join(work, "old", "tiles.bmp")
    os.makedirs(os.path.dirname(old))
    shutil.copyfile(TILESET, old)
    new = os.path.join(repo.root, "levels", "tiles.bmp")
    line = f"git show {base}:levels/tiles.bmp > old.bmp && mosaicforge-map retile old.bmp levels/tiles.bmp"
    check_look_section(page, work, "levels/a.dat", M1, {0, 40}, old, new, line + " levels/a.dat")
    check_look_section(page, work, "levels/b.dat", LOW, {3, 50}, old, new, line + " levels/b.dat")
    # A git that fails to list a folder's files fails the review, never leaves its maps out.
    code, page, err = run_review(repo, "HEAD", env=git_failing_at(work, "ls-tree", "no tree"))
    check(code == 2 and page is None and "git ls-tree failed: no tree" in err, f"ls-tree failing: exit {code}, {err!r}")


@row("a tile repainted in place: only the maps using it look different, and retile is not offered")
def tile_repainted(work, repo, t1, t2):
    levels_with_moved_tiles(work, repo, lambda place: 200 if place == 7 else place)
    code, page, err = run_review(repo, "HEAD")
    check(code == 0, f"exit {code} ({err})")
    check([s["path"] for s in page.sections] == ["levels/a.dat", "levels/f.dat"],
          f"sections {[s['path'] for s in page.sections]}")
    check_look_section(page, work, "levels/a.dat", M1, {40}, TILESET, os.path.join(repo.root, "levels", "tiles.bmp"),
                       None)


def readme_retile_line():
    """The README's retile line: the indented line that runs retile."""
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    return [line[4:] for line in readme.split("\n") if line.startswith("    ") and " retile " in line][0]


def rendered(tileset, data, work, name):
    path = os.path.join(work, name + ".dat")
    open(path, "wb").write(data)
    subprocess.run([TOOL, "render", "--tileset", tileset, path, path + ".png"], check=True, capture_output=True)
    return open(path + ".png", "rb").read()


@row("the README's retile line carries the maps drawn with the rearranged tileset over, and no other")
def readme_retile(work, repo, t1, t2):
    levels_with_moved_tiles(work, repo, reversed_tile)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    os.symlink(TOOL, os.path.join(bin_folder, "mosaicforge-map"))
    env = dict(GIT_ENV, PATH=bin_folder + os.pathsep + os.environ["PATH"])
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", readme_retile_line()], cwd=repo.root, env=env,
                          capture_output=True, text=True)
    check(done.returncode == 0, f"the README's line: exit {done.returncode}: {done.stderr}")
    new = os.path.join(repo.root, "levels", "tiles.bmp")
    for path, before in (("levels/a.dat", M1), ("levels/b.dat", LOW)):
        after = open(os.path.join(repo.root, path), "rb").read()
        check(after != before and rendered(new, after, work, "after") == rendered(TILESET, before, work, "before"),
              f"{path} is not drawn as before with the new tileset")
    check(open(os.path.join(repo.root, "other", "c.dat"), "rb").read() == M1, "other/c.dat was retiled")
    # Run from a folder without such maps, nothing is written and the sentence says so.
    done = subprocess.run([TOOL, "retile", "../old.bmp", "../levels/tiles.bmp"], cwd=os.path.join(repo.root, "other"),
                          env=GIT_ENV, capture_output=True, text=True)
    check(done.returncode == 1 and "no map git tracks below this folder is drawn with ../levels/tiles.bmp" in done.stderr,
          f"in other/: exit {done.returncode}, {done.stderr!r}")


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
    check(done.returncode == 0, f"review: exit {done.returncode}, {done.stderr!r}")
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
            chromium_command(os.path.join(work, name + "-profile"), "--enable-logging=stderr", "--v=0",
                             "--hide-scrollbars", "--window-size=1700,1400", f"--screenshot={shot}", "file://" + path),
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
    # 24 x 24 pink rings (the picture is shown at its own size; an added map once).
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
    check(rings >= 2, f"the screenshot shows {rings} outlined cells, not the first picture's 2")
    views_in_browser(work)


def screenshot(work, name, text):
    """The page `text` as headless chromium shows it: (width, height, pixel)."""
    path, shot = os.path.join(work, name + ".html"), os.path.join(work, name + "-shot.png")
    open(path, "w", encoding="utf-8").write(text)
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    f"--user-data-dir={os.path.join(work, name + '-profile')}", "--hide-scrollbars",
                    "--window-size=1700,1400", f"--screenshot={shot}", "file://" + path],
                   capture_output=True, timeout=120)
    return marked_cells.read_png(shot) if os.path.exists(shot) else (0, 0, None)


def first_ring(width, height, pixel):
    """The top left corner of the first 24 x 24 pink ring, row by row, or None."""
    pink = marked_cells.COLOURS["pink"]
    for y in range(height - TILE):
        for x in range(width - TILE):
            if pixel(x, y) == pink and pixel(x + TILE - 1, y) == pink and all(
                    pixel(x + i, y) == pink and pixel(x + i, y + TILE - 1) == pink and pixel(x, y + i) == pink
                    and pixel(x + TILE - 1, y + i) == pink for i in range(TILE)):
                return x, y
    return None


GRIP = 16  # pixels of the corner the browser draws its resize grip in, at the swipe line's foot


def expected_view(work, before, after, changed, view):
    """What `view` of the map changed from `before` to `after` looks like,
    drawn without the page: each side rendered by `render` with the layer the
    view leaves out cleared, its unchanged cells faded and its changed cells
    outlined as the legend says, the two side by side (rows of pixels)."""
    keep = {"both": (0, 1), "tiles": (0,), "light": (1,)}[view]
    pink = marked_cells.COLOURS["pink"]
    sides = []
    for name, data in (("before", before), ("after", after)):
        shown = bytes(value if i % 2 in keep else 0 for i, value in enumerate(data))  # tile 0 draws nothing
        path = os.path.join(work, f"expected-{view}-{name}.dat")
        open(path, "wb").write(shown)
        subprocess.run([TOOL, "render", "--tileset", TILESET, path, path + ".png"], check=True, capture_output=True)
        _, _, rows = marked_cells.read_rows(path + ".png")
        for y, row in enumerate(rows):
            for x, colour in enumerate(row):
                cell = y // TILE * COLUMNS + x // TILE
                ring = min(x % TILE, y % TILE, TILE - 1 - x % TILE, TILE - 1 - y % TILE) < marked_cells.OUTLINE
                row[x] = (pink if ring else colour) if cell in changed else faded(colour)
        sides.append(rows)
    return [sides[0][y] + [BACKGROUND] * GAP + sides[1][y] for y in range(ROWS * TILE)]


def views_in_browser(work):
    """Each view of a map, chosen as a reader clicks it (its radio button
    checked), shows in chromium what the map looks like, drawn without the
    page's pictures (expected_view): both layers, the tile layer, the light
    layer (each side by side), the swipe (after left of the line, before right
    of it) and the onion skin (after half over before)."""
    repo = Repo(os.path.join(work, "glance"))
    base_and_change(repo, GLANCE_BEFORE, GLANCE_AFTER)
    code, text, err = run_review(repo, "HEAD", text=True)
    check(code == 0, f"review: exit {code} ({err})")
    views = {view: expected_view(work, GLANCE_BEFORE, GLANCE_AFTER, GLANCE_CHANGED, view)
             for view in ("both", "tiles", "light")}
    panel_width = COLUMNS * TILE
    first = (40 % COLUMNS * TILE, 40 // COLUMNS * TILE)  # cell 40, the first outlined cell
    for view in ("both", "tiles", "light", "swipe", "onion"):
        chosen = text.replace(' id="map-1-both" checked>', ' id="map-1-both">').replace(
            f' id="map-1-{view}">', f' id="map-1-{view}" checked>')
        width, height, pixel = screenshot(work, view, chosen)
        corner = pixel and first_ring(width, height, pixel)
        if not check(corner is not None, f"{view}: no outlined cell on the screenshot"):
            continue
        left, top = corner[0] - first[0], corner[1] - first[1]
        wrong = 0
        if view in views:
            shown = views[view]
            for y in range(ROWS * TILE):
                for x in range(PICTURE_SIZE[0]):
                    wrong += pixel(left + x, top + y) != shown[y][x]
        else:
            shown = views["both"]
            for y in range(ROWS * TILE):
                for x in range(panel_width):
                    after, before = shown[y][panel_width + GAP + x], shown[y][x]
                    seen = pixel(left + x, top + y)
                    if view == "onion":
                        wrong += any(abs(s - (a + b) / 2) > 2 for s, a, b in zip(seen, after, before))
                    elif x < panel_width // 2:
                        in_grip = x >= panel_width // 2 - GRIP and y >= ROWS * TILE - GRIP
                        wrong += seen != after and not in_grip
                    elif x >= panel_width // 2 + 2:  # past the line
                        wrong += seen != before
        check(wrong == 0, f"{view}: {wrong} pixels on the screenshot are not the view's")
    zoomed_in_browser(work, text, views["both"])


def zoomed_in_browser(work, text, both):
    """The first enlarged region (row 1, column 7 with a cell around it, 4
    times) shows on each side that side of `both`, every pixel four times
    across and down."""
    zoom, top, left, cells = 4, 0, 6, 3
    only_zooms = text.replace("</style>", ".views,.regions,.cell-list{display:none}</style>", 1)
    width, height, pixel = screenshot(work, "zooms", only_zooms)
    if not check(pixel is not None, "no screenshot of the enlarged regions"):
        return
    size = cells * TILE * zoom
    for side in (0, 1):
        origin = side * (COLUMNS * TILE + GAP) + left * TILE
        expected = [[both[top * TILE + y // zoom][origin + x // zoom] for x in range(size)] for y in range(size)]
        found = next(((x, y) for y in range(height - size) for x in range(width - size)
                      if pixel(x, y) == expected[0][0] and pixel(x + size - 1, y + size - 1) == expected[-1][-1]
                      and all(pixel(x + i, y + i) == expected[i][i] for i in range(size))
                      and all(pixel(x + i, y) == expected[0][i] for i in range(size))), None)
        if not check(found is not None, f"side {side}: the enlarged region is not on the screenshot"):
            continue
        wrong = sum(pixel(found[0] + x, found[1] + y) != expected[y][x] for y in range(size) for x in range(size))
        check(wrong == 0, f"side {side}: {wrong} pixels of the enlarged region are not the map's")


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
    if not check(done.returncode == 0, f"review: exit {done.returncode}, {done.stderr!r}"):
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
