// Maps compared cell by cell: each layer of each cell is its own value, so a
// diff and a three-way merge are exact, and a tile change on one side and a
// light change of the same cell on the other never collide.
#include "map_compare.h"

namespace {

const std::uint8_t* layer_of(const TileMap& map, Layer layer)
{
    return layer == Layer::Tile ? map.tiles : map.light;
}

const char* layer_name(Layer layer)
{
    return layer == Layer::Tile ? "tile" : "light";
}

// "row 3, column 7, tile"
std::string cell_name(int cell, Layer layer)
{
    return "row " + std::to_string(cell / MAP_COLUMNS) + ", column " + std::to_string(cell % MAP_COLUMNS) + ", " +
           layer_name(layer);
}

// "(1 tile, 1 light)" for items with a `layer`.
template <typename Item>
std::string layer_counts(const std::vector<Item>& items)
{
    int tiles = 0;
    for (const Item& item : items) tiles += item.layer == Layer::Tile ? 1 : 0;
    return "(" + std::to_string(tiles) + " tile, " + std::to_string(items.size() - tiles) + " light)";
}

std::string counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<CellChange> diff_maps(const TileMap& old_map, const TileMap& new_map)
{
    std::vector<CellChange> changes;
    for (int cell = 0; cell < MAP_CELLS; ++cell)
        for (Layer layer : {Layer::Tile, Layer::Light}) {
            const std::uint8_t before = layer_of(old_map, layer)[cell], after = layer_of(new_map, layer)[cell];
            if (before != after) changes.push_back({.cell = cell, .layer = layer, .before = before, .after = after});
        }
    return changes;
}

std::string change_line(const CellChange& change)
{
    return cell_name(change.cell, change.layer) + ": " + std::to_string(change.before) + " -> " +
           std::to_string(change.after);
}

std::string diff_summary(const std::vector<CellChange>& changes)
{
    if (changes.empty()) return "no cells changed";
    return counted(changes.size(), "cell", "cells") + " changed " + layer_counts(changes);
}

MergedValue merge_value(std::uint8_t base, std::uint8_t ours, std::uint8_t theirs, Take take)
{
    if (ours == theirs) return {ours, CellSource::Both};
    if (theirs == base) return {ours, CellSource::Ours};
    if (ours == base) return {theirs, CellSource::Theirs};
    return {take == Take::Theirs ? theirs : ours, CellSource::Conflict};
}

MergeResult merge_maps(const TileMap& base, const TileMap& ours, const TileMap& theirs, Take take)
{
    MergeResult result;
    for (int cell = 0; cell < MAP_CELLS; ++cell)
        for (Layer layer : {Layer::Tile, Layer::Light}) {
            const std::uint8_t b = layer_of(base, layer)[cell], o = layer_of(ours, layer)[cell],
                               t = layer_of(theirs, layer)[cell];
            const MergedValue merged = merge_value(b, o, t, take);
            (layer == Layer::Tile ? result.merged.tiles : result.merged.light)[cell] = merged.value;
            if (merged.source == CellSource::Conflict)
                result.conflicts.push_back({.cell = cell, .layer = layer, .base = b, .ours = o, .theirs = t});
            if (merged.source == CellSource::Theirs) result.from_theirs[cell] = true;
        }
    return result;
}

std::string conflict_line(const Conflict& conflict, Take take)
{
    std::string line = cell_name(conflict.cell, conflict.layer) + ": base " + std::to_string(conflict.base) +
                       ", ours " + std::to_string(conflict.ours) + ", theirs " + std::to_string(conflict.theirs);
    if (take == Take::Ours) line += ", took ours";
    if (take == Take::Theirs) line += ", took theirs";
    return line;
}

std::string merge_summary(const std::vector<Conflict>& conflicts, Take take)
{
    if (conflicts.empty()) return "no conflicts";
    std::string summary = counted(conflicts.size(), "conflict", "conflicts");
    if (take == Take::Ours) summary += " resolved to ours";
    if (take == Take::Theirs) summary += " resolved to theirs";
    return summary + " " + layer_counts(conflicts);
}

CellMarks diff_marks(const std::vector<CellChange>& changes)
{
    CellMarks marks;
    marks.fill(CellMark::Faded);
    for (const CellChange& change : changes) marks[change.cell] = CellMark::Changed;
    return marks;
}
