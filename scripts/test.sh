#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test through ctest:
# first a plain build, then one with AddressSanitizer and
# UndefinedBehaviorSanitizer; last, the fuzz targets for 50 seconds each
# (scripts/fuzz.sh). Window tests start their own virtual X server and
# window manager, so no display is needed.
#
# `scripts/test.sh --quick` is the developer's loop: the plain build, then
# only the tests labelled unit and tool, leaving out those labelled slow
# (valgrind, git, Tiled, the game engines, the Debian package), the window tests and the fault
# suites. Every test carries one of the labels unit, tool, window or fault.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=false
case "${1:-}" in
    --quick) quick=true ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $TEST_PACKAGES
jobs="$(nproc)"

echo "== Plain build"
cmake -S "$root" -B "$root/build" -DMOSAICFORGE_TESTS=ON -DMOSAICFORGE_BENCHMARKS=ON -DMOSAICFORGE_WERROR=ON
cmake --build "$root/build" -j"$jobs"
if $quick; then
    ctest --test-dir "$root/build" -j"$jobs" --output-on-failure -L 'unit|tool' -LE slow
    exit
fi
install_engines "$root/build/engines"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

echo "== Sanitizer build"
cmake -S "$root" -B "$root/build-sanitize" -DMOSAICFORGE_TESTS=ON -DMOSAICFORGE_BENCHMARKS=OFF -DMOSAICFORGE_WERROR=ON \
    -DMOSAICFORGE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$root/build-sanitize" -j"$jobs"
# A sanitizer report (a leak included) ends the program with a code of its
# own, 86 for AddressSanitizer and LeakSanitizer, 87 for
# UndefinedBehaviorSanitizer: no test takes it for one of the editor's exit
# codes (0, 1, 2), so a report in a run that must fail to start is noticed too.
ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
    ctest --test-dir "$root/build-sanitize" -j"$jobs" --output-on-failure -LE no-sanitize

echo "== Fuzzing"
# 50 seconds a target keeps the step, its build included, near 5 minutes.
FUZZ_SECONDS="${FUZZ_SECONDS:-50}" bash "$root/scripts/fuzz.sh"
