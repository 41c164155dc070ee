// Transition tiles: one ground meeting another (water and grass, path and
// grass) along the sides and corners named by edge flags, with a gently
// waving border so neighbouring tiles meet.
#pragma once

#include <vector>

#include "paint.h"
#include "rng.h"

namespace tileset {

// Edge flags of a transition tile: which sides or corners show the outer ground.
constexpr int EDGE_N = 1;
constexpr int EDGE_E = 2;
constexpr int EDGE_S = 4;
constexpr int EDGE_W = 8;
constexpr int CORNER_NW = 16;
constexpr int CORNER_NE = 32;
constexpr int CORNER_SW = 64;
constexpr int CORNER_SE = 128;

// How far an edge bulges at position `t` along it; symmetric, so mirrored
// corners agree, and periodic, so neighbouring tiles meet. South and east
// edges run half a period behind, so a narrow strip meanders instead of
// pinching.
double wave(int t, bool behind = false);

// A transition tile: `inner` in the middle, `outer` on the sides in `edges`,
// and `rims` (nearest first) along the border on the inner side.
void draw_transition(BITMAP* t, Rng& r, BITMAP* inner, BITMAP* outer, int edges, const std::vector<Rgb>& rims);

// The edge flags of the twelve border tiles, in index order: one side
// N/E/S/W, outer corners NW/NE/SW/SE, inner corners NW/NE/SW/SE.
const std::vector<int>& border_edges();

}  // namespace tileset
