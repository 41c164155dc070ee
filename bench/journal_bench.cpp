// The pass with the session journal beside it, during a stroke: every pass
// paints a cell with another tile, so every pass hands the map over.
//   journal_bench profile off|on FRAMES   FRAMES passes, for callgrind's
//                                         instruction count of the main thread
//   journal_bench longest FRAMES          wall time of every pass, without and
//                                         with the journal (run it with the
//                                         fsync shim made slow): longest, 99th
//                                         percentile and median, in ms, and the
//                                         longest hand-over to the journal in
//                                         wall time and the loop's CPU time
// The map file is "mosaic.dat" in the working folder; the journal goes to
// $XDG_STATE_HOME/mosaicforge as in the editor.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <ctime>
#include <vector>

#include "bench_fixture.h"
#include "journal_writer.h"

namespace {

// This thread's CPU time in ms: what it spent itself, without the time the
// scheduler gave to others.
double thread_cpu_ms()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// How long a hand-over to the journal took: wall time and this thread's CPU time.
struct HandOver {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// The stroke's pass `frame`: the left button held over the next cell, with
// the next tile. The time the hand-over to the journal took goes to `offer`.
void stroke_pass(BenchScene& scene, int frame, SessionJournal* journal, HandOver* offer = nullptr)
{
    const int cell = frame % MAP_CELLS;
    scene.state.selected_tile = 1 + frame % (TILE_COUNT - 1);
    scene.input.inside = true;
    scene.input.left = true;
    scene.input.x = (cell % MAP_COLUMNS) * TILE_SIZE + TILE_SIZE / 2;
    scene.input.y = HEADER_HEIGHT + (cell / MAP_COLUMNS) * TILE_SIZE + TILE_SIZE / 2;
    compose_scene_pass(scene);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    if (journal) journal->offer(scene.map);
    if (offer) {
        offer->cpu_ms = thread_cpu_ms() - cpu_start;
        offer->wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
}

// Times FRAMES stroke passes; prints the longest pass, its 99th percentile
// and median, and the longest hand-over to the journal.
void time_passes(BenchScene& scene, int frames, SessionJournal* journal, const char* label)
{
    std::vector<double> ms;
    HandOver longest;
    for (int frame = 0; frame < frames; ++frame) {
        HandOver offer;
        const auto start = std::chrono::steady_clock::now();
        stroke_pass(scene, frame, journal, &offer);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        longest.wall_ms = std::max(longest.wall_ms, offer.wall_ms);
        longest.cpu_ms = std::max(longest.cpu_ms, offer.cpu_ms);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s passes %6d  longest %8.3f ms  p99 %7.3f ms  median %6.3f ms  "
                "longest hand-over: wall %6.3f ms, cpu %6.3f ms\n",
                label, frames, ms.back(), ms[ms.size() * 99 / 100], ms[ms.size() / 2], longest.wall_ms, longest.cpu_ms);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    const bool profile = mode == "profile" && argc == 4;
    if (!profile && !(mode == "longest" && argc == 3)) {
        std::fprintf(stderr, "usage: journal_bench profile off|on FRAMES | longest FRAMES\n");
        return 1;
    }
    const int frames = std::atoi(argv[argc - 1]);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    BenchScene scene = make_scene();
    if (!scene_ready(scene)) return 1;
    const MapFileStamp stamp;
    if (profile) {
        std::unique_ptr<SessionJournal> journal;
        if (std::string(argv[2]) == "on") journal = std::make_unique<SessionJournal>(map_place(DEFAULT_MAP_FILE), scene.map, stamp);
        for (int frame = 0; frame < frames; ++frame) stroke_pass(scene, frame, journal.get());
        if (journal) journal->finish(scene.map, true);
        return 0;
    }
    time_passes(scene, frames, nullptr, "journal off");
    SessionJournal journal(map_place(DEFAULT_MAP_FILE), scene.map, stamp);
    time_passes(scene, frames, &journal, "journal on");
    journal.finish(scene.map, true);
    return 0;
}
