// A long editing session with the real editor, checked against a model: a
// fixed seed generates 200 user actions (choose a tool, toggle a
// layer check box, pick a tile in the Pick Tool view, hold the left button on
// a cell, press the right button for the eyedropper, press where nothing
// should happen). The test keeps its own map and editor state, and after
// every action the whole screen must show what the model says; after closing,
// "mosaic.dat" must equal the model's map byte for byte.
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "fault_fixture.h"

namespace window_test {
namespace {

const unsigned SEED = 20240527;
const int ACTIONS = 200;
const int HOLD_MS = 180;               // the shortest press
const double SCREEN_TIMEOUT_S = 15.0;  // generous: a loaded machine may hold the screen back for seconds
const int LEFT_BUTTON = 1;             // xdotool's button numbers
const int RIGHT_BUTTON = 3;
const int STRIP_X = 795;               // right of the last column: no cell
const int TITLE_X = header_middle_x("Mosaicforge");  // the program's name on the header: no action
const int TILES_BOX_CELL = header_index("Show tiles") - 3;  // header characters of the check boxes' stars
const int LIGHT_BOX_CELL = header_index("Show light") - 3;
// Where the pointer rests after an action, in order of preference.
const std::vector<Point> REST_CELLS = {{32, 23}, {31, 22}, {0, 23}, {32, 12}, {26, 20}, {10, 20}};

// The editor as the test believes it to be.
struct Model {
    std::vector<std::uint8_t> map;
    Tool tool = Tool::PlaceTile;
    int selected = 1;
    bool show_tiles = true;
    bool show_light = true;
};

enum class Kind { ChooseTool, ToggleTiles, ToggleLight, LeftOnCanvas, RightOnCanvas, LeftOnTitle, RightOnHeader };

// How often the generator makes each kind of action (weights out of their
// sum), and its name in the session's counts.
struct ActionOdds {
    Kind kind;
    const char* name;
    int weight;
};
const ActionOdds ACTION_ODDS[] = {
    {.kind = Kind::ChooseTool, .name = "tool", .weight = 12},
    {.kind = Kind::ToggleTiles, .name = "Show tiles", .weight = 6},
    {.kind = Kind::ToggleLight, .name = "Show light", .weight = 6},
    {.kind = Kind::LeftOnTitle, .name = "title", .weight = 2},
    {.kind = Kind::RightOnHeader, .name = "right on header", .weight = 2},
    {.kind = Kind::LeftOnCanvas, .name = "left on canvas", .weight = 52},
    {.kind = Kind::RightOnCanvas, .name = "right on canvas", .weight = 20},
};

// A tool's word on the header: where a click chooses it and which character
// holds ink while it is chosen.
struct ToolWord {
    Tool tool;
    const char* name;
    int x;
    int bracket;
};
const ToolWord TOOL_WORDS[] = {
    {.tool = Tool::PlaceTile, .name = "Place Tile", .x = PLACE_TILE_X, .bracket = PLACE_TILE_BRACKET},
    {.tool = Tool::PlaceLight, .name = "Place Light", .x = PLACE_LIGHT_X, .bracket = PLACE_LIGHT_BRACKET},
    {.tool = Tool::PickTool, .name = "Pick Tool", .x = PICK_TOOL_X, .bracket = PICK_TOOL_BRACKET},
};

// One user action: what is pressed and where (a cell, or the strip right of
// the map when column is 33).
struct Action {
    Kind kind;
    Tool tool = Tool::PlaceTile;  // for ChooseTool
    Point cell;                   // for canvas actions
};

// The header word of tool `t`.
const ToolWord& word_of(Tool t)
{
    for (const ToolWord& w : TOOL_WORDS) {
        if (w.tool == t) return w;
    }
    throw HarnessError("a tool without a header word");
}

// Name of a tool for messages.
const char* tool_name(Tool t) { return word_of(t).name; }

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

// Window point where the action presses: a header word, a cell or the strip.
Point press_point(const Action& a)
{
    switch (a.kind) {
    case Kind::ChooseTool: return {word_of(a.tool).x, HEADER_CLICK_Y};
    case Kind::ToggleTiles:
    case Kind::RightOnHeader: return {SHOW_TILES_X, HEADER_CLICK_Y};
    case Kind::ToggleLight: return {SHOW_LIGHT_X, HEADER_CLICK_Y};
    case Kind::LeftOnTitle: return {TITLE_X, HEADER_CLICK_Y};
    case Kind::LeftOnCanvas:
    case Kind::RightOnCanvas: break;
    }
    const Point c = cell_center(std::min(a.cell.x, MAP_COLUMNS - 1), a.cell.y);
    return {a.cell.x >= MAP_COLUMNS ? STRIP_X : c.x, c.y};
}

// The xdotool button the action presses.
int button_of(const Action& a)
{
    return a.kind == Kind::RightOnCanvas || a.kind == Kind::RightOnHeader ? RIGHT_BUTTON : LEFT_BUTTON;
}

// Byte offset of layer `light` (0 or 1) of cell (column, row).
size_t byte_of(Point cell, int light) { return static_cast<size_t>(2 * cell_index(cell.x, cell.y) + light); }

// The sum of the weights in ACTION_ODDS.
int total_weight()
{
    int total = 0;
    for (const ActionOdds& odds : ACTION_ODDS) total += odds.weight;
    return total;
}

// The kind whose share of the weights, laid end to end in table order, holds
// `r` (0 <= r < total_weight()).
Kind kind_at(int r)
{
    for (const ActionOdds& odds : ACTION_ODDS) {
        if (r < odds.weight) return odds.kind;
        r -= odds.weight;
    }
    throw HarnessError("a draw past the action weights");
}

// The next action from the generator, given the model (so that presses on
// the canvas suit the tool: picks go over the tileset, paints over the map).
Action next_action(std::mt19937& random, const Model& m)
{
    const auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
    const Kind kind = kind_at(below(static_cast<unsigned>(total_weight())));
    if (kind == Kind::ChooseTool) {
        return {kind, TOOL_WORDS[below(static_cast<unsigned>(std::size(TOOL_WORDS)))].tool, {}};
    }
    if (kind != Kind::LeftOnCanvas && kind != Kind::RightOnCanvas) return {kind, Tool::PlaceTile, {}};
    if (m.tool == Tool::PickTool && kind == Kind::LeftOnCanvas) {
        // Mostly the tileset's tiles; also tiles past 255, columns past 20 and the strip.
        if (below(10) < 8) return {kind, m.tool, {below(PICK_COLUMNS), below(FIXTURE_TILESET_ROWS)}};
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
            if (a.cell.x < PICK_COLUMNS && a.cell.y < PICK_ROWS && index < TILE_COUNT) m.selected = index;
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
        if (cell.x >= TILESET_COLUMNS || cell.y >= FIXTURE_TILESET_ROWS) return BACKGROUND_COLOR;
        const int tile = cell.y * TILESET_COLUMNS + cell.x;
        return tile == 0 ? BACKGROUND_COLOR : window_tile_color(tile);
    }
    const int tile = m.map[byte_of(cell, 0)];
    const int light = m.map[byte_of(cell, 1)];
    if (m.show_light && light != 0) return window_tile_color(light);
    if (m.show_tiles && tile != 0) return window_tile_color(tile);
    return BACKGROUND_COLOR;
}

// A rest cell away from the acted cell where the preview of the selected tile
// can be told from what lies under it (any, if tile 0 is selected: it is invisible).
Point rest_cell_for(const Model& m, const Action& a)
{
    for (const Point& r : REST_CELLS) {
        const bool acted_here = (a.kind == Kind::LeftOnCanvas || a.kind == Kind::RightOnCanvas) &&
                                a.cell.x == r.x && a.cell.y == r.y;
        if (acted_here) continue;
        if (m.selected == 0 || canvas_color(m, r) != window_tile_color(m.selected)) return r;
    }
    return REST_CELLS.back();
}

// The starting map: every tile value, light over a third of the cells.
std::vector<std::uint8_t> starting_map()
{
    std::vector<std::uint8_t> map(MAP_FILE_SIZE, 0);
    for (int i = 0; i < MAP_CELLS; ++i) {
        map[static_cast<size_t>(2 * i)] = static_cast<std::uint8_t>(i % TILE_COUNT);
        map[static_cast<size_t>(2 * i + 1)] = static_cast<std::uint8_t>(i % 3 == 0 ? i * 7 % TILE_COUNT : 0);
    }
    return map;
}

// What the window must show: ink in the header's marking characters, and the
// colour of every cell's top-left pixel.
struct Expected {
    std::vector<bool> ink;   // by header_marks()
    std::vector<Rgb> cells;  // by cell index
};

// A header character that shows whether a tool is chosen or a layer shown.
struct HeaderMark {
    int character;                            // index on the header line
    std::function<bool(const Model&)> inked;  // whether the model puts ink there
};

// Every tool's bracket, then the two check boxes' stars.
const std::vector<HeaderMark>& header_marks()
{
    static const std::vector<HeaderMark> marks = [] {
        std::vector<HeaderMark> made;
        for (const ToolWord& w : TOOL_WORDS) {
            made.push_back({w.bracket, [tool = w.tool](const Model& m) { return m.tool == tool; }});
        }
        made.push_back({TILES_BOX_CELL, [](const Model& m) { return m.show_tiles; }});
        made.push_back({LIGHT_BOX_CELL, [](const Model& m) { return m.show_light; }});
        return made;
    }();
    return marks;
}

// The screen for model `m` with the pointer over map cell `pointer` (or
// anywhere the preview hides nothing: the header, the strip).
Expected expected_screen(const Model& m, std::optional<Point> pointer)
{
    Expected e;
    for (const HeaderMark& mark : header_marks()) e.ink.push_back(mark.inked(m));
    for (int i = 0; i < MAP_CELLS; ++i) {
        const Point cell = {i % MAP_COLUMNS, i / MAP_COLUMNS};
        const bool under_pointer = pointer && pointer->x == cell.x && pointer->y == cell.y;
        e.cells.push_back(under_pointer && m.selected != 0 ? window_tile_color(m.selected) : canvas_color(m, cell));
    }
    return e;
}

// The map cell under a press of the action, if the press is on a cell.
std::optional<Point> pressed_cell(const Action& a)
{
    const bool on_canvas = a.kind == Kind::LeftOnCanvas || a.kind == Kind::RightOnCanvas;
    if (!on_canvas || a.cell.x >= MAP_COLUMNS) return std::nullopt;
    return a.cell;
}

// True if holding the action's button changes the screen: the press can be
// seen before the button is released.
bool changes_while_held(const Action& a, const Model& before, const Model& after)
{
    const Expected was = expected_screen(before, pressed_cell(a));
    const Expected will = expected_screen(after, pressed_cell(a));
    return was.ink != will.ink || was.cells != will.cells;
}

class ModelSession : public FaultTest {
protected:
    // True if the header character `index` holds black ink in `screen` (the
    // window's pixels from its top, SCREEN_WIDTH to a row).
    static bool ink_at(const std::vector<Rgb>& screen, int index)
    {
        const Point corner = header_char_origin(index);
        for (int y = corner.y; y < corner.y + FONT_CHAR_HEIGHT; ++y) {
            for (int x = corner.x; x < corner.x + FONT_CHAR_WIDTH; ++x) {
                if (screen[static_cast<size_t>(y * SCREEN_WIDTH + x)] == BLACK) return true;
            }
        }
        return false;
    }

