// Tiles 84..104: roofs.
//
//   84..88 red, 89..93 blue, 94..98 green, 99..103 thatch, each as ridge,
//   middle, eave, left verge, right verge; 104 red roof with chimney
#include "paint.h"
#include "palette.h"
#include "textures.h"
#include "tile_sheet.h"

namespace tileset {

namespace {

const int SHINGLE_WIDTH = 6;   // pixels per shingle across
const int SHINGLE_HEIGHT = 6;  // rows per course of shingles (and of thatch)

// The parts of a roof a building is put together from.
enum class RoofPart { Ridge, Middle, Eave, LeftVerge, RightVerge };

// Rows of rounded shingles, each row half a shingle over from the one above.
void draw_shingles(BITMAP* t, Rng& r, Rgb roof)
{
    for (int y = 0; y < TILE_SIZE; y += SHINGLE_HEIGHT) {
        const int offset = (y / SHINGLE_HEIGHT) % 2 * SHINGLE_WIDTH / 2;
        for (int x = offset - SHINGLE_WIDTH; x < TILE_SIZE; x += SHINGLE_WIDTH) {
            const Rgb c = shade(roof, r.between(-8, 8));
            const int x2 = x + SHINGLE_WIDTH - 1;
            const int y2 = y + SHINGLE_HEIGHT - 1;
            box(t, x, y, x2, y2, c);
            seg(t, x + 1, y, x2 - 1, y, shade(c, 22));
            seg(t, x, y, x, y2, shade(roof, -36));
            seg(t, x + 1, y2, x2, y2, shade(roof, -56));
            dot(t, x + 1, y2 - 1, shade(roof, -36));
            dot(t, x2, y2 - 1, shade(roof, -36));
        }
    }
}

// Thatch: bundles of straw in rows, with stray strands.
void draw_thatch(BITMAP* t, Rng& r, Rgb straw)
{
    noisy_fill(t, r, straw, 6);
    for (int i = 0; i < 70; ++i) {
        const int x = r.below(TILE_SIZE);
        const int y = r.below(TILE_SIZE);
        const Rgb strand = shade(straw, r.between(-40, 30));
        wrapped([&](int dx, int dy) { seg(t, x + dx, y + dy, x + dx, y + dy + 2, strand); });
    }
    for (int y = SHINGLE_HEIGHT - 1; y < TILE_SIZE; y += SHINGLE_HEIGHT)
        for (int x = 0; x < TILE_SIZE; ++x) dot(t, x, y + (x * 7 % 3 == 0 ? -1 : 0), shade(straw, -70));
}

// One roof tile: shingles (or thatch) with the trim its part needs.
void draw_roof(BITMAP* t, Rng& r, Rgb roof, bool thatch, RoofPart part)
{
    if (thatch)
        draw_thatch(t, r, roof);
    else
        draw_shingles(t, r, roof);
    const Rgb trim = thatch ? shade(roof, -50) : shade(roof, -30);
    switch (part) {
    case RoofPart::Ridge:
        box(t, 0, 0, LAST, 4, trim);
        seg(t, 0, 1, LAST, 1, shade(trim, 36));
        seg(t, 0, 4, LAST, 4, shade(trim, -30));
        for (int x = 2; x < TILE_SIZE; x += 6) seg(t, x, 0, x, 3, shade(trim, -24));
        seg(t, 0, 5, LAST, 5, shade(roof, -70));
        break;
    case RoofPart::Middle:
        break;
    case RoofPart::Eave:
        box(t, 0, 19, LAST, 22, WOOD_DARK);
        seg(t, 0, 19, LAST, 19, shade(WOOD_DARK, 30));
        seg(t, 0, 23, LAST, 23, shade(WOOD_DARK, -50));
        seg(t, 0, 18, LAST, 18, shade(roof, -60));
        break;
    case RoofPart::LeftVerge:
        box(t, 0, 0, 3, LAST, WOOD_DARK);
        seg(t, 1, 0, 1, LAST, shade(WOOD_DARK, 30));
        seg(t, 4, 0, 4, LAST, shade(roof, -70));
        break;
    case RoofPart::RightVerge:
        box(t, 20, 0, LAST, LAST, WOOD_DARK);
        seg(t, 21, 0, 21, LAST, shade(WOOD_DARK, 24));
        seg(t, LAST, 0, LAST, LAST, shade(WOOD_DARK, -40));
        seg(t, 19, 0, 19, LAST, shade(roof, -60));
        break;
    }
}

}  // namespace

// Tiles 84..104: roofs in four colours, plus a chimney.
void draw_roofs(TileCursor& c)
{
    struct RoofKind {
        Rgb colour;
        bool thatch;
    };
    const RoofKind kinds[] = {{ROOF_RED, false}, {ROOF_BLUE, false}, {ROOF_GREEN, false}, {STRAW, true}};
    const RoofPart parts[] = {RoofPart::Ridge, RoofPart::Middle, RoofPart::Eave, RoofPart::LeftVerge,
                              RoofPart::RightVerge};
    c.begin_group(ROOF_FIRST, "roof tiles");
    for (const RoofKind& kind : kinds)
        for (RoofPart part : parts)
            c.add([&](BITMAP* t, Rng& r) { draw_roof(t, r, kind.colour, kind.thatch, part); });
    // red roof with a brick chimney
    c.add([](BITMAP* t, Rng& r) {
        draw_shingles(t, r, ROOF_RED);
        shade_area(t, 17, 6, 20, 21, -40);
        const Rgb brick{140, 62, 50};
        box(t, 7, 6, 16, 20, brick);
        for (int y = 8; y <= 20; y += 3) {
            seg(t, 7, y, 16, y, MORTAR);
            for (int x = 7 + (y / 3) % 2 * 2; x < 16; x += 4) seg(t, x, y - 2, x, y - 1, MORTAR);
        }
        seg(t, 16, 6, 16, 20, shade(brick, -40));
        box(t, 6, 2, 17, 6, STONE);
        seg(t, 6, 2, 17, 2, STONE_LIGHT);
        seg(t, 6, 6, 17, 6, STONE_DARK);
        box(t, 8, 3, 15, 5, Rgb{30, 24, 26});
        seg(t, 7, 21, 16, 21, shade(ROOF_RED, -70));
    });
}

}  // namespace tileset
