// Tiles 105..125: wall tops and stonework.
//
//   105 wall top, 106..109 wall top edged on the N/E/S/W side, 110..113 wall
//   top corners NW/NE/SW/SE, 114 battlements, 115 pillar, 116 trapdoor,
//   117 fireplace, 118 cliff face, 119 cave mouth, 120 cliff edge under
//   grass, 121 brick wall top, 122 hedge side, 123 hedge top, 124 drain
//   grate, 125 ladder on stone
#include "edges.h"
#include "paint.h"
#include "palette.h"
#include "textures.h"
#include "tile_sheet.h"

#include <cmath>

namespace tileset {

namespace {

// The inner line of each edge is drawn one pixel beyond this width, so an edge takes five pixels
// in all: rows 0..3 plus row 4 on the north side, rows 20..23 plus row 19 on the south.
const int COPING_WIDTH = 4;  // width of the coping along a wall top's edge

// Slabs on the top of a thick wall, with coping along the sides in `edges`.
void draw_wall_top(BITMAP* t, Rng& r, int edges)
{
    // Three rows of height 8 fill the 24 pixels, and each row's widths must add up to 24 for it to
    // wrap. In the row offset by 4, the third block covers 20..27, and its copy 24 pixels to the
    // left fills 0..3.
    draw_blocks(t, r, {{8, 0, {8, 8, 8}}, {8, 4, {8, 8, 8}}, {8, 2, {8, 8, 8}}}, Rgb{96, 94, 106},
                Rgb{66, 64, 76}, 6);
    const Rgb lip = Rgb{184, 180, 170};
    const Rgb drop = Rgb{48, 46, 50};
    if (edges & EDGE_N) {
        box(t, 0, 0, LAST, COPING_WIDTH - 1, lip);
        seg(t, 0, 0, LAST, 0, drop);
        // The inner line is dark on the north and west sides and light on the south and east.
        seg(t, 0, COPING_WIDTH, LAST, COPING_WIDTH, shade(lip, -60));
    }
    if (edges & EDGE_S) {
        box(t, 0, TILE_SIZE - COPING_WIDTH, LAST, LAST, lip);
        seg(t, 0, LAST, LAST, LAST, drop);
        seg(t, 0, LAST - COPING_WIDTH, LAST, LAST - COPING_WIDTH, shade(lip, 30));
    }
    // West and east come after north and south, so at a corner the vertical strip runs the full
    // height over the horizontal one.
    if (edges & EDGE_W) {
        box(t, 0, 0, COPING_WIDTH - 1, LAST, lip);
        seg(t, 0, 0, 0, LAST, drop);
        seg(t, COPING_WIDTH, 0, COPING_WIDTH, LAST, shade(lip, -60));
    }
    if (edges & EDGE_E) {
        box(t, TILE_SIZE - COPING_WIDTH, 0, LAST, LAST, lip);
        seg(t, LAST, 0, LAST, LAST, drop);
        seg(t, LAST - COPING_WIDTH, 0, LAST - COPING_WIDTH, LAST, shade(lip, 30));
    }
}

// Rough rock face with strata and cracks.
void draw_cliff(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, ROCK, 6);
    for (int y = 3; y < TILE_SIZE; y += 6) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            // The sine makes two whole turns across the tile, so column 23 leads back into column
            // 0. Adding y to the angle shifts each band's wave. The last band starts at 21 and
            // sways by at most 1, so its light line stays within row 23.
            const int wy = y + static_cast<int>(std::lround(std::sin(2.0 * PI * x / TILE_SIZE * 2 + y)));
            dot(t, x, wy, shade(ROCK, -34));
            dot(t, x, wy + 1, shade(ROCK, 20));
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Separate statements fix the order of the random draws; as arguments of one call their
        // order would be up to the compiler.
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        seg(t, x, y, x + r.between(-1, 1), y + 4, shade(ROCK, -48));
    }
}

// Leaves packed into a hedge, darker (side) or lighter (top).
void draw_hedge(BITMAP* t, Rng& r, int light)
{
    const Rgb base = shade(DARK_LEAF, light);
    noisy_fill(t, r, base, 6);
    for (int i = 0; i < 36; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        // Chosen before wrapped() so that every copy of a leaf has the same shade and matches
        // across the seam.
        const bool lit = r.below(2) == 0;
        wrapped([&](int dx, int dy) {
            oval(t, x + dx, y + dy, 2, 1, shade(base, lit ? 26 : -22));
            dot(t, x + dx - 1, y + dy - 1, shade(base, lit ? 50 : 10));
        });
    }
}

}  // namespace

