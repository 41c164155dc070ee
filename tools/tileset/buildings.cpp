// Tiles 63..83: walls, windows, doors and stairs.
//
//   63 red brick, 64 grey brick, 65 stone blocks, 66 fieldstone, 67 mossy
//   stone, 68 log wall, 69 timber and plaster, 70 dungeon wall, 71 brick with
//   window, 72 stone with arched window, 73 timber with shuttered window,
//   74 brick with lit window, 75 door in brick, 76 studded door in stone,
//   77 open doorway, 78 barred gate, 79 red arched door in plaster,
//   80 cracked brick, 81 torch on grey brick, 82 stairs down, 83 stairs up
#include "paint.h"
#include "palette.h"
#include "textures.h"
#include "tile_sheet.h"

namespace tileset {

namespace {

const int STEP_HEIGHT = 4;  // rows per stair step

// A window: frame, glass (dark or lit), cross bars, a sill and a glint.
void window_at(BITMAP* t, int x1, int y1, int x2, int y2, Rgb frame, bool lit)
{
    box(t, x1, y1, x2, y2, frame);
    box(t, x1 + 1, y1 + 1, x2 - 1, y2 - 1, lit ? LAMP_GLASS : GLASS);
    const int mx = (x1 + x2) / 2;
    const int my = (y1 + y2) / 2;
    seg(t, mx, y1, mx, y2, frame);
    seg(t, x1, my, x2, my, frame);
    if (lit) {
        box(t, x1 + 1, y1 + 1, mx - 1, y1 + 2, Rgb{255, 246, 200});
    } else {
        seg(t, x1 + 1, my - 2, x1 + 3, my - 4, GLASS_LIGHT);
        seg(t, mx + 1, y2 - 2, mx + 3, y2 - 4, shade(GLASS, 40));
    }
    box(t, x1 - 1, y2 + 1, x2 + 1, y2 + 2, shade(frame, 30));
    seg(t, x1 - 1, y2 + 2, x2 + 1, y2 + 2, shade(frame, -30));
}

// Vertical seams, hinges and a handle over a door already filled with `wood`.
void door_details(BITMAP* t, int x1, int x2, Rgb wood, Rgb metal)
{
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = x1 + 3; x < x2; x += 3)
            if (getpixel(t, x, y) == pixel(wood)) dot(t, x, y, shade(wood, -30));
        if (getpixel(t, x1, y) == pixel(wood)) dot(t, x1, y, shade(wood, 20));
    }
    box(t, x1, 9, x1 + 4, 10, metal);
    box(t, x1, 18, x1 + 4, 19, metal);
    disc(t, x2 - 2, 14, 1, GOLD);
}

// A plank door standing on the bottom of the tile, square or arched at the top.
void door_at(BITMAP* t, int x1, int y1, int x2, Rgb wood, Rgb frame, bool arched)
{
    const int radius = (x2 - x1) / 2;
    const int cx = (x1 + x2) / 2;
    if (arched) {
        disc(t, cx, y1 + radius, radius + 1, frame);
        box(t, x1 - 1, y1 + radius, x2 + 1, LAST, frame);
        disc(t, cx, y1 + radius, radius, wood);
        box(t, x1, y1 + radius, x2, LAST, wood);
    } else {
        box(t, x1 - 1, y1 - 1, x2 + 1, LAST, frame);
        box(t, x1, y1, x2, LAST, wood);
    }
    door_details(t, x1, x2, wood, IRON);
}

// Timber framing on plaster: a post, a beam and a brace.
void draw_timber_frame(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, PLASTER, 4);
    box(t, 0, 0, 2, LAST, WOOD_DARK);
    box(t, 0, 20, LAST, 23, WOOD_DARK);
    seg(t, 0, 20, LAST, 20, shade(WOOD_DARK, 24));
    seg(t, 1, 0, 1, 19, shade(WOOD_DARK, 20));
    for (int i = 0; i < 3; ++i) seg(t, 3 + i, 19, 22 + i, 0, WOOD_DARK);
}

// A stone stair: steps going down into darkness or up towards the light.
void draw_stairs(BITMAP* t, Rng& r, bool down)
{
    draw_stone_blocks(t, r, STONE_DARK, shade(STONE_DARK, -36));
    const int steps = TILE_SIZE / STEP_HEIGHT;
    for (int k = 0; k < steps; ++k) {
        const int y = k * STEP_HEIGHT;
        const int depth = down ? k : steps - 1 - k;
        const Rgb c = shade(STONE, -depth * 16);
        box(t, 3, y, 20, y + STEP_HEIGHT - 1, c);
        seg(t, 3, y, 20, y, shade(c, 30));
        seg(t, 3, y + STEP_HEIGHT - 1, 20, y + STEP_HEIGHT - 1, shade(c, -30));
    }
    seg(t, 3, 0, 3, LAST, shade(STONE_DARK, -20));
    seg(t, 20, 0, 20, LAST, shade(STONE_DARK, -20));
}

}  // namespace

