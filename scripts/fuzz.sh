#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz: TMX import, JSON import, tileset
# files, load_image, the session journal) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their
# own, and runs each for
# FUZZ_SECONDS seconds (60 unless set), starting from the seeds kept in
# tests/fuzz/corpus (every crash found so far among them). A crash stops the
# script with the fuzzer's report; the input that crashed is kept in
# build-fuzz/crashes: add it to the seeds and as a row of the matching test
# table. Inputs the fuzzer finds are kept in build-fuzz/corpus for the next run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES clang-14 libfuzzer-14-dev
seconds="${FUZZ_SECONDS:-60}"
build="$root/build-fuzz"
targets="fuzz_tmx_import fuzz_json_import fuzz_tileset_file fuzz_load_image fuzz_journal"

echo "== Fuzz build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMOSAICFORGE_FUZZ=ON -DMOSAICFORGE_TESTS=OFF -DMOSAICFORGE_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target $targets

mkdir -p "$build/crashes" "$build/tmp"
for target in $targets; do
    echo "== Fuzzing $target for $seconds seconds"
    mkdir -p "$build/corpus/$target"
    # The first folder gets what the fuzzer finds; the seeds are only read.
    TMPDIR="$build/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
        "$build/corpus/$target" "$root/tests/fuzz/corpus/$target"
done
