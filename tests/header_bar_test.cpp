// The header bar: its line of text and what a press on it does.
#include <allegro.h>
#include <gtest/gtest.h>

#include "editor.h"

namespace {

struct TextCase {
    Tool tool;
    bool show_tiles;
    bool show_light;
    const char* text;
};

class HeaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HeaderText, Is96CharactersWithTheActiveToolBracketed)
{
    const TextCase& c = GetParam();
    EditorState state;
    state.tool = c.tool;
    state.show_tiles = c.show_tiles;
    state.show_light = c.show_light;
    std::string text = compose_header_text(state);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 96u);
}

INSTANTIATE_TEST_SUITE_P(
    States, HeaderText,
    ::testing::Values(
        TextCase{Tool::PlaceTile, true, true,
                 "Mosaicforge v0.5     [Place Tile] Place Light  Pick Tool      [*] Show tiles   [*] Show light   "},
        TextCase{Tool::PlaceLight, false, true,
                 "Mosaicforge v0.5      Place Tile [Place Light] Pick Tool      [ ] Show tiles   [*] Show light   "},
        TextCase{Tool::PickTool, true, false,
                 "Mosaicforge v0.5      Place Tile  Place Light [Pick Tool]     [*] Show tiles   [ ] Show light   "}));

TEST(HeaderText, StartsInTheDefaultState)
{
    EXPECT_EQ(compose_header_text(EditorState{}),
              "Mosaicforge v0.5     [Place Tile] Place Light  Pick Tool      [*] Show tiles   [*] Show light   ");
}

struct ClickCase {
    const char* name;
    int x;
    bool press_started;
    Tool tool_before;
    bool tiles_before, light_before;
    Tool tool_after;
    bool tiles_after, light_after;
};

class HeaderClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(HeaderClick, AppliesTheAreaUnderX)
{
    const ClickCase& c = GetParam();
    EditorState state;
    state.tool = c.tool_before;
    state.selected_tile = 77;
    state.show_tiles = c.tiles_before;
    state.show_light = c.light_before;

    handle_header_click(state, c.x, c.press_started);

    EXPECT_EQ(state.tool, c.tool_after);
    EXPECT_EQ(state.show_tiles, c.tiles_after);
    EXPECT_EQ(state.show_light, c.light_after);
    EXPECT_EQ(state.selected_tile, 77);
}

const Tool TILE = Tool::PlaceTile;
const Tool LIGHT = Tool::PlaceLight;
const Tool PICK = Tool::PickTool;

INSTANTIATE_TEST_SUITE_P(
    Areas, HeaderClick,
    ::testing::Values(
        ClickCase{"LeftOfPlaceTile", 175, true, PICK, true, true, PICK, true, true},
        ClickCase{"FirstPixelOfPlaceTile", 176, true, PICK, true, true, TILE, true, true},
        ClickCase{"LastPixelOfPlaceTile", 271, false, PICK, true, true, TILE, true, true},
        ClickCase{"FirstPixelOfPlaceLight", 272, false, TILE, true, true, LIGHT, true, true},
        ClickCase{"LastPixelOfPlaceLight", 375, false, TILE, true, true, LIGHT, true, true},
        ClickCase{"FirstPixelOfPickTool", 376, false, TILE, true, true, PICK, true, true},
        ClickCase{"LastPixelOfPickTool", 463, false, TILE, true, true, PICK, true, true},
        ClickCase{"RightOfPickTool", 464, true, TILE, true, true, TILE, true, true},
        ClickCase{"OnTheName", 40, true, LIGHT, true, true, LIGHT, true, true},
        ClickCase{"HideTiles", 504, true, TILE, true, true, TILE, false, true},
        ClickCase{"HideTilesForcesLightOn", 615, true, TILE, true, false, TILE, false, true},
        ClickCase{"ShowTilesAgain", 560, true, TILE, false, true, TILE, true, true},
        ClickCase{"HideLightForcesTilesOn", 640, true, LIGHT, false, true, LIGHT, true, false},
        ClickCase{"HideLight", 751, true, LIGHT, true, true, LIGHT, true, false},
        ClickCase{"GapBetweenBoxes", 620, true, TILE, true, true, TILE, true, true},
        ClickCase{"RightOfShowLight", 752, true, TILE, true, true, TILE, true, true},
        ClickCase{"HeldBoxDoesNotFlipAgain", 560, false, TILE, true, true, TILE, true, true},
        ClickCase{"HeldLightBoxDoesNotFlipAgain", 700, false, TILE, true, false, TILE, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawing the bar: white over rows 0 to 23, black text from (8, 8), nothing below.
TEST(HeaderBar, DrawsAWhiteBarWithBlackTextOverRows0To23)
{
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    int red = makecol(255, 0, 0);
    clear_to_color(buffer.bitmap, red);
    draw_header_bar(buffer, compose_header_text(EditorState{}));

    int white = makecol(255, 255, 255);
    EXPECT_EQ(getpixel(buffer.bitmap, 0, 0), white);
    EXPECT_EQ(getpixel(buffer.bitmap, 799, 23), white);
    EXPECT_EQ(getpixel(buffer.bitmap, 400, 24), red);
    // The "M" of the name: its first column is set in the font's top rows.
    int black_in_m = 0;
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) black_in_m += getpixel(buffer.bitmap, x, y) == makecol(0, 0, 0);
    EXPECT_GT(black_in_m, 8);
    for (int x = 0; x < 800; ++x) {
        ASSERT_NE(getpixel(buffer.bitmap, x, 7), makecol(0, 0, 0)) << "text above row 8 at x " << x;
        ASSERT_NE(getpixel(buffer.bitmap, x, 16), makecol(0, 0, 0)) << "text below row 15 at x " << x;
    }
}

}  // namespace
