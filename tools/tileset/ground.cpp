// Tiles 0..20: the empty tile, then ground and floors.
//
//   0 empty (all mask colour), 1 grass, 2 grass tufts, 3 grass with daisies,
//   4 dark grass, 5 dry grass, 6 dirt, 7 dirt with pebbles, 8 sand,
//   9 rippled sand, 10 gravel, 11 flagstones, 12 cobblestones, 13 planks
//   (running across), 14 planks (running down), 15 checkered tiles,
//   16 terracotta tiles, 17 red carpet, 18 snow, 19 mud, 20 farmland
#include "paint.h"
#include "palette.h"
#include "textures.h"
#include "tile_sheet.h"

#include <cmath>

namespace tileset {

namespace {

const int CHECK_SIZE = 6;        // side of a checkerboard square
const int FLOOR_TILE_SIZE = 12;  // side of a terracotta floor tile
const int CARPET_DIAMOND = 12;   // period of the carpet's lattice
const int FURROW_HEIGHT = 6;     // rows of one farmland furrow

// A grass tuft: a fan of blades rising from (x, y).
void tuft(BITMAP* t, int x, int y)
{
    seg(t, x, y, x - 2, y - 3, GRASS_DARK);
    seg(t, x, y, x, y - 4, GRASS_DARK);
    seg(t, x, y, x + 2, y - 3, GRASS_DARK);
    dot(t, x - 2, y - 4, GRASS_LIGHT);
    dot(t, x, y - 5, GRASS_LIGHT);
    dot(t, x + 2, y - 4, GRASS_LIGHT);
}

// Sand with wavy wind ripples.
void draw_rippled_sand(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, SAND, 4);
    for (int k = 0; k < 4; ++k) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            const double ripple = 1.2 * std::sin(2.0 * PI * x / TILE_SIZE + k);
            const int y = 3 + k * 6 + static_cast<int>(std::lround(ripple));
            dot(t, x, y, SAND_DARK);
            dot(t, x, y - 1, shade(SAND, 14));
        }
    }
}

// Squares of two colours in a checkerboard.
void draw_checks(BITMAP* t, Rng& r)
{
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            const bool light = ((x / CHECK_SIZE) + (y / CHECK_SIZE)) % 2 == 0;
            const Rgb c = light ? CREAM : Rgb{70, 72, 84};
            dot(t, x, y, shade(c, r.between(-3, 3)));
        }
    }
}

// Square terracotta floor tiles with pale grout.
void draw_terracotta(BITMAP* t, Rng& r)
{
    for (int y = 0; y < TILE_SIZE; y += FLOOR_TILE_SIZE) {
        for (int x = 0; x < TILE_SIZE; x += FLOOR_TILE_SIZE) {
            const Rgb c = shade(TERRACOTTA, r.between(-10, 10));
            const int x2 = x + FLOOR_TILE_SIZE - 1;
            const int y2 = y + FLOOR_TILE_SIZE - 1;
            box(t, x, y, x2, y2, c);
            seg(t, x + 1, y + 1, x2 - 2, y + 1, shade(c, 24));
            seg(t, x + 1, y + 1, x + 1, y2 - 2, shade(c, 16));
            seg(t, x + 1, y2 - 1, x2 - 1, y2 - 1, shade(c, -24));
            seg(t, x2 - 1, y + 1, x2 - 1, y2 - 1, shade(c, -24));
            seg(t, x, y2, x2, y2, MORTAR);
            seg(t, x2, y, x2, y2, MORTAR);
        }
    }
}

// Red carpet with a diamond lattice and gold studs.
void draw_carpet(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, CARPET, 4);
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            if ((x + y) % CARPET_DIAMOND == 0 || (x - y + TILE_SIZE) % CARPET_DIAMOND == 0)
                dot(t, x, y, shade(CARPET, -34));
        }
    }
    for (int y = CARPET_DIAMOND / 2; y < TILE_SIZE; y += CARPET_DIAMOND)
        for (int x = 0; x < TILE_SIZE; x += CARPET_DIAMOND) tiny_flower(t, x, y, GOLD_DARK, GOLD);
    for (int y = 0; y < TILE_SIZE; y += CARPET_DIAMOND)
        for (int x = CARPET_DIAMOND / 2; x < TILE_SIZE; x += CARPET_DIAMOND) dot(t, x, y, GOLD);
}

// Snow with faint blue shadows and sparkles.
void draw_snow(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, SNOW, 3);
    sprinkle(t, r, Rgb{200, 212, 232}, 26);
    sprinkle(t, r, Rgb{255, 255, 255}, 10);
}

// Mud with wet patches.
void draw_mud(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, MUD, 6);
    for (int i = 0; i < 4; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        const int rx = r.between(2, 4);
        wrapped([&](int dx, int dy) {
            oval(t, x + dx, y + dy, rx, 1, shade(MUD, -22));
            dot(t, x + dx - 1, y + dy, Rgb{140, 130, 120});
        });
    }
    sprinkle(t, r, shade(MUD, 18), 16);
}

