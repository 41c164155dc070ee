// The tileset sheet: where each group of tiles starts, the shared ground
// textures, the cursor that hands out tiles in index order, and the drawing
// function of each group (one file each).
//
// The sheet is TILESET_COLUMNS tiles across and as many rows as TILE_COUNT
// tiles need; tile n sits at column n % TILESET_COLUMNS, row
// n / TILESET_COLUMNS. The slots after the last tile stay mask colour.
//
//   tiles      group                                        file
//   0..20      the empty tile, ground and floors            ground.cpp
//   21..41     water with shores, bridges and streams       water.cpp
//   42..62     dirt paths with grass edges                  paths.cpp
//   63..83     walls, windows, doors, stairs                buildings.cpp
//   84..104    roofs                                        roofs.cpp
//   105..125   wall tops, cliffs, hedges, stonework         stonework.cpp
//   126..146   plants                                       plants.cpp
//   147..167   rocks, containers, furniture                 objects.cpp
//   168..188   signs, fences, lights                        signs.cpp
//   189..209   items                                        items.cpp
//   210..255   shadow, light and darkness overlays          overlays.cpp
#pragma once

#include <cstdint>

#include "image_handle.h"
#include "tile_map.h"
#include "rng.h"

namespace tileset {

// Sheet size, in tiles and pixels.
const int SHEET_SLOTS = TILESET_ROWS * TILESET_COLUMNS;
const int SHEET_WIDTH = TILESET_COLUMNS * TILE_SIZE;
const int SHEET_HEIGHT = TILESET_ROWS * TILE_SIZE;

// First index of each group of tiles.
const int GROUND_FIRST = 0;
const int WATER_FIRST = 21;
const int PATH_FIRST = 42;
const int WALL_FIRST = 63;
const int ROOF_FIRST = 84;
const int STONEWORK_FIRST = 105;
const int PLANT_FIRST = 126;
const int OBJECT_FIRST = 147;
const int SIGN_FIRST = 168;
const int ITEM_FIRST = 189;
const int SHADOW_FIRST = 210;
const int LIGHT_FIRST = 231;
const int DARK_FIRST = 252;

// Each tile's generator starts from SHEET_SEED + index * SEED_STEP.
constexpr std::uint32_t SHEET_SEED = 0x4d6f7361u;
constexpr std::uint32_t SEED_STEP = 0x9e3779b9u;

// The shared ground textures that plain and transition tiles are cut from.
struct Textures {
    ImageHandle grass;
    ImageHandle water;
    ImageHandle deep_water;
    ImageHandle path;
};

// Hands out the sheet's tiles in index order, each as a 24 x 24 view of the
// sheet. A group that does not start where it must is a fault: it is noted,
// and no further tile is drawn.
class TileCursor {
public:
    // Starts at tile 0 of `sheet`.
    explicit TileCursor(ImageHandle& sheet) : sheet_(sheet) {}

    // Notes a fault if the next tile is not `first`, where the group `name` must start.
    void begin_group(int first, const char* name);

    // Draws the next tile with draw(tile, rng); the rng is seeded by the index.
    template <typename Draw>
    void add(Draw draw)
    {
        if (result_.ok && next_ >= SHEET_SLOTS)
            result_ = failure("there are more tiles than the sheet has slots");
        if (result_.ok) {
            const TileSource source = tile_source(next_);
            ImageHandle tile(sheet_, source.x, source.y, TILE_SIZE, TILE_SIZE);
            Rng r(SHEET_SEED + static_cast<std::uint32_t>(next_) * SEED_STEP);
            draw(tile.bitmap, r);
        }
        ++next_;
    }

    // Whether every group started where it must, and if not, the first fault.
    const FileResult& result() const { return result_; }

private:
    ImageHandle& sheet_;
    int next_ = 0;
    FileResult result_;
};

// The groups of tiles, in index order.
void draw_ground(TileCursor& c, const Textures& tex);     // ground.cpp
void draw_water_row(TileCursor& c, const Textures& tex);  // water.cpp
void draw_path_row(TileCursor& c, const Textures& tex);   // paths.cpp
void draw_walls(TileCursor& c);                           // buildings.cpp
void draw_roofs(TileCursor& c);                           // roofs.cpp
void draw_stonework(TileCursor& c, const Textures& tex);  // stonework.cpp
void draw_plants(TileCursor& c);                          // plants.cpp
void draw_objects(TileCursor& c);                         // objects.cpp
void draw_signs(TileCursor& c);                           // signs.cpp
void draw_items(TileCursor& c);                           // items.cpp
void draw_overlays(TileCursor& c);                        // overlays.cpp

// Draws every tile into `sheet` (SHEET_WIDTH x SHEET_HEIGHT), in index order.
// Fails if a group does not start at its first index.
FileResult draw_tileset(ImageHandle& sheet);

}  // namespace tileset
