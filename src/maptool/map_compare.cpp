// Maps compared cell by cell: each layer of each cell is its own value, so a
// diff and a three-way merge are exact, and a tile change on one side and a
// light change of the same cell on the other never collide.
#include "map_compare.h"

#include <algorithm>

namespace {

// Compares two maps, or merges two maps against a base, one layer value at a time, and puts the
// results into words. diff_maps and merge_maps both walk the cells in ascending order, tile before
// light, and the counting and printing functions work from the lists they build. Merging hands
// each value to merge_value, which also takes a flag saying that the base itself was unresolved.
// Those flags travel from one merge to the next through virtual_base_bytes and decode_merge_input,
// so writer and reader must agree on the layout.
const std::uint8_t* layer_of(const TileMap& map, Layer layer)
{
    return layer == Layer::Tile ? map.tiles : map.light;
}

const char* layer_name(Layer layer)
{
    return layer == Layer::Tile ? "tile" : "light";
}

// "(1 tile, 1 light)" for items with a `layer`.
template <typename Item>
std::string layer_counts(const std::vector<Item>& items)
{
    // Whatever is not a tile item counts as light: three items with two tiles give "(2 tile, 1
    // light)".
    int tiles = 0;
    for (const Item& item : items) tiles += item.layer == Layer::Tile ? 1 : 0;
    return "(" + std::to_string(tiles) + " tile, " + std::to_string(items.size() - tiles) + " light)";
}

}  // namespace

std::string cell_name(int cell, Layer layer)
{
    // Undoes row * MAP_COLUMNS + column, so cell MAP_COLUMNS + 2 reads as row 1, column 2.
    return "row " + std::to_string(cell / MAP_COLUMNS) + ", column " + std::to_string(cell % MAP_COLUMNS) + ", " +
           layer_name(layer);
}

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

std::size_t changed_cells(const std::vector<CellChange>& changes)
{
    std::size_t cells = 0;
    // Counts where a new cell starts, so a cell's two layers must be adjacent: cells 5, 5, 9 give
    // 2, but 5, 9, 5 would give 3.
    for (std::size_t i = 0; i < changes.size(); ++i) cells += i == 0 || changes[i].cell != changes[i - 1].cell;
    return cells;
}

std::string diff_summary(const std::vector<CellChange>& changes)
{
    if (changes.empty()) return "no cells changed";
    // The opening parenthesis is cut off below because the summary has already opened one; the
    // closing one kept here ends the whole phrase.
    const std::string counts = layer_counts(changes);
    return plural(changed_cells(changes), "cell", "cells") + " changed (" +
           plural(changes.size(), "layer cell", "layer cells") +
           ": " + counts.substr(1);
}

MergedValue merge_value(std::uint8_t base, std::uint8_t ours, std::uint8_t theirs, Take take, bool unresolved)
{
    // Tested before `unresolved`, so sides that agree settle even a value the bases disagreed on.
    if (ours == theirs) return {ours, CellSource::Both};
    // An unresolved base value proves nothing about which side changed, so both one-sided rules
    // are skipped. Base 1, ours 1, theirs 5 normally gives 5 from theirs; unresolved, it is a
    // conflict that yields 5 for Take::Theirs and 1 otherwise.
    if (theirs == base && !unresolved) return {ours, CellSource::Ours};
    if (ours == base && !unresolved) return {theirs, CellSource::Theirs};
    return {take == Take::Theirs ? theirs : ours, CellSource::Conflict};
}

std::vector<std::uint8_t> virtual_base_bytes(const TileMap& map, const Unresolved& unresolved)
{
    std::vector<std::uint8_t> bytes = map_file_bytes(map);
    bytes.insert(bytes.end(), VIRTUAL_BASE_MARK.begin(), VIRTUAL_BASE_MARK.end());
    for (bool flag : unresolved) bytes.push_back(flag ? 1 : 0);
    return bytes;
}

