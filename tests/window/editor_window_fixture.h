// GoogleTest fixture shared by the editor window tests: one private X server
// per test process, one fresh editor run per test, and checks on the header,
// the screen and the saved map.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "window_harness.h"

namespace window_test {

// Header click spots (y = HEADER_CLICK_Y), the middle of each word, and the
// character cell of each tool's opening bracket, which shows ink only while
// that tool is chosen; all found in the header line.
const int HEADER_CLICK_Y = 12;
const int PLACE_TILE_X = header_middle_x("Place Tile");
const int PLACE_LIGHT_X = header_middle_x("Place Light");
const int PICK_TOOL_X = header_middle_x("Pick Tool");
const int SHOW_TILES_X = header_middle_x("Show tiles");
const int SHOW_LIGHT_X = header_middle_x("Show light");
const int PLACE_TILE_BRACKET = header_index("Place Tile") - 1;
const int PLACE_LIGHT_BRACKET = header_index("Place Light") - 1;
const int PICK_TOOL_BRACKET = header_index("Pick Tool") - 1;

// Where the pointer rests out of the way: over the header's right end, where
// it clicks nothing and the tile preview snapped there is covered by the bar.
const Point PARK = {796, 12};

const double DRAWN_TIMEOUT_S = 10.0;  // window up to the first drawn frame
const Point REST_CELL = {32, 23};     // where the pointer waits between actions

// The program under test: the build's editor, or the one named by the
// environment variable MOSAICFORGE_PROGRAM_UNDER_TEST (to try another build).
inline std::string program_under_test()
{
    const char* other = std::getenv("MOSAICFORGE_PROGRAM_UNDER_TEST");
    return (other != nullptr && *other != '\0') ? other : MOSAICFORGE_PROGRAM;
}

// The X server of this test process, started on first use.
inline XServer& shared_x_server()
{
    static XServer server;
    return server;
}

// Colour a map cell shows with both layers on, for the fixture tileset.
inline Rgb expected_cell_color(int tile, int light)
{
    if (light != 0) return window_tile_color(light);
    if (tile != 0) return window_tile_color(tile);
    return BACKGROUND_COLOR;
}

// A cell where the preview of tile 1 can be told from what the map `loaded`
// shows there: the last one not showing tile 1, REST_CELL if none.
inline Point preview_cell(const std::vector<std::uint8_t>& loaded)
{
    for (int i = MAP_CELLS - 1; i >= 0; --i) {
        if (expected_cell_color(loaded[2 * i], loaded[2 * i + 1]) != window_tile_color(1))
            return {i % MAP_COLUMNS, i / MAP_COLUMNS};
    }
    return REST_CELL;
}

// One editor run per test; the folder is kept when the test fails.
class EditorWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<EditorRun> run;

    // Makes the run in a fresh folder on the shared X server.
    void SetUp() override { run = std::make_unique<EditorRun>(shared_x_server(), program_under_test()); }

    // Ends the run, keeping its folder if the test failed.
    void TearDown() override
    {
        if (HasFailure()) run->keep_folder();
        run.reset();
    }

    // Fixture tileset, the map file if given, start, window up; then waits for
    // the first drawn frame and for the loop to follow the pointer, so that no
    // press comes before the loop sees it. The pointer ends parked.
    void start_editor(const std::optional<std::vector<std::uint8_t>>& map = std::nullopt,
                      const std::set<int>& quartered = {})
    {
        run->write_fixture_tileset(quartered);
        if (map) run->write_file(DEFAULT_MAP_FILE, *map);
        run->start_and_wait_for_window();
        ASSERT_TRUE(wait_until_drawn());
        ASSERT_TRUE(sync_pointer(preview_cell(map.value_or(empty_map()))));
    }

    // Waits until the loop has drawn a frame: the header shows "[Place Tile]".
    ::testing::AssertionResult wait_until_drawn(double timeout_s = DRAWN_TIMEOUT_S)
    {
        const bool drawn = wait_until(
            [&] {
                try {
                    return header_cell_has_ink(PLACE_TILE_BRACKET) && run->pixel(2, 2) == WHITE;
                } catch (const HarnessError&) {
                    return false;
                }
            },
            timeout_s);
        if (drawn) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no header drawn within " << timeout_s << " s";
    }

