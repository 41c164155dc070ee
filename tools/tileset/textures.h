// Ground textures and block patterns that fill a whole tile and repeat
// cleanly: grass, water, path, dirt, cobbles, bricks, stone blocks, planks.
// Each draws from the generator it is given, so a tile's look follows its seed.
#pragma once

#include <vector>

#include "paint.h"
#include "rng.h"

namespace tileset {

// Fills the tile with `base`, each pixel a little lighter or darker at random.
void noisy_fill(BITMAP* t, Rng& r, Rgb base, int spread);

// Sprinkles `count` single pixels of `c` at random spots.
void sprinkle(BITMAP* t, Rng& r, Rgb c, int count);

// Short grass blades: a light tip over a dark stem.
void blades(BITMAP* t, Rng& r, Rgb light, Rgb dark, int count);

// Grass: sprinkled green with short blades.
void draw_grass(BITMAP* t, Rng& r);

// Shallow water.
void draw_water(BITMAP* t, Rng& r);

// Deep water: darker, with dim ripples.
void draw_deep_water(BITMAP* t, Rng& r);

// Packed path earth with little pebbles.
void draw_path(BITMAP* t, Rng& r);

// Loose dark dirt with clods.
void draw_dirt(BITMAP* t, Rng& r);

// A little pebble with a highlight.
void pebble(BITMAP* t, int x, int y, Rgb c);

// Rounded stones on a joint colour, in staggered rows of `cell` pixels.
void draw_cobbles(BITMAP* t, Rng& r, Rgb stone, Rgb joint, int cell);

// A row of rectangular blocks: its height, x offset and block widths.
struct BlockRow {
    int height;
    int offset;
    std::vector<int> widths;
};

// Blocks laid in rows with joints, lit from the top left; rows repeat across.
void draw_blocks(BITMAP* t, Rng& r, const std::vector<BlockRow>& rows, Rgb block, Rgb joint, int vary);

// Bricks in courses, every other course offset by half a brick.
void draw_bricks(BITMAP* t, Rng& r, Rgb brick, Rgb mortar);

// Large dressed stone blocks.
void draw_stone_blocks(BITMAP* t, Rng& r, Rgb stone, Rgb joint);

// Wide flagstones for floors.
void draw_flagstones(BITMAP* t, Rng& r);

// Wooden planks running across, staggered joints with nails.
void draw_planks(BITMAP* t, Rng& r);

}  // namespace tileset
