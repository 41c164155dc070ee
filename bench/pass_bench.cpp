// Benchmarks of one pass of the editor composed into the back buffer (no
// screen), of its floor (the same frame from tile views made once), of the
// Pick Tool and empty passes for scale, and of loading and saving the map file.
//
// The library runs with no system driver and 32-bit colour, as the unit tests
// do; the tileset is loaded after the depth is set, so it is 32-bit like the
// editor's. Before timing, the floor's frame is checked to be the pass's frame
// pixel for pixel.
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench_fixture.h"
#include "bmp_writer.h"

namespace {

// One whole pass as the loop composes it, without the blit to the screen.
void time_pass(benchmark::State& run, const EditorState& state)
{
    BenchScene scene = make_scene(state);
    for (auto _ : run) {
        compose_scene_pass(scene);
        benchmark::ClobberMemory();
    }
}

// Benchmark 1: the worst-case map, both layers shown, a map tool active.
void bench_compose_pass(benchmark::State& run)
{
    time_pass(run, EditorState{});
}
BENCHMARK(bench_compose_pass)->Unit(benchmark::kMicrosecond);

// Benchmark 2: the same frame with the 256 tile views made before timing.
void bench_compose_floor(benchmark::State& run)
{
    BenchScene scene = make_scene();
    add_tile_views(scene);
    for (auto _ : run) {
        compose_floor(scene, scene.buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bench_compose_floor)->Unit(benchmark::kMicrosecond);

// This thread's CPU time in microseconds (other programs' turns do not count).
double thread_cpu_microseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The middle value of `values` (which it reorders); 0 for none.
double median_of(std::vector<double>& values)
{
    if (values.empty()) return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Benchmarks 1 and 2 frame by frame in alternation, under the same load: pass / floor.
void bench_pass_over_floor(benchmark::State& run)
{
    BenchScene scene = make_scene();
    add_tile_views(scene);
    std::vector<double> pass_times;
    std::vector<double> floor_times;
    bool pass_first = true;
    // Which of the two goes first swaps every frame, so neither always
    // follows the other; each frame's time is kept for the medians.
    for (auto _ : run) {
        double start = thread_cpu_microseconds();
        if (pass_first) compose_scene_pass(scene);
        else compose_floor(scene, scene.buffer);
        double middle = thread_cpu_microseconds();
        if (pass_first) compose_floor(scene, scene.buffer);
        else compose_scene_pass(scene);
        double end = thread_cpu_microseconds();
        benchmark::ClobberMemory();
        pass_times.push_back(pass_first ? middle - start : end - middle);
        floor_times.push_back(pass_first ? end - middle : middle - start);
        pass_first = !pass_first;
    }
    double pass = median_of(pass_times);
    double floor = median_of(floor_times);
    run.counters["pass_us"] = pass;
    run.counters["floor_us"] = floor;
    run.counters["ratio"] = floor > 0 ? pass / floor : 0;
}
BENCHMARK(bench_pass_over_floor)->Unit(benchmark::kMicrosecond);

// For scale: the Pick Tool pass, which draws the tileset whole.
void bench_pick_tool_pass(benchmark::State& run)
{
    EditorState state;
    state.tool = Tool::PickTool;
    time_pass(run, state);
}
BENCHMARK(bench_pick_tool_pass)->Unit(benchmark::kMicrosecond);

// For scale: both layers hidden (set directly; the header keeps one shown).
void bench_layers_hidden_pass(benchmark::State& run)
{
    EditorState state;
    state.show_tiles = false;
    state.show_light = false;
    time_pass(run, state);
}
BENCHMARK(bench_layers_hidden_pass)->Unit(benchmark::kMicrosecond);

const char* const SECOND_LINK_NAME = "level.dat";  // another name of the map file

// A fresh temporary folder for the map file; removed by remove_folder.
std::string make_folder()
{
    char pattern[] = "/tmp/mosaicforge-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "";
}

// Removes the folder made by make_folder and the files the benchmark left.
void remove_folder(const std::string& folder)
{
    unlink((folder + "/" + DEFAULT_MAP_FILE).c_str());
    rmdir(folder.c_str());
}

// Reading a full 1584-byte map file.
void bench_load_map(benchmark::State& run)
{
    std::string folder = make_folder();
    std::string path = folder + "/" + DEFAULT_MAP_FILE;
    TileMap written = make_full_map();
    SaveReport report;
    if (folder.empty() || !save_map(written, map_place(path), report).ok) {
        run.SkipWithError("cannot write the map file to read");
        return;
    }
    TileMap map;
    for (auto _ : run) {
        FileResult result = load_map(map, path);
        if (!result.ok) run.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(map);
    }
    remove_folder(folder);
}
BENCHMARK(bench_load_map)->Unit(benchmark::kMicrosecond);

// The safe save over an existing file: temp file, fsync, read-back, rename.
void bench_save_map(benchmark::State& run)
{
    std::string folder = make_folder();
    if (folder.empty()) {
        run.SkipWithError("cannot make a temporary folder");
        return;
    }
    std::string path = folder + "/" + DEFAULT_MAP_FILE;
    TileMap map = make_full_map();
    SaveReport report;
    for (auto _ : run) {
        FileResult result = save_map(map, map_place(path), report);
        if (!result.ok) run.SkipWithError(result.error.c_str());
    }
    remove_folder(folder);
}
BENCHMARK(bench_save_map)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The in-place save, taken for a map file with a second hard link: recovery
// copy in the state folder (scripts/bench.sh gives it one of its own), write
// over the file, fsync, read-back.
void bench_save_map_in_place(benchmark::State& run)
{
    std::string folder = make_folder();
    std::string path = folder + "/" + DEFAULT_MAP_FILE;
    std::string second = folder + "/" + SECOND_LINK_NAME;
    TileMap map = make_full_map();
    SaveReport report;
    if (folder.empty() || !save_map(map, map_place(path), report).ok || link(path.c_str(), second.c_str()) != 0) {
        run.SkipWithError("cannot make a map file with two links");
        return;
    }
    for (auto _ : run) {
        FileResult result = save_map(map, map_place(path), report);
        if (!result.ok) run.SkipWithError(result.error.c_str());
    }
    unlink(second.c_str());
    remove_folder(folder);
}
BENCHMARK(bench_save_map_in_place)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Loading a 4096 x 4096 24-bit BMP tileset (48 MiB) with a second thread
// alive, as the editor loads it (its start-up watch and the library's input
// thread run beside the loader).
void bench_load_large_tileset(benchmark::State& run)
{
    const int side = 4096;
    const std::string folder = make_folder();
    const std::string path = folder + "/big-tiles.bmp";
    const bmp_writer::Bytes bytes =
        bmp_writer::file({.width = side, .height = side, .bits = 24},
                         [](int x, int y) { return static_cast<std::uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFF; });
    std::FILE* file = folder.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!written) {
        run.SkipWithError("cannot write the large tileset");
        return;
    }
    std::promise<void> done;
    std::thread beside([finished = done.get_future()] { finished.wait(); });
    for (auto _ : run) {
        ImageHandle image;
        const FileResult result = load_image(image, path);
        if (!result.ok || !image.bitmap || image.bitmap->w != side) run.SkipWithError("the large tileset did not load");
    }
    done.set_value();
    beside.join();
    unlink(path.c_str());
    rmdir(folder.c_str());
}
BENCHMARK(bench_load_large_tileset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the tileset's share of mask-colour pixels, which masked drawing skips.
void describe_tileset()
{
    ImageHandle tileset = load_tileset();
    BITMAP* image = tileset.bitmap;
    if (!image) return;
    long masked = 0;
    for (int y = 0; y < image->h; ++y)
        for (int x = 0; x < image->w; ++x)
            if (getpixel(image, x, y) == bitmap_mask_color(image)) ++masked;
    std::printf("tileset: %s, %dx%d, %d-bit, %.1f%% of its pixels the mask colour\n", TILESET_PATH,
                image->w, image->h, bitmap_color_depth(image), 100.0 * masked / (image->w * image->h));
}

// Whether the floor draws exactly the pass's frame for the benchmark's input.
bool floor_matches_pass()
{
    BenchScene scene = make_scene();
    if (!scene.tileset.bitmap) return false;
    add_tile_views(scene);
    ImageHandle floor_frame(SCREEN_WIDTH, SCREEN_HEIGHT);
    compose_scene_pass(scene);
    compose_floor(scene, floor_frame);
    return same_pixels(scene.buffer, floor_frame);
}

}  // namespace

// Starts the library without a system driver, checks the floor, then times.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    if (!floor_matches_pass()) {
        std::fprintf(stderr, "the floor's frame differs from compose_pass's; its figure would not be a floor\n");
        return 1;
    }
    describe_tileset();
    std::printf("floor check: the floor draws the same %dx%d frame as compose_pass\n", SCREEN_WIDTH,
                SCREEN_HEIGHT);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