    // Where the screen differs from `want` (first few), "" if nowhere.
    std::string screen_differences(const Expected& want) const
    {
        const std::vector<Rgb> screen = run->pixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        std::string text;
        for (size_t k = 0; k < want.ink.size(); ++k) {
            const int character = header_marks()[k].character;
            if (ink_at(screen, character) != want.ink[k]) {
                text += "header character " + std::to_string(character) + (want.ink[k] ? " blank; " : " inked; ");
            }
        }
        for (int i = 0; i < MAP_CELLS; ++i) {
            const Point o = cell_origin(i % MAP_COLUMNS, i / MAP_COLUMNS);
            const Rgb got = screen[static_cast<size_t>(o.y * SCREEN_WIDTH + o.x)];
            if (got != want.cells[i] && text.size() < 400) {
                text += "cell (" + std::to_string(i % MAP_COLUMNS) + "," + std::to_string(i / MAP_COLUMNS) +
                        ") shows " + to_string(got) + ", want " + to_string(want.cells[i]) + "; ";
            }
        }
        return text;
    }

    // What of the change from `was` to `will` the screen does not show yet,
    // "" once it all shows: the header marks if they change (a tool or a
    // layer), else the few cells that change (a pick, a paint, the eyedropper).
    std::string unshown_changes(const Expected& will, const Expected& was) const
    {
        std::string text;
        if (will.ink != was.ink) {
            const std::vector<Rgb> header = run->pixels(0, 0, SCREEN_WIDTH, HEADER_HEIGHT);
            for (size_t k = 0; k < will.ink.size(); ++k) {
                const int character = header_marks()[k].character;
                if (will.ink[k] != was.ink[k] && ink_at(header, character) != will.ink[k]) {
                    text += "header character " + std::to_string(character) + (will.ink[k] ? " blank; " : " inked; ");
                }
            }
            return text;
        }
        for (int i = 0; i < MAP_CELLS; ++i) {
            if (will.cells[i] == was.cells[i]) continue;
            const Point o = cell_origin(i % MAP_COLUMNS, i / MAP_COLUMNS);
            const Rgb got = run->pixel(o.x, o.y);
            if (got != will.cells[i]) {
                text += "cell (" + std::to_string(i % MAP_COLUMNS) + "," + std::to_string(i / MAP_COLUMNS) +
                        ") shows " + to_string(got) + ", want " + to_string(will.cells[i]) + "; ";
            }
        }
        return text;
    }

