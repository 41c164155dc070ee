#!/usr/bin/env bash
# Builds the editor and its benchmarks in Release into build-bench/ and runs
# them, printing the figures docs/performance.md reports:
#   speed   the pass, its floor, Pick Tool and empty passes, the map file
#           (bench/pass_bench), then the real pass in a window under xvfb-run
#           (bench/window_bench), with the ratios between them;
#   profile instructions per pass and per tile view of the pass and its floor
#           under valgrind's callgrind (bench/pass_profile): figures that do
#           not depend on what else the machine is running;
#   memory  resident memory after 100 and 100,000 passes (bench/pass_memory),
#           then the editor itself in a window under valgrind memcheck
#           (bench/editor_leak_run.sh under xvfb-run, bench/report_leaks.py).
#   journal the pass during a stroke with and without the session journal:
#           instructions of the loop's thread per pass under callgrind, and
#           the longest pass over a run whose every fsync takes
#           $SLOW_FSYNC_MS (the fsync shim) (bench/journal_bench);
#   maptool mosaicforge-map's render, export and import as whole processes
#           beside Tiled's tmxrasterizer and tiled --export-map
#           (bench/maptool_bench.py), in alternation, medians; then review
#           of 100, then of 1,000, changed maps beside as many diff
#           --before-after --picture processes, with review's peak resident
#           memory (bench/review_bench.py).
# Usage: bash scripts/bench.sh [all|speed|profile|memory|journal|maptool]   (default: all)
# Exits 1 if a target is missed: pass / floor above 1.10 (CPU time of frames
# drawn in alternation), resident memory growing, memory definitely lost, or
# render taking more than half of tmxrasterizer's time, review taking more
# than 0.5 x the time of the diff processes, or the journal making
# a pass's hand-over to it take more than $MAX_JOURNAL_EXTRA_MS.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
results="$build/results"
display=(xvfb-run -a -s "-screen 0 1024x768x24")
repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    --benchmark_enable_random_interleaving=true)
MAX_FLOOR_RATIO=1.10
PROFILE_FRAMES=(10 30)    # frames of the two callgrind runs of each mode
VIEWS_PER_PASS=1585       # 792 cells x 2 layers + the cursor preview
SLOW_FSYNC_MS=500         # every fsync of the journal run takes this long
JOURNAL_FRAMES=5000       # passes timed without and with the journal
MAX_JOURNAL_EXTRA_MS=2

# The benchmark figures, then the ratios from the two JSON files.
run_speed() {
    echo "== Machine"
    echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
    echo "OS: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
    echo "== Pass, floor, Pick Tool, layers hidden, map file (no display)"
    # The in-place save keeps its recovery copy in the state folder: one of the results', never the home's.
    XDG_STATE_HOME="$results/state" "$build/bench/pass_bench" "${repetitions[@]}" \
        --benchmark_out="$results/pass.json" --benchmark_out_format=json || return 1
    echo "== The real pass in a window (xvfb-run)"
    "${display[@]}" "$build/bench/window_bench" "${repetitions[@]}" \
        --benchmark_out="$results/window.json" --benchmark_out_format=json || return 1
    echo "== Ratios (medians)"
    python3 "$root/bench/report_ratios.py" "$results/pass.json" "$results/window.json" "$MAX_FLOOR_RATIO"
}

# Instruction counts of the pass and the floor, and where the difference goes.
run_profile() {
    echo "== Instructions under callgrind: pass vs floor, worst-case map"
    for mode in pass floor; do
        for frames in "${PROFILE_FRAMES[@]}"; do
            valgrind --tool=callgrind --callgrind-out-file="$results/callgrind.$mode.$frames" \
                "$build/bench/pass_profile" "$mode" "$frames" 2>/dev/null || return 1
            callgrind_annotate --threshold=100 "$results/callgrind.$mode.$frames" \
                >"$results/callgrind.$mode.$frames.txt"
        done
    done
    python3 "$root/bench/report_profile.py" "$results" "${PROFILE_FRAMES[@]}" "$VIEWS_PER_PASS"
}

