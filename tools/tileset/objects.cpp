// Tiles 147..167: rocks, containers and furniture, props drawn on the mask colour.
//
//   147 small rock, 148 big rock, 149 mossy rock, 150 rock pile, 151 blue
//   crystals, 152 purple crystals, 153 chest, 154 open chest, 155 golden
//   chest, 156 iron chest, 157 barrel, 158 water barrel, 159 crate,
//   160 stacked crates, 161 clay pot, 162 sack, 163 anvil, 164 table,
//   165 chair, 166 bed, 167 bookshelf
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

#include <algorithm>

namespace tileset {

namespace {

// A rock lit from the upper left, with a crack.
void rock(BITMAP* t, int x, int y, int rx, int ry, Rgb c)
{
    // The dark oval is the shaded side. The lighter one is a pixel smaller and shifted up and
    // left, so for the big rock (11, 12, 10, 8) the light part spans columns 1..19 and the dark
    // 1..21. No outline here: callers add it once all their rocks are drawn.
    oval(t, x, y, rx, ry, shade(c, -40));
    oval(t, x - 1, y - 1, rx - 1, ry - 1, c);
    // Integer division can give 0 for small rocks, so the radii are held at 1 or more: the rock
    // pile's 3 x 2 rock has ry / 3 == 0.
    oval(t, x - rx / 3 - 1, y - ry / 3 - 1, std::max(1, rx / 3), std::max(1, ry / 3), shade(c, 30));
    seg(t, x + rx / 3, y - ry / 2, x + rx / 2, y + ry / 3, shade(c, -50));
}

// A cluster of crystal shards in `c`, lit from the left.
void crystals(BITMAP* t, Rgb c)
{
    oval(t, 12, 20, 9, 3, STONE_DARK);
    // Each shard is centre column, rows of straight shaft, and half width, which is also the
    // height of its tip. The tall middle one comes last, so it stands in front of the other two.
    const int shards[][3] = {{5, 9, 3}, {19, 7, 3}, {12, 15, 4}};
    for (const auto& s : shards) {
        const int x = s[0];
        const int w = s[2];
        // Works back from the base at row 20: for {5, 9, 3} the tip is at row 21 - 9 - 3 = 9, the
        // shaft starts at row 12 and fills 9 rows, 12..20.
        const int top = 21 - s[1] - w;
        const Rgb edge = shade(c, -80);
        tri(t, x, top, x - w, top + w, x, top + w, shade(c, 40));
        tri(t, x, top, x + w, top + w, x, top + w, shade(c, -20));
        box(t, x - w, top + w, x, 20, shade(c, 10));
        box(t, x + 1, top + w, x + w, 20, shade(c, -40));
        seg(t, x - w + 1, top + w, x - w + 1, 18, shade(c, 80));
        // Dark edges keep the shards apart where they touch: the middle one spans columns 8..16
        // and shares columns 8 and 16 with its neighbours.
        seg(t, x, top, x - w, top + w, edge);
        seg(t, x, top, x + w, top + w, edge);
        seg(t, x - w, top + w, x - w, 20, edge);
        seg(t, x + w, top + w, x + w, 20, edge);
    }
    outline(t);
}

// A treasure chest seen from the front, closed or open.
void chest(BITMAP* t, Rgb body, Rgb band, bool open)
{
    if (open) {
        box(t, 3, 2, 20, 8, shade(body, -40));
        seg(t, 3, 2, 20, 2, shade(body, -10));
        box(t, 6, 2, 7, 8, shade(band, -30));
        box(t, 16, 2, 17, 8, shade(band, -30));
        // The dark inside and the coins go down before the body. The coins reach row 12 but the
        // body starts at row 11, so its front hides their lower part and they seem to lie in the
        // chest.
        box(t, 4, 8, 19, 11, Rgb{40, 26, 20});
        for (int x : {7, 11, 15}) {
            disc(t, x, 10, 2, GOLD_DARK);
            dot(t, x - 1, 9, GOLD);
            dot(t, x, 9, Rgb{255, 240, 170});
        }
    } else {
        // The first box is one column narrower on each side and starts a row higher than the
        // second, which rounds off the lid's top corners.
        box(t, 4, 5, 19, 10, shade(body, 14));
        box(t, 3, 6, 20, 10, shade(body, 14));
        seg(t, 4, 6, 19, 6, shade(body, 40));
    }
    box(t, 3, 11, 20, 21, body);
    seg(t, 3, 11, 20, 11, shade(body, -50));
    seg(t, 3, 21, 20, 21, shade(body, -40));
    // On a closed chest the bands run from the lid at row 5 to the floor. An open lid already has
    // its own, darker bands, so here they start at the body, row 11.
    for (int x : {6, 16}) box(t, x, open ? 11 : 5, x + 1, 21, band);
    box(t, 10, 9, 13, 14, band);
    box(t, 11, 11, 12, 12, OUTLINE);
    outline(t);
}

// A barrel from the front, lid showing; the lid may be open with water inside.
void barrel(BITMAP* t, bool water)
{
    // The oval adds a slight bulge, columns 5 and 19 around the middle, to the straight box of
    // columns 6..18.
    oval(t, 12, 13, 7, 8, WOOD);
    box(t, 6, 5, 18, 21, WOOD);
    for (int x : {8, 12, 16}) seg(t, x, 6, x, 21, shade(WOOD, -24));
    for (int y : {8, 17}) {
        box(t, 5, y, 19, y + 1, IRON);
        seg(t, 5, y, 19, y, shade(IRON, 40));
    }
    shade_area(t, 15, 5, 19, 22, -26);
    shade_area(t, 5, 5, 7, 22, 16);
    // The lid is drawn after the two shade_area calls, so the side shading doesn't tint it. With
    // water, the darker oval stays visible as a rim around the smaller water oval.
    oval(t, 12, 5, 6, 2, water ? shade(WOOD, -40) : WOOD_LIGHT);
    if (water) {
        oval(t, 12, 5, 5, 1, WATER);
        dot(t, 10, 5, WATER_LIGHT);
    } else {
        seg(t, 8, 5, 16, 5, WOOD);
    }
    outline(t);
}

// A wooden crate with a frame and a diagonal brace.
void crate(BITMAP* t, int x1, int y1, int x2, int y2)
{
    box(t, x1, y1, x2, y2, WOOD);
    // Plank gaps every third row, kept off the frame: a crate from row 4 to 21 gets them at rows
    // 7, 10, 13, 16 and 19. The frame, brace and nails are then laid over them. Outlining is left
    // to the caller, so that stacked crates get it together.
    for (int y = y1 + 3; y < y2 - 1; y += 3) seg(t, x1 + 2, y, x2 - 2, y, shade(WOOD, -20));
    rect(t, x1, y1, x2, y2, pixel(WOOD_DARK));
    rect(t, x1 + 1, y1 + 1, x2 - 1, y2 - 1, pixel(WOOD_LIGHT));
    thick(t, x1 + 2, y2 - 2, x2 - 3, y1 + 2, WOOD_LIGHT);
    dot(t, x1 + 1, y1 + 1, STEEL);
    dot(t, x2 - 1, y1 + 1, STEEL);
    dot(t, x1 + 1, y2 - 1, STEEL);
    dot(t, x2 - 1, y2 - 1, STEEL);
}

// A bookshelf: three shelves of coloured book spines.
void bookshelf(BITMAP* t, Rng& r)
{
    const Rgb spines[] = {RED, BLUE, GREEN, Rgb{200, 170, 80}, Rgb{120, 60, 120}, Rgb{60, 110, 110}};
    box(t, 1, 1, 22, 22, WOOD_DARK);
    seg(t, 1, 1, 22, 1, WOOD);
    // Three shelves, at y = 3, 9 and 15. Each has five dark rows for the books and a board in the
    // sixth, y + 5.
    for (int y = 3; y < 20; y += 6) {
        box(t, 3, y, 20, y + 4, Rgb{40, 26, 20});
        int x = 3;
        while (x < 20) {
            // Width, height and colour are drawn in this order, and changing the order or number
            // of draws changes the picture. A width of at least 1 makes sure the loop ends. Books
            // stand on the board: with y = 3 and h = 4 one fills rows 4..7. below(6) must match
            // the number of spines.
            const int w = r.between(1, 2);
            const int h = r.between(3, 4);
            const Rgb c = spines[r.below(6)];
            box(t, x, y + 5 - h, std::min(20, x + w - 1), y + 4, c);
            dot(t, x, y + 5 - h, shade(c, 40));
            // One time in five a dark column is left between two books.
            x += w + (r.below(5) == 0 ? 1 : 0);
        }
        seg(t, 2, y + 5, 21, y + 5, WOOD_LIGHT);
    }
    outline(t);
}

}  // namespace

// Tiles 147..167: rocks, crystals, containers and furniture.
void draw_objects(TileCursor& c)
{
    // As with the other groups, the add calls follow the tile numbers: 21 calls for 147..167, so
    // their order must match the list at the top.
    c.begin_group(OBJECT_FIRST, "object tiles");
    // small rock
    c.add([](BITMAP* t, Rng&) {
        rock(t, 12, 16, 6, 4, STONE);
        outline(t);
    });
    // big rock
    c.add([](BITMAP* t, Rng&) {
        rock(t, 11, 12, 10, 8, STONE);
        rock(t, 17, 18, 5, 3, shade(STONE, -10));
        outline(t);
    });
    // mossy rock
    c.add([](BITMAP* t, Rng& r) {
        rock(t, 12, 13, 10, 8, ROCK);
        for (int i = 0; i < 26; ++i) {
            const int x = r.between(4, 18);
            const int y = r.between(6, 11);
            // The random area is a rectangle whose corners lie outside the oval rock, (4, 6) for
            // one. The check keeps moss off the empty background, where the outline would
            // otherwise follow stray pixels.
            if (solid(t, x, y)) dot(t, x, y, shade(LEAF, r.between(-30, 10)));
        }
        outline(t);
    });
    // rock pile
    c.add([](BITMAP* t, Rng&) {
        rock(t, 7, 17, 5, 4, STONE);
        rock(t, 16, 18, 5, 4, shade(STONE, -12));
        // Drawn after the two lower rocks so that it rests on top of them.
        rock(t, 11, 11, 5, 4, shade(STONE, 8));
        rock(t, 18, 10, 3, 2, shade(STONE, -6));
        outline(t);
    });
    // blue and purple crystals
    c.add([](BITMAP* t, Rng&) { crystals(t, Rgb{80, 160, 230}); });
    c.add([](BITMAP* t, Rng&) { crystals(t, PURPLE); });
    // chest, open chest, golden chest, iron chest
    c.add([](BITMAP* t, Rng&) { chest(t, WOOD, GOLD_DARK, false); });
    c.add([](BITMAP* t, Rng&) { chest(t, WOOD, GOLD_DARK, true); });
    c.add([](BITMAP* t, Rng&) { chest(t, GOLD, Rgb{170, 40, 50}, false); });
    c.add([](BITMAP* t, Rng&) { chest(t, IRON, STEEL, false); });
    // barrel, water barrel
    c.add([](BITMAP* t, Rng&) { barrel(t, false); });
    c.add([](BITMAP* t, Rng&) { barrel(t, true); });
    // crate, stacked crates
    c.add([](BITMAP* t, Rng&) {
        crate(t, 3, 4, 20, 21);
        outline(t);
    });
    c.add([](BITMAP* t, Rng&) {
        crate(t, 2, 11, 21, 22);
        // The upper crate shares row 11 with the lower one and is drawn second, so its bottom
        // board covers the other's top edge and no gap shows.
        crate(t, 6, 1, 17, 11);
        outline(t);
    });
    // clay pot
    c.add([](BITMAP* t, Rng&) {
        disc(t, 12, 15, 7, CLAY);
        box(t, 9, 5, 14, 9, CLAY);
        box(t, 8, 4, 15, 5, shade(CLAY, 30));
        seg(t, 5, 14, 19, 14, shade(CLAY, -40));
        seg(t, 5, 15, 19, 15, shade(CLAY, -40));
        // Runs after the painted band, so the band darkens on the right together with the clay.
        shade_area(t, 15, 8, 19, 22, -30);
        box(t, 8, 11, 9, 13, shade(CLAY, 40));
        outline(t);
    });
    // sack
    c.add([](BITMAP* t, Rng&) {
        oval(t, 12, 16, 8, 6, BURLAP);
        tri(t, 7, 13, 17, 13, 12, 8, BURLAP);
        oval(t, 12, 6, 3, 2, BURLAP);
        box(t, 10, 8, 14, 9, WOOD_DARK);
        shade_area(t, 15, 10, 20, 22, -28);
        seg(t, 9, 14, 8, 19, shade(BURLAP, -30));
        seg(t, 14, 12, 15, 18, shade(BURLAP, -30));
        outline(t);
    });
    // anvil
    c.add([](BITMAP* t, Rng&) {
        box(t, 7, 16, 16, 22, BARK);
        seg(t, 7, 16, 16, 16, WOOD);
        box(t, 5, 7, 19, 10, IRON);
        seg(t, 5, 7, 19, 7, STEEL);
        // The horn: its base is flush with the left end of the top plate, rows 7..10, and it
        // points to the tile's left edge.
        tri(t, 5, 7, 0, 8, 5, 10, IRON);
        box(t, 9, 10, 15, 14, shade(IRON, -20));
        box(t, 7, 14, 17, 15, IRON);
        outline(t);
    });
    // table
    c.add([](BITMAP* t, Rng&) {
        box(t, 2, 6, 21, 15, WOOD);
        for (int y = 9; y < 15; y += 3) seg(t, 2, y, 21, y, shade(WOOD, -18));
        seg(t, 2, 6, 21, 6, WOOD_LIGHT);
        box(t, 2, 15, 21, 17, WOOD_DARK);
        box(t, 3, 17, 5, 22, WOOD_DARK);
        box(t, 18, 17, 20, 22, WOOD_DARK);
        outline(t);
    });
    // chair
    c.add([](BITMAP* t, Rng&) {
        box(t, 7, 1, 16, 3, WOOD);
        // The back's bars run down to row 11, where the seat drawn next covers their ends.
        for (int x : {7, 10, 13, 16}) box(t, x, 3, x, 11, WOOD_DARK);
        box(t, 6, 11, 17, 15, WOOD);
        seg(t, 6, 11, 17, 11, WOOD_LIGHT);
        box(t, 6, 15, 17, 16, WOOD_DARK);
        box(t, 6, 16, 7, 22, WOOD_DARK);
        box(t, 16, 16, 17, 22, WOOD_DARK);
        outline(t);
    });
    // bed
    c.add([](BITMAP* t, Rng&) {
        box(t, 4, 1, 19, 22, WOOD);
        box(t, 4, 1, 19, 3, WOOD_DARK);
        box(t, 6, 4, 17, 8, WHITE);
        seg(t, 6, 8, 17, 8, shade(WHITE, -40));
        box(t, 5, 9, 18, 21, BLUE);
        box(t, 5, 9, 18, 10, shade(WHITE, -10));
        // Blanket folds at rows 13 and 17; the loop stops short of 21, the blanket's last row.
        for (int y = 13; y < 21; y += 4) seg(t, 5, y, 18, y, shade(BLUE, -30));
        outline(t);
    });
    // bookshelf
    c.add([](BITMAP* t, Rng& r) { bookshelf(t, r); });
}

}  // namespace tileset
