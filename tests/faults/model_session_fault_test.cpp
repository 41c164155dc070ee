// A long editing session with the real editor, checked against a model: a
// fixed seed generates a few hundred user actions (choose a tool, toggle a
// layer check box, pick a tile in the Pick Tool view, hold the left button on
// a cell, press the right button for the eyedropper, press where nothing
// should happen). The test keeps its own map and editor state, and after
// every action the whole screen must show what the model says; after closing,
// "mosaic.dat" must equal the model's map byte for byte.
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "fault_fixture.h"

namespace window_test {
namespace {

const unsigned SEED = 20240527;
const int ACTIONS = 220;
const int HOLD_MS = 180;
const double SCREEN_TIMEOUT_S = 5.0;
const int PICK_VIEW_ROWS = 13;         // rows of the fixture tileset shown in the Pick Tool view
const int PICK_AREA = 21;              // Pick Tool cells, in columns and rows
const int TILE_COUNT = 256;
const int STRIP_X = 795;               // right of the last column: no cell
const int TITLE_X = 60;                // the program's name on the header: no action
const int TILES_BOX_CELL = 63;         // header characters of the check boxes' stars
const int LIGHT_BOX_CELL = 80;
// Where the pointer rests after an action, in order of preference.
const std::vector<Point> REST_CELLS = {{32, 23}, {31, 22}, {0, 23}, {32, 12}, {26, 20}, {10, 20}};

enum class Tool { PlaceTile, PlaceLight, PickTool };

// The editor as the test believes it to be.
struct Model {
    std::vector<std::uint8_t> map;
    Tool tool = Tool::PlaceTile;
    int selected = 1;
    bool show_tiles = true;
    bool show_light = true;
};

enum class Kind { ChooseTool, ToggleTiles, ToggleLight, LeftOnCanvas, RightOnCanvas, LeftOnTitle, RightOnHeader };

// One user action: what is pressed and where (a cell, or the strip right of
// the map when column is 33).
struct Action {
    Kind kind;
    Tool tool = Tool::PlaceTile;  // for ChooseTool
    Point cell;                   // for canvas actions
};

// Window x of each tool's header word and the character of its bracket.
int tool_x(Tool t) { return t == Tool::PlaceTile ? PLACE_TILE_X : t == Tool::PlaceLight ? PLACE_LIGHT_X : PICK_TOOL_X; }

// Header character that shows '[' only while tool `t` is chosen.
int tool_bracket(Tool t)
{
    return t == Tool::PlaceTile ? PLACE_TILE_BRACKET : t == Tool::PlaceLight ? PLACE_LIGHT_BRACKET : PICK_TOOL_BRACKET;
}

// Name of a tool for messages.
const char* tool_name(Tool t) { return t == Tool::PlaceTile ? "Place Tile" : t == Tool::PlaceLight ? "Place Light" : "Pick Tool"; }

// The action in words, for messages.
std::string describe(const Action& a)
{
    std::ostringstream s;
    switch (a.kind) {
    case Kind::ChooseTool: s << "choose " << tool_name(a.tool); break;
    case Kind::ToggleTiles: s << "click Show tiles"; break;
    case Kind::ToggleLight: s << "click Show light"; break;
    case Kind::LeftOnCanvas: s << "left on cell (" << a.cell.x << "," << a.cell.y << ")"; break;
    case Kind::RightOnCanvas: s << "right on cell (" << a.cell.x << "," << a.cell.y << ")"; break;
    case Kind::LeftOnTitle: s << "left on the header's title"; break;
    case Kind::RightOnHeader: s << "right on the header"; break;
    }
    return s.str();
}

// Window point of a canvas action's press.
Point press_point(const Action& a)
{
    const Point c = cell_center(std::min(a.cell.x, MAP_COLUMNS - 1), a.cell.y);
    return {a.cell.x >= MAP_COLUMNS ? STRIP_X : c.x, c.y};
}

// Byte offset of layer `light` (0 or 1) of cell (column, row).
size_t byte_of(Point cell, int light) { return static_cast<size_t>(2 * cell_index(cell.x, cell.y) + light); }

// The next action from the generator, given the model (so that presses on
// the canvas suit the tool: picks go over the tileset, paints over the map).
Action next_action(std::mt19937& random, const Model& m)
{
    const auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
    const int r = below(100);
    if (r < 12) return {Kind::ChooseTool, static_cast<Tool>(below(3)), {}};
    if (r < 18) return {Kind::ToggleTiles, Tool::PlaceTile, {}};
    if (r < 24) return {Kind::ToggleLight, Tool::PlaceTile, {}};
    if (r < 26) return {Kind::LeftOnTitle, Tool::PlaceTile, {}};
    if (r < 28) return {Kind::RightOnHeader, Tool::PlaceTile, {}};
    const Kind kind = r < 80 ? Kind::LeftOnCanvas : Kind::RightOnCanvas;
    if (m.tool == Tool::PickTool && kind == Kind::LeftOnCanvas) {
        // Mostly the tileset's tiles; also tiles past 255, columns past 20 and the strip.
        if (below(10) < 8) return {kind, m.tool, {below(PICK_AREA), below(PICK_VIEW_ROWS)}};
        return {kind, m.tool, {below(MAP_COLUMNS + 1), below(MAP_ROWS)}};
    }
    if (below(30) == 0) return {kind, m.tool, {MAP_COLUMNS, below(MAP_ROWS)}};
    return {kind, m.tool, {below(MAP_COLUMNS), below(MAP_ROWS)}};
}

// What the action does to the model: the editor's rules as the README states them.
void apply(Model& m, const Action& a)
{
    switch (a.kind) {
    case Kind::ChooseTool: m.tool = a.tool; break;
    case Kind::ToggleTiles:
        m.show_tiles = !m.show_tiles;
        m.show_light = true;
        break;
    case Kind::ToggleLight:
        m.show_light = !m.show_light;
        m.show_tiles = true;
        break;
    case Kind::LeftOnCanvas:
        if (a.cell.x >= MAP_COLUMNS) break;
        if (m.tool == Tool::PickTool) {
            const int index = a.cell.y * TILESET_COLUMNS + a.cell.x;
            if (a.cell.x < PICK_AREA && a.cell.y < PICK_AREA && index < TILE_COUNT) m.selected = index;
        } else {
            m.map[byte_of(a.cell, m.tool == Tool::PlaceLight)] = static_cast<std::uint8_t>(m.selected);
        }
        break;
    case Kind::RightOnCanvas:
        if (a.cell.x >= MAP_COLUMNS || m.tool == Tool::PickTool) break;
        m.selected = m.map[byte_of(a.cell, m.tool == Tool::PlaceLight)];
        break;
    case Kind::LeftOnTitle:
    case Kind::RightOnHeader: break;
    }
}

// Colour of map cell `cell` under the canvas, without the preview.
Rgb canvas_color(const Model& m, Point cell)
{
    if (m.tool == Tool::PickTool) {
        if (cell.x >= TILESET_COLUMNS || cell.y >= PICK_VIEW_ROWS) return BACKGROUND;
        const int tile = cell.y * TILESET_COLUMNS + cell.x;
        return tile == 0 ? BACKGROUND : fixture_tile_color(tile);
    }
    const int tile = m.map[byte_of(cell, 0)];
    const int light = m.map[byte_of(cell, 1)];
    if (m.show_light && light != 0) return fixture_tile_color(light);
    if (m.show_tiles && tile != 0) return fixture_tile_color(tile);
    return BACKGROUND;
}

// A rest cell away from the acted cell where the preview of the selected tile
// can be told from what lies under it (any, if tile 0 is selected: it is invisible).
Point rest_cell_for(const Model& m, const Action& a)
{
    for (const Point& r : REST_CELLS) {
        const bool acted_here = (a.kind == Kind::LeftOnCanvas || a.kind == Kind::RightOnCanvas) &&
                                a.cell.x == r.x && a.cell.y == r.y;
        if (acted_here) continue;
        if (m.selected == 0 || canvas_color(m, r) != fixture_tile_color(m.selected)) return r;
    }
    return REST_CELLS.back();
}

// The starting map: every tile value, light over a third of the cells.
std::vector<std::uint8_t> starting_map()
{
    std::vector<std::uint8_t> map(MAP_FILE_BYTES, 0);
    for (int i = 0; i < MAP_CELLS; ++i) {
        map[static_cast<size_t>(2 * i)] = static_cast<std::uint8_t>(i % 256);
        map[static_cast<size_t>(2 * i + 1)] = static_cast<std::uint8_t>(i % 3 == 0 ? i * 7 % 256 : 0);
    }
    return map;
}

class ModelSession : public FaultTest {
protected:
    // True if the header character `index` holds black ink in `screen`.
    static bool ink_at(const std::vector<Rgb>& screen, int index)
    {
        for (int y = 8; y < 16; ++y) {
            for (int x = 8 + 8 * index; x < 16 + 8 * index; ++x) {
                if (screen[static_cast<size_t>(y * WINDOW_WIDTH + x)] == BLACK) return true;
            }
        }
        return false;
    }

