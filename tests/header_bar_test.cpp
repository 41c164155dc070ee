// The header bar: its line of text and what a press on it does.
#include <allegro.h>
#include <gtest/gtest.h>

#include "header_bar.h"

namespace {

// One row for compose_header_text: the three state fields the line depends on, and the whole line
// expected from them, spaces included.
struct TextCase {
    Tool tool;
    bool show_tiles;
    bool show_light;
    const char* text;
};

class HeaderText : public ::testing::TestWithParam<TextCase> {};

// The exact comparison fixes every column. That matters because HeaderClick's pixel ranges follow
// from the columns: text starts at x 8 with 8 pixels a character, so the "[" of Place Tile in
// column 21 begins at 8 + 21 * 8 = 176.
TEST_P(HeaderText, Is96CharactersWithTheActiveToolBracketed)
{
    const TextCase& c = GetParam();
    EditorState state;
    state.tool = c.tool;
    state.show_tiles = c.show_tiles;
    state.show_light = c.show_light;
    std::string text = compose_header_text(state);
    EXPECT_EQ(text, c.text);
    // Checked apart from the text, so that a row whose expected string was miscounted together
    // with the code still fails.
    EXPECT_EQ(text.size(), 96u);
}

// Each tool is active once. Brackets take the place of the spaces around a name, so changing the
// tool never shifts what stands to its right.
INSTANTIATE_TEST_SUITE_P(
    States, HeaderText,
    ::testing::Values(
        TextCase{.tool = Tool::PlaceTile, .show_tiles = true, .show_light = true,
                 .text = "Mosaicforge v0.5     [Place Tile] Place Light  Pick Tool      [*] Show tiles   [*] Show light   "},
        TextCase{.tool = Tool::PlaceLight, .show_tiles = false, .show_light = true,
                 .text = "Mosaicforge v0.5      Place Tile [Place Light] Pick Tool      [ ] Show tiles   [*] Show light   "},
        TextCase{.tool = Tool::PickTool, .show_tiles = true, .show_light = false,
                 .text = "Mosaicforge v0.5      Place Tile  Place Light [Pick Tool]     [*] Show tiles   [ ] Show light   "}));

// Ties the start values of EditorState to the line: Place Tile active, tiles and light both shown.
TEST(HeaderText, StartsInTheDefaultState)
{
    EXPECT_EQ(compose_header_text(EditorState{}),
              "Mosaicforge v0.5     [Place Tile] Place Light  Pick Tool      [*] Show tiles   [*] Show light   ");
}

// The part of the state a header press may change.
struct Choice {
    Tool tool;
    bool show_tiles;
    bool show_light;
};

// One press at x. The state after it is given in full, so a row also fails when a field that
// should have stayed put changes.
struct ClickCase {
    const char* name;
    int x;
    bool press_started;  // the button went down in this pass (else: held)
    Choice before;
    Choice after;
};

class HeaderClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(HeaderClick, AppliesTheAreaUnderX)
{
    const ClickCase& c = GetParam();
    EditorState state;
    state.tool = c.before.tool;
    // An arbitrary value, set so that the check at the end can tell whether a header press
    // disturbs the selected tile.
    state.selected_tile = 77;
    state.show_tiles = c.before.show_tiles;
    state.show_light = c.before.show_light;

    // Only x is passed, so the rows say nothing about how a press is found to be on the bar.
    handle_header_click(state, c.x, c.press_started);

