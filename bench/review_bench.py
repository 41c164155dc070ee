"""`review` of a range of MAPS changed maps (default 100), each in a folder
of its own with its own tiles.bmp, beside what a reviewer did without it:
MAPS separate `diff --before-after --picture` processes on the same maps
(each side's file already on disk, each picture beside its map, drawn with
that folder's tileset). The two are run in alternation (which goes first
swaps every round), wall time from the first start to the last exit, and
reported as medians, with review's peak resident memory (the largest of its
runs, from wait4). review reads git (a fixed number of git processes) and
writes the page; the diffs only start, draw and write.

Exits 1 if review takes more than 0.5 x the diffs' time, if its page takes
more than half the bytes a map took when each had one picture, or if it
holds more than 100 MB at once.

usage: review_bench.py MAPTOOL TILESET MAP [ROUNDS [MAPS]]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAX_REVIEW_RATIO = 0.5
MAX_PAGE_BYTES_PER_MAP = 92_000  # half of the 184 KB a map took with one picture of both sides (18.4 MB / 100)
MAX_RESIDENT_KB = 100 * 1024
DEFAULT_MAPS = 100
CELLS_CHANGED = 20  # tile cells painted in each map
MAP_BYTES = 1584
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null", GIT_AUTHOR_NAME="Bench",
               GIT_AUTHOR_EMAIL="bench@localhost", GIT_COMMITTER_NAME="Bench", GIT_COMMITTER_EMAIL="bench@localhost")


def git(repo, *arguments):
    subprocess.run(["git", *arguments], cwd=repo, env=GIT_ENV, check=True, capture_output=True)


def make_repository(work, tileset, base_map, maps):
    """A repository whose last commit changes `maps` maps in as many folders;
    and each map's two sides as files for the diff processes."""
    repo = os.path.join(work, "repo")
    sides = os.path.join(work, "sides")
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    open(os.path.join(repo, ".gitattributes"), "w").write("mosaic.dat -text diff=mosaicforge merge=mosaicforge\n")
    base = open(base_map, "rb").read()[:MAP_BYTES].ljust(MAP_BYTES, b"\0")
    folders = [f"area{n:04}" for n in range(maps)]
    for folder in folders:
        os.makedirs(os.path.join(repo, folder))
        shutil.copyfile(tileset, os.path.join(repo, folder, "tiles.bmp"))
        open(os.path.join(repo, folder, "mosaic.dat"), "wb").write(base)
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "base")
    jobs = []
    for n, folder in enumerate(folders):
        changed = bytearray(base)
        for k in range(CELLS_CHANGED):
            cell = (n * 37 + k * 41) % (MAP_BYTES // 2)
            changed[2 * cell] = (changed[2 * cell] + 1 + k) % 256
        open(os.path.join(repo, folder, "mosaic.dat"), "wb").write(changed)
        side = os.path.join(sides, folder)
        os.makedirs(side)
        shutil.copyfile(tileset, os.path.join(side, "tiles.bmp"))
        open(os.path.join(side, "old.dat"), "wb").write(base)
        open(os.path.join(side, "new.dat"), "wb").write(changed)
        jobs.append(side)
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "paint every area")
    return repo, jobs


def run_review(tool, repo, page):
    """review's wall time in ms and its peak resident memory in KB."""
    start = time.perf_counter()
    child = subprocess.Popen([tool, "review", "--output", page, "HEAD"], cwd=repo, env=GIT_ENV,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"review failed ({child.returncode})")
    return elapsed, usage.ru_maxrss


def run_diffs(tool, jobs):
    start = time.perf_counter()
    for side in jobs:
        done = subprocess.run([tool, "diff", "--before-after", "--picture", os.path.join(side, "diff.png"),
                               os.path.join(side, "old.dat"), os.path.join(side, "new.dat")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 1:
            sys.exit(f"diff failed ({done.returncode}): {done.stderr.decode()}")
    return (time.perf_counter() - start) * 1000


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    tool, tileset, base_map = (os.path.abspath(path) for path in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) >= 5 else 5
    maps = int(sys.argv[5]) if len(sys.argv) == 6 else DEFAULT_MAPS
    work = tempfile.mkdtemp(prefix="mosaicforge-review-bench-")
    try:
        repo, jobs = make_repository(work, tileset, base_map, maps)
        page = os.path.join(work, "review.html")
        run_review(tool, repo, page)  # warm-up of each
        run_diffs(tool, jobs)
        reviews, diffs, resident = [], [], 0
        for round_number in range(rounds):
            order = (("review", "diffs") if round_number % 2 == 0 else ("diffs", "review"))
            for what in order:
                if what == "review":
                    elapsed, peak = run_review(tool, repo, page)
                    reviews.append(elapsed)
                    resident = max(resident, peak)
                else:
                    diffs.append(run_diffs(tool, jobs))
        page_bytes = os.path.getsize(page)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    review_ms, diffs_ms = statistics.median(reviews), statistics.median(diffs)
    ratio = review_ms / diffs_ms
    print(f"review of {maps} changed maps in {maps} folders: {review_ms:.0f} ms (page {page_bytes / 1e6:.2f} MB, "
          f"{page_bytes / maps / 1000:.1f} KB a map, target at most {MAX_PAGE_BYTES_PER_MAP / 1000:.0f}; "
          f"peak resident {resident / 1024:.0f} MB, target at most {MAX_RESIDENT_KB // 1024})")
    print(f"{maps} x diff --before-after --picture:          {diffs_ms:.0f} ms")
    print(f"review / diffs: {ratio:.2f} (target at most {MAX_REVIEW_RATIO}; medians of {rounds} rounds)")
    if ratio > MAX_REVIEW_RATIO or page_bytes > MAX_PAGE_BYTES_PER_MAP * maps or resident > MAX_RESIDENT_KB:
        sys.exit(1)


if __name__ == "__main__":
    main()
