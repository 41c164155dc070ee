// The per-cell rules of diff and merge, in process: which value each layer
// of a cell merges to, where it came from, and the lines both commands print.
#include <gtest/gtest.h>

#include "map_compare.h"

namespace {

// ---- One layer value --------------------------------------------------------------
struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as googletest requires.
    const char* name;
    // Each is narrowed to a byte before the merge, so a row must stay within 0 to 255; 256 would
    // be tested as 0.
    int base, ours, theirs;
    // Matters only in a conflict: the row 7, 9, 7 with Take::Theirs still gives 9, because theirs
    // did not change the value.
    Take take;
    int value;
    // Both covers an untouched value as well as the same change on both sides. Conflict stays the
    // source even when take has settled which value wins.
    CellSource source;
    bool unresolved = false;  // the base is a virtual base's unresolved value
};

// The rows compare each side with the base first, then the sides with each other. With base 7,
// ours 7 and theirs 9 only theirs moved, so 9 is taken; with 7, 9 and 10 both moved apart, and
// ours is kept unless theirs is asked for. The rows with 0 and 255 show that the ends of the byte
// range are ordinary values, not markers for "no value".
const ValueCase VALUE_CASES[] = {
    {.name = "Unchanged", .base = 7, .ours = 7, .theirs = 7, .take = Take::Neither, .value = 7,
     .source = CellSource::Both},
    {.name = "OursOnly", .base = 7, .ours = 9, .theirs = 7, .take = Take::Neither, .value = 9,
     .source = CellSource::Ours},
    {.name = "TheirsOnly", .base = 7, .ours = 7, .theirs = 9, .take = Take::Neither, .value = 9,
     .source = CellSource::Theirs},
    {.name = "BothSame", .base = 7, .ours = 9, .theirs = 9, .take = Take::Neither, .value = 9,
     .source = CellSource::Both},
    {.name = "BothDifferentKeepsOurs", .base = 7, .ours = 9, .theirs = 10, .take = Take::Neither, .value = 9,
     .source = CellSource::Conflict},
    {.name = "BothDifferentTakeOurs", .base = 7, .ours = 9, .theirs = 10, .take = Take::Ours, .value = 9,
     .source = CellSource::Conflict},
    {.name = "BothDifferentTakeTheirs", .base = 7, .ours = 9, .theirs = 10, .take = Take::Theirs, .value = 10,
     .source = CellSource::Conflict},
    {.name = "TakeTheirsLeavesOneSidedOurs", .base = 7, .ours = 9, .theirs = 7, .take = Take::Theirs, .value = 9,
     .source = CellSource::Ours},
    {.name = "TheirsTo0", .base = 255, .ours = 255, .theirs = 0, .take = Take::Neither, .value = 0,
     .source = CellSource::Theirs},
    {.name = "OursTo255", .base = 0, .ours = 255, .theirs = 0, .take = Take::Neither, .value = 255,
     .source = CellSource::Ours},
    {.name = "Conflict0And255", .base = 128, .ours = 0, .theirs = 255, .take = Take::Theirs, .value = 255,
     .source = CellSource::Conflict},
    {.name = "BothTo0", .base = 255, .ours = 0, .theirs = 0, .take = Take::Neither, .value = 0,
     .source = CellSource::Both},
    // A virtual base's unresolved value counts as changed on both sides.
    {.name = "UnresolvedTheirsAtBase", .base = 7, .ours = 9, .theirs = 7, .take = Take::Neither, .value = 9,
     .source = CellSource::Conflict, .unresolved = true},
    {.name = "UnresolvedOursAtBase", .base = 7, .ours = 7, .theirs = 9, .take = Take::Theirs, .value = 9,
     .source = CellSource::Conflict, .unresolved = true},
    {.name = "UnresolvedBothAlike", .base = 7, .ours = 9, .theirs = 9, .take = Take::Neither, .value = 9,
     .source = CellSource::Both, .unresolved = true},
};

class MergeValue : public testing::TestWithParam<ValueCase> {};

