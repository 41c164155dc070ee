// Tiles 189..209: items, props drawn on the mask colour.
//
//   189 coin, 190 coin pile, 191 red gem, 192 green gem, 193 blue gem,
//   194 key, 195 heart, 196 red potion, 197 blue potion, 198 green potion,
//   199 sword, 200 shield, 201 bomb, 202 book, 203 scroll, 204 bones,
//   205 skull, 206 log pile, 207 hay bale, 208 flower pot, 209 well
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

#include <algorithm>

namespace tileset {

namespace {

// A faceted gem in `c`.
void gem(BITMAP* t, Rgb c)
{
    // Five x, y pairs, clockwise from the top left corner. polygon is a plain Allegro call, so it
    // needs pixel(c) where tri, seg and dot take the Rgb itself.
    int outline_points[] = {8, 6, 16, 6, 20, 11, 12, 20, 4, 11};
    polygon(t, 5, outline_points, pixel(c));
    // The two lower facets split the body at column 12 and share the tip at (12, 20). The girdle
    // line along row 11 runs over their top edges, so it has to be drawn after them.
    tri(t, 4, 11, 12, 11, 12, 20, shade(c, -20));
    tri(t, 12, 11, 20, 11, 12, 20, shade(c, -50));
    int table[] = {9, 7, 15, 7, 17, 10, 7, 10};
    polygon(t, 4, table, pixel(shade(c, 40)));
    seg(t, 4, 11, 20, 11, shade(c, -10));
    dot(t, 10, 8, WHITE);
    dot(t, 9, 9, WHITE);
    outline(t);
}

// A round glass flask holding a coloured potion.
void potion(BITMAP* t, Rgb liquid)
{
    const Rgb glass{196, 214, 226};
    disc(t, 12, 15, 7, liquid);
    // Repaints the top of the flask as empty glass, which leaves the liquid starting at row 13.
    // The 49 is the disc's radius squared, so the glass keeps to the round shape: in row 12, dy is
    // -3 and 9 + dx * dx <= 49 gives x = 6..18. Change it together with the radius above.
    for (int y = 8; y <= 12; ++y)
        for (int x = 5; x <= 19; ++x)
            if ((x - 12) * (x - 12) + (y - 15) * (y - 15) <= 49) dot(t, x, y, glass);
    seg(t, 6, 13, 18, 13, shade(liquid, 50));
    shade_area(t, 14, 14, 19, 22, -30);
    box(t, 10, 4, 13, 8, glass);
    box(t, 10, 2, 13, 4, WOOD);
    dot(t, 8, 15, WHITE);
    dot(t, 8, 16, WHITE);
    dot(t, 9, 11, WHITE);
    outline(t);
}

// A sword standing point up.
void sword(BITMAP* t)
{
    // All parts are centred between columns 11 and 12: blade 10..13, guard 6..17, grip 11..12,
    // pommel 10..13. Keep the widths even when resizing one of them.
    box(t, 10, 3, 13, 14, STEEL);
    tri(t, 10, 3, 13, 3, 11, 0, STEEL);
    seg(t, 13, 2, 13, 14, shade(STEEL, -60));
    seg(t, 11, 3, 11, 13, WHITE);
    box(t, 6, 15, 17, 16, GOLD);
    seg(t, 6, 16, 17, 16, GOLD_DARK);
    box(t, 11, 17, 12, 20, BARK);
    box(t, 10, 21, 13, 22, GOLD);
    outline(t);
}

// A heater shield with a gold rim and a white cross.
void shield(BITMAP* t)
{
    box(t, 5, 2, 18, 12, GOLD);
    // The point is two triangles, ending in columns 11 and 12, because a shield 14 pixels wide has
    // no single middle column.
    tri(t, 5, 12, 11, 21, 11, 12, GOLD);
    tri(t, 12, 12, 12, 21, 18, 12, GOLD);
    // The blue field repeats the gold shape one pixel further in at the top and sides and two rows
    // shorter at the tip; the gold left showing is the rim.
    box(t, 6, 3, 17, 12, BLUE);
    tri(t, 6, 12, 11, 19, 11, 12, BLUE);
    tri(t, 12, 12, 12, 19, 17, 12, BLUE);
    box(t, 11, 4, 12, 16, WHITE);
    box(t, 7, 7, 16, 8, WHITE);
    // Starts right of the cross's upright (columns 11..12) and stops before the rim in column 18,
    // so both keep their full colour.
    shade_area(t, 13, 3, 17, 18, -30);
    outline(t);
}

// A log pile: log ends stacked three and two.
void log_pile(BITMAP* t)
{
    // Centres of the log ends, bottom row first. Neighbours are 7 or 8 pixels apart with a radius
    // of 4, so they overlap and later logs lie in front of earlier ones.
    const int logs[][2] = {{5, 18}, {12, 18}, {19, 18}, {8, 11}, {16, 11}};
    for (const auto& l : logs) {
        disc(t, l[0], l[1], 4, BARK);
        disc(t, l[0], l[1], 3, WOOD_LIGHT);
        circle(t, l[0], l[1], 1, pixel(WOOD));
        dot(t, l[0] - 2, l[1] - 2, shade(WOOD_LIGHT, 30));
    }
    outline(t);
}

}  // namespace

// Tiles 189..209: items and small things.
void draw_items(TileCursor& c)
{
    // The order of the add calls below gives the tiles their numbers: 21 calls for 189..209.
    // Inserting or moving one shifts the tiles after it, so append or replace instead, and keep
    // the list at the top in step.
    c.begin_group(ITEM_FIRST, "item tiles");
    // coin
    c.add([](BITMAP* t, Rng&) {
        disc(t, 12, 12, 6, GOLD_DARK);
        // Smaller and one pixel up and left of the dark disc: gold spans columns 6..16, dark
        // 6..18, so the dark edge shows at the lower right as thickness.
        disc(t, 11, 11, 5, GOLD);
        circle(t, 12, 12, 3, pixel(GOLD_DARK));
        dot(t, 9, 9, WHITE);
        outline(t);
    });
    // coin pile
    c.add([](BITMAP* t, Rng&) {
        // Coins are painted in list order, lower ones first, so the upper coins overlap them. The
        // gold oval sits one row above the dark one, which leaves a dark edge underneath.
        const int coins[][2] = {{6, 19}, {12, 20}, {18, 19}, {9, 16}, {15, 16}, {12, 13}, {8, 12}};
        for (const auto& k : coins) {
            oval(t, k[0], k[1], 4, 2, GOLD_DARK);
            oval(t, k[0], k[1] - 1, 4, 2, GOLD);
            dot(t, k[0] - 2, k[1] - 2, Rgb{255, 244, 180});
        }
        outline(t);
    });
    // red, green and blue gems
    c.add([](BITMAP* t, Rng&) { gem(t, Rgb{220, 40, 60}); });
    c.add([](BITMAP* t, Rng&) { gem(t, Rgb{40, 190, 90}); });
    c.add([](BITMAP* t, Rng&) { gem(t, Rgb{60, 110, 240}); });
    // key
    c.add([](BITMAP* t, Rng&) {
        disc(t, 7, 12, 5, GOLD);
        // Cuts the hole in the bow before the shaft is drawn. The shaft starts at column 11, clear
        // of the hole's columns 5..9, so it doesn't fill it again.
        erase_disc(t, 7, 12, 2);
        box(t, 11, 11, 21, 13, GOLD);
        box(t, 16, 14, 17, 17, GOLD);
        box(t, 19, 14, 20, 16, GOLD);
        seg(t, 12, 11, 21, 11, Rgb{255, 236, 150});
        dot(t, 5, 8, Rgb{255, 236, 150});
        outline(t);
    });
    // heart
    c.add([](BITMAP* t, Rng&) {
        disc(t, 8, 9, 4, RED);
        disc(t, 15, 9, 4, RED);
        // The halves meet at columns 11 and 12 and mirror each other, so a change to one lobe or
        // triangle needs the same change on the other side.
        tri(t, 4, 10, 11, 18, 11, 10, RED);
        tri(t, 12, 10, 12, 18, 19, 10, RED);
        shade_area(t, 13, 11, 19, 18, -40);
        dot(t, 6, 7, WHITE);
        dot(t, 7, 7, WHITE);
        dot(t, 6, 8, WHITE);
        outline(t);
    });
    // red, blue and green potions
    c.add([](BITMAP* t, Rng&) { potion(t, RED); });
    c.add([](BITMAP* t, Rng&) { potion(t, BLUE); });
    c.add([](BITMAP* t, Rng&) { potion(t, GREEN); });
    // sword
    c.add([](BITMAP* t, Rng&) { sword(t); });
    // shield
    c.add([](BITMAP* t, Rng&) { shield(t); });
    // bomb
    c.add([](BITMAP* t, Rng&) {
        disc(t, 11, 14, 7, Rgb{44, 44, 56});
        disc(t, 9, 12, 2, Rgb{110, 110, 130});
        box(t, 10, 5, 13, 7, IRON);
        seg(t, 12, 5, 15, 2, BURLAP);
        dot(t, 16, 1, YELLOW);
        dot(t, 17, 2, FLAME);
        dot(t, 16, 0, FLAME);
        outline(t);
    });
    // book
    c.add([](BITMAP* t, Rng&) {
        box(t, 5, 5, 20, 20, CREAM);
        // The cover hides most of the page block but leaves columns 19..20 and row 20 in view as
        // the page edges; the dots in column 19 below mark single pages.
        box(t, 4, 4, 18, 19, Rgb{150, 40, 40});
        seg(t, 5, 4, 5, 19, Rgb{110, 26, 26});
        box(t, 8, 8, 15, 9, GOLD);
        box(t, 9, 12, 14, 12, GOLD);
        for (int y = 6; y < 20; y += 2) dot(t, 19, y, shade(CREAM, -40));
        outline(t);
    });
    // scroll
    c.add([](BITMAP* t, Rng&) {
        box(t, 5, 6, 18, 17, CREAM);
        box(t, 4, 3, 19, 6, shade(CREAM, -30));
        seg(t, 4, 4, 19, 4, CREAM);
        box(t, 4, 17, 19, 20, shade(CREAM, -30));
        seg(t, 4, 18, 19, 18, CREAM);
        // Lines of writing with a ragged right end: y % 4 is 0 or 2 in turn, so rows 8 and 12 end
        // at column 16, rows 10 and 14 at column 14.
        for (int y = 8; y < 16; y += 2) seg(t, 7, y, 16 - (y % 4), y, STONE_DARK);
        disc(t, 15, 15, 1, RED);
        outline(t);
    });
    // bones
    c.add([](BITMAP* t, Rng&) {
        // The second pass swaps the end columns, so the bones cross: (5, 6) to (18, 18), then (18,
        // 6) to (5, 18) on top.
        for (int flip = 0; flip < 2; ++flip) {
            const int x1 = flip ? 18 : 5;
            const int x2 = flip ? 5 : 18;
            thick(t, x1, 6, x2, 18, BONE);
            disc(t, x1 - 1, 5, 1, BONE);
            disc(t, x1 + 1, 4, 1, BONE);
            disc(t, x2 - 1, 19, 1, BONE);
            disc(t, x2 + 1, 18, 1, BONE);
        }
        outline(t);
    });
    // skull
    c.add([](BITMAP* t, Rng&) {
        disc(t, 12, 10, 7, BONE);
        box(t, 8, 14, 16, 19, BONE);
        disc(t, 9, 11, 2, OUTLINE);
        disc(t, 15, 11, 2, OUTLINE);
        tri(t, 12, 14, 11, 16, 13, 16, OUTLINE);
        for (int x = 9; x < 16; x += 2) seg(t, x, 18, x, 19, shade(BONE, -80));
        shade_area(t, 16, 5, 19, 19, -30);
        outline(t);
    });
    // log pile
    c.add([](BITMAP* t, Rng&) { log_pile(t); });
    // hay bale
    c.add([](BITMAP* t, Rng& r) {
        box(t, 3, 7, 20, 20, STRAW);
        box(t, 3, 7, 20, 10, shade(STRAW, 20));
        for (int i = 0; i < 30; ++i) {
            // The ranges keep each straw inside the bale: with the lean, x stays in 3..20, and the
            // lower end is at row 20 at most. Drawing the numbers in separate statements also
            // fixes their order; C++ leaves the order of function arguments open, and the output
            // has to be the same on every run.
            const int x = r.between(4, 19);
            const int y = r.between(8, 18);
            const int lean = r.between(-1, 1);
            seg(t, x, y, x + lean, y + 2, shade(STRAW, r.between(-50, -20)));
        }
        // The straps come after the straw so that they lie on top of it.
        for (int x : {8, 15}) seg(t, x, 7, x, 20, WOOD_DARK);
        outline(t);
    });
    // flower pot
    c.add([](BITMAP* t, Rng&) {
        disc(t, 8, 10, 3, LEAF);
        disc(t, 15, 10, 3, shade(LEAF, -10));
        disc(t, 12, 8, 3, shade(LEAF, 10));
        tiny_flower(t, 12, 5, RED, YELLOW);
        dot(t, 11, 5, RED);
        dot(t, 13, 5, RED);
        // The pot is drawn over the foliage: the leaves reach down to row 13 and the rim starts at
        // row 12, so the plant seems to grow out of it.
        box(t, 7, 14, 16, 21, CLAY);
        box(t, 6, 12, 17, 14, shade(CLAY, 30));
        shade_area(t, 13, 12, 17, 21, -30);
        outline(t);
    });
    // well
    c.add([](BITMAP* t, Rng&) {
        box(t, 3, 3, 4, 14, WOOD_DARK);
        box(t, 19, 3, 20, 14, WOOD_DARK);
        box(t, 2, 2, 21, 3, WOOD);
        seg(t, 12, 4, 12, 9, BURLAP);
        oval(t, 12, 15, 10, 6, STONE);
        oval(t, 12, 14, 7, 3, Rgb{24, 40, 70});
        dot(t, 10, 13, WATER_LIGHT);
        // The front wall covers the lower half of the water oval, leaving rows 11..14 in view, so
        // the water seems to lie inside the ring. It must stay after the water.
        box(t, 2, 15, 22, 19, STONE);
        oval(t, 12, 19, 10, 3, STONE);
        for (int x = 4; x < 22; x += 4) seg(t, x, 15, x, 20, STONE_DARK);
        seg(t, 2, 17, 22, 17, STONE_DARK);
        seg(t, 3, 11, 21, 11, STONE_LIGHT);
        outline(t);
    });
}

}  // namespace tileset
