// The map canvas and the pass that drives it: what the mouse does to the map
// and the selection, and what a frame shows, rendered into memory bitmaps
// with a tileset in which a pixel's colour says which tile lies there.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>

#include "editor.h"
#include "fixture_tileset.h"

namespace {

const int EYEDROPPER_CELL = 142;   // column 10, row 4
const int EYEDROPPER_X = 10 * TILE_SIZE + 5;
const int EYEDROPPER_Y = HEADER_HEIGHT + 4 * TILE_SIZE + 5;
const int NONE = -1;

// The mouse buttons down in a pass.
enum Buttons { NO_BUTTON = 0, LEFT = 1, RIGHT = 2, BOTH = LEFT | RIGHT };

// The map every input case starts from.
TileMap starting_map()
{
    TileMap map;
    map.tiles[EYEDROPPER_CELL] = 200;
    map.light[EYEDROPPER_CELL] = 3;
    return map;
}

// A PassInput for the mouse at (x, y) over the window with the given buttons;
// a left button went down in this pass, where the mouse is.
PassInput mouse(int x, int y, Buttons buttons)
{
    const bool left = (buttons & LEFT) != 0;
    PassInput input;
    input.x = x;
    input.y = y;
    input.left = left;
    input.right = (buttons & RIGHT) != 0;
    input.left_pressed = left;
    input.left_from_header = left && y <= HEADER_HEIGHT;
    return input;
}

// The same input with the pointer outside the window (the library keeps the
// position at the window's edge).
PassInput outside(PassInput input)
{
    input.inside = false;
    return input;
}

// The same input in a later pass of a left press that went down on the map.
PassInput held_from_the_map(PassInput input)
{
    input.left_pressed = false;
    input.left_from_header = false;
    return input;
}

// The same input in a later pass of a left press that went down on the header bar.
PassInput held_from_the_header(PassInput input)
{
    input.left_pressed = false;
    input.left_from_header = true;
    return input;
}

// A cell that a pass changes, and its new value.
struct CellChange {
    int cell = NONE;
    int value = 0;
};

struct InputCase {
    const char* name;
    Tool tool;          // before the pass
    int selected;       // selected tile before the pass
    PassInput input;
    Tool tool_after;
    int selected_after;
    CellChange tile = {};   // the one tile-layer cell that changes, if any
    CellChange light = {};  // the one light-layer cell that changes, if any
};

// Names the case in GoogleTest's messages.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class PassInputCase : public ::testing::TestWithParam<InputCase> {
protected:
    static void SetUpTestSuite() { tileset_ = new ImageHandle(make_fixture_tileset()); }
    static void TearDownTestSuite() { delete tileset_; }
    static ImageHandle* tileset_;
};
ImageHandle* PassInputCase::tileset_ = nullptr;

TEST_P(PassInputCase, ChangesExactlyWhatTheToolAndButtonsSay)
{
    const InputCase& c = GetParam();
    EditorState state;
    state.tool = c.tool;
    state.selected_tile = static_cast<std::uint8_t>(c.selected);
    TileMap map = starting_map();
    TileMap expected = starting_map();
    if (c.tile.cell != NONE) expected.tiles[c.tile.cell] = static_cast<std::uint8_t>(c.tile.value);
    if (c.light.cell != NONE) expected.light[c.light.cell] = static_cast<std::uint8_t>(c.light.value);
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);

    compose_pass(state, map, *tileset_, buffer, c.input);

    EXPECT_EQ(state.tool, c.tool_after);
    EXPECT_EQ(state.selected_tile, c.selected_after);
    for (int i = 0; i < MAP_CELLS; ++i) {
        ASSERT_EQ(map.tiles[i], expected.tiles[i]) << "tile cell " << i;
        ASSERT_EQ(map.light[i], expected.light[i]) << "light cell " << i;
    }
}

const Tool TILE = Tool::PlaceTile;
const Tool LIGHT = Tool::PlaceLight;
const Tool PICK = Tool::PickTool;

