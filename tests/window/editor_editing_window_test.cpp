// Editing through the window, end to end: picking a tile, placing it, the
// eyedropper, the light layer and the layer check boxes. The fixture tileset's
// solid colours tell from a pixel which tile lies where; the saved map file
// tells what was edited.
#include <ostream>
#include <vector>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

// Byte offset of the tile (0) or light (1) value of cell (column, row).
int map_byte(int column, int row, int layer) { return 2 * cell_index(column, row) + layer; }

// A Pick Tool click on tileset cell (column, row) and the tile it selects.
struct PickCase {
    const char* name;
    int column;
    int row;
    int selected;  // 1 (the start value) where the click selects nothing
};

// Names the case in GoogleTest's messages.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PickThenPlace : public EditorWindowTest, public ::testing::WithParamInterface<PickCase> {};

// Pick Tool, click a tileset cell, Place Tile, paint cell (4,1): the saved map
// holds the selected tile there and nothing else.
TEST_P(PickThenPlace, PaintedCellHoldsTheSelectedTile)
{
    const PickCase& c = GetParam();
    start_editor();
    choose_tool(PICK_TOOL_X, PICK_TOOL_BRACKET);
    const Point tile8 = cell_origin(8, 0);
    ASSERT_TRUE(run->wait_pixel(tile8.x, tile8.y, window_tile_color(8))) << "the tileset is not shown";

    const Point pick = cell_center(c.column, c.row);
    run->hold_left(pick.x, pick.y);
    choose_tool(PLACE_TILE_X, PLACE_TILE_BRACKET);
    expect_selected_tile(c.selected, 20, 15);
    paint_cell(4, 1, window_tile_color(c.selected));

    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[static_cast<size_t>(map_byte(4, 1, 0))] = static_cast<std::uint8_t>(c.selected);
    expect_saved_map(want);
}