// Tilled farmland: furrows running across, with seedlings on the ridges.
void draw_farmland(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, DIRT, 7);
    for (int y = 0; y < TILE_SIZE; y += FURROW_HEIGHT) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            dot(t, x, y + 1, shade(DIRT, r.between(14, 26)));
            dot(t, x, y + 4, shade(DIRT, r.between(-26, -14)));
            dot(t, x, y + 5, DIRT_DARK);
        }
        for (int x = (y / FURROW_HEIGHT) % 2 * 3 + 1; x < TILE_SIZE; x += FURROW_HEIGHT) {
            dot(t, x, y + 2, GRASS_DARK);
            dot(t, x - 1, y + 1, GRASS_LIGHT);
            dot(t, x + 1, y + 1, GRASS);
        }
    }
}

}  // namespace

// Tiles 0..20: the empty tile, ground and floors.
void draw_ground(TileCursor& c, const Textures& tex)
{
    c.begin_group(GROUND_FIRST, "ground tiles");
    // empty: all mask colour
    c.add([](BITMAP* t, Rng&) { clear_to_color(t, mask_pixel()); });
    // grass, the same pixels the water and path edges are cut from
    c.add([&](BITMAP* t, Rng&) { copy_into(t, tex.grass.bitmap); });
    // grass tufts
    c.add([&](BITMAP* t, Rng&) {
        copy_into(t, tex.grass.bitmap);
        tuft(t, 6, 9);
        tuft(t, 17, 15);
        tuft(t, 8, 21);
    });
    // grass with daisies
    c.add([&](BITMAP* t, Rng& r) {
        copy_into(t, tex.grass.bitmap);
        for (int i = 0; i < 6; ++i) {
            const int x = 2 + (i % 3) * 8 + r.between(0, 3);
            const int y = 3 + (i / 3) * 12 + r.between(0, 5);
            tiny_flower(t, x, y, WHITE, YELLOW);
        }
    });
    // dark grass
    c.add([](BITMAP* t, Rng& r) {
        noisy_fill(t, r, FOREST_GRASS, 5);
        sprinkle(t, r, shade(FOREST_GRASS, -20), 40);
        sprinkle(t, r, Rgb{104, 96, 50}, 8);
        blades(t, r, shade(FOREST_GRASS, 30), shade(FOREST_GRASS, -24), 16);
    });
    // dry grass
    c.add([](BITMAP* t, Rng& r) {
        noisy_fill(t, r, DRY_GRASS, 6);
        blades(t, r, Rgb{214, 206, 124}, Rgb{136, 134, 70}, 22);
    });
    // dirt
    c.add([](BITMAP* t, Rng& r) { draw_dirt(t, r); });
    // dirt with pebbles
    c.add([](BITMAP* t, Rng& r) {
        draw_dirt(t, r);
        for (int i = 0; i < 6; ++i) {
            const int x = r.below(TILE_SIZE);
            const int y = r.below(TILE_SIZE);
            pebble(t, x, y, shade(STONE, r.between(-20, 10)));
        }
    });
    // sand
    c.add([](BITMAP* t, Rng& r) {
        noisy_fill(t, r, SAND, 4);
        sprinkle(t, r, SAND_DARK, 30);
        sprinkle(t, r, shade(SAND, 18), 16);
    });
    // rippled sand
    c.add([](BITMAP* t, Rng& r) { draw_rippled_sand(t, r); });
    // gravel
    c.add([](BITMAP* t, Rng& r) {
        noisy_fill(t, r, Rgb{150, 140, 124}, 6);
        for (int i = 0; i < 60; ++i) {
            const int x = r.below(TILE_SIZE);
            const int y = r.below(TILE_SIZE);
            const Rgb s = shade(Rgb{160, 156, 148}, r.between(-40, 30));
            dot(t, x, y, s);
            dot(t, x + 1, y, shade(s, -20));
        }
    });
    // flagstones
    c.add([](BITMAP* t, Rng& r) { draw_flagstones(t, r); });
    // cobblestones
    c.add([](BITMAP* t, Rng& r) { draw_cobbles(t, r, STONE, Rgb{84, 82, 80}, 6); });
    // planks running across
    c.add([](BITMAP* t, Rng& r) { draw_planks(t, r); });
    // planks running down
    c.add([](BITMAP* t, Rng& r) {
        ImageHandle s = blank_tile();
        draw_planks(s.bitmap, r);
        transpose_into(t, s.bitmap);
    });
    // checkered tiles
    c.add([](BITMAP* t, Rng& r) { draw_checks(t, r); });
    // terracotta tiles
    c.add([](BITMAP* t, Rng& r) { draw_terracotta(t, r); });
    // red carpet
    c.add([](BITMAP* t, Rng& r) { draw_carpet(t, r); });
    // snow
    c.add([](BITMAP* t, Rng& r) { draw_snow(t, r); });
    // mud
    c.add([](BITMAP* t, Rng& r) { draw_mud(t, r); });
    // farmland
    c.add([](BITMAP* t, Rng& r) { draw_farmland(t, r); });
}

}  // namespace tileset
