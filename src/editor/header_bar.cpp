// The header bar: one line of text across a white strip at the top of the
// window, naming the program and showing the tools and the layer check boxes.
// The line is also the click target: which word a press lands on is decided
// from x alone, by the character spans of the line.
#include "editor.h"

#include <allegro.h>

namespace {

const char* const VERSION_TEXT = " v0.5";
const char* const GAP = "     ";                 // five spaces between groups
const char* const TOOL_TEXTS[] = {               // by Tool, each 36 characters
    "[Place Tile] Place Light  Pick Tool ",
    " Place Tile [Place Light] Pick Tool ",
    " Place Tile  Place Light [Pick Tool]",
};
const char* const BOX_ON = "[*]";
const char* const BOX_OFF = "[ ]";
const char* const SHOW_TILES_TEXT = " Show tiles   ";
const char* const SHOW_LIGHT_TEXT = " Show light   ";

const int TEXT_X = 8;      // top-left corner of the line's first character
const int TEXT_Y = 8;
const int FONT_CHAR_WIDTH = 8;  // the built-in font's character width
const int NO_BACKGROUND = -1;

enum class HeaderAction { ChooseTile, ChooseLight, ChoosePick, ToggleTiles, ToggleLight };

// A click area: the characters first_char to last_char of the line.
struct HeaderArea {
    int first_char;
    int last_char;
    HeaderAction action;
};

// Checked in order; the first area holding x wins.
const HeaderArea HEADER_AREAS[] = {
    {21, 32, HeaderAction::ChooseTile},   // "[Place Tile]"
    {33, 45, HeaderAction::ChooseLight},  // " Place Light "
    {46, 56, HeaderAction::ChoosePick},   // " Pick Tool "
    {62, 75, HeaderAction::ToggleTiles},  // "[*] Show tiles"
    {79, 92, HeaderAction::ToggleLight},  // "[*] Show light"
};

// Whether window x falls on the characters of `area`.
bool area_holds(const HeaderArea& area, int x)
{
    return x >= TEXT_X + FONT_CHAR_WIDTH * area.first_char &&
           x <= TEXT_X + FONT_CHAR_WIDTH * area.last_char + FONT_CHAR_WIDTH - 1;
}

// Flips one layer's visibility; the other layer is then shown, so that at
// least one layer is always visible.
void toggle_layer(bool& layer, bool& other)
{
    layer = !layer;
    other = true;
}

// Carries out one header action.
void apply(EditorState& state, HeaderAction action, bool press_started)
{
    switch (action) {
    case HeaderAction::ChooseTile: state.tool = Tool::PlaceTile; break;
    case HeaderAction::ChooseLight: state.tool = Tool::PlaceLight; break;
    case HeaderAction::ChoosePick: state.tool = Tool::PickTool; break;
    case HeaderAction::ToggleTiles:
        if (press_started) toggle_layer(state.show_tiles, state.show_light);
        break;
    case HeaderAction::ToggleLight:
        if (press_started) toggle_layer(state.show_light, state.show_tiles);
        break;
    }
}

}  // namespace

std::string compose_header_text(const EditorState& state)
{
    std::string text = std::string(WINDOW_TITLE) + VERSION_TEXT + GAP;
    text += TOOL_TEXTS[static_cast<int>(state.tool)];
    text += GAP;
    text += state.show_tiles ? BOX_ON : BOX_OFF;
    text += SHOW_TILES_TEXT;
    text += state.show_light ? BOX_ON : BOX_OFF;
    text += SHOW_LIGHT_TEXT;
    return text;
}

void draw_header_bar(ImageHandle& buffer, const std::string& text)
{
    BITMAP* target = buffer.bitmap;
    rectfill(target, 0, 0, SCREEN_WIDTH, HEADER_HEIGHT - 1,
             makecol(HEADER_COLOR.r, HEADER_COLOR.g, HEADER_COLOR.b));
    textout_ex(target, font, text.c_str(), TEXT_X, TEXT_Y,
               makecol(HEADER_TEXT_COLOR.r, HEADER_TEXT_COLOR.g, HEADER_TEXT_COLOR.b), NO_BACKGROUND);
}

void handle_header_click(EditorState& state, int x, bool press_started)
{
    for (const HeaderArea& area : HEADER_AREAS) {
        if (area_holds(area, x)) {
            apply(state, area.action, press_started);
            return;
        }
    }
}
