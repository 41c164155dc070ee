// The pointer as real hands move it: strokes that leave the window or cross
// the header bar, quick taps (a press and its release sent back to back, as
// touchpads and remote desktops send them) and Pick Tool clicks beside a
// tileset smaller than the Pick Tool area. The saved map file tells what was
// edited; the screen tells what each tap did.
#include <string>
#include <utility>
#include <vector>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

const int MOVE_MS = 250;  // lets the editor's loop see the pointer where it was moved, also on a busy machine
const int ROOM = 80;      // room left of and under the window for the pointer to leave it

// Byte offset of the tile (0) or light (1) value of cell (column, row).
size_t map_byte(int column, int row, int layer)
{
    return static_cast<size_t>(2 * cell_index(column, row) + layer);
}

class PointerTest : public EditorWindowTest {
protected:
    // Runs xdotool with `arguments` on the test's display.
    void xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(shared_x_server().run_tool(argv), 0) << "xdotool " << arguments.front() << " failed";
    }

    // Screen coordinates of window point (x, y), which may lie outside the window.
    std::vector<std::string> screen(int x, int y) const
    {
        const Point origin = run->window_position();
        return {std::to_string(origin.x + x), std::to_string(origin.y + y)};
    }

    // Moves the pointer to window point (x, y), inside the window or not, and
    // gives the loop time to see it there.
    void move_to(int x, int y)
    {
        std::vector<std::string> arguments = {"mousemove", "--sync"};
        for (const std::string& s : screen(x, y)) arguments.push_back(s);
        xdotool(arguments);
        sleep_ms(MOVE_MS);
    }

    // Presses (or releases) the left button where the pointer is.
    void left_down()
    {
        xdotool({"mousedown", "1"});
        sleep_ms(MOVE_MS);
    }
    void left_up()
    {
        xdotool({"mouseup", "1"});
        sleep_ms(MOVE_MS);
    }

    // Moves the window away from the screen's edges so that the pointer can
    // leave it to the left and below.
    void make_room_around_the_window()
    {
        xdotool({"windowmove", "--sync", std::to_string(run->window()), "100", "60"});
        ASSERT_TRUE(wait_until(
            [&] {
                const Point p = run->window_position();
                return p.x >= ROOM && p.y + SCREEN_HEIGHT + ROOM <= 768;
            },
            5.0))
            << "the window stays at (" << run->window_position().x << "," << run->window_position().y << ")";
    }
};

// Place Tile, tile 1: press at (100, 300), move to (5, 300), out to the left,
// down outside, back in at (60, 500) with the button held, out again and
// release outside. Only the cells the pointer was over inside the window are
// painted; the library's position clamped to the window's edge paints nothing.
TEST_F(PointerTest, StrokeLeavingTheWindowPaintsOnlyInsideIt)
{
    start_editor();
    make_room_around_the_window();
    move_to(100, 300);
    left_down();
    move_to(5, 300);
    move_to(-40, 300);
    move_to(-40, 500);
    move_to(60, 500);
    move_to(-40, 560);
    left_up();
    move_to(PARK.x, PARK.y);
    const Point back_in = cell_origin(2, 19);
    EXPECT_TRUE(run->wait_pixel(back_in.x, back_in.y, window_tile_color(1)))
        << "the stroke did not paint again when the pointer came back with the button held";

    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[map_byte(4, 11, 0)] = 1;  // where the press went down
    want[map_byte(0, 11, 0)] = 1;  // (5, 300), inside
    want[map_byte(2, 19, 0)] = 1;  // (60, 500), back inside
    expect_saved_map(want);
}

// Place Light: a stroke from the map over "Place Tile" on the header bar and
// back down keeps Place Light and paints the light layer; a press that went
// down on the header still chooses the tool under it while it is held.
TEST_F(PointerTest, StrokeFromTheMapCrossingTheHeaderKeepsItsTool)
{
    start_editor();
    choose_tool(PLACE_LIGHT_X, PLACE_LIGHT_BRACKET);
    move_to(200, 100);
    left_down();
    move_to(PLACE_TILE_X, HEADER_CLICK_Y);
    move_to(300, 100);
    left_up();
    move_to(PARK.x, PARK.y);
    EXPECT_TRUE(wait_until([&] { return header_cell_has_ink(PLACE_LIGHT_BRACKET); }, 2.0))
        << "the stroke from the map chose another tool on the header bar";

    move_to(PLACE_TILE_X, HEADER_CLICK_Y);
    left_down();
    move_to(PICK_TOOL_X, HEADER_CLICK_Y);
    left_up();
    move_to(PARK.x, PARK.y);
    EXPECT_TRUE(wait_until([&] { return header_cell_has_ink(PICK_TOOL_BRACKET); }, 5.0))
        << "a press held on the header bar no longer chooses the tool under the pointer";

    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[map_byte(8, 3, 1)] = 1;   // (200, 100)
    want[map_byte(12, 3, 1)] = 1;  // (300, 100), still the light layer
    expect_saved_map(want);
}

