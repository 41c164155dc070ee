// Two or three versions of a map compared cell by cell: the changes between
// two maps (`diff`), the three-way merge git's merge drivers make (`merge`),
// the lines both commands print, and the picture that marks cells.
//
//   per-cell rules and lines      map_compare.cpp
//   the marked picture            compare_picture.cpp (picture_draw.h)
//   the commands diff and merge   compare_commands.cpp
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maptool.h"
#include "picture_module.h"

// ---- Cells and layers ------------------------------------------------------------
enum class Layer { Tile, Light };

// One layer of one cell that differs between two maps.
struct CellChange {
    int cell = 0;  // row * MAP_COLUMNS + column
    Layer layer = Layer::Tile;
    std::uint8_t before = 0;
    std::uint8_t after = 0;
};

// Every layer cell that differs, row by row, the tile layer before the light
// layer of the same cell.
std::vector<CellChange> diff_maps(const TileMap& old_map, const TileMap& new_map);

// "row 3, column 7, tile: 12 -> 40"
std::string change_line(const CellChange& change);

// "2 cells changed (1 tile, 1 light)", or "no cells changed".
std::string diff_summary(const std::vector<CellChange>& changes);

// ---- Three-way merge -----------------------------------------------------------------
enum class Take { Neither, Ours, Theirs };  // how conflicts are resolved

// Where one layer value of the merge came from.
enum class CellSource { Both, Ours, Theirs, Conflict };

// One layer value merged: equal on both sides, or changed on one side only,
// gives that value; changed on both sides to different values is a conflict,
// which keeps `take`'s side (ours for Take::Neither).
struct MergedValue {
    std::uint8_t value = 0;
    CellSource source = CellSource::Both;
};
MergedValue merge_value(std::uint8_t base, std::uint8_t ours, std::uint8_t theirs, Take take);

// One layer of one cell changed on both sides to different values.
struct Conflict {
    int cell = 0;
    Layer layer = Layer::Tile;
    std::uint8_t base = 0;
    std::uint8_t ours = 0;
    std::uint8_t theirs = 0;
};

struct MergeResult {
    TileMap merged;
    std::vector<Conflict> conflicts;        // row by row, tile before light
    std::array<bool, MAP_CELLS> from_theirs{};  // a layer of the cell came from their side only
};

// Merges each layer of each cell on its own (merge_value).
MergeResult merge_maps(const TileMap& base, const TileMap& ours, const TileMap& theirs, Take take);

// "row 5, column 2, tile: base 1, ours 40, theirs 77", with ", took theirs"
// (or ours) when `take` resolved it.
std::string conflict_line(const Conflict& conflict, Take take);

// "2 conflicts (1 tile, 1 light)", "2 conflicts resolved to theirs (...)", or "no conflicts".
std::string merge_summary(const std::vector<Conflict>& conflicts, Take take);

// ---- The commands (compare_commands.cpp) --------------------------------------------
const int EXIT_SAME = 0;       // diff: equal maps; merge: clean (or every conflict taken)
const int EXIT_DIFFERENT = 1;  // diff: the maps differ; merge: conflicts left
const int EXIT_TROUBLE = 2;    // bad usage, an input not read, an output not written

// diff [--picture OUT.png [--before-after]] [--tileset FILE] OLD NEW
int run_diff(const std::vector<std::string>& arguments);

// merge [--take ours|theirs] [--picture FILE.png] [--tileset FILE] BASE OURS THEIRS
int run_merge(const std::vector<std::string>& arguments);
