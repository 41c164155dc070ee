// What the benchmarks share: one scene (the shipped tileset, a back buffer,
// the worst-case map, the fixed mouse of a pass, and the tile views of the
// "floor" frame, drawn from views made once) and a resident-memory reading.
#pragma once

#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "editor.h"
#include "header_bar.h"
#include "map_draw.h"
#include "map_file.h"

// The shipped tileset, drawn at build time by the `tileset` target.
#ifndef BENCH_TILESET
#error "BENCH_TILESET must name the built tiles.bmp"
#endif
const char* const TILESET_PATH = BENCH_TILESET;

// Where the mouse rests in a timed pass: over the middle of the map.
const int MOUSE_X = 400;
const int MOUSE_Y = 300;

// The light layer's values step by 7, prime to 255, so that like the tile
// layer it uses every tile from 1 to 255, in another order.
const int LIGHT_STEP = 7;
const int LIGHT_OFFSET = 128;
const int NON_ZERO_TILES = TILE_COUNT - 1;

// The worst case for drawing: every cell of both layers holds a tile.
inline TileMap make_full_map()
{
    TileMap map;
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = static_cast<std::uint8_t>(1 + i % NON_ZERO_TILES);
        map.light[i] = static_cast<std::uint8_t>(1 + (i * LIGHT_STEP + LIGHT_OFFSET) % NON_ZERO_TILES);
    }
    return map;
}

// The pass input of every timed pass: mouse over the map, no button down.
inline PassInput resting_mouse()
{
    PassInput input;
    input.x = MOUSE_X;
    input.y = MOUSE_Y;
    return input;
}

// Loads the shipped tileset (after the colour depth is set) or says why not.
inline ImageHandle load_tileset()
{
    ImageHandle tileset(TILESET_PATH);
    if (!tileset.bitmap) std::fprintf(stderr, "cannot load the tileset %s\n", TILESET_PATH);
    return tileset;
}

// The 256 tile views of the tileset, made once up front.
inline std::vector<ImageHandle> make_tile_views(const ImageHandle& tileset)
{
    std::vector<ImageHandle> views;
    views.reserve(TILE_COUNT);
    for (int index = 0; index < TILE_COUNT; ++index) {
        const TileSource source = tile_source(index);
        views.emplace_back(tileset, source.x, source.y, TILE_SIZE, TILE_SIZE);
    }
    return views;
}

// What every timed pass draws: the shipped tileset, a screen-sized back
// buffer, the editor's starting state, the worst-case map and the resting
// mouse; the tile views only where the floor is drawn (add_tile_views).
// The views come last, so they are released before the tileset they show.
struct BenchScene {
    ImageHandle tileset;
    ImageHandle buffer;
    EditorState state;
    TileMap map;
    PassInput input;
    std::vector<ImageHandle> views;
};

// The scene with `state` (the editor's starting state unless given).
inline BenchScene make_scene(const EditorState& state = {})
{
    BenchScene scene;
    scene.tileset = load_tileset();
    scene.buffer = ImageHandle(SCREEN_WIDTH, SCREEN_HEIGHT);
    scene.state = state;
    scene.map = make_full_map();
    scene.input = resting_mouse();
    return scene;
}

// Makes the scene's 256 tile views (nothing if the tileset did not load).
inline void add_tile_views(BenchScene& scene)
{
    if (scene.tileset.bitmap) scene.views = make_tile_views(scene.tileset);
}

// Whether the tileset loaded and the back buffer was made.
inline bool scene_ready(const BenchScene& scene)
{
    return scene.tileset.bitmap && scene.buffer.bitmap;
}

// One pass as the loop composes it, into the scene's back buffer.
inline void compose_scene_pass(BenchScene& scene)
{
    compose_pass(scene.state, scene.map, scene.tileset, scene.buffer, scene.input);
}

// compose_pass's frame (map tool, no button) drawn into `buffer` from the
// scene's tile views.
inline void compose_floor(const BenchScene& scene, ImageHandle& buffer)
{
    const EditorState& state = scene.state;
    const TileMap& map = scene.map;
    const std::vector<ImageHandle>& views = scene.views;
    const PassInput& input = scene.input;
    BITMAP* target = buffer.bitmap;
    clear_to_color(target, makecol(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    for (int row = 0; row < MAP_ROWS; ++row) {
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            int i = cell_index(column, row);
            int x = column * TILE_SIZE;
            int y = row * TILE_SIZE + HEADER_HEIGHT;
            if (state.show_tiles) draw_sprite(target, views[map.tiles[i]].bitmap, x, y);
            if (state.show_light) draw_sprite(target, views[map.light[i]].bitmap, x, y);
        }
    }
    draw_sprite(target, views[state.selected_tile].bitmap, (input.x / TILE_SIZE) * TILE_SIZE,
                (input.y / TILE_SIZE) * TILE_SIZE);
    draw_header_bar(buffer, compose_header_text(state));
}

// Whether two images of the same size hold the same pixel bytes.
inline bool same_pixels(const ImageHandle& a, const ImageHandle& b)
{
    BITMAP* first = a.bitmap;
    BITMAP* second = b.bitmap;
    if (!first || !second || first->w != second->w || first->h != second->h) return false;
    if (bitmap_color_depth(first) != bitmap_color_depth(second)) return false;
    size_t row_bytes = static_cast<size_t>(first->w) * ((bitmap_color_depth(first) + 7) / 8);
    for (int y = 0; y < first->h; ++y)
        if (std::memcmp(first->line[y], second->line[y], row_bytes) != 0) return false;
    return true;
}

// The process's resident memory in KiB from /proc/self/status; -1 if unread.
struct Resident {
    long total = -1;  // VmRSS
    long anon = -1;   // RssAnon: heap, stacks, anonymous mappings
    long file = -1;   // RssFile: mapped files, the program and its libraries
};

// Reads the process's resident memory now.
inline Resident read_resident()
{
    Resident resident;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return resident;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmRSS: %ld kB", &resident.total);
        std::sscanf(line, "RssAnon: %ld kB", &resident.anon);
        std::sscanf(line, "RssFile: %ld kB", &resident.file);
    }
    std::fclose(status);
    return resident;
}