// Tiles 105..125: wall tops and stonework.
void draw_stonework(TileCursor& c, const Textures& tex)
{
    // The position in this list sets the tile number: entry 0 is tile 105, entry 5 (north and
    // west) is 110. A reordering would pass the cursor's check, which sees only where a group
    // starts.
    const int tops[] = {0,
                        EDGE_N, EDGE_E, EDGE_S, EDGE_W,
                        EDGE_N | EDGE_W, EDGE_N | EDGE_E, EDGE_S | EDGE_W, EDGE_S | EDGE_E};
    c.begin_group(STONEWORK_FIRST, "stonework tiles");
    // wall top: plain, edged on one side, corners
    for (int edges : tops) c.add([edges](BITMAP* t, Rng& r) { draw_wall_top(t, r, edges); });
    // battlements
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        box(t, 0, 0, LAST, 9, Rgb{96, 92, 90});
        // Each merlon is 7 wide and each gap 5, a period of 12 that fits the tile twice, so
        // neighbouring tiles continue the pattern.
        for (int x = 0; x < TILE_SIZE; x += 12) {
            box(t, x, 0, x + 6, 9, STONE_LIGHT);
            seg(t, x + 6, 0, x + 6, 9, STONE_DARK);
            seg(t, x, 9, x + 6, 9, STONE_DARK);
        }
        seg(t, 0, 10, LAST, 10, Rgb{60, 58, 60});
    });
    // pillar
    c.add([](BITMAP* t, Rng& r) {
        draw_flagstones(t, r);
        // Painted from back to front: the shadow lies down and to the right, and the light disc
        // sits up and to the left of the dark one, leaving a dark rim at the lower right.
        oval(t, 14, 15, 9, 8, shade(STONE, -44));
        disc(t, 12, 12, 9, STONE_DARK);
        disc(t, 11, 11, 8, STONE_LIGHT);
        disc(t, 12, 12, 6, STONE);
        disc(t, 10, 10, 3, shade(STONE_LIGHT, 20));
    });
    // trapdoor
    c.add([](BITMAP* t, Rng& r) {
        draw_planks(t, r);
        box(t, 4, 4, 19, 19, WOOD_DARK);
        for (int x = 5; x < 19; x += 4) {
            box(t, x, 5, x + 2, 18, WOOD_LIGHT);
            seg(t, x + 2, 5, x + 2, 18, WOOD);
        }
        box(t, 5, 7, 18, 8, IRON);
        box(t, 5, 15, 18, 16, IRON);
        // Allegro's circle takes a packed colour, hence pixel().
        circle(t, 12, 12, 2, pixel(STEEL));
    });
    // fireplace
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        box(t, 2, 4, 21, LAST, STONE_LIGHT);
        seg(t, 2, 4, 21, 4, WHITE);
        disc(t, 12, 12, 7, Rgb{26, 20, 20});
        // Squares off the opening below the disc's centre, leaving only its upper half as an arch.
        box(t, 5, 12, 18, LAST, Rgb{26, 20, 20});
        box(t, 6, 20, 17, 21, BARK);
        seg(t, 6, 20, 17, 20, WOOD_LIGHT);
        flame(t, 9, 16, 2);
        flame(t, 14, 15, 3);
        box(t, 4, 22, 19, LAST, STONE_DARK);
    });
    // cliff face
    c.add([](BITMAP* t, Rng& r) { draw_cliff(t, r); });
    // cave mouth
    c.add([](BITMAP* t, Rng& r) {
        draw_cliff(t, r);
        oval(t, 12, 17, 10, 10, shade(ROCK, -40));
        oval(t, 12, 18, 8, 9, Rgb{20, 16, 18});
        // The ovals narrow again below their centres, so boxes carry the sides straight down: 12 -
        // 8 and 12 + 8 give 4..20 for the opening.
        box(t, 4, 18, 20, LAST, Rgb{20, 16, 18});
        box(t, 2, 18, 3, LAST, shade(ROCK, -40));
        box(t, 21, 18, 22, LAST, shade(ROCK, -40));
    });
    // cliff edge under grass
    c.add([&](BITMAP* t, Rng& r) {
        draw_cliff(t, r);
        for (int x = 0; x < TILE_SIZE; ++x) {
            const int edge = 8 + static_cast<int>(std::lround(wave(x)));
            // Copied from the same x and y of the shared texture, not drawn from r, so the grass
            // matches other tiles cut from it at those positions.
            for (int y = 0; y < edge; ++y) dot(t, x, y, at(tex.grass.bitmap, x, y));
            dot(t, x, edge, GRASS_DARK);
            dot(t, x, edge + 1, shade(ROCK, -50));
            dot(t, x, edge + 2, shade(ROCK, -30));
        }
    });
    // brick wall top: capstones
    c.add([](BITMAP* t, Rng& r) {
        draw_blocks(t, r, {{12, 0, {8, 8, 8}}, {12, 4, {8, 8, 8}}}, Rgb{196, 150, 124}, Rgb{140, 96, 80}, 8);
    });
    // hedge side
    c.add([](BITMAP* t, Rng& r) {
        draw_hedge(t, r, -6);
        // The step of 3 is odd, so x % 2 alternates and the strokes start at rows 18, 19, 18 and
        // so on.
        for (int x = 0; x < TILE_SIZE; x += 3) seg(t, x, 18 + x % 2, x + 1, LAST, shade(DARK_LEAF, -30));
    });
    // hedge top
    c.add([](BITMAP* t, Rng& r) { draw_hedge(t, r, 26); });
    // drain grate
    c.add([](BITMAP* t, Rng& r) {
        draw_flagstones(t, r);
        box(t, 4, 4, 19, 19, IRON);
        box(t, 5, 5, 18, 18, Rgb{18, 18, 22});
        // Bars two pixels wide at 6, 9, 12 and 15 leave one dark column between neighbours.
        for (int x = 6; x < 18; x += 3) box(t, x, 5, x + 1, 18, shade(IRON, 20));
        seg(t, 4, 4, 19, 4, shade(IRON, 50));
    });
    // ladder on stone
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        for (int x : {5, 17}) {
            box(t, x, 0, x + 2, LAST, WOOD);
            seg(t, x, 0, x, LAST, WOOD_LIGHT);
            seg(t, x + 3, 0, x + 3, LAST, shade(STONE_DARK, -30));
        }
        // Rungs at 2, 8, 14 and 20 keep their spacing of 6 when ladder tiles are stacked. They
        // come after the rails because they cover the left rail's shadow in column 8.
        for (int y = 2; y < TILE_SIZE; y += 6) {
            box(t, 8, y, 16, y + 1, WOOD_LIGHT);
            seg(t, 8, y + 2, 16, y + 2, shade(STONE_DARK, -30));
        }
    });
}

}  // namespace tileset