TEST_P(MergeValue, TakesTheRightSide)
{
    const ValueCase& c = GetParam();
    MergedValue merged = merge_value(static_cast<std::uint8_t>(c.base), static_cast<std::uint8_t>(c.ours),
                                     static_cast<std::uint8_t>(c.theirs), c.take, c.unresolved);
    // The value and its source are checked apart, since a conflict that keeps ours gives the same
    // 9 as a clean change by ours.
    EXPECT_EQ(merged.value, c.value);
    EXPECT_EQ(merged.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Rules, MergeValue, testing::ValuesIn(VALUE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole maps -------------------------------------------------------------------
// A map with cell i holding tile (i + shift) mod 256 and light 255 - that.
TileMap shifted_map(int shift)
{
    TileMap map;
    for (int i = 0; i < MAP_CELLS; ++i) {
        // Tiles repeat after 256 cells, so with shift 1 cell 255 holds tile 0 and light 255. Maps
        // with shifts 0, 1 and 2 therefore differ from each other in both layers of each cell,
        // also where the numbers wrap.
        map.tiles[i] = static_cast<std::uint8_t>((i + shift) % 256);
        map.light[i] = static_cast<std::uint8_t>(255 - (i + shift) % 256);
    }
    return map;
}

bool same_cells(const TileMap& a, const TileMap& b)
{
    // Both layers must match; a difference in light alone makes the maps unequal.
    return std::equal(a.tiles, a.tiles + MAP_CELLS, b.tiles) && std::equal(a.light, a.light + MAP_CELLS, b.light);
}

TEST(MergeMaps, TileOnOneSideAndLightOfTheSameCellOnTheOtherMergeCleanly)
{
    TileMap base, ours, theirs;
    // The two edits share cell 40 but not a layer. Layers merge separately, so neither edit hides
    // the other or makes a conflict.
    ours.tiles[40] = 12;
    theirs.light[40] = 200;
    MergeResult result = merge_maps(base, ours, theirs, Take::Neither);
    EXPECT_TRUE(result.conflicts.empty());
    EXPECT_EQ(result.merged.tiles[40], 12);
    EXPECT_EQ(result.merged.light[40], 200);
    EXPECT_TRUE(result.from_theirs[40]);
    // from_theirs has one flag per cell, not per layer: the light taken from theirs sets it
    // although the cell's tile came from ours.
    EXPECT_EQ(std::count(result.from_theirs.begin(), result.from_theirs.end(), true), 1);
}

TEST(MergeMaps, EveryCellChangedOnTheirSideOnlyIsTaken)
{
    const TileMap base = shifted_map(0), theirs = shifted_map(1);
    // The base is passed as ours too, so ours has no changes and each difference belongs to
    // theirs.
    MergeResult result = merge_maps(base, base, theirs, Take::Neither);
    EXPECT_TRUE(result.conflicts.empty());
    EXPECT_TRUE(same_cells(result.merged, theirs));
    EXPECT_EQ(std::count(result.from_theirs.begin(), result.from_theirs.end(), true), MAP_CELLS);
}

TEST(MergeMaps, EveryCellChangedDifferentlyConflictsInOrderAndKeepsOurs)
{
    // Cell 254 shows that wrapping keeps the three apart: its tiles are 254, 255 and 0, its lights
    // 1, 0 and 255. Each layer value is thus a conflict.
    const TileMap base = shifted_map(0), ours = shifted_map(1), theirs = shifted_map(2);
    MergeResult result = merge_maps(base, ours, theirs, Take::Neither);
    // Two conflicts for each of the 792 cells make 1584. Stopping here on another count also keeps
    // the loop below from passing on an empty list.
    ASSERT_EQ(result.conflicts.size(), 2u * MAP_CELLS);
    EXPECT_TRUE(same_cells(result.merged, ours));
    for (std::size_t i = 0; i < result.conflicts.size(); ++i) {
        const Conflict& conflict = result.conflicts[i];
        // Conflicts come cell by cell, tile before light, so index 5 is the light of cell 2. The
        // assertions in this loop stop at the first mismatch instead of reporting up to 1584 of
        // them.
        ASSERT_EQ(conflict.cell, static_cast<int>(i / 2)) << i;
        ASSERT_EQ(conflict.layer, i % 2 == 0 ? Layer::Tile : Layer::Light) << i;
        // The layer named by the conflict picks the array to compare with, so a tile conflict that
        // carried light values would fail.
        const std::uint8_t* base_layer = conflict.layer == Layer::Tile ? base.tiles : base.light;
        const std::uint8_t* their_layer = conflict.layer == Layer::Tile ? theirs.tiles : theirs.light;
        ASSERT_EQ(conflict.base, base_layer[conflict.cell]);
        ASSERT_EQ(conflict.theirs, their_layer[conflict.cell]);
    }
    EXPECT_TRUE(same_cells(merge_maps(base, ours, theirs, Take::Theirs).merged, theirs));
    // This looks at the first merge, which kept ours; the merge that took theirs is a separate
    // result.
    EXPECT_EQ(std::count(result.from_theirs.begin(), result.from_theirs.end(), true), 0);
}

// ---- Lines --------------------------------------------------------------------------
TEST(DiffMaps, ListsEachLayerCellRowByRowTileBeforeLight)
{
    TileMap old_map, new_map;
    // The light is set before the tile on purpose of the order check: the list must follow cell
    // and layer, not the order of edits. The cell is 3 * 33 + 7 = 106.
    new_map.light[3 * MAP_COLUMNS + 7] = 5;
    new_map.tiles[3 * MAP_COLUMNS + 7] = 40;
    old_map.tiles[3 * MAP_COLUMNS + 7] = 12;
    // The last cell, 791, is 23 * 33 + 32, which gives the row 23, column 32 expected below.
    new_map.tiles[MAP_CELLS - 1] = 255;
    old_map.light[0] = 255;
    std::vector<std::string> lines;
    for (const CellChange& change : diff_maps(old_map, new_map)) lines.push_back(change_line(change));
    const std::vector<std::string> expected = {
        "row 0, column 0, light: 255 -> 0",
        "row 3, column 7, tile: 12 -> 40",
        "row 3, column 7, light: 0 -> 5",
        "row 23, column 32, tile: 0 -> 255",
    };
    EXPECT_EQ(lines, expected);
    // Cell 106 changed in both layers but counts as one cell, so cells 0, 106 and 791 make three
    // cells and four layer cells.
    EXPECT_EQ(diff_summary(diff_maps(old_map, new_map)), "3 cells changed (4 layer cells: 2 tile, 2 light)");
}

TEST(DiffMaps, Summaries)
{
    TileMap a, b;
    EXPECT_EQ(diff_summary(diff_maps(a, b)), "no cells changed");
    b.light[1] = 1;
    EXPECT_EQ(diff_summary(diff_maps(a, b)), "1 cell changed (1 layer cell: 0 tile, 1 light)");
    // Cell 1 already differs in light, so this adds a layer cell but no cell; only the tile of
    // cell 2 raises the cell count to 2.
    b.tiles[1] = 1;
    b.tiles[2] = 1;
    EXPECT_EQ(diff_summary(diff_maps(a, b)), "2 cells changed (3 layer cells: 2 tile, 1 light)");
    EXPECT_EQ(diff_summary(diff_maps(shifted_map(0), shifted_map(1))),
              "792 cells changed (1584 layer cells: 792 tile, 792 light)");
}

// ---- Virtual bases ------------------------------------------------------------------
TEST(VirtualBase, ReadsBackAndRefusesOtherSizes)
{
    TileMap map = shifted_map(3);
    Unresolved unresolved{};
    // The first and last flags are set, so a shift or a cut at either end of the stored flags
    // would show up.
    unresolved[0] = unresolved[MAP_FILE_SIZE - 1] = true;
    const std::vector<std::uint8_t> bytes = virtual_base_bytes(map, unresolved);
    ASSERT_EQ(bytes.size(), VIRTUAL_BASE_SIZE);
    MergeInput input;
    ASSERT_TRUE(decode_merge_input(bytes, bytes.size(), input).ok);
    EXPECT_EQ(map_file_bytes(input.map), map_file_bytes(map));
    EXPECT_EQ(input.unresolved, unresolved);

    std::vector<std::uint8_t> unmarked = bytes;
    unmarked[MAP_FILE_SIZE + 1] ^= 1;  // the same size without the mark is no virtual base
    EXPECT_EQ(decode_merge_input(unmarked, unmarked.size(), input).error,
              "it is 3231 bytes, and a map file is 1584 bytes or empty");
    const std::vector<std::uint8_t> whole = map_file_bytes(map);
    ASSERT_TRUE(decode_merge_input(whole, whole.size(), input).ok);
    // The input is reused after decoding a virtual base, so flags left from that would be seen
    // here: a plain map file has to clear them.
    EXPECT_EQ(input.unresolved, Unresolved{});
    // An empty file is accepted as a merge input, not refused for its size.
    EXPECT_TRUE(decode_merge_input({}, 0, input).ok);
    // The size is passed apart from the bytes, and the sentence reports that size: 5000 here,
    // though the buffer holds 1584.
    EXPECT_EQ(decode_merge_input(whole, 5000, input).error, "it is 5000 bytes, and a map file is 1584 bytes or empty");
}

TEST(VirtualBase, UnresolvedCellsCarryThroughAMergeOfVirtualBases)
{
    // Flags are indexed by 2 * cell, plus 1 for light: index 3 is the light of cell 1, and index 6
    // the tile of cell 3. The three maps start out equal, so only the edits below count as
    // changes.
    MergeInput base, ours, theirs;
    ours.unresolved[0] = true;   // taken from ours: stays unresolved
    ours.map.tiles[0] = 4;
    theirs.unresolved[3] = true;  // ours changed it, theirs did not: ours is taken, resolved
    ours.map.light[1] = 5;
    theirs.unresolved[2 * 3] = true;  // both alike: stays unresolved
    theirs.map.tiles[2] = 6;  // conflict: unresolved
    ours.map.tiles[2] = 7;
    const MergeResult result = merge_maps(base, ours, theirs, Take::Neither);
    Unresolved expected{};
    // The flag at index 3 must be gone, since that value came from ours, where it was resolved.
    // The flag at index 4 is new: no input had it, and the open conflict on the tile of cell 2
    // sets it.
    expected[0] = expected[2 * 2] = expected[2 * 3] = true;
    EXPECT_EQ(result.unresolved, expected);
    // Unresolved flags on ours and theirs alone make no conflict; only the tiles 6 and 7 in cell 2
    // do.
    EXPECT_EQ(result.conflicts.size(), 1u);
}

TEST(MergeLines, ConflictLinesAndSummaries)
{
    // Cell 5 * 33 + 2 = 167 is split back into row 5 and column 2 for the line.
    const Conflict conflict{.cell = 5 * MAP_COLUMNS + 2, .layer = Layer::Tile, .base = 1, .ours = 40, .theirs = 77};
    EXPECT_EQ(conflict_line(conflict, Take::Neither), "row 5, column 2, tile: base 1, ours 40, theirs 77");
    EXPECT_EQ(conflict_line(conflict, Take::Theirs), "row 5, column 2, tile: base 1, ours 40, theirs 77, took theirs");
    const Conflict light{.cell = 0, .layer = Layer::Light, .base = 0, .ours = 255, .theirs = 1};
    EXPECT_EQ(conflict_line(light, Take::Ours), "row 0, column 0, light: base 0, ours 255, theirs 1, took ours");
    // When the bases differ there is no single base value to show, so the line leaves out the 3
    // given here.
    const Conflict bases{.cell = 1, .layer = Layer::Tile, .bases_differ = true, .base = 3, .ours = 1, .theirs = 2};
    EXPECT_EQ(conflict_line(bases, Take::Neither), "row 0, column 1, tile: bases differ, ours 1, theirs 2");
    EXPECT_EQ(merge_summary({}, Take::Neither), "no conflicts");
    EXPECT_EQ(merge_summary({conflict}, Take::Neither), "1 conflict (1 tile, 0 light)");
    // The side taken changes only the wording; settled conflicts are still counted, by layer.
    EXPECT_EQ(merge_summary({conflict, light}, Take::Theirs), "2 conflicts resolved to theirs (1 tile, 1 light)");
}

}  // namespace
