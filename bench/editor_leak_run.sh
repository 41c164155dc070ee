#!/usr/bin/env bash
# The editor in a window under valgrind memcheck, run inside a display that
# scripts/bench.sh provides (xvfb-run): starts openbox, runs the editor in
# FOLDER (which holds tiles.bmp) for a few seconds, closes it with its close
# button and waits for it to save and exit. Writes FOLDER/valgrind.log.
# Usage: bash bench/editor_leak_run.sh FOLDER EDITOR
# Exits with the editor's status: 0 saved, 3 valgrind found errors.
set -euo pipefail
folder="$1"
editor="$2"
suppressions="$(cd "$(dirname "$0")/.." && pwd)/tests/valgrind/allegro_x11.supp"  # the library's own X11 race
WINDOW_WAIT_SECONDS=120   # for the editor's window to appear under valgrind
RUN_SECONDS=5             # the editor runs this long before it is closed
CLOSE_WAIT_SECONDS=60     # for it to save and exit after the close request

cd "$folder"
openbox >openbox.log 2>&1 &
manager=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.2; done
valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=3 --suppressions="$suppressions" \
    --num-callers=30 --log-file=valgrind.log "$editor" 2>editor.err &
editor_pid=$!
shown=no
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
status=0
wait "$editor_pid" || status=$?
kill "$manager" 2>/dev/null || true
wait "$manager" 2>/dev/null || true
echo "editor exit status: $status (0: saved; 3: valgrind found errors)"
[ -f mosaic.dat ] && echo "mosaic.dat written: $(stat -c %s mosaic.dat) bytes"
exit "$status"
