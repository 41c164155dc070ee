// make_tileset: draws Mosaicforge's shipped tileset and saves it as a 24-bit BMP.
//
//   usage: make_tileset OUTPUT.bmp
//
// The sheet is 21 columns x 13 rows of 24 x 24 tiles; tile n sits at column
// n % 21, row n / 21. Magenta (255, 0, 255) is the mask colour, skipped by the
// editor's masked drawing, so it marks transparency. The output is the same
// byte for byte on every run (all randomness comes from fixed seeds).
//
// Index table
//   0          empty: all mask colour
//   1..20      ground and floors
//                1 grass, 2 grass tufts, 3 grass with daisies, 4 dark grass,
//                5 dry grass, 6 dirt, 7 dirt with pebbles, 8 sand, 9 rippled
//                sand, 10 gravel, 11 flagstones, 12 cobblestones, 13 planks
//                (running across), 14 planks (running down), 15 checkered
//                tiles, 16 terracotta tiles, 17 red carpet, 18 snow, 19 mud,
//                20 farmland
//   21..41     water in grass
//                21 water, 22..25 shore on the N/E/S/W side, 26..29 outer
//                corners NW/NE/SW/SE (shore on two sides), 30..33 inner
//                corners NW/NE/SW/SE (shore in one corner), 34 deep water,
//                35 lily pads, 36 rocks in water, 37 bridge (across),
//                38 bridge (down), 39 stepping stones, 40 stream (across),
//                41 stream (down)
//   42..62     dirt path in grass
//                42 path, 43..46 grass on the N/E/S/W side, 47..50 outer
//                corners NW/NE/SW/SE, 51..54 inner corners NW/NE/SW/SE,
//                55 narrow path (across), 56 narrow path (down), 57..60 path
//                ends closed to the N/E/S/W, 61 crossroads, 62 puddle
//   63..83     walls, windows and doors
//                63 red brick, 64 grey brick, 65 stone blocks, 66 fieldstone,
//                67 mossy stone, 68 log wall, 69 timber and plaster,
//                70 dungeon wall, 71 brick with window, 72 stone with arched
//                window, 73 timber with shuttered window, 74 brick with lit
//                window, 75 door in brick, 76 studded door in stone, 77 open
//                doorway, 78 barred gate, 79 red arched door in plaster,
//                80 cracked brick, 81 torch on grey brick, 82 stairs down,
//                83 stairs up
//   84..104    roofs: 84..88 red, 89..93 blue, 94..98 green, 99..103 thatch,
//                each as ridge, middle, eave, left verge, right verge;
//                104 red roof with chimney
//   105..125   wall tops and stonework
//                105 wall top, 106..109 wall top edged on the N/E/S/W side,
//                110..113 wall top corners NW/NE/SW/SE, 114 battlements,
//                115 pillar, 116 trapdoor, 117 fireplace, 118 cliff face,
//                119 cave mouth, 120 cliff edge under grass, 121 brick wall
//                top, 122 hedge side, 123 hedge top, 124 drain grate,
//                125 ladder on stone
//   126..146   plants (props on mask)
//                126 round tree, 127 big dark tree, 128 autumn tree,
//                129 blossom tree, 130 pine, 131 snowy pine, 132 dead tree,
//                133 palm, 134 stump, 135 bush, 136 berry bush, 137 flowering
//                bush, 138 tall grass, 139 reeds, 140 red mushroom, 141 brown
//                mushrooms, 142 red flowers, 143 yellow flowers, 144 blue
//                flowers, 145 white flowers, 146 cactus
//   147..167   rocks, containers and furniture (props on mask)
//                147 small rock, 148 big rock, 149 mossy rock, 150 rock pile,
//                151 blue crystals, 152 purple crystals, 153 chest, 154 open
//                chest, 155 golden chest, 156 iron chest, 157 barrel,
//                158 water barrel, 159 crate, 160 stacked crates, 161 clay pot,
//                162 sack, 163 anvil, 164 table, 165 chair, 166 bed,
//                167 bookshelf
//   168..188   signs, fences and lights (props on mask)
//                168 signpost, 169 arrow sign (left), 170 arrow sign (right),
//                171 notice board, 172 gravestone, 173 wooden cross,
//                174 fence (across), 175 fence (down), 176..179 fence corners
//                joining E+S, W+S, E+N, W+N, 180 fence post, 181 gate,
//                182 street lamp (off), 183 street lamp (lit), 184 torch,
//                185 campfire, 186 candle, 187 lantern, 188 bench
//   189..209   items (props on mask)
//                189 coin, 190 coin pile, 191 red gem, 192 green gem, 193 blue
//                gem, 194 key, 195 heart, 196 red potion, 197 blue potion,
//                198 green potion, 199 sword, 200 shield, 201 bomb, 202 book,
//                203 scroll, 204 bones, 205 skull, 206 log pile, 207 hay bale,
//                208 flower pot, 209 well
//   210..230   shadow overlays (black dither on mask)
//                210..212 even 1/4, 1/2, 3/4, 213..216 fading in from the
//                N/E/S/W side, 217..220 fading in from two sides NW/NE/SW/SE,
//                221..224 fading in from one corner NW/NE/SW/SE, 225 small
//                round shadow, 226 big round shadow, 227..230 1/2 on the
//                N/E/S/W half
//   231..251   light overlays (coloured dither on mask)
//                231..233 warm 1/4, 1/2, 3/4, 234..236 white 1/4, 1/2, 3/4,
//                237 warm glow, 238 white glow, 239..242 warm light fading in
//                from the N/E/S/W side, 243..246 warm light fading in from a
//                corner NW/NE/SW/SE, 247..248 moonlight 1/4, 1/2, 249..250
//                firelight 1/4, 1/2, 251 window light on the floor
//   252..255   252 darkness (solid), 253 night 3/4, 254 fog, 255 cloud shadow
//   256..272   unused: mask colour
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Sheet layout.
constexpr int TILE = 24;
constexpr int LAST = TILE - 1;
constexpr int MID = TILE / 2;
constexpr int COLUMNS = 21;
constexpr int ROWS = 13;
constexpr int SHEET_WIDTH = COLUMNS * TILE;
constexpr int SHEET_HEIGHT = ROWS * TILE;
constexpr int TILE_COUNT = 256;
constexpr int COLOUR_DEPTH = 24;

// First index of each group of tiles.
constexpr int GROUND_FIRST = 0;
constexpr int WATER_FIRST = 21;
constexpr int PATH_FIRST = 42;
constexpr int WALL_FIRST = 63;
constexpr int ROOF_FIRST = 84;
constexpr int STONEWORK_FIRST = 105;
constexpr int PLANT_FIRST = 126;
constexpr int OBJECT_FIRST = 147;
constexpr int SIGN_FIRST = 168;
constexpr int ITEM_FIRST = 189;
constexpr int SHADOW_FIRST = 210;
constexpr int LIGHT_FIRST = 231;
constexpr int DARK_FIRST = 252;

// Seeds: one for the whole sheet, one per shared ground texture.
constexpr uint32_t SHEET_SEED = 0x4d6f7361u;
constexpr uint32_t GRASS_SEED = 0x67726173u;
constexpr uint32_t WATER_SEED = 0x77617465u;
constexpr uint32_t DEEP_SEED = 0x64656570u;
constexpr uint32_t PATH_SEED = 0x70617468u;
constexpr uint32_t SEED_STEP = 0x9e3779b9u;

// Shore and path edges: the outer ground's band along a side, the radii
// rounding the corners, and the period of the gentle wave along an edge
// (it divides the tile, so neighbouring tiles meet).
constexpr double EDGE_BAND = 6.0;
constexpr double OUTER_ROUND = 5.0;
constexpr double INNER_ROUND = 3.0;
constexpr double WAVE_PERIOD = 12.0;
constexpr int RIM_REACH = 3;

