// Drawing a map's layers: each cell's tile-layer tile, then its light-layer
// tile over it, both masked, straight from the tileset at 1:1.
#include "map_draw.h"

#include <allegro.h>

bool tile_in_image(const ImageHandle& tileset, int index)
{
    const TileSource source = tile_source(index);
    // The null test comes first, so no size is read from a handle without a bitmap. Tile 255
    // starts at (72, 288), so it needs an image at least 96 pixels wide and 312 high.
    return tileset.bitmap && source.x + TILE_SIZE <= tileset.bitmap->w &&
           source.y + TILE_SIZE <= tileset.bitmap->h;
}

void draw_tile(const ImageHandle& tileset, int index, ImageHandle& buffer, int x, int y)
{
    if (!tile_in_image(tileset, index)) return;
    const TileSource source = tile_source(index);
    ImageHandle view(tileset, source.x, source.y, TILE_SIZE, TILE_SIZE);
    // draw_sprite skips mask-coloured pixels, so what the buffer already holds shows through them.
    if (view.bitmap) draw_sprite(buffer.bitmap, view.bitmap, x, y);
}

void draw_map_layers(const TileMap& map, const ImageHandle& tileset, ImageHandle& buffer, int origin_x,
                     int origin_y, bool show_tiles, bool show_light)
{
    for (int row = 0; row < MAP_ROWS; ++row) {
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            int i = cell_index(column, row);
            int x = origin_x + column * TILE_SIZE;
            int y = origin_y + row * TILE_SIZE;
            // Index 0 is drawn like any other, not taken as an empty cell. The light tile must
            // come second, or the tile layer would cover it.
            if (show_tiles) draw_tile(tileset, map.tiles[i], buffer, x, y);
            if (show_light) draw_tile(tileset, map.light[i], buffer, x, y);
        }
    }
}