    // Presses the action's button where it acts. Where the action changes the
    // screen while the button is down, the button is held until the frame
    // that shows the change; else for HOLD_MS (the editor latches the press
    // and the screen after the release must show it). Returns "" or what
    // never showed.
    std::string press(const Action& a, const Model& before, const Model& after)
    {
        const Point at = press_point(a);
        const std::vector<int> button = {button_of(a)};
        const Expected was = expected_screen(before, pressed_cell(a));
        const Expected will = expected_screen(after, pressed_cell(a));

        run->press_buttons(at.x, at.y, button);
        const double pressed_at = now_seconds();
        std::string missing;
        if (changes_while_held(a, before, after)) {
            wait_until([&] { return (missing = unshown_changes(will, was)).empty(); }, SCREEN_TIMEOUT_S);
        }
        const int held_ms = static_cast<int>((now_seconds() - pressed_at) * 1000);
        if (held_ms < HOLD_MS) sleep_ms(HOLD_MS - held_ms);
        run->release_buttons(button);
        return missing;
    }
};

// ACTIONS generated actions; after each the screen matches the model, and the
// saved map equals the model's map.
TEST_F(ModelSession, GeneratedActionsKeepScreenAndSavedMapEqualToTheModel)
{
    Model model;
    model.map = starting_map();
    run->write_file(DEFAULT_MAP_FILE, model.map);
    start_synced(model.map);
    ASSERT_FALSE(HasFatalFailure());

    std::mt19937 random(SEED);
    std::vector<std::string> history;
    std::map<Kind, int> counts;
    int picks = 0;
    for (int step = 0; step < ACTIONS; ++step) {
        const Action action = next_action(random, model);
        const Model before = model;
        picks += action.kind == Kind::LeftOnCanvas && model.tool == Tool::PickTool;
        apply(model, action);
        history.push_back(std::to_string(step) + ": " + describe(action));
        ++counts[action.kind];
        const auto failure = [&](const std::string& what) {
            std::string recent;
            for (size_t i = history.size() > 6 ? history.size() - 6 : 0; i < history.size(); ++i) {
                recent += history[i] + "\n";
            }
            return "step " + std::to_string(step) + " (" + describe(action) + "), model: tool " +
                   tool_name(model.tool) + ", selected " + std::to_string(model.selected) + ", tiles " +
                   std::to_string(model.show_tiles) + ", light " + std::to_string(model.show_light) + "; " + what +
                   "\nlast actions:\n" + recent;
        };

        const std::string unseen = press(action, before, model);
        ASSERT_EQ(unseen, "") << failure("while the button was held, the screen never showed: " + unseen);
        const Point rest = rest_cell_for(model, action);
        const Point r = cell_center(rest.x, rest.y);
        run->move_mouse(r.x, r.y);
        const Expected want = expected_screen(model, rest);
        std::string differences;
        const auto screen_matches = [&] { return (differences = screen_differences(want)).empty(); };
        wait_until(screen_matches, SCREEN_TIMEOUT_S);
        ASSERT_EQ(differences, "") << failure("after it, the screen shows: " + differences);
    }
    std::cout << ACTIONS << " actions:";
    const char* separator = " ";
    for (const ActionOdds& odds : ACTION_ODDS) {
        std::cout << separator << odds.name << " " << counts[odds.kind];
        if (odds.kind == Kind::LeftOnCanvas) std::cout << " (" << picks << " in the Pick Tool view)";
        separator = ", ";
    }
    std::cout << "\n";

    run->move_mouse(PARK.x, PARK.y);
    const std::optional<int> code = close_and_wait();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    EXPECT_EQ(describe_differences(run->map_bytes(), model.map), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

}  // namespace
}  // namespace window_test