// Repeating patterns.
constexpr int BRICK_HEIGHT = 6;
constexpr int BRICK_WIDTH = 12;
constexpr int PLANK_WIDTH = 6;
constexpr int CHECK_SIZE = 6;
constexpr int FLOOR_TILE_SIZE = 12;
constexpr int SHINGLE_WIDTH = 6;
constexpr int SHINGLE_HEIGHT = 6;
constexpr int CARPET_DIAMOND = 12;
constexpr int BOARD_WIDTH = 4;
constexpr int COPING_WIDTH = 4;
constexpr int STEP_HEIGHT = 4;
constexpr int FURROW_HEIGHT = 6;

// Ordered dither for the overlays: a 4 x 4 Bayer matrix, 16 coverage levels.
constexpr int BAYER_SIZE = 4;
constexpr int DITHER_LEVELS = 16;
constexpr int BAYER[BAYER_SIZE][BAYER_SIZE] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};
constexpr double QUARTER = 0.25;
constexpr double HALF = 0.5;
constexpr double THREE_QUARTERS = 0.75;
constexpr double FADE_LENGTH = 16.0;  // pixels over which an edge overlay fades out
constexpr double GLOW_RADIUS = 12.0;  // radius of a round glow

constexpr double PI = 3.14159265358979323846;

// A colour as 8-bit red, green, blue.
struct Rgb {
    int r;
    int g;
    int b;
};

constexpr Rgb MASK{255, 0, 255};
constexpr Rgb OUTLINE{38, 30, 36};
constexpr Rgb BLACK{0, 0, 0};

constexpr Rgb GRASS{96, 164, 70};
constexpr Rgb GRASS_DARK{66, 128, 52};
constexpr Rgb GRASS_LIGHT{140, 198, 92};
constexpr Rgb FOREST_GRASS{58, 112, 54};
constexpr Rgb DRY_GRASS{174, 172, 92};
constexpr Rgb DIRT{124, 88, 58};
constexpr Rgb DIRT_DARK{92, 64, 42};
constexpr Rgb PATH{184, 146, 98};
constexpr Rgb PATH_DARK{146, 108, 70};
constexpr Rgb MUD{90, 66, 46};
constexpr Rgb SAND{228, 208, 150};
constexpr Rgb SAND_DARK{202, 178, 120};
constexpr Rgb SNOW{234, 240, 248};
constexpr Rgb WATER{58, 120, 198};
constexpr Rgb WATER_DARK{42, 92, 168};
constexpr Rgb WATER_LIGHT{132, 190, 236};
constexpr Rgb DEEP_WATER{30, 66, 140};
constexpr Rgb FOAM{196, 228, 246};
constexpr Rgb STONE{150, 150, 146};
constexpr Rgb STONE_DARK{100, 100, 100};
constexpr Rgb STONE_LIGHT{192, 190, 184};
constexpr Rgb DUNGEON{74, 78, 96};
constexpr Rgb ROCK{132, 122, 108};
constexpr Rgb WOOD{158, 110, 64};
constexpr Rgb WOOD_DARK{104, 68, 40};
constexpr Rgb WOOD_LIGHT{200, 154, 98};
constexpr Rgb BARK{112, 76, 46};
constexpr Rgb BRICK{172, 76, 54};
constexpr Rgb GREY_BRICK{134, 134, 140};
constexpr Rgb MORTAR{200, 188, 166};
constexpr Rgb PLASTER{230, 220, 196};
constexpr Rgb TERRACOTTA{198, 106, 62};
constexpr Rgb CARPET{152, 38, 46};
constexpr Rgb GOLD{238, 190, 54};
constexpr Rgb GOLD_DARK{172, 120, 30};
constexpr Rgb IRON{92, 94, 104};
constexpr Rgb STEEL{200, 206, 216};
constexpr Rgb GLASS{52, 70, 110};
constexpr Rgb GLASS_LIGHT{170, 200, 236};
constexpr Rgb LAMP_GLASS{255, 226, 120};
constexpr Rgb FLAME{250, 140, 40};
constexpr Rgb FLAME_CORE{255, 232, 120};
constexpr Rgb LEAF{76, 150, 60};
constexpr Rgb DARK_LEAF{44, 104, 58};
constexpr Rgb AUTUMN_LEAF{214, 120, 44};
constexpr Rgb BLOSSOM{238, 160, 186};
constexpr Rgb PINE{46, 112, 74};
constexpr Rgb STRAW{216, 184, 96};
constexpr Rgb CREAM{236, 226, 198};
constexpr Rgb CLAY{194, 108, 64};
constexpr Rgb BURLAP{196, 170, 120};
constexpr Rgb BONE{232, 228, 210};
constexpr Rgb RED{210, 48, 48};
constexpr Rgb YELLOW{248, 214, 60};
constexpr Rgb BLUE{72, 116, 228};
constexpr Rgb GREEN{70, 186, 80};
constexpr Rgb PURPLE{150, 84, 204};
constexpr Rgb WHITE{246, 246, 240};
constexpr Rgb ROOF_RED{176, 64, 50};
constexpr Rgb ROOF_BLUE{66, 92, 160};
constexpr Rgb ROOF_GREEN{64, 128, 84};
constexpr Rgb WARM_LIGHT{255, 220, 120};
constexpr Rgb WHITE_LIGHT{255, 252, 236};
constexpr Rgb MOONLIGHT{128, 158, 236};
constexpr Rgb FIRELIGHT{255, 144, 48};
constexpr Rgb DARKNESS{6, 6, 14};
constexpr Rgb NIGHT{18, 22, 64};
constexpr Rgb FOG{214, 220, 228};

// Edge flags of a transition tile: which sides or corners show the outer ground.
constexpr int EDGE_N = 1;
constexpr int EDGE_E = 2;
constexpr int EDGE_S = 4;
constexpr int EDGE_W = 8;
constexpr int CORNER_NW = 16;
constexpr int CORNER_NE = 32;
constexpr int CORNER_SW = 64;
constexpr int CORNER_SE = 128;

// A small xorshift generator, so the sheet is the same on every run.
class Rng {
public:
    // Starts from a scrambled `seed`, so nearby seeds give unrelated sequences.
    explicit Rng(uint32_t seed) : state_((seed ^ 0xa5a5a5a5u) * 2654435761u | 1u)
    {
        for (int i = 0; i < 4; ++i) next();
    }

    // The next raw 32-bit number.
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // A number in 0 .. n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

    // A number in lo .. hi.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    uint32_t state_;
};

// ---------------------------------------------------------------- colours

// A colour channel kept within 0..255.
int clamp_channel(int v)
{
    return std::min(255, std::max(0, v));
}

// `c` made lighter (positive `amount`) or darker (negative).
Rgb shade(Rgb c, int amount)
{
    return {clamp_channel(c.r + amount), clamp_channel(c.g + amount), clamp_channel(c.b + amount)};
}

// The pixel value of `c`, nudged off the mask colour so art never turns transparent by accident.
int pixel(Rgb c)
{
    if (c.r == MASK.r && c.g == MASK.g && c.b == MASK.b) c.g = 1;
    return makecol24(c.r, c.g, c.b);
}

// The mask colour's pixel value.
int mask_pixel()
{
    return makecol24(MASK.r, MASK.g, MASK.b);
}

// ---------------------------------------------------------------- drawing

// One pixel.
void dot(BITMAP* t, int x, int y, Rgb c)
{
    putpixel(t, x, y, pixel(c));
}

// A filled rectangle.
void box(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    rectfill(t, x1, y1, x2, y2, pixel(c));
}

// A filled circle.
void disc(BITMAP* t, int x, int y, int radius, Rgb c)
{
    circlefill(t, x, y, radius, pixel(c));
}

// A filled ellipse.
void oval(BITMAP* t, int x, int y, int rx, int ry, Rgb c)
{
    ellipsefill(t, x, y, rx, ry, pixel(c));
}

