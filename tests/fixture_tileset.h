// A tileset for frame tests in which a pixel says which tile lies where:
// tile 0 is wholly the mask colour, every other tile a solid colour of its
// own, except tile 21 whose left half is the mask colour.
#pragma once

#include <allegro.h>

#include "map_draw.h"
#include "tile_map.h"

const int HALF_MASKED_TILE = 21;

// The colour of tile n (1 to 255) in the frame tests' tileset (the window tests
// have a tileset, and a colour rule, of their own: window_tile_color in
// window/fixture_files.h).
inline int frame_tile_color(int n)
{
    return makecol(n, (n * 37) % 256, 255 - n);
}

// The mask colour, which masked drawing skips.
inline int mask_color()
{
    return makecol(255, 0, 255);
}

// Draws the fixture tileset: 21 x 13 tiles of 24 x 24.
inline ImageHandle make_fixture_tileset()
{
    ImageHandle tileset(TILESET_COLUMNS * TILE_SIZE, TILESET_ROWS * TILE_SIZE);
    clear_to_color(tileset.bitmap, mask_color());
    for (int n = 1; n < TILE_COUNT; ++n) {
        const int x = tile_source(n).x;
        const int y = tile_source(n).y;
        int first_x = (n == HALF_MASKED_TILE) ? x + TILE_SIZE / 2 : x;
        rectfill(tileset.bitmap, first_x, y, x + TILE_SIZE - 1, y + TILE_SIZE - 1, frame_tile_color(n));
    }
    return tileset;
}

// The background colour the frame is cleared to.
inline int background_color()
{
    return makecol(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b);
}