# Resident memory over many passes, then the editor's window run under valgrind.
run_memory() {
    echo "== Resident memory over 100,000 passes (takes a minute or two)"
    local status=0
    "$build/bench/pass_memory" || status=1
    echo "== The editor in a window under valgrind memcheck (xvfb-run + openbox)"
    local folder log="$results/editor-valgrind.log"
    folder="$(mktemp -d /tmp/mosaicforge-leaks-XXXXXX)"
    cp "$build/tiles.bmp" "$folder/"
    "${display[@]}" bash "$root/bench/editor_leak_run.sh" "$folder" "$build/mosaicforge" || status=1
    cp "$folder/valgrind.log" "$log" || status=1
    rm -rf "$folder"
    python3 "$root/bench/report_leaks.py" "$log" || status=1
    return "$status"
}

# The stroke's pass with and without the journal: instructions of the loop's
# thread (callgrind, threads apart), then wall time with a slow fsync.
run_journal() {
    echo "== The pass during a stroke, without and with the session journal"
    local folder
    folder="$(mktemp -d /tmp/mosaicforge-journal-bench-XXXXXX)"
    declare -A count
    for mode in off on; do
        for frames in "${PROFILE_FRAMES[@]}"; do
            (cd "$folder" && XDG_STATE_HOME="$folder/state" valgrind --tool=callgrind --separate-threads=yes \
                --callgrind-out-file="$results/callgrind.journal.$mode.$frames" \
                "$build/bench/journal_bench" profile "$mode" "$frames" 2>/dev/null) || return 1
            count[$mode.$frames]=$(awk '/^totals:/ {print $2}' "$results/callgrind.journal.$mode.$frames-01")
        done
    done
    local span=$((PROFILE_FRAMES[1] - PROFILE_FRAMES[0]))
    for mode in off on; do
        echo "instructions of the loop's thread per pass, journal $mode:" \
            $(( (count[$mode.${PROFILE_FRAMES[1]}] - count[$mode.${PROFILE_FRAMES[0]}]) / span ))
    done
    echo "-- wall time per pass, every fsync taking $SLOW_FSYNC_MS ms"
    (cd "$folder" && XDG_STATE_HOME="$folder/state" MOSAICFORGE_SLOW_FSYNC_MS="$SLOW_FSYNC_MS" \
        "$build/bench/journal_bench" longest "$JOURNAL_FRAMES") | tee "$results/journal.txt" || return 1
    rm -rf "$folder"
    # A loaded machine's scheduler shows in every wall time; the hand-over's CPU
    # time is the journal's own share of a pass (it never blocks: a held lock is skipped).
    awk -v limit="$MAX_JOURNAL_EXTRA_MS" '/journal on/ {on = $(NF - 1)}
        END { printf "longest hand-over to the journal, CPU time: %.3f ms (limit %s ms)\n", on, limit;
              exit (on > limit) }' "$results/journal.txt"
}

# The map tool beside Tiled, on the sample map with the shipped tileset.
run_maptool() {
    local missed=0
    echo "== mosaicforge-map beside Tiled (whole processes, sample map, shipped tileset)"
    python3 "$root/bench/maptool_bench.py" "$build/src/maptool/mosaicforge-map" "$build/tiles.bmp" \
        "$root/docs/sample-map.dat" || missed=1
    echo "== review of 100 changed maps beside 100 diff --before-after --picture processes"
    python3 "$root/bench/review_bench.py" "$build/src/maptool/mosaicforge-map" "$build/tiles.bmp" \
        "$root/docs/sample-map.dat" || missed=1
    echo "== review of 1,000 changed maps beside 1,000 diff --before-after --picture processes (one round)"
    python3 "$root/bench/review_bench.py" "$build/src/maptool/mosaicforge-map" "$build/tiles.bmp" \
        "$root/docs/sample-map.dat" 1 1000 || missed=1
    return "$missed"
}

what="${1:-all}"
case "$what" in
all | speed | profile | memory | journal | maptool) ;;
*) echo "usage: $0 [all|speed|profile|memory|journal|maptool]" >&2; exit 2 ;;
esac
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOSAICFORGE_TESTS=OFF \
    -DMOSAICFORGE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" \
    --target mosaicforge mosaicforge-map tileset pass_bench window_bench pass_memory pass_profile journal_bench
mkdir -p "$results"

status=0
for part in speed profile memory journal maptool; do
    if [ "$what" = all ] || [ "$what" = "$part" ]; then "run_$part" || status=1; fi
done
exit "$status"
