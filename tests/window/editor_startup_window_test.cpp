// Start-up as desktops really do it: the first click where the pointer rests
// when the window opens, a refused tileset that never shows a window, and
// displays of 15 and 16 bits.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "editor_window_fixture.h"

// After GoogleTest, whose names Xlib's macros (None) would clash with.
#include <X11/Xlib.h>

namespace window_test {
namespace {

const double START_FAILURE_TIMEOUT_S = 15.0;

// The ids of the windows titled "Mosaicforge" that xdotool finds shown. (The
// library makes its window, unshown, when it starts, before any check.)
std::string windows_shown(const XServer& server)
{
    std::string out;
    server.run_tool({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + WINDOW_TITLE + "$"}, &out);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

// Counts the windows mapped on the screen from its construction on, through
// a connection of its own watching the root window: a window shown and
// closed at once, too fast for polling, is still counted.
class MapWatch {
public:
    explicit MapWatch(const XServer& server) : display_(XOpenDisplay(server.display_name().c_str()))
    {
        if (display_ == nullptr) throw HarnessError("cannot connect to " + server.display_name());
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~MapWatch() { XCloseDisplay(display_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Windows mapped so far (the window manager's frames included).
    int mapped()
    {
        XSync(display_, False);
        XEvent event;
        while (XCheckTypedEvent(display_, MapNotify, &event)) ++mapped_;
        return mapped_;
    }

private:
    Display* display_;
    int mapped_ = 0;
};

// Starts a run that must end before showing a window; returns its exit code.
// Fails the test if xdotool finds the window shown during the run, or if any
// window was mapped on the screen meanwhile.
std::optional<int> expect_no_window_shown(const XServer& server, EditorRun& run)
{
    MapWatch watch(server);
    run.start();
    std::string seen;
    const double end = now_seconds() + START_FAILURE_TIMEOUT_S;
    while (run.running() && now_seconds() < end && seen.empty()) seen = windows_shown(server);
    const std::optional<int> code = run.wait_exit(START_FAILURE_TIMEOUT_S);
    sleep_ms(500);  // the window manager's own windows follow the client's
    EXPECT_EQ(seen, "") << "xdotool found the window shown";
    EXPECT_EQ(watch.mapped(), 0) << "windows were mapped during the run";
    return code;
}

// Where the pointer is on the screen.
Point pointer_on_screen(const XServer& server)
{
    Display* d = server.connection();
    Window root = None, child = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &buttons);
    return {x, y};
}

// ---- The first click, with no motion since the window opened.

struct RestingPointerRow {
    const char* name;
    Point screen;  // where the pointer rests before start, inside where the window opens
};

class FirstClick : public EditorWindowTest, public ::testing::WithParamInterface<RestingPointerRow> {};

// The pointer stays where it rested, the preview shows under it, and a click
// made without moving paints the cell under it and no other.
TEST_P(FirstClick, LandsUnderTheRestingPointer)
{
    const XServer& server = shared_x_server();
    const Point at = GetParam().screen;
    ASSERT_EQ(server.run_tool({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}), 0);
    run->write_fixture_tileset();
    run->start_and_wait_for_window();
    ASSERT_TRUE(wait_until_drawn());

    const Point origin = run->window_position();
    const Point in_window = {at.x - origin.x, at.y - origin.y};
    ASSERT_TRUE(in_window.x >= 0 && in_window.x < SCREEN_WIDTH && in_window.y > HEADER_HEIGHT &&
                in_window.y < SCREEN_HEIGHT)
        << "the row's pointer is not over the map: window at (" << origin.x << "," << origin.y << ")";
    const Point cell = {in_window.x / TILE_SIZE, (in_window.y - HEADER_HEIGHT) / TILE_SIZE};
    const Point corner = cell_origin(cell.x, cell.y);
    EXPECT_TRUE(run->wait_pixel(corner.x, corner.y, window_tile_color(1)))
        << "no preview under the pointer at cell (" << cell.x << "," << cell.y << ")";
    const Point now = pointer_on_screen(server);
    EXPECT_TRUE(now.x == at.x && now.y == at.y) << "the pointer was moved to (" << now.x << "," << now.y << ")";

    ASSERT_EQ(server.run_tool({"xdotool", "click", "1"}), 0);
    sleep_ms(300);
    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[static_cast<size_t>(2 * cell_index(cell.x, cell.y))] = 1;
    expect_saved_map(want);
}

// openbox opens the 800 x 600 window near the middle of the 1024 x 768 screen.
INSTANTIATE_TEST_SUITE_P(Places, FirstClick,
                         ::testing::Values(RestingPointerRow{"UpperLeft", {300, 200}},
                                           RestingPointerRow{"LowerRight", {700, 600}},
                                           RestingPointerRow{"LowerLeft", {150, 500}},
                                           RestingPointerRow{"NearTheMiddle", {470, 380}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pointer resting on the window's top pixel row is over the window: a
// click made there without moving (on the header's "Place Light") chooses
// the tool, though the library has not seen the pointer move. The first run
// only learns where the window opens.
TEST_F(EditorWindowTest, FirstClickOnTheTopRowChoosesItsTool)
{
    const XServer& server = shared_x_server();
    run->write_fixture_tileset();
    run->start_and_wait_for_window();
    ASSERT_TRUE(wait_until_drawn());
    const Point origin = run->window_position();
    close_and_expect_success();

    run = std::make_unique<EditorRun>(server, program_under_test());
    const Point at = {origin.x + PLACE_LIGHT_X, origin.y};
    ASSERT_EQ(server.run_tool({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}), 0);
    run->write_fixture_tileset();
    run->start_and_wait_for_window();
    ASSERT_TRUE(wait_until_drawn());
    const Point opened = run->window_position();
    ASSERT_TRUE(opened.x == origin.x && opened.y == origin.y)
        << "the window opened at (" << opened.x << "," << opened.y << "), before at (" << origin.x << ","
        << origin.y << ")";

    ASSERT_EQ(server.run_tool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(wait_until([&] { return header_cell_has_ink(PLACE_LIGHT_BRACKET); }, 5.0))
        << "the click on the top row did not choose Place Light";
    paint_cell(3, 4, window_tile_color(1));
    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    want[static_cast<size_t>(2 * cell_index(3, 4) + 1)] = 1;
    expect_saved_map(want);
}

// ---- The first press made the moment the window shows, before any frame is awaited.

const int AT_ONCE_STARTS = 30;

// Thirty starts, each pressing at once on another cell across the map (from
// wherever the last start left the pointer, where the window opens): the
// press paints the cell it went down on and no other, every time. The pointer
// is moved as soon as the window shows, while the editor may still be putting
// it back where it rested; a put-back that lands after the move would carry
// the press to the cell of the start before.
TEST_F(EditorWindowTest, FirstPressAtOnceLandsWhereItWentDown)
{
    for (int start = 0; start < AT_ONCE_STARTS && !HasFailure(); ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1) + " of " + std::to_string(AT_ONCE_STARTS));
        if (start > 0) run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        const Point cell = {(start * 7 + 3) % MAP_COLUMNS, (start * 5 + 2) % MAP_ROWS};
        run->write_fixture_tileset();
        run->start_and_wait_for_window();
        const Point c = cell_center(cell.x, cell.y);
        run->hold_left(c.x, c.y);
        ASSERT_TRUE(wait_until_drawn());
        close_and_expect_success();
        std::vector<std::uint8_t> want = empty_map();
        want[static_cast<size_t>(2 * cell_index(cell.x, cell.y))] = 1;
        expect_saved_map(want);
        if (HasFailure()) run->keep_folder();
    }
}

// ---- A refused tileset: no window is ever shown.

TEST_F(EditorWindowTest, RefusedTilesetNeverShowsAWindow)
{
    const XServer& server = shared_x_server();
    run->write_file(DEFAULT_TILESET_FILE, std::vector<std::uint8_t>(600, 'x'));  // not an image
    run->write_file(DEFAULT_MAP_FILE, pattern_map());
    const std::optional<int> code = expect_no_window_shown(server, *run);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1) << run->stderr_text();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    EXPECT_NE(said[0].find("cannot load the tileset tiles.bmp"), std::string::npos) << said[0];
    expect_saved_map(pattern_map());
}

// ---- Displays of other depths: each row on an X server of its own.

struct DepthRow {
    const char* name;
    int depth;
    bool refused;  // ends with one sentence naming the depth, no window shown
    int tolerance; // per channel, the depth's precision (5 bits: 255 / 31)
};

class DisplayDepth : public ::testing::TestWithParam<DepthRow> {};

TEST_P(DisplayDepth, ShowsTheRightColoursOrRefusesBeforeTheWindow)
{
    const DepthRow& row = GetParam();
    XServer server(WindowManager::Openbox, row.depth);
    EditorRun run(server, program_under_test());
    run.write_fixture_tileset();
    run.write_file(DEFAULT_MAP_FILE, pattern_map());

    if (row.refused) {
        const std::optional<int> code = expect_no_window_shown(server, run);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1) << run.stderr_text();
        const std::vector<std::string> said = editor_sentences(run.stderr_text());
        ASSERT_EQ(said.size(), 1u) << run.stderr_text();
        EXPECT_NE(said[0].find(std::to_string(row.depth) + "-bit display"), std::string::npos) << said[0];
        EXPECT_EQ(describe_differences(run.map_bytes(), pattern_map()), "");
        return;
    }

    run.start_and_wait_for_window();
    ASSERT_TRUE(run.wait_pixel(2, 2, WHITE, 10.0)) << "no header drawn";
    // Park the pointer on the header so the preview hides under the bar.
    const Point origin = run.window_position();
    server.run_tool({"xdotool", "mousemove", "--sync", std::to_string(origin.x + 796), std::to_string(origin.y + 12)});
    sleep_ms(300);
    const std::vector<std::uint8_t> map = pattern_map();
    int wrong = 0;
    std::ostringstream first;
    for (int i = 0; i < MAP_CELLS; i += 7) {
        const Point corner = cell_origin(i % MAP_COLUMNS, i / MAP_COLUMNS);
        const Rgb want = expected_cell_color(map[2 * i], map[2 * i + 1]);
        const Rgb got = run.pixel(corner.x + TILE_SIZE / 2, corner.y + TILE_SIZE / 2);
        const bool close = std::abs(got.r - want.r) <= row.tolerance && std::abs(got.g - want.g) <= row.tolerance &&
                           std::abs(got.b - want.b) <= row.tolerance;
        if (!close && wrong++ == 0)
            first << "cell " << i << " shows " << to_string(got) << ", want " << to_string(want);
    }
    EXPECT_EQ(wrong, 0) << first.str();
    run.close_window();
    const std::optional<int> code = run.wait_exit(15.0);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayDepth,
                         ::testing::Values(DepthRow{"Fifteen", 15, true, 0}, DepthRow{"Sixteen", 16, false, 8},
                                           DepthRow{"TwentyFour", 24, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