FileResult decode_merge_input(const std::vector<std::uint8_t>& bytes, std::uint64_t file_size, MergeInput& input)
{
    // Clears earlier contents first, so a refused input leaves no old map or flags behind.
    input = MergeInput{};
    const bool virtual_base =
        file_size == VIRTUAL_BASE_SIZE && bytes.size() == VIRTUAL_BASE_SIZE &&
        std::equal(VIRTUAL_BASE_MARK.begin(), VIRTUAL_BASE_MARK.end(), bytes.begin() + MAP_FILE_SIZE);
    // Comparing with `file_size` keeps a longer file, of which only the first bytes were read,
    // from passing as a map.
    const bool map = file_size == bytes.size() && (bytes.empty() || bytes.size() == std::size_t(MAP_FILE_SIZE));
    if (!map && !virtual_base)
        return failure("it is " + std::to_string(file_size) + " bytes, and a map file is " +
                       std::to_string(MAP_FILE_SIZE) + " bytes or empty");
    decode_map(input.map, bytes);
    // The flags start right after the map bytes and the mark, which is the total size less one
    // flag per layer value. Any nonzero byte counts as set.
    if (virtual_base)
        for (std::size_t i = 0; i < input.unresolved.size(); ++i)
            input.unresolved[i] = bytes[VIRTUAL_BASE_SIZE - MAP_FILE_SIZE + i] != 0;
    return {};
}

MergeResult merge_maps(const MergeInput& base, const MergeInput& ours, const MergeInput& theirs, Take take)
{
    MergeResult result;
    for (int cell = 0; cell < MAP_CELLS; ++cell)
        for (Layer layer : {Layer::Tile, Layer::Light}) {
            // Interleaves the layers as the map file does: cell 3 has its tile at 6 and its light
            // at 7.
            const std::size_t at = 2 * cell + (layer == Layer::Light ? 1 : 0);
            const std::uint8_t b = layer_of(base.map, layer)[cell], o = layer_of(ours.map, layer)[cell],
                               t = layer_of(theirs.map, layer)[cell];
            // Only the base's flags can force a conflict; those of the two sides just carry over
            // into the result's flags below.
            const MergedValue merged = merge_value(b, o, t, take, base.unresolved[at]);
            (layer == Layer::Tile ? result.merged.tiles : result.merged.light)[cell] = merged.value;
            if (merged.source == CellSource::Conflict)
                result.conflicts.push_back({.cell = cell, .layer = layer, .bases_differ = base.unresolved[at],
                                            .base = b, .ours = o, .theirs = t});
            if (merged.source == CellSource::Theirs) result.from_theirs[cell] = true;
            // A virtual base's unresolved cell stays unresolved in a merge of virtual bases.
            result.unresolved[at] = merged.source == CellSource::Conflict ||
                                    (merged.source != CellSource::Theirs && ours.unresolved[at]) ||
                                    (merged.source != CellSource::Ours && theirs.unresolved[at]);
        }
    return result;
}

MergeResult merge_maps(const TileMap& base, const TileMap& ours, const TileMap& theirs, Take take)
{
    // The empty braces leave every flag false, so here only differing changes on both sides
    // conflict.
    return merge_maps(MergeInput{base, {}}, MergeInput{ours, {}}, MergeInput{theirs, {}}, take);
}

std::string conflict_line(const Conflict& conflict, Take take)
{
    std::string line = cell_name(conflict.cell, conflict.layer) + ": " +
                       (conflict.bases_differ ? std::string("bases differ") : "base " + std::to_string(conflict.base)) +
                       ", ours " + std::to_string(conflict.ours) + ", theirs " + std::to_string(conflict.theirs);
    // Take::Neither adds nothing, although the merged map then holds our value.
    if (take == Take::Ours) line += ", took ours";
    if (take == Take::Theirs) line += ", took theirs";
    return line;
}

std::string merge_summary(const std::vector<Conflict>& conflicts, Take take)
{
    if (conflicts.empty()) return "no conflicts";
    std::string summary = plural(conflicts.size(), "conflict", "conflicts");
    if (take == Take::Ours) summary += " resolved to ours";
    if (take == Take::Theirs) summary += " resolved to theirs";
    return summary + " " + layer_counts(conflicts);
}

CellMarks diff_marks(const std::vector<CellChange>& changes)
{
    CellMarks marks;
    marks.fill(CellMark::Faded);
    // A cell changed in both layers is marked twice with the same result. The cell number is used
    // as an index unchecked, so it must lie within the map.
    for (const CellChange& change : changes) marks[change.cell] = CellMark::Changed;
    return marks;
}