    EXPECT_EQ(state.tool, c.after.tool);
    EXPECT_EQ(state.show_tiles, c.after.show_tiles);
    EXPECT_EQ(state.show_light, c.after.show_light);
    EXPECT_EQ(state.selected_tile, 77);
}

const Tool TILE = Tool::PlaceTile;
const Tool LIGHT = Tool::PlaceLight;
const Tool PICK = Tool::PickTool;
const bool SHOWN = true;
const bool HIDDEN = false;
const bool PRESSED = true;  // the pass in which the button went down
const bool HELD = false;    // a later pass of the same press

// Ranges include both ends: Place Tile 176 to 271 (12 characters), Place Light 272 to 375 (13),
// Pick Tool 376 to 463 (11), Show tiles 504 to 615 and Show light 640 to 751 (14 each). Tools also
// answer to a held button, since choosing one twice changes nothing; a box flips only in the pass
// where the press starts, or it would flicker while held. Tiles and light are never both hidden:
// hiding one while the other is off turns the other on.
INSTANTIATE_TEST_SUITE_P(
    Areas, HeaderClick,
    ::testing::Values(
        ClickCase{.name = "LeftOfPlaceTile", .x = 175, .press_started = PRESSED,
                  .before = {PICK, SHOWN, SHOWN}, .after = {PICK, SHOWN, SHOWN}},
        ClickCase{.name = "FirstPixelOfPlaceTile", .x = 176, .press_started = PRESSED,
                  .before = {PICK, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "LastPixelOfPlaceTile", .x = 271, .press_started = HELD,
                  .before = {PICK, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "FirstPixelOfPlaceLight", .x = 272, .press_started = HELD,
                  .before = {TILE, SHOWN, SHOWN}, .after = {LIGHT, SHOWN, SHOWN}},
        ClickCase{.name = "LastPixelOfPlaceLight", .x = 375, .press_started = HELD,
                  .before = {TILE, SHOWN, SHOWN}, .after = {LIGHT, SHOWN, SHOWN}},
        ClickCase{.name = "FirstPixelOfPickTool", .x = 376, .press_started = HELD,
                  .before = {TILE, SHOWN, SHOWN}, .after = {PICK, SHOWN, SHOWN}},
        ClickCase{.name = "LastPixelOfPickTool", .x = 463, .press_started = HELD,
                  .before = {TILE, SHOWN, SHOWN}, .after = {PICK, SHOWN, SHOWN}},
        ClickCase{.name = "RightOfPickTool", .x = 464, .press_started = PRESSED,
                  .before = {TILE, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "OnTheName", .x = 40, .press_started = PRESSED,
                  .before = {LIGHT, SHOWN, SHOWN}, .after = {LIGHT, SHOWN, SHOWN}},
        ClickCase{.name = "HideTiles", .x = 504, .press_started = PRESSED,
                  .before = {TILE, SHOWN, SHOWN}, .after = {TILE, HIDDEN, SHOWN}},
        ClickCase{.name = "HideTilesForcesLightOn", .x = 615, .press_started = PRESSED,
                  .before = {TILE, SHOWN, HIDDEN}, .after = {TILE, HIDDEN, SHOWN}},
        ClickCase{.name = "ShowTilesAgain", .x = 560, .press_started = PRESSED,
                  .before = {TILE, HIDDEN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "HideLightForcesTilesOn", .x = 640, .press_started = PRESSED,
                  .before = {LIGHT, HIDDEN, SHOWN}, .after = {LIGHT, SHOWN, HIDDEN}},
        ClickCase{.name = "HideLight", .x = 751, .press_started = PRESSED,
                  .before = {LIGHT, SHOWN, SHOWN}, .after = {LIGHT, SHOWN, HIDDEN}},
        ClickCase{.name = "GapBetweenBoxes", .x = 620, .press_started = PRESSED,
                  .before = {TILE, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "RightOfShowLight", .x = 752, .press_started = PRESSED,
                  .before = {TILE, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "HeldBoxDoesNotFlipAgain", .x = 560, .press_started = HELD,
                  .before = {TILE, SHOWN, SHOWN}, .after = {TILE, SHOWN, SHOWN}},
        ClickCase{.name = "HeldLightBoxDoesNotFlipAgain", .x = 700, .press_started = HELD,
                  .before = {TILE, SHOWN, HIDDEN}, .after = {TILE, SHOWN, HIDDEN}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawing the bar: white over rows 0 to 23, black text from (8, 8), nothing below.
TEST(HeaderBar, DrawsAWhiteBarWithBlackTextOverRows0To23)
{
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    // A colour the bar does not use, so a pixel left undrawn or drawn below the bar can be told
    // apart.
    int red = makecol(255, 0, 0);
    clear_to_color(buffer.bitmap, red);
    draw_header_bar(buffer, compose_header_text(EditorState{}));

    int white = makecol(255, 255, 255);
    EXPECT_EQ(getpixel(buffer.bitmap, 0, 0), white);
    EXPECT_EQ(getpixel(buffer.bitmap, 799, 23), white);
    EXPECT_EQ(getpixel(buffer.bitmap, 400, 24), red);
    // The "M" of the name: its first column is set in the font's top rows.
    int black_in_m = 0;
    // The 8 x 8 cell of the first character, with its top left corner at (8, 8).
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) black_in_m += getpixel(buffer.bitmap, x, y) == makecol(0, 0, 0);
    // More than 8 black pixels cannot come from a single column of the cell, so a lone vertical
    // stroke does not pass.
    EXPECT_GT(black_in_m, 8);
    // Rows 7 and 16 border the text rows 8 to 15. A failed ASSERT ends the test at the first bad x
    // instead of reporting hundreds.
    for (int x = 0; x < 800; ++x) {
        ASSERT_NE(getpixel(buffer.bitmap, x, 7), makecol(0, 0, 0)) << "text above row 8 at x " << x;
        ASSERT_NE(getpixel(buffer.bitmap, x, 16), makecol(0, 0, 0)) << "text below row 15 at x " << x;
    }
}

}  // namespace
