// The real pass in a real window: the editor's start-up steps for its window,
// then run_pass (mouse read, frame composed, one blit to the screen) timed in
// wall-clock time, as passes per second. Needs an X display; scripts/bench.sh
// runs it under xvfb-run. compose_pass alone is timed in the same window for
// the cost of the blit by difference.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_fixture.h"
#include "mouse_input.h"

namespace {

// The worst-case map's pass, mouse read from the window, shown on the screen.
void bench_window_run_pass(benchmark::State& run)
{
    BenchScene scene = make_scene();
    bool left_from_header = false;
    for (auto _ : run) run_pass(scene.state, scene.map, scene.tileset, scene.buffer, left_from_header);
    run.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(run.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(bench_window_run_pass)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same pass composed without reading the mouse or blitting, in this process.
void bench_window_compose_pass(benchmark::State& run)
{
    BenchScene scene = make_scene();
    for (auto _ : run) {
        compose_scene_pass(scene);
        benchmark::ClobberMemory();
    }
    run.counters["passes_per_second"] = benchmark::Counter(static_cast<double>(run.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(bench_window_compose_pass)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opens the window with the editor's own start-up; false (and a reason) if it cannot.
bool open_window()
{
    FileResult opened = start_library();
    if (opened.ok) opened = open_editor_window(false, 0, 0);  // no pointer to keep where it was
    if (!opened.ok) {
        std::fprintf(stderr, "window_bench: Mosaicforge %s.\n", opened.error.c_str());
        return false;
    }
    position_mouse(MOUSE_X, MOUSE_Y);
    return true;
}

}  // namespace

// Opens the window, says where the pointer is, then times.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!open_window()) return 1;
    bool left_from_header = false;
    PassInput input = read_pass_input(left_from_header);
    std::printf("window: %dx%d, %d-bit; pointer at (%d, %d), buttons %s\n", SCREEN_W, SCREEN_H,
                bitmap_color_depth(screen), input.x, input.y,
                input.left || input.right ? "down" : "up");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
