// Transition tiles (see edges.h).
#include "edges.h"

#include <cmath>

namespace tileset {

namespace {

// Shore and path edges: the outer ground's band along a side, the radii
// rounding the corners, and the period of the gentle wave along an edge
// (it divides the tile, so neighbouring tiles meet).
constexpr double EDGE_BAND = 6.0;
constexpr double OUTER_ROUND = 5.0;
constexpr double INNER_ROUND = 3.0;
constexpr double WAVE_PERIOD = 12.0;
constexpr int RIM_REACH = 3;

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

}  // namespace

// How far an edge bulges at position `t` along it; symmetric, so mirrored
// corners agree, and periodic, so neighbouring tiles meet. South and east
// edges run half a period behind, so a narrow strip meanders instead of
// pinching.
double wave(int t, bool behind)
{
    const double shift = behind ? WAVE_PERIOD / 2 : 0.0;
    return std::cos(2.0 * PI * (t + 0.5 + shift - MID) / WAVE_PERIOD);
}

// A transition tile: `inner` in the middle, `outer` on the sides in `edges`,
// and `rims` (nearest first) along the border on the inner side.
void draw_transition(BITMAP* t, Rng& r, BITMAP* inner, BITMAP* outer, int edges, const std::vector<Rgb>& rims)
{
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = 0; x < TILE_SIZE; ++x) {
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

// The edge flags of the twelve border tiles, in index order: one side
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

}  // namespace tileset