// A filled triangle.
void tri(BITMAP* t, int x1, int y1, int x2, int y2, int x3, int y3, Rgb c)
{
    triangle(t, x1, y1, x2, y2, x3, y3, pixel(c));
}

// Makes a rectangle transparent again.
void erase_box(BITMAP* t, int x1, int y1, int x2, int y2)
{
    rectfill(t, x1, y1, x2, y2, mask_pixel());
}

// Makes a circle transparent again.
void erase_disc(BITMAP* t, int x, int y, int radius)
{
    circlefill(t, x, y, radius, mask_pixel());
}

// A one-pixel line.
void seg(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    line(t, x1, y1, x2, y2, pixel(c));
}

// A two-pixel-wide line.
void thick(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    seg(t, x1, y1, x2, y2, c);
    seg(t, x1 + 1, y1, x2 + 1, y2, c);
}

// The colour at (x, y) of a tile.
Rgb at(BITMAP* t, int x, int y)
{
    const int p = getpixel(t, x, y);
    return {getr24(p), getg24(p), getb24(p)};
}

// Whether (x, y) is inside the tile and not masked.
bool solid(BITMAP* t, int x, int y)
{
    return x >= 0 && y >= 0 && x < TILE && y < TILE && getpixel(t, x, y) != mask_pixel();
}

// Shades every drawn pixel in a rectangle (lighter or darker).
void shade_area(BITMAP* t, int x1, int y1, int x2, int y2, int amount)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (solid(t, x, y)) dot(t, x, y, shade(at(t, x, y), amount));
}

// Calls draw(dx, dy) for the tile and its neighbours' offsets, so a shape
// crossing one side comes back on the other and the tile repeats cleanly.
template <typename Draw>
void wrapped(Draw draw)
{
    for (int dy = -TILE; dy <= TILE; dy += TILE)
        for (int dx = -TILE; dx <= TILE; dx += TILE) draw(dx, dy);
}

// Rings everything drawn on a prop tile with a one-pixel dark outline.
void outline(BITMAP* t)
{
    bool drawn[TILE][TILE];
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) drawn[y][x] = solid(t, x, y);
    for (int y = 0; y < TILE; ++y) {
        for (int x = 0; x < TILE; ++x) {
            if (drawn[y][x]) continue;
            const bool edge = (x > 0 && drawn[y][x - 1]) || (x < LAST && drawn[y][x + 1]) ||
                              (y > 0 && drawn[y - 1][x]) || (y < LAST && drawn[y + 1][x]);
            if (edge) dot(t, x, y, OUTLINE);
        }
    }
}

// A 24 x 24 work bitmap, cleared to the mask colour, freed on scope exit.
class Scratch {
public:
    // Creates the bitmap, all mask colour.
    Scratch() : bmp(create_bitmap_ex(COLOUR_DEPTH, TILE, TILE)) { clear_to_color(bmp, mask_pixel()); }
    ~Scratch() { destroy_bitmap(bmp); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    BITMAP* bmp;
};

// Copies `src` into `t` flipped over its diagonal (what ran across now runs down).
void transpose_into(BITMAP* t, BITMAP* src)
{
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) putpixel(t, y, x, getpixel(src, x, y));
}

// Copies `src` into `t` mirrored left to right.
void mirror_into(BITMAP* t, BITMAP* src)
{
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) putpixel(t, LAST - x, y, getpixel(src, x, y));
}

// ---------------------------------------------------------------- textures

// Fills the tile with `base`, each pixel a little lighter or darker at random.
void noisy_fill(BITMAP* t, Rng& r, Rgb base, int spread)
{
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) dot(t, x, y, shade(base, r.between(-spread, spread)));
}

// Sprinkles `count` single pixels of `c` at random spots.
void sprinkle(BITMAP* t, Rng& r, Rgb c, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = r.below(TILE);
        const int y = r.below(TILE);
        dot(t, x, y, c);
    }
}

