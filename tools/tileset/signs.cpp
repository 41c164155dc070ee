// Tiles 168..188: signs, fences and lights, props drawn on the mask colour.
//
//   168 signpost, 169 arrow sign (left), 170 arrow sign (right), 171 notice
//   board, 172 gravestone, 173 wooden cross, 174 fence (across), 175 fence
//   (down), 176..179 fence corners joining E+S, W+S, E+N, W+N, 180 fence
//   post, 181 gate, 182 street lamp (off), 183 street lamp (lit), 184 torch,
//   185 campfire, 186 candle, 187 lantern, 188 bench
#include "edges.h"
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

#include <cmath>

namespace tileset {

namespace {

// A short post from (x, top) down to the ground.
void post(BITMAP* t, int x, int top)
{
    box(t, x, top, x + 1, 22, WOOD_DARK);
    seg(t, x, top, x, 22, WOOD);
}

// A sign board with lines of writing.
void sign_board(BITMAP* t, int x1, int y1, int x2, int y2)
{
    box(t, x1, y1, x2, y2, WOOD_LIGHT);
    seg(t, x1, y2, x2, y2, WOOD_DARK);
    seg(t, x1, y1, x2, y1, shade(WOOD_LIGHT, 24));
    for (int y = y1 + 2; y < y2 - 1; y += 2)
        for (int x = x1 + 2; x < x2 - 1; ++x)
            if ((x * 5 + y * 3) % 7 != 0) dot(t, x, y, WOOD_DARK);
}

// An arrow-shaped sign pointing left.
void arrow_sign(BITMAP* t)
{
    post(t, 11, 10);
    box(t, 7, 4, 20, 11, WOOD_LIGHT);
    tri(t, 7, 2, 7, 13, 1, 7, WOOD_LIGHT);
    seg(t, 7, 11, 20, 11, WOOD_DARK);
    seg(t, 6, 7, 17, 7, WOOD_DARK);
    seg(t, 6, 8, 17, 8, WOOD_DARK);
    outline(t);
}

// A wooden fence piece: a post in the middle, rails to the sides in `joins`.
void fence(BITMAP* t, int joins)
{
    // One rail, lit along its top when it runs across.
    const auto rail = [&](int x1, int y1, int x2, int y2) {
        box(t, x1, y1, x2, y2, WOOD);
        if (y1 == y2 - 1) seg(t, x1, y1, x2, y1, WOOD_LIGHT);
    };
    if (joins & EDGE_W) {
        rail(0, 9, 12, 10);
        rail(0, 15, 12, 16);
    }
    if (joins & EDGE_E) {
        rail(12, 9, LAST, 10);
        rail(12, 15, LAST, 16);
    }
    if (joins & EDGE_N) rail(11, 0, 12, 12);
    if (joins & EDGE_S) rail(11, 12, 12, LAST);
    box(t, 10, 5, 13, 19, WOOD);
    seg(t, 10, 5, 10, 19, WOOD_LIGHT);
    seg(t, 13, 5, 13, 19, WOOD_DARK);
    box(t, 10, 4, 13, 5, WOOD_LIGHT);
    outline(t);
}

// A street lamp: an iron pole under a glass lantern, lit or dark.
void street_lamp(BITMAP* t, bool lit)
{
    box(t, 11, 8, 12, 21, IRON);
    box(t, 9, 20, 14, 22, shade(IRON, -20));
    box(t, 8, 3, 15, 9, IRON);
    box(t, 9, 4, 14, 8, lit ? LAMP_GLASS : Rgb{120, 130, 140});
    if (lit) box(t, 11, 5, 12, 7, WHITE);
    tri(t, 7, 3, 16, 3, 11, 0, shade(IRON, -20));
    seg(t, 9, 4, 9, 8, lit ? Rgb{255, 246, 200} : Rgb{170, 180, 190});
    outline(t);
}

}  // namespace

// Tiles 168..188: signs, graves, fences and lights.
void draw_signs(TileCursor& c)
{
    c.begin_group(SIGN_FIRST, "sign tiles");
    // signpost
    c.add([](BITMAP* t, Rng&) {
        post(t, 11, 10);
        sign_board(t, 3, 3, 20, 11);
        outline(t);
    });
    // arrow signs, left and right
    c.add([](BITMAP* t, Rng&) { arrow_sign(t); });
    c.add([](BITMAP* t, Rng&) {
        ImageHandle s = blank_tile();
        arrow_sign(s.bitmap);
        mirror_into(t, s.bitmap);
    });
    // notice board
    c.add([](BITMAP* t, Rng&) {
        post(t, 4, 10);
        post(t, 18, 10);
        box(t, 2, 3, 21, 15, WOOD);
        box(t, 3, 4, 20, 14, WOOD_DARK);
        box(t, 4, 5, 10, 12, CREAM);
        box(t, 12, 6, 19, 11, WHITE);
        for (int y = 7; y < 12; y += 2) seg(t, 5, y, 9, y, STONE_DARK);
        for (int y = 8; y < 11; y += 2) seg(t, 13, y, 18, y, STONE_DARK);
        dot(t, 7, 5, RED);
        dot(t, 15, 6, RED);
        box(t, 1, 2, 22, 3, WOOD_DARK);
        outline(t);
    });
    // gravestone
    c.add([](BITMAP* t, Rng&) {
        oval(t, 12, 9, 7, 6, STONE);
        box(t, 5, 9, 19, 20, STONE);
        seg(t, 19, 5, 19, 20, STONE_DARK);
        seg(t, 7, 5, 7, 18, STONE_LIGHT);
        box(t, 11, 7, 12, 15, STONE_DARK);
        box(t, 9, 9, 14, 10, STONE_DARK);
        box(t, 3, 20, 21, 22, shade(STONE, -24));
        dot(t, 6, 19, LEAF);
        dot(t, 17, 19, LEAF);
        outline(t);
    });
    // wooden cross
    c.add([](BITMAP* t, Rng&) {
        oval(t, 12, 21, 8, 2, DIRT);
        box(t, 11, 2, 13, 20, WOOD);
        box(t, 6, 6, 18, 8, WOOD);
        seg(t, 11, 2, 11, 20, WOOD_LIGHT);
        seg(t, 6, 6, 18, 6, WOOD_LIGHT);
        outline(t);
    });
    // fences: across, down, corners joining E+S, W+S, E+N, W+N, lone post
    for (int joins : {EDGE_E | EDGE_W, EDGE_N | EDGE_S, EDGE_E | EDGE_S, EDGE_W | EDGE_S, EDGE_E | EDGE_N,
                      EDGE_W | EDGE_N, 0})
        c.add([joins](BITMAP* t, Rng&) { fence(t, joins); });
    // gate
    c.add([](BITMAP* t, Rng&) {
        box(t, 0, 9, 2, 10, WOOD);
        box(t, 0, 15, 2, 16, WOOD);
        box(t, 21, 9, LAST, 10, WOOD);
        box(t, 21, 15, LAST, 16, WOOD);
        for (int x = 6; x < 18; x += 3) {
            box(t, x, 7, x + 1, 19, WOOD_LIGHT);
            dot(t, x, 6, WOOD_LIGHT);
        }
        box(t, 5, 9, 18, 10, WOOD);
        box(t, 5, 15, 18, 16, WOOD);
        thick(t, 6, 15, 16, 10, WOOD);
        box(t, 2, 3, 4, 20, WOOD_DARK);
        box(t, 19, 3, 21, 20, WOOD_DARK);
        dot(t, 2, 3, WOOD_LIGHT);
        dot(t, 19, 3, WOOD_LIGHT);
        outline(t);
    });
    // street lamps, off and lit
    c.add([](BITMAP* t, Rng&) { street_lamp(t, false); });
    c.add([](BITMAP* t, Rng&) { street_lamp(t, true); });
    // torch
    c.add([](BITMAP* t, Rng&) {
        thick(t, 11, 11, 12, 22, WOOD);
        box(t, 10, 9, 13, 12, shade(BURLAP, -40));
        flame(t, 12, 5, 3);
        outline(t);
    });
    // campfire
    c.add([](BITMAP* t, Rng&) {
        for (int i = 0; i < 8; ++i) {
            const double a = 2.0 * PI * i / 8;
            const int x = 12 + static_cast<int>(std::lround(8 * std::cos(a)));
            const int y = 17 + static_cast<int>(std::lround(4 * std::sin(a)));
            oval(t, x, y, 2, 1, STONE);
            dot(t, x - 1, y - 1, STONE_LIGHT);
        }
        thick(t, 6, 19, 16, 14, BARK);
        thick(t, 7, 14, 17, 19, shade(BARK, 20));
        flame(t, 12, 12, 4);
        flame(t, 9, 14, 2);
        outline(t);
    });
    // candle
    c.add([](BITMAP* t, Rng&) {
        oval(t, 12, 20, 6, 2, GOLD_DARK);
        seg(t, 7, 19, 17, 19, GOLD);
        box(t, 10, 10, 13, 19, CREAM);
        seg(t, 13, 10, 13, 19, shade(CREAM, -40));
        dot(t, 11, 9, OUTLINE);
        flame(t, 11, 5, 1);
        outline(t);
    });
    // lantern
    c.add([](BITMAP* t, Rng&) {
        seg(t, 9, 4, 9, 1, IRON);
        seg(t, 9, 1, 14, 1, IRON);
        seg(t, 14, 1, 14, 4, IRON);
        box(t, 6, 4, 17, 6, IRON);
        box(t, 7, 6, 16, 19, IRON);
        box(t, 9, 8, 14, 17, LAMP_GLASS);
        flame(t, 11, 13, 1);
        box(t, 6, 19, 17, 21, IRON);
        seg(t, 6, 4, 17, 4, STEEL);
        outline(t);
    });
    // bench
    c.add([](BITMAP* t, Rng&) {
        box(t, 2, 5, 21, 8, WOOD);
        seg(t, 2, 5, 21, 5, WOOD_LIGHT);
        box(t, 4, 8, 5, 12, WOOD_DARK);
        box(t, 18, 8, 19, 12, WOOD_DARK);
        box(t, 2, 12, 21, 15, WOOD);
        seg(t, 2, 12, 21, 12, WOOD_LIGHT);
        seg(t, 2, 13, 21, 13, shade(WOOD, -16));
        box(t, 2, 15, 21, 16, WOOD_DARK);
        box(t, 3, 16, 5, 21, WOOD_DARK);
        box(t, 18, 16, 20, 21, WOOD_DARK);
        outline(t);
    });
}

}  // namespace tileset
