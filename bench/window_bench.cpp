// The real pass in a real window: the editor's start-up steps for its window,
// then run_pass (mouse read, frame composed, one blit to the screen) timed in
// wall-clock time, as passes per second. Needs an X display; scripts/bench.sh
// runs it under xvfb-run. compose_pass alone is timed in the same window for
// the cost of the blit by difference.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_fixture.h"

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

// Opens the window as the editor does; false (and a reason) if it cannot.
bool open_window()
{
    if (allegro_init() != 0) return false;
    install_keyboard();
    install_mouse();
    set_color_depth(COLOR_DEPTH);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0) {
        std::fprintf(stderr, "cannot open the window: %s\n", allegro_error);
        return false;
    }
    set_window_title(WINDOW_TITLE);
    enable_hardware_cursor();
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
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