    // Moves the pointer over cell (column, row) and waits for the tile preview
    // at its centre; a few tries, since the library moves the pointer once at
    // start-up. Afterwards the loop runs and sees the pointer where the harness
    // puts it; the pointer ends parked. Needs the fixture tileset and a cell
    // whose centre does not show `preview_tile`.
    ::testing::AssertionResult sync_pointer(Point cell, int preview_tile = 1)
    {
        const Point c = cell_center(cell.x, cell.y);
        for (int attempt = 0; attempt < 5; ++attempt) {
            run->move_mouse(PARK.x, PARK.y);
            run->move_mouse(c.x, c.y);
            if (run->wait_pixel(c.x, c.y, window_tile_color(preview_tile), 3.0)) {
                run->move_mouse(PARK.x, PARK.y);
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the tile preview never showed under the pointer at cell ("
                                             << cell.x << "," << cell.y << ")";
    }

    // True if the header's character cell `index` holds any black pixel.
    bool header_cell_has_ink(int index) const
    {
        const Point corner = header_char_origin(index);
        for (const Rgb& c : run->pixels(corner.x, corner.y, FONT_CHAR_WIDTH, FONT_CHAR_HEIGHT)) {
            if (c == BLACK) return true;
        }
        return false;
    }

    // Clicks a tool on the header and waits until its bracket shows.
    void choose_tool(int x, int bracket_cell)
    {
        run->hold_left(x, HEADER_CLICK_Y);
        run->move_mouse(PARK.x, PARK.y);
        ASSERT_TRUE(wait_until([&] { return header_cell_has_ink(bracket_cell); }, 5.0))
            << "the header does not mark the tool at character " << bracket_cell;
    }

    // Waits until the cursor preview over cell (column, row) shows `tile`:
    // proof of which tile is selected.
    void expect_selected_tile(int tile, int column, int row)
    {
        const Point c = cell_center(column, row);
        const Point o = cell_origin(column, row);
        run->move_mouse(c.x, c.y);
        EXPECT_TRUE(run->wait_pixel(o.x, o.y, window_tile_color(tile)))
            << "the preview shows " << to_string(run->pixel(o.x, o.y)) << ", want tile " << tile;
        run->move_mouse(PARK.x, PARK.y);
    }

    // Holds the left button at window point `press`, in map cell `cell`, then
    // rests the pointer on cell `rest` until the tile preview shows there, so
    // that the preview no longer covers `cell`, and waits until `cell` shows
    // `shown`, the selected tile's colour, for up to `timeout_s`. The pointer
    // ends parked.
    void paint_at(Point press, Point cell, const Rgb& shown, Point rest = REST_CELL, double timeout_s = 5.0)
    {
        const Point o = cell_origin(cell.x, cell.y);
        const Point r = cell_center(rest.x, rest.y);
        run->hold_left(press.x, press.y);
        run->move_mouse(r.x, r.y);
        EXPECT_TRUE(run->wait_pixels({{r, shown}, {o, shown}}, timeout_s))
            << "cell (" << cell.x << "," << cell.y << ") shows " << to_string(run->pixel(o.x, o.y)) << ", want "
            << to_string(shown) << "; the preview on the rest cell shows " << to_string(run->pixel(r.x, r.y));
        run->move_mouse(PARK.x, PARK.y);
    }

    // paint_at the centre of cell (column, row).
    void paint_cell(int column, int row, const Rgb& shown)
    {
        paint_at(cell_center(column, row), {column, row}, shown);
    }

    // Closes the window like its close button and expects exit code 0.
    void close_and_expect_success()
    {
        run->close_window();
        const std::optional<int> code = run->wait_exit(15.0);
        ASSERT_TRUE(code.has_value()) << "still running 15 s after the close request";
        EXPECT_EQ(*code, 0) << "stderr: " << run->stderr_text();
    }

    // Expects the saved map file to equal `want` byte for byte.
    void expect_saved_map(const std::vector<std::uint8_t>& want)
    {
        std::vector<std::uint8_t> got;
        ASSERT_NO_THROW(got = run->map_bytes());
        EXPECT_EQ(describe_differences(got, want), "");
    }
};

}  // namespace window_test
