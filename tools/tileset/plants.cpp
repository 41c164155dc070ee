// Tiles 126..146: plants, props drawn on the mask colour.
//
//   126 round tree, 127 big dark tree, 128 autumn tree, 129 blossom tree,
//   130 pine, 131 snowy pine, 132 dead tree, 133 palm, 134 stump, 135 bush,
//   136 berry bush, 137 flowering bush, 138 tall grass, 139 reeds, 140 red
//   mushroom, 141 brown mushrooms, 142 red flowers, 143 yellow flowers,
//   144 blue flowers, 145 white flowers, 146 cactus
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

#include <algorithm>

namespace tileset {

namespace {

// A ball lit from the upper left: dark rim, body and highlight.
void ball(BITMAP* t, int x, int y, int radius, Rgb c)
{
    disc(t, x, y, radius, shade(c, -40));
    disc(t, x - 1, y - 1, radius - 1, c);
    disc(t, x - radius / 3 - 1, y - radius / 3 - 1, std::max(1, radius / 3), shade(c, 34));
}

// A leafy clump: a ball with scattered light and dark leaves.
void leaf_ball(BITMAP* t, Rng& r, int x, int y, int radius, Rgb c)
{
    ball(t, x, y, radius, c);
    for (int i = 0; i < radius * 3; ++i) {
        const int dx = r.between(-radius + 1, radius - 1);
        const int dy = r.between(-radius + 1, radius - 1);
        if (dx * dx + dy * dy >= (radius - 1) * (radius - 1)) continue;
        dot(t, x + dx, y + dy, dx + dy < 0 ? shade(c, 22) : shade(c, -30));
    }
}

// A trunk from (x, top) down to the tile's foot.
void trunk(BITMAP* t, int x, int top, int width)
{
    box(t, x, top, x + width - 1, 21, BARK);
    seg(t, x + width - 1, top, x + width - 1, 21, shade(BARK, -30));
    seg(t, x, top, x, 21, shade(BARK, 24));
    box(t, x - 1, 21, x + width, 22, BARK);
}

// A round leafy tree on a short trunk.
void round_tree(BITMAP* t, Rng& r, Rgb leaves)
{
    trunk(t, 10, 14, 4);
    leaf_ball(t, r, 7, 12, 6, leaves);
    leaf_ball(t, r, 17, 12, 6, leaves);
    leaf_ball(t, r, 12, 8, 7, leaves);
    outline(t);
}

// A big tree whose crown fills the tile.
void big_tree(BITMAP* t, Rng& r, Rgb leaves)
{
    trunk(t, 9, 16, 6);
    leaf_ball(t, r, 6, 13, 5, leaves);
    leaf_ball(t, r, 18, 13, 5, leaves);
    leaf_ball(t, r, 8, 7, 6, leaves);
    leaf_ball(t, r, 16, 7, 6, leaves);
    leaf_ball(t, r, 12, 12, 6, leaves);
    outline(t);
}

// A pine: three stacked layers of needles, optionally snow-covered.
void pine(BITMAP* t, bool snowy)
{
    box(t, 11, 18, 12, 22, BARK);
    for (int i = 0; i < 3; ++i) {
        const int top = 1 + i * 5;
        const int base = 9 + i * 5;
        const int half = 4 + i * 3;
        tri(t, 12, top, 12 - half, base, 12 + half, base, shade(PINE, -26));
        tri(t, 12, top, 12 - half, base, 12, base, PINE);
        if (snowy) {
            tri(t, 12, top, 12 - half / 2, top + (base - top) / 2, 12 + half / 2, top + (base - top) / 2, SNOW);
            for (int x = 12 - half + 1; x < 12 + half; x += 2) dot(t, x, base, SNOW);
        }
    }
    outline(t);
}

// A bare dead tree.
void dead_tree(BITMAP* t)
{
    const Rgb wood{118, 100, 84};
    trunk(t, 10, 9, 4);
    thick(t, 11, 12, 5, 5, wood);
    thick(t, 7, 8, 3, 8, wood);
    thick(t, 12, 10, 18, 3, wood);
    thick(t, 16, 6, 20, 7, wood);
    thick(t, 11, 9, 11, 2, wood);
    outline(t);
}

// A palm: a curved trunk under a crown of fronds.
void palm(BITMAP* t)
{
    for (int i = 0; i < 8; ++i) {
        const int x = 10 + (i * i) / 16;
        const int y = 21 - i * 2;
        disc(t, x, y, 2, i % 2 ? BARK : shade(BARK, 24));
    }
    const int fronds[][2] = {{2, 9}, {22, 10}, {4, 2}, {20, 2}, {14, 16}, {6, 15}};
    for (const auto& f : fronds) {
        tri(t, 13, 5, 13, 8, f[0], f[1], LEAF);
        seg(t, 13, 6, f[0], f[1], shade(LEAF, -30));
    }
    disc(t, 12, 8, 1, BARK);
    disc(t, 15, 8, 1, BARK);
    outline(t);
}

// A mushroom with a cap of `cap` colour.
void mushroom(BITMAP* t, int x, int y, int size, Rgb cap, bool spots)
{
    box(t, x - size / 2, y - size, x + size / 2, y, CREAM);
    seg(t, x + size / 2, y - size, x + size / 2, y, shade(CREAM, -40));
    oval(t, x, y - size, size + 2, size, shade(cap, -36));
    oval(t, x - 1, y - size - 1, size + 1, size - 1, cap);
    erase_box(t, x - size - 2, y - size + 1, x + size + 2, y);
    box(t, x - size / 2, y - size + 1, x + size / 2, y, CREAM);
    seg(t, x - size - 1, y - size, x + size + 1, y - size, shade(CREAM, -50));
    if (spots) {
        dot(t, x - 3, y - size - 3, WHITE);
        dot(t, x + 2, y - size - 4, WHITE);
        dot(t, x + 4, y - size - 1, WHITE);
        dot(t, x - 5, y - size - 1, WHITE);
        dot(t, x, y - size - 1, WHITE);
    }
}

// A patch of flowers on short stems.
void flower_patch(BITMAP* t, Rng& r, Rgb petal)
{
    const int spots[][2] = {{5, 8}, {12, 5}, {18, 9}, {8, 15}, {16, 16}};
    for (const auto& s : spots) {
        const int x = s[0] + r.between(-1, 1);
        const int y = s[1] + r.between(-1, 1);
        seg(t, x, y + 1, x, y + 5, GRASS_DARK);
        dot(t, x + 1, y + 4, LEAF);
        dot(t, x - 1, y + 3, LEAF);
        box(t, x - 1, y - 1, x + 1, y + 1, petal);
        dot(t, x - 2, y, petal);
        dot(t, x + 2, y, petal);
        dot(t, x, y - 2, petal);
        dot(t, x, y + 2, petal);
        dot(t, x, y, petal.r + petal.g > 400 ? Rgb{230, 150, 40} : YELLOW);
        dot(t, x - 1, y - 1, shade(petal, 30));
    }
    outline(t);
}

// A bush: three leafy clumps, with optional berries or blossoms.
void bush(BITMAP* t, Rng& r, Rgb leaves, Rgb fruit, bool has_fruit)
{
    leaf_ball(t, r, 7, 15, 6, leaves);
    leaf_ball(t, r, 17, 15, 6, leaves);
    leaf_ball(t, r, 12, 11, 7, leaves);
    if (has_fruit) {
        const int spots[][2] = {{6, 13}, {10, 8}, {15, 11}, {18, 16}, {12, 16}, {8, 18}, {16, 6}};
        for (const auto& s : spots) {
            box(t, s[0], s[1], s[0] + 1, s[1] + 1, fruit);
            dot(t, s[0], s[1], shade(fruit, 60));
        }
    }
    outline(t);
}

}  // namespace

// Tiles 126..146: plants.
void draw_plants(TileCursor& c)
{
    c.begin_group(PLANT_FIRST, "plant tiles");
    // round tree, big dark tree, autumn tree, blossom tree
    c.add([](BITMAP* t, Rng& r) { round_tree(t, r, LEAF); });
    c.add([](BITMAP* t, Rng& r) { big_tree(t, r, DARK_LEAF); });
    c.add([](BITMAP* t, Rng& r) { round_tree(t, r, AUTUMN_LEAF); });
    c.add([](BITMAP* t, Rng& r) {
        round_tree(t, r, BLOSSOM);
        for (int i = 0; i < 10; ++i) {
            const int x = r.between(4, 19);
            const int y = r.between(3, 15);
            dot(t, x, y, WHITE);
        }
    });
    // pine, snowy pine, dead tree, palm
    c.add([](BITMAP* t, Rng&) { pine(t, false); });
    c.add([](BITMAP* t, Rng&) { pine(t, true); });
    c.add([](BITMAP* t, Rng&) { dead_tree(t); });
    c.add([](BITMAP* t, Rng&) { palm(t); });
    // stump
    c.add([](BITMAP* t, Rng&) {
        box(t, 5, 13, 18, 19, BARK);
        oval(t, 12, 19, 7, 3, BARK);
        seg(t, 17, 13, 17, 20, shade(BARK, -30));
        oval(t, 12, 13, 7, 3, WOOD_LIGHT);
        ellipse(t, 12, 13, 4, 2, pixel(WOOD));
        dot(t, 12, 13, WOOD);
        tri(t, 3, 21, 7, 17, 8, 21, BARK);
        tri(t, 20, 21, 16, 17, 15, 21, BARK);
        outline(t);
    });
    // bush, berry bush, flowering bush
    c.add([](BITMAP* t, Rng& r) { bush(t, r, LEAF, RED, false); });
    c.add([](BITMAP* t, Rng& r) { bush(t, r, DARK_LEAF, Rgb{220, 40, 60}, true); });
    c.add([](BITMAP* t, Rng& r) { bush(t, r, LEAF, WHITE, true); });
    // tall grass
    c.add([](BITMAP* t, Rng& r) {
        for (int i = 0; i < 9; ++i) {
            const int x = 3 + i * 2 + r.between(0, 1);
            const int h = r.between(9, 17);
            const int lean = r.between(-3, 3);
            seg(t, x, 22, x + lean, 22 - h, i % 2 ? GRASS : GRASS_DARK);
            seg(t, x + 1, 22, x + lean + 1, 22 - h + 2, GRASS_LIGHT);
        }
        outline(t);
    });
    // reeds
    c.add([](BITMAP* t, Rng&) {
        const int stems[][2] = {{6, 5}, {10, 2}, {14, 6}, {18, 4}};
        for (const auto& s : stems) {
            seg(t, s[0], s[1], s[0], 22, GRASS_DARK);
            oval(t, s[0], s[1] + 3, 1, 3, BARK);
            dot(t, s[0], s[1] + 1, shade(BARK, 40));
        }
        seg(t, 8, 22, 3, 12, LEAF);
        seg(t, 12, 22, 16, 13, LEAF);
        seg(t, 16, 22, 21, 14, LEAF);
        outline(t);
    });
    // red mushroom, brown mushrooms
    c.add([](BITMAP* t, Rng&) {
        mushroom(t, 12, 21, 6, RED, true);
        outline(t);
    });
    c.add([](BITMAP* t, Rng&) {
        mushroom(t, 7, 14, 3, Rgb{160, 110, 70}, false);
        mushroom(t, 15, 20, 4, Rgb{170, 120, 76}, false);
        mushroom(t, 6, 21, 2, Rgb{150, 100, 64}, false);
        outline(t);
    });
    // red, yellow, blue and white flowers
    c.add([](BITMAP* t, Rng& r) { flower_patch(t, r, RED); });
    c.add([](BITMAP* t, Rng& r) { flower_patch(t, r, YELLOW); });
    c.add([](BITMAP* t, Rng& r) { flower_patch(t, r, BLUE); });
    c.add([](BITMAP* t, Rng& r) { flower_patch(t, r, WHITE); });
    // cactus
    c.add([](BITMAP* t, Rng&) {
        const Rgb cactus{70, 150, 80};
        disc(t, 11, 5, 3, cactus);
        box(t, 8, 5, 14, 22, cactus);
        box(t, 3, 8, 5, 13, cactus);
        box(t, 3, 12, 8, 14, cactus);
        box(t, 17, 5, 19, 11, cactus);
        box(t, 14, 10, 19, 12, cactus);
        for (int x : {9, 12}) seg(t, x, 4, x, 22, shade(cactus, 30));
        seg(t, 14, 5, 14, 22, shade(cactus, -36));
        dot(t, 10, 1, BLOSSOM);
        dot(t, 11, 1, BLOSSOM);
        outline(t);
    });
}

}  // namespace tileset
