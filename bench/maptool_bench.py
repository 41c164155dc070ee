"""Whole-process timing of mosaicforge-map beside Tiled's own programs, on the
same map and tileset: each pair is run in alternation (which goes first swaps
every round), timed as wall time from start to exit, and reported as medians.

  render --transparent MAP OUT.png     vs  tmxrasterizer MAP.tmx OUT.png
  render MAP OUT.png (opaque)          vs  tmxrasterizer MAP.tmx OUT.png
  export MAP OUT.tmx                   vs  tiled --export-map tmx MAP.tmx OUT.tmx
  export MAP OUT.tmj                   vs  tiled --export-map json MAP.tmx OUT.tmj
  import MAP.tmj OUT.dat               vs  tiled --export-map tmx MAP.tmj OUT.tmx
  import MAP.tmx OUT.dat               vs  tiled --export-map json MAP.tmx OUT.tmj

Exits 1 if render --transparent takes more than half of tmxrasterizer's time.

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
QT_ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


# Wall time of one whole process, in milliseconds; fails loudly if it fails.
def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, env=QT_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter() - start) * 1000
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(command)}")
    return elapsed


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
        return 0 if render_ratio <= MAX_RENDER_RATIO else 1
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
