// Drawing a map's layers from the tileset (map_draw.cpp), as the editor's
// canvas and the map tool's picture both do.
#pragma once

#include "image_handle.h"
#include "tile_map.h"

// The colour behind the map, where no tile pixel is drawn.
constexpr Rgb BACKGROUND_COLOR = {100, 100, 255};

// Whether tile `index` lies wholly inside the tileset image: only such a tile
// is drawn or picked.
bool tile_in_image(const ImageHandle& tileset, int index);

// Draws tile `index` of `tileset` at (x, y) with mask transparency, through a
// short-lived view; draws nothing if the tile does not lie wholly in the image.
void draw_tile(const ImageHandle& tileset, int index, ImageHandle& buffer, int x, int y);

// Draws the map's layers with cell (0, 0) at (origin_x, origin_y): in each
// cell the tile layer, then the light layer over it, each only if shown.
void draw_map_layers(const TileMap& map, const ImageHandle& tileset, ImageHandle& buffer, int origin_x,
                     int origin_y, bool show_tiles, bool show_light);
