// The map: its geometry, the document of two layers, and where each tile
// lies in the tileset. Shared by the editor, the map tool and the tileset
// generator; needs no library.
#pragma once

#include <cstdint>

// ---- Geometry, in pixels and cells -----------------------------------------
const int TILE_SIZE = 24;                         // pixels per tile side
const int MAP_COLUMNS = 33;                       // cells across the map
const int MAP_ROWS = 24;                          // cells down the map
const int MAP_CELLS = MAP_COLUMNS * MAP_ROWS;     // 792 cells per layer
const int TILESET_COLUMNS = 21;                   // tiles per tileset row
const int TILE_COUNT = 256;                       // tile indices 0 to 255
const int TILESET_ROWS = (TILE_COUNT + TILESET_COLUMNS - 1) / TILESET_COLUMNS;  // 13 rows hold them all

// The document: two layers of tile indices, cell index = row * MAP_COLUMNS + column.
struct TileMap {
    std::uint8_t tiles[MAP_CELLS] = {};  // drawn first
    std::uint8_t light[MAP_CELLS] = {};  // drawn over the tile layer
};

// Cell index of column `column` and row `row`.
inline int cell_index(int column, int row) { return row * MAP_COLUMNS + column; }

// The top-left corner, in tileset pixels, of the 24 x 24 rectangle of tile
// `index`: column index mod 21, row index div 21.
struct TileSource {
    int x;
    int y;
};
inline TileSource tile_source(int index)
{
    return TileSource{(index % TILESET_COLUMNS) * TILE_SIZE, (index / TILESET_COLUMNS) * TILE_SIZE};
}
