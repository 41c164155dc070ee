// The command `retile`: maps carried over to a rearranged tileset. Each tile
// the maps use is found in the new tileset by its pixels, as the picture
// module gives them (a transparent pixel is MASK_PIXEL whether the file held
// magenta or alpha below 128), and every map is rewritten so that it draws
// with the new tileset exactly what it drew with the old one. All maps are
// written as one transaction of the one writer, or none.
//
//   where each tile goes, the maps rewritten   retile.cpp (plan_retile, retiled_map)
//   the command                                retile.cpp (retile_command)
#pragma once

#include <array>
#include <string>
#include <vector>

#include "maptool.h"
#include "picture_module.h"
#include "tile_map.h"

// A map read, and the name it was read by.
struct NamedMap {
    std::string name;
    TileMap map;
};

// --tile TILE=PLACE: the place to take for a tile the new tileset holds at several.
struct TileChoice {
    int tile = 0;
    int place = 0;
};

// Where each tile of the old tileset goes in the new one, or why it cannot.
struct RetilePlan {
    std::array<int, TILE_COUNT> place{};  // the new index of each tile (a tile no map uses keeps its own)
    std::vector<std::string> problems;    // one sentence each, naming the case; any at all: nothing is written
};

// Finds the new place of every tile `maps` use (`new_name` names the new
// tileset in the sentences). A tile goes to the place of the new tileset
// holding its very pixels: its own index when that still does, else the one
// place that does, else the place `choices` names for it; a tile that draws
// nothing (all transparent, or not inside the old image) to its own index
// when that draws nothing too, else the first place that does, as any such
// place draws the same. Refused, each case its own sentence: a tile no place
// holds (each use: map, row, column and layer), a tile several places hold
// with no choice, a tile only places past index 255 hold, and a choice whose
// place does not hold the tile.
RetilePlan plan_retile(const std::vector<TileLook>& old_looks, const std::vector<TileLook>& new_looks,
                       const std::vector<NamedMap>& maps, const std::vector<TileChoice>& choices,
                       const std::string& new_name);

// `map` with each tile and light index replaced by its new place.
TileMap retiled_map(const TileMap& map, const RetilePlan& plan);
