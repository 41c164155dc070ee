// Ground textures and block patterns (see textures.h).
#include "textures.h"

#include "palette.h"

namespace tileset {

namespace {

const int BRICK_HEIGHT = 6;   // rows per course of bricks
const int BRICK_WIDTH = 12;   // pixels per brick
const int PLANK_WIDTH = 6;    // rows per floor plank

// Water: blue with a few short light ripples.
void draw_water_in(BITMAP* t, Rng& r, Rgb base, Rgb light, Rgb dark)
{
    noisy_fill(t, r, base, 2);
    for (int i = 0; i < 6; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        const int len = r.between(2, 4);
        wrapped([&](int dx, int dy) {
            seg(t, x + dx, y + dy, x + dx + len, y + dy, light);
            seg(t, x + dx + 1, y + dy + 1, x + dx + len + 1, y + dy + 1, dark);
        });
    }
}

}  // namespace

// Fills the tile with `base`, each pixel a little lighter or darker at random.
void noisy_fill(BITMAP* t, Rng& r, Rgb base, int spread)
{
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x) dot(t, x, y, shade(base, r.between(-spread, spread)));
}

// Sprinkles `count` single pixels of `c` at random spots.
void sprinkle(BITMAP* t, Rng& r, Rgb c, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        dot(t, x, y, c);
    }
}

// Short grass blades: a light tip over a dark stem.
void blades(BITMAP* t, Rng& r, Rgb light, Rgb dark, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        wrapped([&](int dx, int dy) {
            dot(t, x + dx, y + dy, light);
            dot(t, x + dx, y + dy + 1, dark);
        });
    }
}

// Grass: sprinkled green with short blades.
void draw_grass(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, GRASS, 5);
    sprinkle(t, r, shade(GRASS, -14), 30);
    blades(t, r, GRASS_LIGHT, GRASS_DARK, 14);
}

// Shallow water.
void draw_water(BITMAP* t, Rng& r)
{
    draw_water_in(t, r, WATER, WATER_LIGHT, WATER_DARK);
}

// Deep water: darker, with dim ripples.
void draw_deep_water(BITMAP* t, Rng& r)
{
    draw_water_in(t, r, DEEP_WATER, shade(DEEP_WATER, 40), shade(DEEP_WATER, -14));
}

// Packed path earth with little pebbles.
void draw_path(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, PATH, 5);
    sprinkle(t, r, shade(PATH, -22), 22);
    sprinkle(t, r, shade(PATH, 24), 12);
}

// Loose dark dirt with clods.
void draw_dirt(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, DIRT, 7);
    sprinkle(t, r, DIRT_DARK, 40);
    sprinkle(t, r, shade(DIRT, 26), 14);
}

// A little pebble with a highlight.
void pebble(BITMAP* t, int x, int y, Rgb c)
{
    wrapped([&](int dx, int dy) {
        oval(t, x + dx, y + dy, 2, 1, shade(c, -30));
        dot(t, x + dx - 1, y + dy - 1, shade(c, 30));
        dot(t, x + dx, y + dy - 1, c);
    });
}

// Rounded stones on a joint colour, in staggered rows of `cell` pixels.
void draw_cobbles(BITMAP* t, Rng& r, Rgb stone, Rgb joint, int cell)
{
    noisy_fill(t, r, joint, 4);
    const int count = TILE_SIZE / cell;
    for (int j = 0; j < count; ++j) {
        for (int i = 0; i < count; ++i) {
            const int x = i * cell + cell / 2 + (j % 2) * cell / 2 + r.between(-1, 0);
            const int y = j * cell + cell / 2 + r.between(-1, 0);
            const int rx = cell / 2 - r.between(0, 1);
            const int ry = cell / 2 - 1;
            const Rgb c = shade(stone, r.between(-14, 14));
            wrapped([&](int dx, int dy) {
                oval(t, x + dx, y + dy, rx, ry, shade(c, -28));
                oval(t, x + dx - 1, y + dy - 1, rx - 1, ry - 1, c);
                dot(t, x + dx - rx / 2, y + dy - ry / 2, shade(c, 30));
            });
        }
    }
}

