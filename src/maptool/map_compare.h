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
#include <string_view>
#include <vector>

#include "maptool.h"
#include "words.h"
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

// A layer cell in words: "row 3, column 7, tile" (rows and columns from 0).
std::string cell_name(int cell, Layer layer);

// Every layer cell that differs, row by row, the tile layer before the light
// layer of the same cell.
std::vector<CellChange> diff_maps(const TileMap& old_map, const TileMap& new_map);

// "row 3, column 7, tile: 12 -> 40"
std::string change_line(const CellChange& change);

// "2 cells changed (3 layer cells: 2 tile, 1 light)", or "no cells changed".
std::string diff_summary(const std::vector<CellChange>& changes);

// The number of cells `changes` names (one or both layers of each; `changes` in cell order).
std::size_t changed_cells(const std::vector<CellChange>& changes);

// ---- Three-way merge -----------------------------------------------------------------
enum class Take { Neither, Ours, Theirs };  // how conflicts are resolved

// Where one layer value of the merge came from.
enum class CellSource { Both, Ours, Theirs, Conflict };

// One layer value merged: equal on both sides, or changed on one side only,
// gives that value; changed on both sides to different values is a conflict,
// which keeps `take`'s side (ours for Take::Neither). A base value that is
// `unresolved` (see VirtualBase) counts as changed on both sides.
struct MergedValue {
    std::uint8_t value = 0;
    CellSource source = CellSource::Both;
};
MergedValue merge_value(std::uint8_t base, std::uint8_t ours, std::uint8_t theirs, Take take, bool unresolved);

// ---- Virtual merge bases ---------------------------------------------------------------
// In a criss-cross history git first merges the merge bases into a "virtual
// base" with the driver git's setting merge.<driver>.recursive names. That
// merge writes a virtual base file: the merged map's 1584 bytes (our value
// in a conflicting layer cell), VIRTUAL_BASE_MARK, then one byte per layer
// cell in the map file's order, 1 where the bases conflicted. Such a layer
// cell is changed on both sides of the next merge, so sides that resolved it
// differently conflict, however each one's value compares with either base.
constexpr std::string_view VIRTUAL_BASE_MARK = "\nmosaicforge virtual merge base; unresolved layer cells follow\n";
constexpr std::size_t VIRTUAL_BASE_SIZE = 2 * MAP_FILE_SIZE + VIRTUAL_BASE_MARK.size();

// Unresolved layer cells, in the map file's order (tile, light of cell 0, ...).
using Unresolved = std::array<bool, MAP_FILE_SIZE>;

// One input of a merge: a map, or a virtual base with its unresolved cells.
struct MergeInput {
    TileMap map;
    Unresolved unresolved{};
};

// The bytes of a virtual base file.
std::vector<std::uint8_t> virtual_base_bytes(const TileMap& map, const Unresolved& unresolved);

// Reads the bytes of a merge input of `file_size` bytes: empty (the empty
// map), a 1584-byte map file, or a virtual base file; anything else is
// refused (the reason names its size).
FileResult decode_merge_input(const std::vector<std::uint8_t>& bytes, std::uint64_t file_size, MergeInput& input);

// One layer of one cell changed on both sides to different values.
struct Conflict {
    int cell = 0;
    Layer layer = Layer::Tile;
    bool bases_differ = false;  // the base is a virtual base that left this layer cell unresolved
    std::uint8_t base = 0;
    std::uint8_t ours = 0;
    std::uint8_t theirs = 0;
};

struct MergeResult {
    TileMap merged;
    std::vector<Conflict> conflicts;        // row by row, tile before light
    std::array<bool, MAP_CELLS> from_theirs{};  // a layer of the cell came from their side only
    Unresolved unresolved{};  // conflicts, and unresolved layer cells of a virtual base taken from a side
};

// Merges each layer of each cell on its own (merge_value).
MergeResult merge_maps(const MergeInput& base, const MergeInput& ours, const MergeInput& theirs, Take take);

// merge_maps of three maps.
MergeResult merge_maps(const TileMap& base, const TileMap& ours, const TileMap& theirs, Take take);

// "row 5, column 2, tile: base 1, ours 40, theirs 77" ("bases differ" for
// the base of a virtual base's unresolved cell), with ", took theirs" (or
// ours) when `take` resolved it.
std::string conflict_line(const Conflict& conflict, Take take);

// "2 conflicts (1 tile, 1 light)", "2 conflicts resolved to theirs (...)", or "no conflicts".
std::string merge_summary(const std::vector<Conflict>& conflicts, Take take);

// The marks of diff's picture: each cell `changes` names Changed, the rest Faded.
CellMarks diff_marks(const std::vector<CellChange>& changes);