// Short grass blades: a light tip over a dark stem.
void blades(BITMAP* t, Rng& r, Rgb light, Rgb dark, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = r.below(TILE);
        const int y = r.below(TILE);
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

// Water: blue with a few short light ripples.
void draw_water_in(BITMAP* t, Rng& r, Rgb base, Rgb light, Rgb dark)
{
    noisy_fill(t, r, base, 2);
    for (int i = 0; i < 6; ++i) {
        const int x = r.below(TILE);
        const int y = r.below(TILE);
        const int len = r.between(2, 4);
        wrapped([&](int dx, int dy) {
            seg(t, x + dx, y + dy, x + dx + len, y + dy, light);
            seg(t, x + dx + 1, y + dy + 1, x + dx + len + 1, y + dy + 1, dark);
        });
    }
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
    const int count = TILE / cell;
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

// A row of rectangular blocks: its height, x offset and block widths.
struct BlockRow {
    int height;
    int offset;
    std::vector<int> widths;
};

// Blocks laid in rows with joints, lit from the top left; rows repeat across.
void draw_blocks(BITMAP* t, Rng& r, const std::vector<BlockRow>& rows, Rgb block, Rgb joint, int vary)
{
    int y = 0;
    for (const BlockRow& row : rows) {
        int x = row.offset;
        for (int w : row.widths) {
            const Rgb c = shade(block, r.between(-vary, vary));
            for (int dx = -TILE; dx <= 0; dx += TILE) {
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
        const int px = r.below(TILE);
        const int py = r.below(TILE);
        if (getpixel(t, px, py) != pixel(joint)) dot(t, px, py, shade(at(t, px, py), r.between(-8, 8)));
    }
}

// Bricks in courses BRICK_HEIGHT high, every other course offset by half a brick.
void draw_bricks(BITMAP* t, Rng& r, Rgb brick, Rgb mortar)
{
    std::vector<BlockRow> rows;
    for (int y = 0; y < TILE; y += BRICK_HEIGHT)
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
    for (int y = 0; y < TILE; y += PLANK_WIDTH) {
        const Rgb c = shade(WOOD, r.between(-12, 12));
        box(t, 0, y, LAST, y + PLANK_WIDTH - 1, c);
        seg(t, 0, y, LAST, y, shade(c, 16));
        seg(t, 0, y + PLANK_WIDTH - 1, LAST, y + PLANK_WIDTH - 1, WOOD_DARK);
        for (int i = 0; i < 3; ++i) {
            const int gx = r.below(TILE);
            const int gy = y + r.between(2, PLANK_WIDTH - 3);
            const int len = r.between(3, 6);
            wrapped([&](int dx, int) { seg(t, gx + dx, gy, gx + dx + len, gy, shade(c, -18)); });
        }
        const int joint = (y / PLANK_WIDTH * 9 + 5) % TILE;
        seg(t, joint, y, joint, y + PLANK_WIDTH - 2, WOOD_DARK);
        dot(t, joint - 2, y + 2, STONE_DARK);
        dot(t, joint + 2, y + 2, STONE_DARK);
    }
}

// ---------------------------------------------------------------- transitions

// How far an edge bulges at position `t` along it; symmetric, so mirrored
// corners agree, and periodic, so neighbouring tiles meet. South and east
// edges run half a period behind, so a narrow strip meanders instead of
// pinching.
double wave(int t, bool behind = false)
{
    const double shift = behind ? WAVE_PERIOD / 2 : 0.0;
    return std::cos(2.0 * PI * (t + 0.5 + shift - MID) / WAVE_PERIOD);
}

// Whether (x, y) shows outer ground because of the north or west side or the
// north-west corner; other corners use this on mirrored coordinates, with
// `flipped_x` / `flipped_y` telling which sides are really east or south.
bool outer_near_corner(int x, int y, bool north, bool west, bool corner, bool flipped_x, bool flipped_y)
{
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double north_line = EDGE_BAND + wave(x, flipped_y);
    const double west_line = EDGE_BAND + wave(y, flipped_x);
    if (north && py < north_line) return true;
    if (west && px < west_line) return true;
    if (north && west) {
        const double c = EDGE_BAND + OUTER_ROUND;
        if (px < c && py < c && std::hypot(px - c, py - c) > OUTER_ROUND) return true;
    }
    if (corner && !north && !west && px < west_line && py < north_line) {
        const double c = EDGE_BAND - INNER_ROUND;
        return px < c || py < c || std::hypot(px - c, py - c) < INNER_ROUND;
    }
    return false;
}

// Whether (x, y) of a transition tile with `edges` shows the outer ground.
bool is_outer(int x, int y, int edges)
{
    const int fx = LAST - x;
    const int fy = LAST - y;
    return outer_near_corner(x, y, edges & EDGE_N, edges & EDGE_W, edges & CORNER_NW, false, false) ||
           outer_near_corner(fx, y, edges & EDGE_N, edges & EDGE_E, edges & CORNER_NE, true, false) ||
           outer_near_corner(x, fy, edges & EDGE_S, edges & EDGE_W, edges & CORNER_SW, false, true) ||
           outer_near_corner(fx, fy, edges & EDGE_S, edges & EDGE_E, edges & CORNER_SE, true, true);
}

// Distance (1..RIM_REACH) from (x, y) to the nearest outer ground, or 0 if further.
int distance_to_outer(int x, int y, int edges)
{
    int best = 0;
    for (int dy = -RIM_REACH; dy <= RIM_REACH; ++dy) {
        for (int dx = -RIM_REACH; dx <= RIM_REACH; ++dx) {
            const int d = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
            if (d == 0 || d > RIM_REACH || !is_outer(x + dx, y + dy, edges)) continue;
            if (best == 0 || d < best) best = d;
        }
    }
    return best;
}

// Whether outer ground at (x, y) touches the inner ground.
bool on_border(int x, int y, int edges)
{
    return !is_outer(x - 1, y, edges) || !is_outer(x + 1, y, edges) || !is_outer(x, y - 1, edges) ||
           !is_outer(x, y + 1, edges);
}

// A transition tile: `inner` in the middle, `outer` on the sides in `edges`,
// and `rims` (nearest first) along the border on the inner side.
void draw_transition(BITMAP* t, Rng& r, BITMAP* inner, BITMAP* outer, int edges, const std::vector<Rgb>& rims)
{
    for (int y = 0; y < TILE; ++y) {
        for (int x = 0; x < TILE; ++x) {
            if (is_outer(x, y, edges)) {
                const Rgb c = at(outer, x, y);
                dot(t, x, y, on_border(x, y, edges) ? shade(c, -26) : c);
                continue;
            }
            const int d = distance_to_outer(x, y, edges);
            if (d > 0 && d <= static_cast<int>(rims.size()))
                dot(t, x, y, shade(rims[d - 1], r.between(-5, 5)));
            else
                dot(t, x, y, at(inner, x, y));
        }
    }
}

// The shared ground textures that transition tiles are cut from.
struct Textures {
    BITMAP* grass;
    BITMAP* water;
    BITMAP* deep_water;
    BITMAP* path;
};

// A texture tile drawn by `draw` from its own seed.
BITMAP* make_texture(void (*draw)(BITMAP*, Rng&), uint32_t seed)
{
    BITMAP* t = create_bitmap_ex(COLOUR_DEPTH, TILE, TILE);
    Rng r(seed);
    draw(t, r);
    return t;
}

// ---------------------------------------------------------------- sheet cursor

// Hands out the sheet's tiles in index order, each as a clipped 24 x 24 sub-bitmap.
class TileCursor {
public:
    // Starts at tile 0 of `sheet`.
    explicit TileCursor(BITMAP* sheet) : sheet_(sheet) {}

    // Stops the program if the next tile is not `first`, where a group must start.
    void begin_group(int first, const char* name) const
    {
        if (next_ == first) return;
        std::fprintf(stderr, "make_tileset: the %s start at tile %d instead of %d.\n", name, next_, first);
        std::exit(EXIT_FAILURE);
    }

    // Draws the next tile with draw(tile, rng); the rng is seeded by the index.
    template <typename Draw>
    void add(Draw draw)
    {
        BITMAP* t = create_sub_bitmap(sheet_, (next_ % COLUMNS) * TILE, (next_ / COLUMNS) * TILE, TILE, TILE);
        Rng r(SHEET_SEED + static_cast<uint32_t>(next_) * SEED_STEP);
        draw(t, r);
        destroy_bitmap(t);
        ++next_;
    }

    // How many tiles have been drawn.
    int count() const { return next_; }

private:
    BITMAP* sheet_;
    int next_ = 0;
};

// ---------------------------------------------------------------- ground row

// A tiny flower: four petals round a centre.
void tiny_flower(BITMAP* t, int x, int y, Rgb petal, Rgb centre)
{
    dot(t, x - 1, y, petal);
    dot(t, x + 1, y, petal);
    dot(t, x, y - 1, petal);
    dot(t, x, y + 1, petal);
    dot(t, x, y, centre);
}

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
        for (int x = 0; x < TILE; ++x) {
            const int y = 3 + k * 6 + static_cast<int>(std::lround(1.2 * std::sin(2.0 * PI * x / TILE + k)));
            dot(t, x, y, SAND_DARK);
            dot(t, x, y - 1, shade(SAND, 14));
        }
    }
}

// Squares of two colours in a checkerboard.
void draw_checks(BITMAP* t, Rng& r)
{
    for (int y = 0; y < TILE; ++y) {
        for (int x = 0; x < TILE; ++x) {
            const bool light = ((x / CHECK_SIZE) + (y / CHECK_SIZE)) % 2 == 0;
            const Rgb c = light ? CREAM : Rgb{70, 72, 84};
            dot(t, x, y, shade(c, r.between(-3, 3)));
        }
    }
}

// Square terracotta floor tiles with pale grout.
void draw_terracotta(BITMAP* t, Rng& r)
{
    for (int y = 0; y < TILE; y += FLOOR_TILE_SIZE) {
        for (int x = 0; x < TILE; x += FLOOR_TILE_SIZE) {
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
    for (int y = 0; y < TILE; ++y) {
        for (int x = 0; x < TILE; ++x) {
            if ((x + y) % CARPET_DIAMOND == 0 || (x - y + TILE) % CARPET_DIAMOND == 0)
                dot(t, x, y, shade(CARPET, -34));
        }
    }
    for (int y = CARPET_DIAMOND / 2; y < TILE; y += CARPET_DIAMOND)
        for (int x = 0; x < TILE; x += CARPET_DIAMOND) tiny_flower(t, x, y, GOLD_DARK, GOLD);
    for (int y = 0; y < TILE; y += CARPET_DIAMOND)
        for (int x = CARPET_DIAMOND / 2; x < TILE; x += CARPET_DIAMOND) dot(t, x, y, GOLD);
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
        const int x = r.below(TILE);
        const int y = r.below(TILE);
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
    for (int y = 0; y < TILE; y += FURROW_HEIGHT) {
        for (int x = 0; x < TILE; ++x) {
            dot(t, x, y + 1, shade(DIRT, r.between(14, 26)));
            dot(t, x, y + 4, shade(DIRT, r.between(-26, -14)));
            dot(t, x, y + 5, DIRT_DARK);
        }
        for (int x = (y / FURROW_HEIGHT) % 2 * 3 + 1; x < TILE; x += FURROW_HEIGHT) {
            dot(t, x, y + 2, GRASS_DARK);
            dot(t, x - 1, y + 1, GRASS_LIGHT);
            dot(t, x + 1, y + 1, GRASS);
        }
    }
}

// Row 0: ground and floors.
void draw_ground(TileCursor& c, const Textures& tex)
{
    c.begin_group(GROUND_FIRST, "ground tiles");
    // empty: all mask colour
    c.add([](BITMAP* t, Rng&) { clear_to_color(t, mask_pixel()); });
    // grass, the same pixels the water and path edges are cut from
    c.add([&](BITMAP* t, Rng&) { blit(tex.grass, t, 0, 0, 0, 0, TILE, TILE); });
    // grass tufts
    c.add([&](BITMAP* t, Rng&) {
        blit(tex.grass, t, 0, 0, 0, 0, TILE, TILE);
        tuft(t, 6, 9);
        tuft(t, 17, 15);
        tuft(t, 8, 21);
    });
    // grass with daisies
    c.add([&](BITMAP* t, Rng& r) {
        blit(tex.grass, t, 0, 0, 0, 0, TILE, TILE);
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
            const int x = r.below(TILE);
            const int y = r.below(TILE);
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
            const int x = r.below(TILE);
            const int y = r.below(TILE);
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
        Scratch s;
        draw_planks(s.bmp, r);
        transpose_into(t, s.bmp);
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

// ---------------------------------------------------------------- water and path rows

// The edge flags of the thirteen border tiles, in index order: one side
// N/E/S/W, outer corners NW/NE/SW/SE, inner corners NW/NE/SW/SE.
const std::vector<int>& border_edges()
{
    static const std::vector<int> edges = {
        EDGE_N, EDGE_E, EDGE_S, EDGE_W,
        EDGE_N | EDGE_W, EDGE_N | EDGE_E, EDGE_S | EDGE_W, EDGE_S | EDGE_E,
        CORNER_NW, CORNER_NE, CORNER_SW, CORNER_SE,
    };
    return edges;
}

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
    blit(water, t, 0, 0, 0, 0, TILE, TILE);
    box(t, 0, 3, LAST, 21, shade(WOOD_DARK, -20));
    for (int x = 0; x < TILE; x += BOARD_WIDTH) {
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

// Rows 1 and 2 part one: water with shores.
void draw_water_row(TileCursor& c, const Textures& tex)
{
    const std::vector<Rgb> shore = {SAND, SAND_DARK, FOAM};
    c.begin_group(WATER_FIRST, "water tiles");
    // water
    c.add([&](BITMAP* t, Rng&) { blit(tex.water, t, 0, 0, 0, 0, TILE, TILE); });
    // shores on one side, outer corners, inner corners
    for (int edges : border_edges())
        c.add([&](BITMAP* t, Rng& r) { draw_transition(t, r, tex.water, tex.grass, edges, shore); });
    // deep water
    c.add([&](BITMAP* t, Rng&) { blit(tex.deep_water, t, 0, 0, 0, 0, TILE, TILE); });
    // lily pads
    c.add([&](BITMAP* t, Rng&) {
        blit(tex.water, t, 0, 0, 0, 0, TILE, TILE);
        lily_pad(t, 7, 8, 5);
        lily_pad(t, 16, 16, 4);
        lily_pad(t, 18, 5, 2);
        tiny_flower(t, 6, 7, BLOSSOM, YELLOW);
    });
    // rocks in water
    c.add([&](BITMAP* t, Rng&) {
        blit(tex.water, t, 0, 0, 0, 0, TILE, TILE);
        water_rock(t, 8, 9, 5, 4);
        water_rock(t, 17, 17, 3, 2);
    });
    // bridge across
    c.add([&](BITMAP* t, Rng& r) { draw_bridge(t, r, tex.water); });
    // bridge down
    c.add([&](BITMAP* t, Rng& r) {
        Scratch s;
        draw_bridge(s.bmp, r, tex.water);
        transpose_into(t, s.bmp);
    });
    // stepping stones
    c.add([&](BITMAP* t, Rng&) {
        blit(tex.water, t, 0, 0, 0, 0, TILE, TILE);
        for (int i = 0; i < 3; ++i) {
            const int x = 5 + i * 7;
            const int y = 18 - i * 6;
            oval(t, x, y + 1, 5, 3, FOAM);
            oval(t, x, y, 4, 2, STONE_DARK);
            oval(t, x, y - 1, 4, 2, STONE_LIGHT);
        }
    });
    // streams across and down
    c.add([&](BITMAP* t, Rng& r) { draw_transition(t, r, tex.water, tex.grass, EDGE_N | EDGE_S, shore); });
    c.add([&](BITMAP* t, Rng& r) { draw_transition(t, r, tex.water, tex.grass, EDGE_E | EDGE_W, shore); });
}

// Rows 2: dirt path with grass edges.
void draw_path_row(TileCursor& c, const Textures& tex)
{
    const std::vector<Rgb> verge = {PATH_DARK};
    // Adds a path tile with grass on the sides in `edges`.
    const auto path_tile = [&](int edges) {
        c.add([&, edges](BITMAP* t, Rng& r) { draw_transition(t, r, tex.path, tex.grass, edges, verge); });
    };
    c.begin_group(PATH_FIRST, "path tiles");
    // path
    c.add([&](BITMAP* t, Rng&) { blit(tex.path, t, 0, 0, 0, 0, TILE, TILE); });
    // grass on one side, outer corners, inner corners
    for (int edges : border_edges()) path_tile(edges);
    // narrow path across and down
    path_tile(EDGE_N | EDGE_S);
    path_tile(EDGE_E | EDGE_W);
    // path ends closed to the N, E, S, W
    path_tile(EDGE_N | EDGE_E | EDGE_W);
    path_tile(EDGE_N | EDGE_E | EDGE_S);
    path_tile(EDGE_E | EDGE_S | EDGE_W);
    path_tile(EDGE_N | EDGE_S | EDGE_W);
    // crossroads
    path_tile(CORNER_NW | CORNER_NE | CORNER_SW | CORNER_SE);
    // puddle
    c.add([&](BITMAP* t, Rng&) {
        blit(tex.path, t, 0, 0, 0, 0, TILE, TILE);
        oval(t, 12, 13, 8, 5, PATH_DARK);
        oval(t, 12, 13, 7, 4, WATER);
        oval(t, 13, 14, 5, 2, WATER_DARK);
        seg(t, 8, 11, 11, 11, WATER_LIGHT);
        dot(t, 15, 12, WATER_LIGHT);
    });
}

// ---------------------------------------------------------------- walls row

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
    for (int y = 0; y < TILE; ++y) {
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
    const int steps = TILE / STEP_HEIGHT;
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

// A crack zigzagging down a wall.
void crack(BITMAP* t, int x, int y)
{
    const int points[][2] = {{0, 0}, {2, 3}, {1, 6}, {4, 9}, {3, 13}, {6, 16}};
    for (int i = 0; i + 1 < 6; ++i)
        seg(t, x + points[i][0], y + points[i][1], x + points[i + 1][0], y + points[i + 1][1], Rgb{60, 30, 26});
    seg(t, x + 3, y + 9, x + 7, y + 8, Rgb{60, 30, 26});
}

// A flame: an orange teardrop with a bright core.
void flame(BITMAP* t, int x, int y, int size)
{
    oval(t, x, y, size, size + 2, FLAME);
    tri(t, x - size, y, x + size, y, x, y - size * 2 - 2, FLAME);
    oval(t, x, y + 1, std::max(1, size - 1), size, FLAME_CORE);
    dot(t, x, y + 1, WHITE);
}

// Row 3: walls, windows and doors.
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
            const int x = r.below(TILE);
            const int y = r.below(TILE);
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
        for (int y = 0; y < TILE; y += 6) {
            const Rgb log = shade(BARK, r.between(-8, 8));
            box(t, 0, y, LAST, y + 5, log);
            seg(t, 0, y + 1, LAST, y + 1, shade(log, 30));
            seg(t, 0, y + 2, LAST, y + 2, shade(log, 14));
            seg(t, 0, y + 4, LAST, y + 4, shade(log, -20));
            seg(t, 0, y + 5, LAST, y + 5, shade(log, -50));
            const int knot = r.below(TILE);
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
        for (int y = 11; y < TILE; y += 5)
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

// ---------------------------------------------------------------- roofs row

// The parts of a roof a building is put together from.
enum class RoofPart { Ridge, Middle, Eave, LeftVerge, RightVerge };

// Rows of rounded shingles, each row half a shingle over from the one above.
void draw_shingles(BITMAP* t, Rng& r, Rgb roof)
{
    for (int y = 0; y < TILE; y += SHINGLE_HEIGHT) {
        const int offset = (y / SHINGLE_HEIGHT) % 2 * SHINGLE_WIDTH / 2;
        for (int x = offset - SHINGLE_WIDTH; x < TILE; x += SHINGLE_WIDTH) {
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
        const int x = r.below(TILE);
        const int y = r.below(TILE);
        const Rgb strand = shade(straw, r.between(-40, 30));
        wrapped([&](int dx, int dy) { seg(t, x + dx, y + dy, x + dx, y + dy + 2, strand); });
    }
    for (int y = SHINGLE_HEIGHT - 1; y < TILE; y += SHINGLE_HEIGHT)
        for (int x = 0; x < TILE; ++x) dot(t, x, y + (x * 7 % 3 == 0 ? -1 : 0), shade(straw, -70));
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
        for (int x = 2; x < TILE; x += 6) seg(t, x, 0, x, 3, shade(trim, -24));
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

// Row 4: roofs in four colours, plus a chimney.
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

// ---------------------------------------------------------------- stonework row

// Slabs on the top of a thick wall, with coping along the sides in `edges`.
void draw_wall_top(BITMAP* t, Rng& r, int edges)
{
    draw_blocks(t, r, {{8, 0, {8, 8, 8}}, {8, 4, {8, 8, 8}}, {8, 2, {8, 8, 8}}}, Rgb{96, 94, 106},
                Rgb{66, 64, 76}, 6);
    const Rgb lip = Rgb{184, 180, 170};
    const Rgb drop = Rgb{48, 46, 50};
    if (edges & EDGE_N) {
        box(t, 0, 0, LAST, COPING_WIDTH - 1, lip);
        seg(t, 0, 0, LAST, 0, drop);
        seg(t, 0, COPING_WIDTH, LAST, COPING_WIDTH, shade(lip, -60));
    }
    if (edges & EDGE_S) {
        box(t, 0, TILE - COPING_WIDTH, LAST, LAST, lip);
        seg(t, 0, LAST, LAST, LAST, drop);
        seg(t, 0, LAST - COPING_WIDTH, LAST, LAST - COPING_WIDTH, shade(lip, 30));
    }
    if (edges & EDGE_W) {
        box(t, 0, 0, COPING_WIDTH - 1, LAST, lip);
        seg(t, 0, 0, 0, LAST, drop);
        seg(t, COPING_WIDTH, 0, COPING_WIDTH, LAST, shade(lip, -60));
    }
    if (edges & EDGE_E) {
        box(t, TILE - COPING_WIDTH, 0, LAST, LAST, lip);
        seg(t, LAST, 0, LAST, LAST, drop);
        seg(t, LAST - COPING_WIDTH, 0, LAST - COPING_WIDTH, LAST, shade(lip, 30));
    }
}

// Rough rock face with strata and cracks.
void draw_cliff(BITMAP* t, Rng& r)
{
    noisy_fill(t, r, ROCK, 6);
    for (int y = 3; y < TILE; y += 6) {
        for (int x = 0; x < TILE; ++x) {
            const int wy = y + static_cast<int>(std::lround(std::sin(2.0 * PI * x / TILE * 2 + y)));
            dot(t, x, wy, shade(ROCK, -34));
            dot(t, x, wy + 1, shade(ROCK, 20));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const int x = r.below(TILE);
        const int y = r.below(TILE);
        seg(t, x, y, x + r.between(-1, 1), y + 4, shade(ROCK, -48));
    }
}

// Leaves packed into a hedge, darker (side) or lighter (top).
void draw_hedge(BITMAP* t, Rng& r, int light)
{
    const Rgb base = shade(DARK_LEAF, light);
    noisy_fill(t, r, base, 6);
    for (int i = 0; i < 36; ++i) {
        const int x = r.below(TILE);
        const int y = r.below(TILE);
        const bool lit = r.below(2) == 0;
        wrapped([&](int dx, int dy) {
            oval(t, x + dx, y + dy, 2, 1, shade(base, lit ? 26 : -22));
            dot(t, x + dx - 1, y + dy - 1, shade(base, lit ? 50 : 10));
        });
    }
}

// Row 5: wall tops and stonework.
void draw_stonework(TileCursor& c, const Textures& tex)
{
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
        for (int x = 0; x < TILE; x += 12) {
            box(t, x, 0, x + 6, 9, STONE_LIGHT);
            seg(t, x + 6, 0, x + 6, 9, STONE_DARK);
            seg(t, x, 9, x + 6, 9, STONE_DARK);
        }
        seg(t, 0, 10, LAST, 10, Rgb{60, 58, 60});
    });
    // pillar
    c.add([](BITMAP* t, Rng& r) {
        draw_flagstones(t, r);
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
        circle(t, 12, 12, 2, pixel(STEEL));
    });
    // fireplace
    c.add([](BITMAP* t, Rng& r) {
        draw_bricks(t, r, BRICK, MORTAR);
        box(t, 2, 4, 21, LAST, STONE_LIGHT);
        seg(t, 2, 4, 21, 4, WHITE);
        disc(t, 12, 12, 7, Rgb{26, 20, 20});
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
        box(t, 4, 18, 20, LAST, Rgb{20, 16, 18});
        box(t, 2, 18, 3, LAST, shade(ROCK, -40));
        box(t, 21, 18, 22, LAST, shade(ROCK, -40));
    });
    // cliff edge under grass
    c.add([&](BITMAP* t, Rng& r) {
        draw_cliff(t, r);
        for (int x = 0; x < TILE; ++x) {
            const int edge = 8 + static_cast<int>(std::lround(wave(x)));
            for (int y = 0; y < edge; ++y) dot(t, x, y, at(tex.grass, x, y));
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
        for (int x = 0; x < TILE; x += 3) seg(t, x, 18 + x % 2, x + 1, LAST, shade(DARK_LEAF, -30));
    });
    // hedge top
    c.add([](BITMAP* t, Rng& r) { draw_hedge(t, r, 26); });
    // drain grate
    c.add([](BITMAP* t, Rng& r) {
        draw_flagstones(t, r);
        box(t, 4, 4, 19, 19, IRON);
        box(t, 5, 5, 18, 18, Rgb{18, 18, 22});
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
        for (int y = 2; y < TILE; y += 6) {
            box(t, 8, y, 16, y + 1, WOOD_LIGHT);
            seg(t, 8, y + 2, 16, y + 2, shade(STONE_DARK, -30));
        }
    });
}

// ---------------------------------------------------------------- props: plants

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

// Row 6: plants.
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

// ---------------------------------------------------------------- props: objects

// A rock lit from the upper left, with a crack.
void rock(BITMAP* t, int x, int y, int rx, int ry, Rgb c)
{
    oval(t, x, y, rx, ry, shade(c, -40));
    oval(t, x - 1, y - 1, rx - 1, ry - 1, c);
    oval(t, x - rx / 3 - 1, y - ry / 3 - 1, std::max(1, rx / 3), std::max(1, ry / 3), shade(c, 30));
    seg(t, x + rx / 3, y - ry / 2, x + rx / 2, y + ry / 3, shade(c, -50));
}

// A cluster of crystal shards in `c`, lit from the left.
void crystals(BITMAP* t, Rgb c)
{
    oval(t, 12, 20, 9, 3, STONE_DARK);
    const int shards[][3] = {{5, 9, 3}, {19, 7, 3}, {12, 15, 4}};
    for (const auto& s : shards) {
        const int x = s[0];
        const int w = s[2];
        const int top = 21 - s[1] - w;
        const Rgb edge = shade(c, -80);
        tri(t, x, top, x - w, top + w, x, top + w, shade(c, 40));
        tri(t, x, top, x + w, top + w, x, top + w, shade(c, -20));
        box(t, x - w, top + w, x, 20, shade(c, 10));
        box(t, x + 1, top + w, x + w, 20, shade(c, -40));
        seg(t, x - w + 1, top + w, x - w + 1, 18, shade(c, 80));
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
        box(t, 4, 8, 19, 11, Rgb{40, 26, 20});
        for (int x : {7, 11, 15}) {
            disc(t, x, 10, 2, GOLD_DARK);
            dot(t, x - 1, 9, GOLD);
            dot(t, x, 9, Rgb{255, 240, 170});
        }
    } else {
        box(t, 4, 5, 19, 10, shade(body, 14));
        box(t, 3, 6, 20, 10, shade(body, 14));
        seg(t, 4, 6, 19, 6, shade(body, 40));
    }
    box(t, 3, 11, 20, 21, body);
    seg(t, 3, 11, 20, 11, shade(body, -50));
    seg(t, 3, 21, 20, 21, shade(body, -40));
    for (int x : {6, 16}) box(t, x, open ? 11 : 5, x + 1, 21, band);
    box(t, 10, 9, 13, 14, band);
    box(t, 11, 11, 12, 12, OUTLINE);
    outline(t);
}

// A barrel from the front, lid showing; the lid may be open with water inside.
void barrel(BITMAP* t, bool water)
{
    oval(t, 12, 13, 7, 8, WOOD);
    box(t, 6, 5, 18, 21, WOOD);
    for (int x : {8, 12, 16}) seg(t, x, 6, x, 21, shade(WOOD, -24));
    for (int y : {8, 17}) {
        box(t, 5, y, 19, y + 1, IRON);
        seg(t, 5, y, 19, y, shade(IRON, 40));
    }
    shade_area(t, 15, 5, 19, 22, -26);
    shade_area(t, 5, 5, 7, 22, 16);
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
    for (int y = 3; y < 20; y += 6) {
        box(t, 3, y, 20, y + 4, Rgb{40, 26, 20});
        int x = 3;
        while (x < 20) {
            const int w = r.between(1, 2);
            const int h = r.between(3, 4);
            const Rgb c = spines[r.below(6)];
            box(t, x, y + 5 - h, std::min(20, x + w - 1), y + 4, c);
            dot(t, x, y + 5 - h, shade(c, 40));
            x += w + (r.below(5) == 0 ? 1 : 0);
        }
        seg(t, 2, y + 5, 21, y + 5, WOOD_LIGHT);
    }
    outline(t);
}

// Row 7: rocks, crystals, containers and furniture.
void draw_objects(TileCursor& c)
{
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
            if (solid(t, x, y)) dot(t, x, y, shade(LEAF, r.between(-30, 10)));
        }
        outline(t);
    });
    // rock pile
    c.add([](BITMAP* t, Rng&) {
        rock(t, 7, 17, 5, 4, STONE);
        rock(t, 16, 18, 5, 4, shade(STONE, -12));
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
        for (int y = 13; y < 21; y += 4) seg(t, 5, y, 18, y, shade(BLUE, -30));
        outline(t);
    });
    // bookshelf
    c.add([](BITMAP* t, Rng& r) { bookshelf(t, r); });
}

// ---------------------------------------------------------------- props: signs, fences, lights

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

// Row 8: signs, graves, fences and lights.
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
        Scratch s;
        arrow_sign(s.bmp);
        mirror_into(t, s.bmp);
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

// ---------------------------------------------------------------- props: items

// A faceted gem in `c`.
void gem(BITMAP* t, Rgb c)
{
    int outline_points[] = {8, 6, 16, 6, 20, 11, 12, 20, 4, 11};
    polygon(t, 5, outline_points, pixel(c));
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
    tri(t, 5, 12, 11, 21, 11, 12, GOLD);
    tri(t, 12, 12, 12, 21, 18, 12, GOLD);
    box(t, 6, 3, 17, 12, BLUE);
    tri(t, 6, 12, 11, 19, 11, 12, BLUE);
    tri(t, 12, 12, 12, 19, 17, 12, BLUE);
    box(t, 11, 4, 12, 16, WHITE);
    box(t, 7, 7, 16, 8, WHITE);
    shade_area(t, 13, 3, 17, 18, -30);
    outline(t);
}

// A log pile: log ends stacked three and two.
void log_pile(BITMAP* t)
{
    const int logs[][2] = {{5, 18}, {12, 18}, {19, 18}, {8, 11}, {16, 11}};
    for (const auto& l : logs) {
        disc(t, l[0], l[1], 4, BARK);
        disc(t, l[0], l[1], 3, WOOD_LIGHT);
        circle(t, l[0], l[1], 1, pixel(WOOD));
        dot(t, l[0] - 2, l[1] - 2, shade(WOOD_LIGHT, 30));
    }
    outline(t);
}

// Row 9: items and small things.
void draw_items(TileCursor& c)
{
    c.begin_group(ITEM_FIRST, "item tiles");
    // coin
    c.add([](BITMAP* t, Rng&) {
        disc(t, 12, 12, 6, GOLD_DARK);
        disc(t, 11, 11, 5, GOLD);
        circle(t, 12, 12, 3, pixel(GOLD_DARK));
        dot(t, 9, 9, WHITE);
        outline(t);
    });
    // coin pile
    c.add([](BITMAP* t, Rng&) {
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
        for (int y = 8; y < 16; y += 2) seg(t, 7, y, 16 - (y % 4), y, STONE_DARK);
        disc(t, 15, 15, 1, RED);
        outline(t);
    });
    // bones
    c.add([](BITMAP* t, Rng&) {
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
            const int x = r.between(4, 19);
            const int y = r.between(8, 18);
            const int lean = r.between(-1, 1);
            seg(t, x, y, x + lean, y + 2, shade(STRAW, r.between(-50, -20)));
        }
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
        box(t, 2, 15, 22, 19, STONE);
        oval(t, 12, 19, 10, 3, STONE);
        for (int x = 4; x < 22; x += 4) seg(t, x, 15, x, 20, STONE_DARK);
        seg(t, 2, 17, 22, 17, STONE_DARK);
        seg(t, 3, 11, 21, 11, STONE_LIGHT);
        outline(t);
    });
}

// ---------------------------------------------------------------- overlays

// Draws `c` on the pixels an ordered dither picks for coverage(x, y) in 0..1;
// everything else stays masked.
template <typename Coverage>
void dither(BITMAP* t, Rgb c, Coverage coverage)
{
    for (int y = 0; y < TILE; ++y) {
        for (int x = 0; x < TILE; ++x) {
            const int level = static_cast<int>(std::lround(coverage(x, y) * DITHER_LEVELS));
            if (BAYER[y % BAYER_SIZE][x % BAYER_SIZE] < level) dot(t, x, y, c);
        }
    }
}

// Coverage `distance` pixels in from a lit or shaded edge: strong there, gone after FADE_LENGTH.
double fade(double distance)
{
    return std::max(0.0, THREE_QUARTERS * (1.0 - distance / FADE_LENGTH));
}

// Distance from pixel (x, y) to the sides in `sides` (nearest one).
double side_distance(int x, int y, int sides)
{
    double d = TILE * 2;
    if (sides & EDGE_N) d = std::min(d, y + 0.5);
    if (sides & EDGE_S) d = std::min(d, TILE - y - 0.5);
    if (sides & EDGE_W) d = std::min(d, x + 0.5);
    if (sides & EDGE_E) d = std::min(d, TILE - x - 0.5);
    return d;
}

// Distance from pixel (x, y) to the tile corner named by `corner`.
double corner_distance(int x, int y, int corner)
{
    const double cx = (corner & (CORNER_NE | CORNER_SE)) ? TILE : 0;
    const double cy = (corner & (CORNER_SW | CORNER_SE)) ? TILE : 0;
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy);
}

// Whether (x, y) lies in the half of the tile on the side `side`.
bool in_half(int x, int y, int side)
{
    return (side == EDGE_N && y < MID) || (side == EDGE_S && y >= MID) || (side == EDGE_W && x < MID) ||
           (side == EDGE_E && x >= MID);
}

// A round soft blob: coverage `strength` in an ellipse, thinning towards its rim.
void blob(BITMAP* t, Rgb c, int cx, int cy, double rx, double ry, double strength)
{
    dither(t, c, [&](int x, int y) {
        const double e = std::hypot((x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry);
        if (e >= 1.0) return 0.0;
        return e < HALF ? strength : strength * 2.0 / 3.0;
    });
}

// Rows 10 to 12: shadow, light and darkness overlays.
void draw_overlays(TileCursor& c)
{
    const int sides[] = {EDGE_N, EDGE_E, EDGE_S, EDGE_W};
    const int two_sides[] = {EDGE_N | EDGE_W, EDGE_N | EDGE_E, EDGE_S | EDGE_W, EDGE_S | EDGE_E};
    const int corners[] = {CORNER_NW, CORNER_NE, CORNER_SW, CORNER_SE};
    const double strengths[] = {QUARTER, HALF, THREE_QUARTERS};

    c.begin_group(SHADOW_FIRST, "shadow overlays");
    // even shadow 1/4, 1/2, 3/4
    for (double s : strengths) c.add([s](BITMAP* t, Rng&) { dither(t, BLACK, [s](int, int) { return s; }); });
    // shadow fading in from one side, from two sides, from one corner
    for (int side : sides)
        c.add([side](BITMAP* t, Rng&) {
            dither(t, BLACK, [side](int x, int y) { return fade(side_distance(x, y, side)); });
        });
    for (int two : two_sides)
        c.add([two](BITMAP* t, Rng&) {
            dither(t, BLACK, [two](int x, int y) { return fade(side_distance(x, y, two)); });
        });
    for (int corner : corners)
        c.add([corner](BITMAP* t, Rng&) {
            dither(t, BLACK, [corner](int x, int y) { return fade(corner_distance(x, y, corner)); });
        });
    // small and big round shadows, for under props
    c.add([](BITMAP* t, Rng&) { blob(t, BLACK, MID, 19, 8, 4, THREE_QUARTERS); });
    c.add([](BITMAP* t, Rng&) { blob(t, BLACK, MID, 16, 12, 7, THREE_QUARTERS); });
    // half-tile shadows, on the N, E, S, W half
    for (int side : sides)
        c.add([side](BITMAP* t, Rng&) {
            dither(t, BLACK, [side](int x, int y) { return in_half(x, y, side) ? HALF : 0.0; });
        });

    c.begin_group(LIGHT_FIRST, "light overlays");
    // even warm light and white light, 1/4, 1/2, 3/4
    for (Rgb colour : {WARM_LIGHT, WHITE_LIGHT})
        for (double s : strengths)
            c.add([colour, s](BITMAP* t, Rng&) { dither(t, colour, [s](int, int) { return s; }); });
    // round warm and white glows
    for (Rgb colour : {WARM_LIGHT, WHITE_LIGHT})
        c.add([colour](BITMAP* t, Rng&) {
            dither(t, colour, [](int x, int y) {
                const double d = std::hypot(x + 0.5 - MID, y + 0.5 - MID);
                return std::max(0.0, THREE_QUARTERS * (1.0 - d / GLOW_RADIUS));
            });
        });
    // warm light fading in from one side, from one corner
    for (int side : sides)
        c.add([side](BITMAP* t, Rng&) {
            dither(t, WARM_LIGHT, [side](int x, int y) { return fade(side_distance(x, y, side)); });
        });
    for (int corner : corners)
        c.add([corner](BITMAP* t, Rng&) {
            dither(t, WARM_LIGHT, [corner](int x, int y) { return fade(corner_distance(x, y, corner)); });
        });
    // moonlight and firelight, 1/4 and 1/2
    for (Rgb colour : {MOONLIGHT, FIRELIGHT})
        for (double s : {QUARTER, HALF})
            c.add([colour, s](BITMAP* t, Rng&) { dither(t, colour, [s](int, int) { return s; }); });
    // window light falling on the floor
    c.add([](BITMAP* t, Rng&) {
        dither(t, WARM_LIGHT, [](int x, int y) {
            const int left = 3 + y / 2;
            const bool inside = y >= 3 && y <= 20 && x >= left && x <= left + 9;
            const bool bar = x == left + 4 || y == 11;
            return inside ? (bar ? QUARTER : HALF) : 0.0;
        });
    });

    c.begin_group(DARK_FIRST, "darkness overlays");
    // darkness: solid
    c.add([](BITMAP* t, Rng&) { box(t, 0, 0, LAST, LAST, DARKNESS); });
    // night 3/4
    c.add([](BITMAP* t, Rng&) { dither(t, NIGHT, [](int, int) { return THREE_QUARTERS; }); });
    // fog: drifting, between 1/4 and 1/2, repeating cleanly
    c.add([](BITMAP* t, Rng&) {
        dither(t, FOG, [](int x, int y) {
            const double wave_x = std::sin(2.0 * PI * (x + 0.5) / TILE);
            const double wave_y = std::cos(2.0 * PI * (y + 0.5) / MID);
            return 0.375 + 0.125 * wave_x * wave_y;
        });
    });
    // cloud shadow: a soft irregular blob
    c.add([](BITMAP* t, Rng&) {
        dither(t, BLACK, [](int x, int y) {
            const double dx = x + 0.5 - MID;
            const double dy = y + 0.5 - MID;
            const double angle = std::atan2(dy, dx);
            const double edge = 9.0 + 1.5 * std::sin(3.0 * angle) + std::cos(5.0 * angle);
            const double d = std::hypot(dx, dy);
            if (d >= edge) return 0.0;
            return d < edge - 3.0 ? HALF : QUARTER;
        });
    });
}

// Draws every tile of the sheet, in index order.
void draw_tileset(BITMAP* sheet)
{
    clear_to_color(sheet, mask_pixel());
    const Textures tex = {
        make_texture(draw_grass, GRASS_SEED),
        make_texture(draw_water, WATER_SEED),
        make_texture(draw_deep_water, DEEP_SEED),
        make_texture(draw_path, PATH_SEED),
    };
    TileCursor c(sheet);
    draw_ground(c, tex);
    draw_water_row(c, tex);
    draw_path_row(c, tex);
    draw_walls(c);
    draw_roofs(c);
    draw_stonework(c, tex);
    draw_plants(c);
    draw_objects(c);
    draw_signs(c);
    draw_items(c);
    draw_overlays(c);
    c.begin_group(TILE_COUNT, "unused slots");
    for (BITMAP* t : {tex.grass, tex.water, tex.deep_water, tex.path}) destroy_bitmap(t);
}

}  // namespace

// Draws the tileset and saves it to the file named on the command line.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tileset OUTPUT.bmp\n");
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_tileset: could not start Allegro.\n");
        return 1;
    }
    BITMAP* sheet = create_bitmap_ex(COLOUR_DEPTH, SHEET_WIDTH, SHEET_HEIGHT);
    if (!sheet) {
        std::fprintf(stderr, "make_tileset: could not create the tileset bitmap.\n");
        return 1;
    }
    draw_tileset(sheet);
    const bool saved = save_bitmap(argv[1], sheet, nullptr) == 0;
    destroy_bitmap(sheet);
    if (!saved) {
        std::fprintf(stderr, "make_tileset: could not save the tileset to %s.\n", argv[1]);
        return 1;
    }
    return 0;
}
END_OF_MAIN()