// Blocks laid in rows with joints, lit from the top left; rows repeat across.
void draw_blocks(BITMAP* t, Rng& r, const std::vector<BlockRow>& rows, Rgb block, Rgb joint, int vary)
{
    int y = 0;
    for (const BlockRow& row : rows) {
        int x = row.offset;
        for (int w : row.widths) {
            const Rgb c = shade(block, r.between(-vary, vary));
            for (int dx = -TILE_SIZE; dx <= 0; dx += TILE_SIZE) {
                const int x1 = x + dx;
                const int x2 = x1 + w - 1;
                const int y2 = y + row.height - 1;
                box(t, x1, y, x2, y2, c);
                seg(t, x1, y, x2 - 1, y, shade(c, 18));
                seg(t, x1, y, x1, y2 - 1, shade(c, 10));
                seg(t, x1 + 1, y2 - 1, x2 - 1, y2 - 1, shade(c, -16));
                seg(t, x1, y2, x2, y2, joint);
                seg(t, x2, y, x2, y2, joint);
            }
            x += w;
        }
        y += row.height;
    }
    for (int i = 0; i < 40; ++i) {
        const int px = r.below(TILE_SIZE);
        const int py = r.below(TILE_SIZE);
        if (getpixel(t, px, py) != pixel(joint)) dot(t, px, py, shade(at(t, px, py), r.between(-8, 8)));
    }
}

// Bricks in courses BRICK_HEIGHT high, every other course offset by half a brick.
void draw_bricks(BITMAP* t, Rng& r, Rgb brick, Rgb mortar)
{
    std::vector<BlockRow> rows;
    for (int y = 0; y < TILE_SIZE; y += BRICK_HEIGHT)
        rows.push_back({BRICK_HEIGHT, (y / BRICK_HEIGHT) % 2 * BRICK_WIDTH / 2, {BRICK_WIDTH, BRICK_WIDTH}});
    draw_blocks(t, r, rows, brick, mortar, 10);
}

// Large dressed stone blocks.
void draw_stone_blocks(BITMAP* t, Rng& r, Rgb stone, Rgb joint)
{
    draw_blocks(t, r, {{8, 0, {12, 12}}, {8, 6, {12, 12}}, {8, 3, {9, 15}}}, stone, joint, 10);
}

// Wide flagstones for floors.
void draw_flagstones(BITMAP* t, Rng& r)
{
    draw_blocks(t, r, {{12, 0, {14, 10}}, {12, 5, {10, 14}}}, STONE, STONE_DARK, 8);
}

// Wooden planks running across, staggered joints with nails.
void draw_planks(BITMAP* t, Rng& r)
{
    for (int y = 0; y < TILE_SIZE; y += PLANK_WIDTH) {
        const Rgb c = shade(WOOD, r.between(-12, 12));
        box(t, 0, y, LAST, y + PLANK_WIDTH - 1, c);
        seg(t, 0, y, LAST, y, shade(c, 16));
        seg(t, 0, y + PLANK_WIDTH - 1, LAST, y + PLANK_WIDTH - 1, WOOD_DARK);
        for (int i = 0; i < 3; ++i) {
            const int gx = r.below(TILE_SIZE);
            const int gy = y + r.between(2, PLANK_WIDTH - 3);
            const int len = r.between(3, 6);
            wrapped([&](int dx, int) { seg(t, gx + dx, gy, gx + dx + len, gy, shade(c, -18)); });
        }
        const int joint = (y / PLANK_WIDTH * 9 + 5) % TILE_SIZE;
        seg(t, joint, y, joint, y + PLANK_WIDTH - 2, WOOD_DARK);
        dot(t, joint - 2, y + 2, STONE_DARK);
        dot(t, joint + 2, y + 2, STONE_DARK);
    }
}

}  // namespace tileset