// Twenty taps on "Show tiles", each a press and release sent back to back:
// every tap flips the tile layer, seen on cell (6, 5), which holds only a
// tile-layer tile.
TEST_F(PointerTest, EveryQuickTapOnACheckBoxFlipsIt)
{
    const int TILE = 10;
    const int TAPS = 20;
    std::vector<std::uint8_t> map = empty_map();
    map[map_byte(6, 5, 0)] = TILE;
    start_editor(map);
    const Point cell = cell_origin(6, 5);
    ASSERT_TRUE(run->wait_pixel(cell.x, cell.y, window_tile_color(TILE))) << "the map is not shown";

    move_to(SHOW_TILES_X, HEADER_CLICK_Y);
    bool tiles_shown = true;
    for (int tap = 1; tap <= TAPS; ++tap) {
        xdotool({"mousedown", "1", "mouseup", "1"});
        tiles_shown = !tiles_shown;
        ASSERT_TRUE(run->wait_pixel(cell.x, cell.y, tiles_shown ? window_tile_color(TILE) : BACKGROUND_COLOR, 3.0))
            << "tap " << tap << " of " << TAPS << " was not seen: cell (6,5) shows "
            << to_string(run->pixel(cell.x, cell.y));
    }

    close_and_expect_success();
    expect_saved_map(map);
}

// Twelve paint taps on twelve cells in a row, each a press and release sent
// back to back, with no wait between the taps: every cell is painted, on the
// screen and in the file.
TEST_F(PointerTest, EveryTapOfABurstPaintsItsCell)
{
    start_editor();
    std::vector<std::pair<Point, Rgb>> painted;
    std::vector<std::uint8_t> want = empty_map();
    for (int k = 0; k < 12; ++k) {
        const int column = 2 + 2 * (k % 6);
        const int row = 4 + 3 * (k / 6);
        const Point c = cell_center(column, row);
        std::vector<std::string> move = {"mousemove", "--sync"};
        for (const std::string& s : screen(c.x, c.y)) move.push_back(s);
        xdotool(move);
        xdotool({"mousedown", "1", "mouseup", "1"});
        painted.push_back({cell_origin(column, row), window_tile_color(1)});
        want[map_byte(column, row, 0)] = 1;
    }
    move_to(PARK.x, PARK.y);
    EXPECT_TRUE(run->wait_pixels(painted)) << "some taps of the burst painted nothing";

    close_and_expect_success();
    expect_saved_map(want);
}

// A 240 x 240 tileset (10 x 10 tiles): a Pick Tool click on tile 9 picks it;
// clicks on tile 12 (right of the image) and tile 211 (below it), which lie
// outside the picture, change nothing; Place Tile then paints tile 9.
TEST_F(PointerTest, PickBesideASmallTilesetChangesNothing)
{
    run->write_fixture_tileset();
    const std::string tileset = run->path(DEFAULT_TILESET_FILE);
    ASSERT_EQ(shared_x_server().run_tool({"convert", tileset, "-crop", "240x240+0+0", "+repage", "-type",
                                          "TrueColor", "BMP3:" + tileset}),
              0)
        << "cannot cut the fixture tileset down to 240 x 240";
    run->start_and_wait_for_window();
    run->move_mouse(PARK.x, PARK.y);
    choose_tool(PICK_TOOL_X, PICK_TOOL_BRACKET);
    const Point tile9 = cell_origin(9, 0);
    const Point past_the_image = cell_origin(10, 0);
    ASSERT_TRUE(run->wait_pixels({{tile9, window_tile_color(9)}, {past_the_image, BACKGROUND_COLOR}}))
        << "the 240 x 240 tileset is not shown";

    const Point pick9 = cell_center(9, 0);
    run->hold_left(pick9.x, pick9.y);
    run->hold_left(300, 36);
    const Point pick211 = cell_center(1, 10);
    run->hold_left(pick211.x, pick211.y);
    choose_tool(PLACE_TILE_X, PLACE_TILE_BRACKET);
    expect_selected_tile(9, 20, 15);
    paint_cell(4, 1, window_tile_color(9));

    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[map_byte(4, 1, 0)] = 9;
    expect_saved_map(want);
}

}  // namespace
}  // namespace window_test
