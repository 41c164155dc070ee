// Tiles 42..62: a dirt path in grass.
//
//   42 path, 43..46 grass on the N/E/S/W side, 47..50 outer corners
//   NW/NE/SW/SE, 51..54 inner corners NW/NE/SW/SE, 55 narrow path (across),
//   56 narrow path (down), 57..60 path ends closed to the N/E/S/W,
//   61 crossroads, 62 puddle
#include "edges.h"
#include "paint.h"
#include "palette.h"
#include "tile_sheet.h"

namespace tileset {

// Tiles 42..62: dirt path with grass edges.
void draw_path_row(TileCursor& c, const Textures& tex)
{
    const std::vector<Rgb> verge = {PATH_DARK};
    // Adds a path tile with grass on the sides in `edges`.
    const auto path_tile = [&](int edges) {
        c.add([&, edges](BITMAP* t, Rng& r) {
            draw_transition(t, r, tex.path.bitmap, tex.grass.bitmap, edges, verge);
        });
    };
    c.begin_group(PATH_FIRST, "path tiles");
    // path
    c.add([&](BITMAP* t, Rng&) { copy_into(t, tex.path.bitmap); });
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
        copy_into(t, tex.path.bitmap);
        oval(t, 12, 13, 8, 5, PATH_DARK);
        oval(t, 12, 13, 7, 4, WATER);
        oval(t, 13, 14, 5, 2, WATER_DARK);
        seg(t, 8, 11, 11, 11, WATER_LIGHT);
        dot(t, 15, 12, WATER_LIGHT);
    });
}

}  // namespace tileset
