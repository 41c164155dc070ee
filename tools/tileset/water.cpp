// Tiles 21..41: water in grass.
//
//   21 water, 22..25 shore on the N/E/S/W side, 26..29 outer corners
//   NW/NE/SW/SE (shore on two sides), 30..33 inner corners NW/NE/SW/SE
//   (shore in one corner), 34 deep water, 35 lily pads, 36 rocks in water,
//   37 bridge (across), 38 bridge (down), 39 stepping stones, 40 stream
//   (across), 41 stream (down)
#include "edges.h"
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

namespace tileset {

namespace {

const int BOARD_WIDTH = 4;  // pixels per bridge board

// A rock standing in water, ringed with foam.
void water_rock(BITMAP* t, int x, int y, int rx, int ry)
{
    oval(t, x, y + 1, rx + 2, ry + 1, FOAM);
    oval(t, x, y, rx, ry, shade(ROCK, -30));
    oval(t, x - 1, y - 1, rx - 1, ry - 1, ROCK);
    dot(t, x - rx / 2, y - ry / 2, shade(ROCK, 36));
}

// A lily pad: a green disc with a notch.
void lily_pad(BITMAP* t, int x, int y, int radius)
{
    disc(t, x, y, radius, shade(LEAF, -26));
    disc(t, x - 1, y - 1, radius - 1, LEAF);
    tri(t, x, y, x + radius + 1, y - 2, x + radius + 1, y + 1, WATER);
    dot(t, x - radius / 2, y - radius / 2, shade(LEAF, 40));
}

// A wooden bridge running across water: boards between two rails.
void draw_bridge(BITMAP* t, Rng& r, BITMAP* water)
{
    copy_into(t, water);
    box(t, 0, 3, LAST, 21, shade(WOOD_DARK, -20));
    for (int x = 0; x < TILE_SIZE; x += BOARD_WIDTH) {
        const Rgb c = shade(WOOD, r.between(-12, 12));
        box(t, x, 4, x + BOARD_WIDTH - 2, 19, c);
        seg(t, x, 4, x, 19, shade(c, 18));
        dot(t, x + 1, 6, WOOD_DARK);
        dot(t, x + 1, 17, WOOD_DARK);
    }
    for (int y : {2, 19}) {
        box(t, 0, y, LAST, y + 2, WOOD_DARK);
        seg(t, 0, y, LAST, y, shade(WOOD_DARK, 30));
    }
    for (int x : {5, 17}) {
        box(t, x, 1, x + 2, 4, BARK);
        box(t, x, 18, x + 2, 22, BARK);
        dot(t, x, 1, WOOD_LIGHT);
        dot(t, x, 18, WOOD_LIGHT);
    }
}

}  // namespace

// Tiles 21..41: water with shores, bridges and streams.
void draw_water_row(TileCursor& c, const Textures& tex)
{
    const std::vector<Rgb> shore = {SAND, SAND_DARK, FOAM};
    c.begin_group(WATER_FIRST, "water tiles");
    // water
    c.add([&](BITMAP* t, Rng&) { copy_into(t, tex.water.bitmap); });
    // shores on one side, outer corners, inner corners
    for (int edges : border_edges())
        c.add([&](BITMAP* t, Rng& r) {
            draw_transition(t, r, tex.water.bitmap, tex.grass.bitmap, edges, shore);
        });
    // deep water
    c.add([&](BITMAP* t, Rng&) { copy_into(t, tex.deep_water.bitmap); });
    // lily pads
    c.add([&](BITMAP* t, Rng&) {
        copy_into(t, tex.water.bitmap);
        lily_pad(t, 7, 8, 5);
        lily_pad(t, 16, 16, 4);
        lily_pad(t, 18, 5, 2);
        tiny_flower(t, 6, 7, BLOSSOM, YELLOW);
    });
    // rocks in water
    c.add([&](BITMAP* t, Rng&) {
        copy_into(t, tex.water.bitmap);
        water_rock(t, 8, 9, 5, 4);
        water_rock(t, 17, 17, 3, 2);
    });
    // bridge across
    c.add([&](BITMAP* t, Rng& r) { draw_bridge(t, r, tex.water.bitmap); });
    // bridge down
    c.add([&](BITMAP* t, Rng& r) {
        ImageHandle s = blank_tile();
        draw_bridge(s.bitmap, r, tex.water.bitmap);
        transpose_into(t, s.bitmap);
    });
    // stepping stones
    c.add([&](BITMAP* t, Rng&) {
        copy_into(t, tex.water.bitmap);
        for (int i = 0; i < 3; ++i) {
            const int x = 5 + i * 7;
            const int y = 18 - i * 6;
            oval(t, x, y + 1, 5, 3, FOAM);
            oval(t, x, y, 4, 2, STONE_DARK);
            oval(t, x, y - 1, 4, 2, STONE_LIGHT);
        }
    });
    // streams across and down
    c.add([&](BITMAP* t, Rng& r) {
        draw_transition(t, r, tex.water.bitmap, tex.grass.bitmap, EDGE_N | EDGE_S, shore);
    });
    c.add([&](BITMAP* t, Rng& r) {
        draw_transition(t, r, tex.water.bitmap, tex.grass.bitmap, EDGE_E | EDGE_W, shore);
    });
}

}  // namespace tileset