INSTANTIATE_TEST_SUITE_P(Tiles, PickThenPlace,
                         ::testing::Values(PickCase{"Tile7", 7, 0, 7}, PickCase{"LastColumnTile41", 20, 1, 41},
                                           PickCase{"Tile255", 3, 12, 255},
                                           PickCase{"Tile256SelectsNothing", 4, 12, 1},
                                           PickCase{"Column21SelectsNothing", 21, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool the eyedropper is used with and the layer it reads and paints.
struct EyedropperCase {
    const char* name;
    int tool_x;
    int bracket;
    int layer;     // 0 tile, 1 light
    int expected;  // value of that layer in cell (2,3)
};

// Names the case in GoogleTest's messages.
void PrintTo(const EyedropperCase& c, std::ostream* os) { *os << c.name; }

class Eyedropper : public EditorWindowTest, public ::testing::WithParamInterface<EyedropperCase> {};

// Right press on cell (2,3) selects its value in the tool's layer; a left hold
// on cell (10,10) then writes it there.
TEST_P(Eyedropper, RightPressSelectsTheToolsLayerValue)
{
    const EyedropperCase& c = GetParam();
    std::vector<std::uint8_t> map = empty_map();
    map[static_cast<size_t>(map_byte(2, 3, 0))] = 5;
    map[static_cast<size_t>(map_byte(2, 3, 1))] = 9;
    start_editor(map);
    const Point source = cell_origin(2, 3);
    ASSERT_TRUE(run->wait_pixel(source.x, source.y, window_tile_color(9))) << "the map is not shown";
    choose_tool(c.tool_x, c.bracket);

    const Point press = cell_center(2, 3);
    run->hold_right(press.x, press.y);
    expect_selected_tile(c.expected, 20, 15);
    paint_cell(10, 10, window_tile_color(c.expected));

    close_and_expect_success();
    map[static_cast<size_t>(map_byte(10, 10, c.layer))] = static_cast<std::uint8_t>(c.expected);
    expect_saved_map(map);
}

INSTANTIATE_TEST_SUITE_P(Tools, Eyedropper,
                         ::testing::Values(EyedropperCase{"PlaceTile", PLACE_TILE_X, PLACE_TILE_BRACKET, 0, 5},
                                           EyedropperCase{"PlaceLight", PLACE_LIGHT_X, PLACE_LIGHT_BRACKET, 1, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

using Editing = EditorWindowTest;

// Place Light in the bottom-right cell writes only its light byte; presses on
// the strip x 792..799, which is no cell, write nothing.
TEST_F(Editing, PlaceLightWritesOnlyTheLightByte)
{
    std::vector<std::uint8_t> map = pattern_map();
    start_editor(map);
    choose_tool(PLACE_LIGHT_X, PLACE_LIGHT_BRACKET);
    run->hold_left(795, 300);
    run->hold_left(795, 599);
    paint_at({791, 599}, {32, 23}, window_tile_color(1), {0, 23});

    close_and_expect_success();
    map[static_cast<size_t>(map_byte(32, 23, 1))] = 1;
    ASSERT_EQ(map_byte(32, 23, 1), MAP_FILE_SIZE - 1);
    expect_saved_map(map);
}

// Which layers are shown.
struct Shown {
    bool tiles = true;
    bool light = true;
};

// The check-box rule: a click flips its layer; if the other layer is then
// off, it is switched on.
Shown after_click(Shown s, bool tiles_box)
{
    if (tiles_box) {
        s.tiles = !s.tiles;
        if (!s.light) s.light = true;
    } else {
        s.light = !s.light;
        if (!s.tiles) s.tiles = true;
    }
    return s;
}

// Each check-box click shows the layers the rule says: cell (5,5) has tile
// layer A under a light tile B with a transparent quarter, cell (6,5) has tile
// layer A and no light.
TEST_F(Editing, LayerCheckBoxesShowAndHideLayers)
{
    const int A = 10;
    const int B = 20;
    std::vector<std::uint8_t> map = empty_map();
    map[static_cast<size_t>(map_byte(5, 5, 0))] = A;
    map[static_cast<size_t>(map_byte(5, 5, 1))] = B;
    map[static_cast<size_t>(map_byte(6, 5, 0))] = A;
    start_editor(map, {B});
    const Point both = cell_origin(5, 5);
    const Point quarter = {both.x + 3, both.y + 3};
    const Point solid = {both.x + 18, both.y + 18};
    const Point tile_only = cell_origin(6, 5);

    const auto expected = [&](Shown s) {
        const Rgb tile_or_background = s.tiles ? window_tile_color(A) : BACKGROUND_COLOR;
        return std::vector<std::pair<Point, Rgb>>{
            {quarter, tile_or_background},
            {solid, s.light ? window_tile_color(B) : tile_or_background},
            {tile_only, tile_or_background}};
    };
    Shown shown;
    ASSERT_TRUE(run->wait_pixels(expected(shown))) << "the map is not shown with both layers";

    const bool TILES = true;
    const bool LIGHT = false;
    const std::vector<bool> clicks = {TILES, TILES, LIGHT, TILES, LIGHT, LIGHT};
    for (size_t step = 0; step < clicks.size(); ++step) {
        shown = after_click(shown, clicks[step]);
        run->hold_left(clicks[step] ? SHOW_TILES_X : SHOW_LIGHT_X, HEADER_CLICK_Y);
        run->move_mouse(PARK.x, PARK.y);
        EXPECT_TRUE(run->wait_pixels(expected(shown)))
            << "after click " << step + 1 << " on " << (clicks[step] ? "Show tiles" : "Show light")
            << " (tiles " << shown.tiles << ", light " << shown.light << "): quarter "
            << to_string(run->pixel(quarter.x, quarter.y)) << ", solid " << to_string(run->pixel(solid.x, solid.y))
            << ", tile only " << to_string(run->pixel(tile_only.x, tile_only.y));
    }

    close_and_expect_success();
    expect_saved_map(map);
}

}  // namespace
}  // namespace window_test