    // What differs between the screen and the model with the pointer resting
    // on `rest` (first few), "" if nothing.
    std::string screen_differences(const Model& m, Point rest) const
    {
        const std::vector<Rgb> screen = run->pixels(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        std::string text;
        for (Tool t : {Tool::PlaceTile, Tool::PlaceLight, Tool::PickTool}) {
            if (ink_at(screen, tool_bracket(t)) != (t == m.tool)) {
                text += std::string("header marks ") + tool_name(t) + " wrongly; ";
            }
        }
        if (ink_at(screen, TILES_BOX_CELL) != m.show_tiles) text += "Show tiles box wrong; ";
        if (ink_at(screen, LIGHT_BOX_CELL) != m.show_light) text += "Show light box wrong; ";
        for (int row = 0; row < MAP_ROWS; ++row) {
            for (int column = 0; column < MAP_COLUMNS; ++column) {
                Rgb want = canvas_color(m, {column, row});
                if (column == rest.x && row == rest.y && m.selected != 0) want = fixture_tile_color(m.selected);
                const Point o = cell_origin(column, row);
                const Rgb got = screen[static_cast<size_t>(o.y * WINDOW_WIDTH + o.x)];
                if (got != want && text.size() < 400) {
                    text += "cell (" + std::to_string(column) + "," + std::to_string(row) + ") shows " +
                            to_string(got) + ", want " + to_string(want) + "; ";
                }
            }
        }
        return text;
    }

    // Carries out the action with the mouse, then rests the pointer.
    void perform(const Action& a, Point rest)
    {
        switch (a.kind) {
        case Kind::ChooseTool: run->hold_left(tool_x(a.tool), HEADER_CLICK_Y, HOLD_MS); break;
        case Kind::ToggleTiles: run->hold_left(SHOW_TILES_X, HEADER_CLICK_Y, HOLD_MS); break;
        case Kind::ToggleLight: run->hold_left(SHOW_LIGHT_X, HEADER_CLICK_Y, HOLD_MS); break;
        case Kind::LeftOnTitle: run->hold_left(TITLE_X, HEADER_CLICK_Y, HOLD_MS); break;
        case Kind::RightOnHeader: run->hold_right(SHOW_TILES_X, HEADER_CLICK_Y, HOLD_MS); break;
        case Kind::LeftOnCanvas: run->hold_left(press_point(a).x, press_point(a).y, HOLD_MS); break;
        case Kind::RightOnCanvas: run->hold_right(press_point(a).x, press_point(a).y, HOLD_MS); break;
        }
        const Point r = cell_center(rest.x, rest.y);
        run->move_mouse(r.x, r.y);
    }
};

// ACTIONS generated actions; after each the screen matches the model, and the
// saved map equals the model's map.
TEST_F(ModelSession, GeneratedActionsKeepScreenAndSavedMapEqualToTheModel)
{
    Model model;
    model.map = starting_map();
    run->write_file(MAP_NAME, model.map);
    start_synced(model.map);
    ASSERT_FALSE(HasFatalFailure());

    std::mt19937 random(SEED);
    std::vector<std::string> history;
    int counts[7] = {};
    int picks = 0;
    for (int step = 0; step < ACTIONS; ++step) {
        const Action action = next_action(random, model);
        picks += action.kind == Kind::LeftOnCanvas && model.tool == Tool::PickTool;
        apply(model, action);
        const Point rest = rest_cell_for(model, action);
        perform(action, rest);
        history.push_back(std::to_string(step) + ": " + describe(action));
        ++counts[static_cast<int>(action.kind)];

        std::string differences;
        wait_until([&] { return (differences = screen_differences(model, rest)).empty(); }, SCREEN_TIMEOUT_S);
        if (!differences.empty()) {
            std::string recent;
            for (size_t i = history.size() > 6 ? history.size() - 6 : 0; i < history.size(); ++i) {
                recent += history[i] + "\n";
            }
            FAIL() << "after step " << step << " (" << describe(action) << "), model: tool " << tool_name(model.tool)
                   << ", selected " << model.selected << ", tiles " << model.show_tiles << ", light "
                   << model.show_light << "; screen: " << differences << "\nlast actions:\n" << recent;
        }
    }
    std::cout << ACTIONS << " actions: tool " << counts[0] << ", Show tiles " << counts[1] << ", Show light "
              << counts[2] << ", left on canvas " << counts[3] << " (" << picks << " in the Pick Tool view), right on canvas " << counts[4]
              << ", title " << counts[5] << ", right on header " << counts[6] << "\n";

    run->move_mouse(PARK.x, PARK.y);
    const std::optional<int> code = close_and_wait();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    EXPECT_EQ(describe_differences(run->map_bytes(), model.map), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

}  // namespace
}  // namespace window_test
