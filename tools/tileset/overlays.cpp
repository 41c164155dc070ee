// Tiles 210..255: shadow, light and darkness overlays, dithered on the mask colour.
//
//   210..230 shadows (black): 210..212 even 1/4, 1/2, 3/4, 213..216 fading in
//     from the N/E/S/W side, 217..220 fading in from two sides NW/NE/SW/SE,
//     221..224 fading in from one corner NW/NE/SW/SE, 225 small round shadow,
//     226 big round shadow, 227..230 1/2 on the N/E/S/W half
//   231..251 lights: 231..233 warm 1/4, 1/2, 3/4, 234..236 white 1/4, 1/2,
//     3/4, 237 warm glow, 238 white glow, 239..242 warm light fading in from
//     the N/E/S/W side, 243..246 warm light fading in from a corner
//     NW/NE/SW/SE, 247..248 moonlight 1/4, 1/2, 249..250 firelight 1/4, 1/2,
//     251 window light on the floor
//   252 darkness (solid), 253 night 3/4, 254 fog, 255 cloud shadow
#include "edges.h"
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

#include <algorithm>
#include <cmath>

namespace tileset {

namespace {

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

// Draws `c` on the pixels an ordered dither picks for coverage(x, y) in 0..1;
// everything else stays masked.
template <typename Coverage>
void dither(BITMAP* t, Rgb c, Coverage coverage)
{
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = 0; x < TILE_SIZE; ++x) {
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
    double d = TILE_SIZE * 2;
    if (sides & EDGE_N) d = std::min(d, y + 0.5);
    if (sides & EDGE_S) d = std::min(d, TILE_SIZE - y - 0.5);
    if (sides & EDGE_W) d = std::min(d, x + 0.5);
    if (sides & EDGE_E) d = std::min(d, TILE_SIZE - x - 0.5);
    return d;
}

// Distance from pixel (x, y) to the tile corner named by `corner`.
double corner_distance(int x, int y, int corner)
{
    const double cx = (corner & (CORNER_NE | CORNER_SE)) ? TILE_SIZE : 0;
    const double cy = (corner & (CORNER_SW | CORNER_SE)) ? TILE_SIZE : 0;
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

}  // namespace

// Tiles 210..255: shadow, light and darkness overlays.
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
            const double wave_x = std::sin(2.0 * PI * (x + 0.5) / TILE_SIZE);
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

}  // namespace tileset
