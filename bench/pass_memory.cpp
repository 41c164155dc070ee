// Resident memory across many passes: composes the worst-case map's pass
// (as bench/pass_bench.cpp does) and prints VmRSS after 100 passes and after
// 100,000, which must agree within a few KiB: a pass keeps nothing.
// Exits 1 if the later figure is more than ALLOWED_GROWTH_KIB above the first.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bench_fixture.h"

namespace {

const long EARLY_PASSES = 100;
const long LATE_PASSES = 100000;
const long ALLOWED_GROWTH_KIB = 8;  // two pages

// Prints one reading of the resident memory.
void print_resident(long passes, const Resident& resident)
{
    std::printf("VmRSS after %6ld passes: %ld KiB (RssAnon %ld KiB, RssFile %ld KiB)\n", passes,
                resident.total, resident.anon, resident.file);
}

}  // namespace

// Runs the passes and prints both resident figures and their difference.
int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    BenchScene scene = make_scene();
    if (!scene_ready(scene)) return 1;
    // A first reading pages in the reading code itself, so it does not count.
    read_resident();

    long passes = 0;
    while (passes < EARLY_PASSES) compose_scene_pass(scene), ++passes;
    Resident early = read_resident();
    while (passes < LATE_PASSES) compose_scene_pass(scene), ++passes;
    Resident late = read_resident();

    print_resident(EARLY_PASSES, early);
    print_resident(LATE_PASSES, late);
    long growth = late.total - early.total;
    std::printf("difference: %+ld KiB (allowed: at most +%ld KiB)\n", growth, ALLOWED_GROWTH_KIB);
    if (early.total < 0 || late.total < 0 || growth > ALLOWED_GROWTH_KIB) return 1;
    return 0;
}