INSTANTIATE_TEST_SUITE_P(
    Mouse, PassInputCase,
    ::testing::Values(
        InputCase{.name = "PaintTileCell37", .tool = TILE, .selected = 7,
                  .input = mouse(100, 60, LEFT),
                  .tool_after = TILE, .selected_after = 7, .tile = {.cell = 37, .value = 7}},
        InputCase{.name = "FirstMapRowIsY25", .tool = TILE, .selected = 7,
                  .input = mouse(100, 25, LEFT),
                  .tool_after = TILE, .selected_after = 7, .tile = {.cell = 4, .value = 7}},
        InputCase{.name = "Y24GoesToTheHeader", .tool = TILE, .selected = 7,
                  .input = mouse(100, 24, LEFT),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "Y24OnPlaceLightChoosesItAndPaintsNothing", .tool = TILE, .selected = 7,
                  .input = mouse(300, 24, LEFT),
                  .tool_after = LIGHT, .selected_after = 7},
        InputCase{.name = "PaintLightCell791", .tool = LIGHT, .selected = 7,
                  .input = mouse(791, 599, LEFT),
                  .tool_after = LIGHT, .selected_after = 7, .light = {.cell = 791, .value = 7}},
        InputCase{.name = "StripRightOfTheMap", .tool = TILE, .selected = 7,
                  .input = mouse(795, 300, LEFT),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "EyedropperInTheStrip", .tool = TILE, .selected = 7,
                  .input = mouse(795, 300, RIGHT),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "PickTile43", .tool = PICK, .selected = 7,
                  .input = mouse(30, 75, LEFT),
                  .tool_after = PICK, .selected_after = 43},
        InputCase{.name = "PickRightOfTheTileset", .tool = PICK, .selected = 7,
                  .input = mouse(510, 75, LEFT),
                  .tool_after = PICK, .selected_after = 7},
        InputCase{.name = "PickTile255", .tool = PICK, .selected = 7,
                  .input = mouse(3 * TILE_SIZE, HEADER_HEIGHT + 12 * TILE_SIZE, LEFT),
                  .tool_after = PICK, .selected_after = 255},
        InputCase{.name = "PickAbove255IsRefused", .tool = PICK, .selected = 7,
                  .input = mouse(4 * TILE_SIZE, HEADER_HEIGHT + 12 * TILE_SIZE, LEFT),
                  .tool_after = PICK, .selected_after = 7},
        InputCase{.name = "PickBelowRow20IsRefused", .tool = PICK, .selected = 7,
                  .input = mouse(30, HEADER_HEIGHT + 21 * TILE_SIZE, LEFT),
                  .tool_after = PICK, .selected_after = 7},
        InputCase{.name = "EyedropperReadsTheTileLayer", .tool = TILE, .selected = 7,
                  .input = mouse(EYEDROPPER_X, EYEDROPPER_Y, RIGHT),
                  .tool_after = TILE, .selected_after = 200},
        InputCase{.name = "EyedropperReadsTheLightLayer", .tool = LIGHT, .selected = 7,
                  .input = mouse(EYEDROPPER_X, EYEDROPPER_Y, RIGHT),
                  .tool_after = LIGHT, .selected_after = 3},
        InputCase{.name = "EyedropperDoesNothingForPickTool", .tool = PICK, .selected = 7,
                  .input = mouse(EYEDROPPER_X, EYEDROPPER_Y, RIGHT),
                  .tool_after = PICK, .selected_after = 7},
        InputCase{.name = "RightButtonOnTheHeaderDoesNothing", .tool = TILE, .selected = 7,
                  .input = mouse(EYEDROPPER_X, 10, RIGHT),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "BothButtonsWriteThenReadBack", .tool = TILE, .selected = 9,
                  .input = mouse(EYEDROPPER_X, EYEDROPPER_Y, BOTH),
                  .tool_after = TILE, .selected_after = 9, .tile = {.cell = EYEDROPPER_CELL, .value = 9}},
        InputCase{.name = "BothButtonsOnTheLightLayer", .tool = LIGHT, .selected = 9,
                  .input = mouse(EYEDROPPER_X, EYEDROPPER_Y, BOTH),
                  .tool_after = LIGHT, .selected_after = 9, .light = {.cell = EYEDROPPER_CELL, .value = 9}},
        InputCase{.name = "NoButtonChangesNothing", .tool = TILE, .selected = 7,
                  .input = mouse(100, 60, NO_BUTTON),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "OutsideTheWindowNothingIsPainted", .tool = TILE, .selected = 7,
                  .input = outside(mouse(0, 500, LEFT)),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "OutsideTheWindowNothingIsPicked", .tool = PICK, .selected = 7,
                  .input = outside(mouse(30, 75, LEFT)),
                  .tool_after = PICK, .selected_after = 7},
        InputCase{.name = "OutsideTheWindowNoEyedropper", .tool = TILE, .selected = 7,
                  .input = outside(mouse(EYEDROPPER_X, EYEDROPPER_Y, RIGHT)),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "OutsideTheWindowNoHeaderAction", .tool = TILE, .selected = 7,
                  .input = outside(mouse(300, 0, LEFT)),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "BackInsideAHeldPressPaintsAgain", .tool = TILE, .selected = 7,
                  .input = held_from_the_map(mouse(100, 60, LEFT)),
                  .tool_after = TILE, .selected_after = 7, .tile = {.cell = 37, .value = 7}},
        InputCase{.name = "APressFromTheMapDoesNothingOnTheHeader", .tool = LIGHT, .selected = 7,
                  .input = held_from_the_map(mouse(220, 12, LEFT)),
                  .tool_after = LIGHT, .selected_after = 7},
        InputCase{.name = "APressFromTheHeaderChoosesToolsWhileHeld", .tool = LIGHT, .selected = 7,
                  .input = held_from_the_header(mouse(220, 12, LEFT)),
                  .tool_after = TILE, .selected_after = 7},
        InputCase{.name = "APressFromTheHeaderPaintsOnTheMap", .tool = LIGHT, .selected = 7,
                  .input = held_from_the_header(mouse(100, 60, LEFT)),
                  .tool_after = LIGHT, .selected_after = 7, .light = {.cell = 37, .value = 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// A check box flips once per press however many passes the press lasts; a
// tool choice holds on every pass.
TEST(Pass, HeldPressOnACheckBoxFlipsItOnce)
{
    ImageHandle tileset = make_fixture_tileset();
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    EditorState state;
    TileMap map;
    for (int pass = 0; pass < 10; ++pass) {
        PassInput input = mouse(560, 12, LEFT);
        input.left_pressed = (pass == 0);
        compose_pass(state, map, tileset, buffer, input);
    }
    EXPECT_FALSE(state.show_tiles);
    EXPECT_TRUE(state.show_light);
}

// A Pick Tool click on a tile that does not lie wholly inside a 240 x 240
// tileset (10 x 10 tiles) changes nothing; a tile inside it is picked.
struct SmallPickCase {
    const char* name;
    int x, y;
    int selected_after;  // 7, the value before, where nothing is picked
};

// Names the case in GoogleTest's messages.
void PrintTo(const SmallPickCase& c, std::ostream* os) { *os << c.name; }

class PickBesideASmallTileset : public ::testing::TestWithParam<SmallPickCase> {};

TEST_P(PickBesideASmallTileset, PicksOnlyTilesInsideTheImage)
{
    const SmallPickCase& c = GetParam();
    ImageHandle tileset(240, 240);
    clear_to_color(tileset.bitmap, makecol(0, 200, 0));
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    EditorState state;
    state.tool = Tool::PickTool;
    state.selected_tile = 7;
    TileMap map;
    compose_pass(state, map, tileset, buffer, mouse(c.x, c.y, LEFT));
    EXPECT_EQ(state.selected_tile, c.selected_after);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, PickBesideASmallTileset,
    ::testing::Values(SmallPickCase{.name = "Tile9IsTheLastOfRow0", .x = 9 * TILE_SIZE + 23, .y = 36, .selected_after = 9},
                      SmallPickCase{.name = "Tile10StartsAtTheRightEdge", .x = 240, .y = 36, .selected_after = 7},
                      SmallPickCase{.name = "Tile12IsRightOfTheImage", .x = 300, .y = 36, .selected_after = 7},
                      SmallPickCase{.name = "Tile198IsTheLastInside", .x = 9 * TILE_SIZE, .y = HEADER_HEIGHT + 9 * TILE_SIZE + 23,
                                    .selected_after = 198},
                      SmallPickCase{.name = "Tile211IsBelowTheImage", .x = 30, .y = HEADER_HEIGHT + 10 * TILE_SIZE + 12,
                                    .selected_after = 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Frames --------------------------------------------------------------------

class Frame : public ::testing::Test {
protected:
    // Renders one pass with the mouse at (x, y), no button down.
    void render(int x = 796, int y = 590)
    {
        clear_to_color(buffer.bitmap, makecol(0, 0, 0));
        compose_pass(state, map, tileset, buffer, mouse(x, y, NO_BUTTON));
    }
    int pixel(int x, int y) const { return getpixel(buffer.bitmap, x, y); }

    ImageHandle tileset = make_fixture_tileset();
    ImageHandle buffer{SCREEN_WIDTH, SCREEN_HEIGHT};
    EditorState state;
    TileMap map;
};

TEST_F(Frame, EmptyMapShowsTheBackgroundUnderTheBar)
{
    render();
    EXPECT_EQ(pixel(0, HEADER_HEIGHT), background_color());
    EXPECT_EQ(pixel(791, 599), background_color());
    EXPECT_EQ(pixel(400, 300), background_color());
    EXPECT_EQ(pixel(799, 0), makecol(255, 255, 255));
}

TEST_F(Frame, LightTileIsDrawnOverTheTileTileWhichShowsThroughItsMask)
{
    int cell = cell_index(4, 1);  // covers x 96 to 119, y 48 to 71
    map.tiles[cell] = 1;
    map.light[cell] = HALF_MASKED_TILE;
    render();
    EXPECT_EQ(pixel(96, 48), frame_tile_color(1));        // left half: the mask lets tile 1 through
    EXPECT_EQ(pixel(107, 71), frame_tile_color(1));
    EXPECT_EQ(pixel(108, 48), frame_tile_color(21));      // right half: the light tile
    EXPECT_EQ(pixel(119, 71), frame_tile_color(21));
    EXPECT_EQ(pixel(95, 48), background_color());
    EXPECT_EQ(pixel(120, 71), background_color());
}

TEST_F(Frame, HiddenLayersAreNotDrawn)
{
    int cell = cell_index(4, 1);
    map.tiles[cell] = 1;
    map.light[cell] = HALF_MASKED_TILE;

    state.show_light = false;
    render();
    EXPECT_EQ(pixel(110, 60), frame_tile_color(1));

    state.show_light = true;
    state.show_tiles = false;
    render();
    EXPECT_EQ(pixel(100, 60), background_color());
    EXPECT_EQ(pixel(110, 60), frame_tile_color(21));
}

TEST_F(Frame, Tile255IsCutFromTheFourthColumnOfRow12)
{
    // Mark the tileset at (72, 288), the corner of tile 255, to see it drawn.
    putpixel(tileset.bitmap, 72, 288, makecol(1, 2, 3));
    map.tiles[0] = 255;
    render();
    EXPECT_EQ(pixel(0, HEADER_HEIGHT), makecol(1, 2, 3));
    EXPECT_EQ(pixel(23, 47), frame_tile_color(255));
}

TEST_F(Frame, PreviewFollowsTheMouseSnappedToTheGrid)
{
    state.selected_tile = 5;
    render(100, 60);
    EXPECT_EQ(pixel(96, 48), frame_tile_color(5));
    EXPECT_EQ(pixel(119, 71), frame_tile_color(5));
    EXPECT_EQ(pixel(95, 48), background_color());
    EXPECT_EQ(pixel(120, 71), background_color());
    EXPECT_EQ(pixel(96, 72), background_color());
}

TEST_F(Frame, HeaderBarCoversThePreviewInRows0To23)
{
    state.selected_tile = 5;
    render(100, 10);
    for (int y = 0; y < HEADER_HEIGHT; ++y) EXPECT_NE(pixel(100, y), frame_tile_color(5)) << "row " << y;
    EXPECT_EQ(pixel(100, 20), makecol(255, 255, 255));
    EXPECT_EQ(pixel(100, HEADER_HEIGHT), background_color());
}

TEST_F(Frame, PickToolShowsTheTilesetInsteadOfTheMap)
{
    map.tiles[cell_index(0, 0)] = 9;
    state.tool = Tool::PickTool;
    render();
    EXPECT_EQ(pixel(30, 75), frame_tile_color(43));
    EXPECT_EQ(pixel(0, HEADER_HEIGHT), background_color());  // tile 0 is all mask: the map's tile 9 is not drawn
    EXPECT_EQ(pixel(503, HEADER_HEIGHT + 311), background_color());  // the mask-coloured slots after tile 255
    EXPECT_EQ(pixel(504, 30), background_color());
}

// Tiles whose 24 x 24 rectangle does not lie wholly in the image draw nothing
// and read nothing outside it; the Pick Tool still draws the whole image.
struct SmallTilesetCase {
    const char* name;
    int width, height;
    int drawn_tile;     // a tile inside the image, or NONE
    int missing_tile;   // a tile that reaches past the image
};

class SmallTileset : public ::testing::TestWithParam<SmallTilesetCase> {};

TEST_P(SmallTileset, DrawsOnlyTilesWhollyInsideTheImage)
{
    const SmallTilesetCase& c = GetParam();
    ImageHandle tileset(c.width, c.height);
    int green = makecol(0, 200, 0);
    clear_to_color(tileset.bitmap, green);
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    EditorState state;
    TileMap map;
    std::fill(std::begin(map.tiles), std::end(map.tiles), static_cast<std::uint8_t>(c.missing_tile));
    std::fill(std::begin(map.light), std::end(map.light), static_cast<std::uint8_t>(c.missing_tile));
    map.light[cell_index(1, 0)] = static_cast<std::uint8_t>(c.drawn_tile == NONE ? 0 : c.drawn_tile);
    state.selected_tile = static_cast<std::uint8_t>(c.missing_tile);

    compose_pass(state, map, tileset, buffer, mouse(300, 300, NO_BUTTON));
    EXPECT_EQ(getpixel(buffer.bitmap, 5, 30), background_color());
    EXPECT_EQ(getpixel(buffer.bitmap, 300, 300), background_color());  // the preview
    if (c.drawn_tile != NONE) {
        EXPECT_EQ(getpixel(buffer.bitmap, HEADER_HEIGHT + 5, 30), green);
    }

    state.tool = Tool::PickTool;
    compose_pass(state, map, tileset, buffer, mouse(700, 500, NO_BUTTON));
    EXPECT_EQ(getpixel(buffer.bitmap, c.width - 1, HEADER_HEIGHT + c.height - 1), green);
    EXPECT_EQ(getpixel(buffer.bitmap, c.width, HEADER_HEIGHT), background_color());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTileset,
                         ::testing::Values(SmallTilesetCase{.name = "OnePixel", .width = 1, .height = 1, .drawn_tile = NONE, .missing_tile = 0},
                                           SmallTilesetCase{.name = "OneTile", .width = 24, .height = 24, .drawn_tile = NONE, .missing_tile = 1},
                                           SmallTilesetCase{.name = "OneTileTall", .width = 24, .height = 24, .drawn_tile = NONE, .missing_tile = 21},
                                           SmallTilesetCase{.name = "WidthNotAMultipleOf24", .width = 50, .height = 30, .drawn_tile = 1, .missing_tile = 2},
                                           // Tile 2 would show a 12-pixel sliver (x 48 to 59): pixel 5 of its cell lies inside it.
                                           SmallTilesetCase{.name = "SliverRightOfTheLastWholeTile", .width = 60, .height = 24, .drawn_tile = 1, .missing_tile = 2},
                                           SmallTilesetCase{.name = "Last", .width = 504, .height = 300, .drawn_tile = 20, .missing_tile = 255}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