// Tiles 63..83: walls, windows and doors.
void draw_walls(TileCursor& c)
{
    c.begin_group(WALL_FIRST, "wall tiles");
    // red brick
    c.add([](BITMAP* t, Rng& r) { draw_bricks(t, r, BRICK, MORTAR); });
    // grey brick
    c.add([](BITMAP* t, Rng& r) { draw_bricks(t, r, GREY_BRICK, Rgb{78, 78, 86}); });
    // stone blocks
    c.add([](BITMAP* t, Rng& r) { draw_stone_blocks(t, r, STONE, STONE_DARK); });
    // fieldstone
    c.add([](BITMAP* t, Rng& r) { draw_cobbles(t, r, ROCK, Rgb{176, 166, 146}, 8); });
    // mossy stone
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        for (int i = 0; i < 5; ++i) {
            const int x = r.below(TILE_SIZE);
            const int y = r.below(TILE_SIZE);
            for (int k = 0; k < 14; ++k) {
                const int mx = x + r.between(-3, 3);
                const int my = y + r.between(-1, 2);
                const Rgb moss = shade(LEAF, r.between(-36, 6));
                wrapped([&](int dx, int dy) { dot(t, mx + dx, my + dy, moss); });
            }
        }
    });
    // log wall
    c.add([](BITMAP* t, Rng& r) {
        for (int y = 0; y < TILE_SIZE; y += 6) {
            const Rgb log = shade(BARK, r.between(-8, 8));
            box(t, 0, y, LAST, y + 5, log);
            seg(t, 0, y + 1, LAST, y + 1, shade(log, 30));
            seg(t, 0, y + 2, LAST, y + 2, shade(log, 14));
            seg(t, 0, y + 4, LAST, y + 4, shade(log, -20));
            seg(t, 0, y + 5, LAST, y + 5, shade(log, -50));
            const int knot = r.below(TILE_SIZE);
            dot(t, knot, y + 3, shade(log, -40));
            dot(t, knot + 1, y + 3, shade(log, -30));
        }
    });
    // timber and plaster
    c.add([](BITMAP* t, Rng& r) { draw_timber_frame(t, r); });
    // dungeon wall
    c.add([](BITMAP* t, Rng& r) { draw_stone_blocks(t, r, DUNGEON, Rgb{28, 28, 40}); });
    // brick with window
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        window_at(t, 5, 4, 18, 17, WOOD_LIGHT, false);
    });
    // stone with arched window
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        disc(t, 12, 9, 6, STONE_LIGHT);
        box(t, 6, 9, 18, 19, STONE_LIGHT);
        disc(t, 12, 9, 4, GLASS);
        box(t, 8, 9, 16, 17, GLASS);
        seg(t, 12, 5, 12, 17, STONE_LIGHT);
        seg(t, 9, 12, 10, 8, GLASS_LIGHT);
        box(t, 5, 18, 19, 19, shade(STONE_LIGHT, -30));
    });
    // timber with shuttered window
    c.add([](BITMAP* t, Rng& r) {
        draw_timber_frame(t, r);
        box(t, 3, 3, 21, 18, PLASTER);
        window_at(t, 8, 5, 16, 15, WOOD_DARK, false);
        for (int x : {3, 17}) {
            box(t, x, 4, x + 3, 16, Rgb{64, 120, 80});
            for (int y = 6; y < 16; y += 2) seg(t, x, y, x + 3, y, Rgb{44, 90, 60});
        }
    });
    // brick with lit window
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        window_at(t, 5, 4, 18, 17, WOOD_DARK, true);
    });
    // door in brick
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        door_at(t, 5, 3, 18, WOOD, WOOD_DARK, false);
    });
    // studded door in stone
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        door_at(t, 5, 2, 19, WOOD_DARK, STONE_LIGHT, true);
        for (int y = 11; y < TILE_SIZE; y += 5)
            for (int x = 8; x < 18; x += 4) dot(t, x, y, STEEL);
    });
    // open doorway
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        disc(t, 12, 10, 8, STONE_LIGHT);
        box(t, 4, 10, 20, LAST, STONE_LIGHT);
        disc(t, 12, 10, 7, Rgb{22, 18, 24});
        box(t, 5, 10, 19, LAST, Rgb{22, 18, 24});
        box(t, 5, 20, 19, LAST, Rgb{46, 40, 44});
    });
    // barred gate
    c.add([](BITMAP* t, Rng& r) {
        draw_stone_blocks(t, r, STONE, STONE_DARK);
        box(t, 3, 2, 20, LAST, STONE_LIGHT);
        box(t, 4, 3, 19, LAST, Rgb{26, 24, 30});
        for (int x = 5; x < 19; x += 3) box(t, x, 3, x + 1, LAST, IRON);
        for (int x = 5; x < 19; x += 3) seg(t, x, 3, x, LAST, shade(IRON, 40));
        box(t, 4, 7, 19, 8, shade(IRON, -20));
        box(t, 4, 17, 19, 18, shade(IRON, -20));
    });
    // red arched door in plaster
    c.add([](BITMAP* t, Rng& r) {
        noisy_fill(t, r, PLASTER, 4);
        door_at(t, 5, 2, 19, Rgb{168, 52, 44}, WOOD_DARK, true);
    });
    // cracked brick
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        crack(t, 8, 3);
        box(t, 14, 12, 16, 13, shade(BRICK, -50));
    });
    // torch on grey brick
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, GREY_BRICK, Rgb{78, 78, 86});
        box(t, 9, 18, 14, 19, IRON);
        box(t, 11, 11, 12, 18, WOOD_DARK);
        box(t, 10, 10, 13, 11, IRON);
        flame(t, 12, 6, 2);
    });
    // stairs down
    c.add([](BITMAP* t, Rng& r) { draw_stairs(t, r, true); });
    // stairs up
    c.add([](BITMAP* t, Rng& r) { draw_stairs(t, r, false); });
}

}  // namespace tileset
