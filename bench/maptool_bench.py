"""Whole-process timing of mosaicforge-map beside Tiled's own programs, on the
same map and tileset: each pair is run in alternation (which goes first swaps
every round), timed as wall time from start to exit, and reported as medians.

  render --transparent MAP OUT.png     vs  tmxrasterizer MAP.tmx OUT.png
  render MAP OUT.png (opaque)          vs  tmxrasterizer MAP.tmx OUT.png
  export MAP OUT.tmx                   vs  tiled --export-map tmx MAP.tmx OUT.tmx
  export MAP OUT.tmj                   vs  tiled --export-map json MAP.tmx OUT.tmj
  import MAP.tmj OUT.dat               vs  tiled --export-map tmx MAP.tmj OUT.tmx
  import MAP.tmx OUT.dat               vs  tiled --export-map json MAP.tmx OUT.tmj

Then diff and merge, on the same map changed in a few cells (OLD/BASE the
map, NEW and OURS/THEIRS painted in some cells, some of them on both sides
differently), beside git on the `text` views of the same maps, and their
pictures beside render (opaque); wall time and CPU time (user + system):

  diff OLD NEW                         vs  git diff --no-index OLD.txt NEW.txt
  merge BASE OURS THEIRS               vs  git merge-file -p OURS.txt BASE.txt THEIRS.txt
  diff --picture, --before-after,      vs  render MAP OUT.png
  merge --picture (with conflicts)

Exits 1 if render --transparent takes more than half of tmxrasterizer's time,
if diff or merge takes 10 ms or more (median wall time), or if a picture
takes more than 1.5 times render's time.

usage: maptool_bench.py MAPTOOL TILESET MAP [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAX_RENDER_RATIO = 0.5
MAX_COMPARE_MS = 10.0        # diff and merge, whole process
MAX_PICTURE_RATIO = 1.5      # a diff or merge picture beside render
MAP_BYTES = 1584
QT_ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


# Wall time of one whole process, in milliseconds; fails loudly if it fails
# (an exit code not in `ok`).
def timed(command, ok=(0,)):
    return timed_with_cpu(command, ok)[0]


# Wall time and CPU time (user + system) of one whole process, in milliseconds.
def timed_with_cpu(command, ok=(0,)):
    start = time.perf_counter()
    process = subprocess.Popen(command, env=QT_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in ok:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}")
    return elapsed, (usage.ru_utime + usage.ru_stime) * 1000


# Medians of two commands run in alternation, `rounds` times each.
def paired(ours, theirs, rounds):
    ours_ms, theirs_ms = [], []
    timed(ours), timed(theirs)  # warm the page cache
    for round_number in range(rounds):
        order = [(ours, ours_ms), (theirs, theirs_ms)]
        if round_number % 2:
            order.reverse()
        for command, results in order:
            results.append(timed(command))
    return statistics.median(ours_ms), statistics.median(theirs_ms)


# Writes `source` with each (cell, layer, value) painted as `name`.
def painted(source, name, cells):
    data = bytearray(open(source, "rb").read()[:MAP_BYTES].ljust(MAP_BYTES, b"\0"))
    for cell, layer, value in cells:
        data[2 * cell + layer] = value
    open(name, "wb").write(data)


# Medians of wall and CPU time of two commands run in alternation.
def paired_with_cpu(ours, theirs, rounds, ok):
    results = {0: [], 1: []}
    timed(ours, ok), timed(theirs, ok)  # warm the page cache
    for round_number in range(rounds):
        order = [0, 1] if round_number % 2 == 0 else [1, 0]
        for which in order:
            results[which].append(timed_with_cpu([ours, theirs][which], ok))
    return [(statistics.median(r[0] for r in results[which]), statistics.median(r[1] for r in results[which]))
            for which in (0, 1)]


# diff and merge beside git on the text views, and their pictures beside render.
def bench_compare(tool, path, rounds):
    base = path("mosaic.dat")
    changed = [(cell, cell % 2, (cell * 7) % 256) for cell in range(0, 792, 37)]     # 22 layer cells
    painted(base, path("new.dat"), changed)
    painted(base, path("ours.dat"), changed)
    painted(base, path("theirs.dat"), [(cell + 1, layer, value) for cell, layer, value in changed] +
            [(cell, layer, (value + 1) % 256) for cell, layer, value in changed[:5]])  # 5 conflicts
    for name in ("mosaic", "new", "ours", "theirs"):
        with open(path(name + ".txt"), "wb") as out:
            subprocess.run([tool, "text", path(name + ".dat")], stdout=out, check=True)
    any_code = tuple(range(128))
    pairs = [
        ("diff", [tool, "diff", base, path("new.dat")],
         "git diff --no-index (text views)", ["git", "diff", "--no-index", path("mosaic.txt"), path("new.txt")]),
        ("merge (5 conflicts)", [tool, "merge", base, path("ours.dat"), path("theirs.dat")],
         "git merge-file -p (text views)",
         ["git", "merge-file", "-p", path("ours.txt"), path("mosaic.txt"), path("theirs.txt")]),
        ("diff --picture", [tool, "diff", "--picture", path("diff.png"), base, path("new.dat")],
         "render (opaque)", [tool, "render", path("new.dat"), path("render.png")]),
        ("diff --before-after --picture",
         [tool, "diff", "--before-after", "--picture", path("both.png"), base, path("new.dat")],
         "render (opaque)", [tool, "render", path("new.dat"), path("render.png")]),
        ("merge --picture (5 conflicts)",
         [tool, "merge", "--picture", path("merge.png"), base, path("ours.dat"), path("theirs.dat")],
         "render (opaque)", [tool, "render", path("ours.dat"), path("render.png")]),
    ]
    print()
    print(f"{rounds} rounds each, in alternation; medians of whole-process wall time and CPU time (user + system)")
    print("| ours | ms | CPU ms | beside | ms | CPU ms | ours / beside |")
    print("| --- | ---: | ---: | --- | ---: | ---: | ---: |")
    met = True
    for index, (our_name, ours, their_name, theirs) in enumerate(pairs):
        (our_ms, our_cpu), (their_ms, their_cpu) = paired_with_cpu(ours, theirs, rounds, any_code)
        ratio = our_ms / their_ms
        print(f"| `{our_name}` | {our_ms:.1f} | {our_cpu:.1f} | `{their_name}` | {their_ms:.1f} | {their_cpu:.1f} "
              f"| {ratio:.2f} |")
        if index < 2 and our_ms >= MAX_COMPARE_MS:
            print(f"{our_name}: {our_ms:.1f} ms (target: under {MAX_COMPARE_MS:.0f} ms): MISSED")
            met = False
        if index >= 2 and ratio > MAX_PICTURE_RATIO:
            print(f"{our_name} / render = {ratio:.2f} (target: at most {MAX_PICTURE_RATIO:.2f}): MISSED")
            met = False
    print(f"diff and merge under {MAX_COMPARE_MS:.0f} ms, pictures within {MAX_PICTURE_RATIO:.1f} x render: "
          + ("met" if met else "MISSED"))
    return met


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    tool, tileset, source_map = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 30
    folder = tempfile.mkdtemp(prefix="mosaicforge-bench-")
    try:
        shutil.copy(tileset, os.path.join(folder, "tiles.bmp"))
        shutil.copy(source_map, os.path.join(folder, "mosaic.dat"))
        path = lambda name: os.path.join(folder, name)
        timed([tool, "export", path("mosaic.dat"), path("map.tmx")])
        timed([tool, "export", path("mosaic.dat"), path("map.tmj")])
        pairs = [
            ("render --transparent", [tool, "render", "--transparent", path("mosaic.dat"), path("ours.png")],
             "tmxrasterizer", ["tmxrasterizer", path("map.tmx"), path("theirs.png")]),
            ("render (opaque)", [tool, "render", path("mosaic.dat"), path("ours.png")],
             "tmxrasterizer", ["tmxrasterizer", path("map.tmx"), path("theirs.png")]),
            ("export .tmx", [tool, "export", path("mosaic.dat"), path("ours.tmx")],
             "tiled --export-map tmx", ["tiled", "--export-map", "tmx", path("map.tmx"), path("theirs.tmx")]),
            ("export .tmj", [tool, "export", path("mosaic.dat"), path("ours.tmj")],
             "tiled --export-map json", ["tiled", "--export-map", "json", path("map.tmx"), path("theirs.tmj")]),
            ("import .tmj", [tool, "import", path("map.tmj"), path("ours.dat")],
             "tiled --export-map tmx (from .tmj)", ["tiled", "--export-map", "tmx", path("map.tmj"), path("theirs.tmx")]),
            ("import .tmx", [tool, "import", path("map.tmx"), path("ours.dat")],
             "tiled --export-map json (from .tmx)", ["tiled", "--export-map", "json", path("map.tmx"), path("theirs.tmj")]),
        ]
        print(f"{rounds} rounds each, in alternation; medians of whole-process wall time")
        print(f"| ours | ms | Tiled | ms | ours / Tiled |")
        print(f"| --- | ---: | --- | ---: | ---: |")
        render_ratio = None
        for our_name, ours, their_name, theirs in pairs:
            our_ms, their_ms = paired(ours, theirs, rounds)
            ratio = our_ms / their_ms
            render_ratio = ratio if render_ratio is None else render_ratio
            print(f"| `{our_name}` | {our_ms:.1f} | `{their_name}` | {their_ms:.1f} | {ratio:.2f} |")
        verdict = "met" if render_ratio <= MAX_RENDER_RATIO else "MISSED"
        print(f"render --transparent / tmxrasterizer = {render_ratio:.2f} "
              f"(target: at most {MAX_RENDER_RATIO:.2f}): {verdict}")
        compare_met = bench_compare(tool, path, rounds)
        return 0 if render_ratio <= MAX_RENDER_RATIO and compare_met else 1
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
