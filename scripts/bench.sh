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
#           then the editor itself in a window under valgrind memcheck;
#   maptool mosaicforge-map's render, export and import as whole processes
#           beside Tiled's tmxrasterizer and tiled --export-map
#           (bench/maptool_bench.py), in alternation, medians.
# Usage: bash scripts/bench.sh [all|speed|profile|memory|maptool]   (default: all)
# Exits 1 if a target is missed: pass / floor above 1.10 (CPU time of frames
# drawn in alternation), resident memory growing, memory definitely lost, or
# render taking more than half of tmxrasterizer's time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
results="$build/results"
display=(xvfb-run -a -s "-screen 0 1024x768x24")
repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    --benchmark_enable_random_interleaving=true)
MAX_FLOOR_RATIO=1.10
WINDOW_WAIT_SECONDS=120   # for the editor's window to appear under valgrind
RUN_SECONDS=5             # the editor runs this long before it is closed
CLOSE_WAIT_SECONDS=60     # for it to save and exit after the close request
PROFILE_FRAMES=(10 30)    # frames of the two callgrind runs of each mode
VIEWS_PER_PASS=1585       # 792 cells x 2 layers + the cursor preview

# Inside the virtual display: a window manager, the editor under valgrind in
# folder $1, closed by its close button; writes $1/valgrind.log.
leak_run_inside_display() {
    local folder="$1" editor="$2"
    cd "$folder"
    openbox >openbox.log 2>&1 &
    local manager=$!
    for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.2; done
    valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=3 \
        --num-callers=30 --log-file=valgrind.log "$editor" 2>editor.err &
    local editor_pid=$!
    local shown=no
    for _ in $(seq $((WINDOW_WAIT_SECONDS * 5))); do
        if wmctrl -l 2>/dev/null | grep Mosaicforge >/dev/null; then shown=yes; break; fi
        sleep 0.2
    done
    echo "window shown: $shown; running for ${RUN_SECONDS}s, then closing it"
    sleep "$RUN_SECONDS"
    wmctrl -c Mosaicforge || true
    for _ in $(seq $((CLOSE_WAIT_SECONDS * 5))); do
        kill -0 "$editor_pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$editor_pid" 2>/dev/null; then
        echo "the close button did not end it; sending SIGTERM"
        kill -TERM "$editor_pid"
    fi
    local status=0
    wait "$editor_pid" || status=$?
    kill "$manager" 2>/dev/null || true
    wait "$manager" 2>/dev/null || true
    echo "editor exit status: $status (0: saved; 3: valgrind found errors)"
    [ -f mosaic.dat ] && echo "mosaic.dat written: $(stat -c %s mosaic.dat) bytes"
    return "$status"
}

# The benchmark figures, then the ratios from the two JSON files.
run_speed() {
    echo "== Machine"
    echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
    echo "OS: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
    echo "== Pass, floor, Pick Tool, layers hidden, map file (no display)"
    "$build/bench/pass_bench" "${repetitions[@]}" \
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
    "${display[@]}" bash "$root/scripts/bench.sh" leak-run-inside-display "$folder" \
        "$build/mosaicforge" || status=1
    cp "$folder/valgrind.log" "$log" || status=1
    rm -rf "$folder"
    grep -E "total heap usage|(definitely|indirectly|possibly) lost:|still reachable:|suppressed:|ERROR SUMMARY" \
        "$log" | sed 's/^==[0-9]*== *//'
    local outside
    outside="$(awk '/(possibly|definitely|indirectly) lost in loss record/ { record = 1; alsa = 0 }
        record && /libasound/ { alsa = 1 }
        record && /^==[0-9]+== $/ { if (!alsa) count++; record = 0 }
        END { print count + 0 }' "$log")"
    echo "lost-block records whose allocation stack is not inside libasound (ALSA): $outside"
    echo "(full log: $log)"
    return "$status"
}

# The map tool beside Tiled, on the sample map with the shipped tileset.
run_maptool() {
    echo "== mosaicforge-map beside Tiled (whole processes, sample map, shipped tileset)"
    python3 "$root/bench/maptool_bench.py" "$build/src/maptool/mosaicforge-map" "$build/tiles.bmp" \
        "$root/docs/sample-map.dat"
}

if [ "${1:-}" = leak-run-inside-display ]; then
    leak_run_inside_display "$2" "$3"
    exit
fi

what="${1:-all}"
case "$what" in
all | speed | profile | memory | maptool) ;;
*) echo "usage: $0 [all|speed|profile|memory|maptool]" >&2; exit 2 ;;
esac
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOSAICFORGE_TESTS=OFF \
    -DMOSAICFORGE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" \
    --target mosaicforge mosaicforge-map tileset pass_bench window_bench pass_memory pass_profile
mkdir -p "$results"

status=0
for part in speed profile memory maptool; do
    if [ "$what" = all ] || [ "$what" = "$part" ]; then "run_$part" || status=1; fi
done
exit "$status"
