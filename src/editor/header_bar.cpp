// The header bar: one line of text across a white strip at the top of the
// window, naming the program and showing the tools and the layer check boxes.
// The line is also the click target: which word a press lands on is decided
// from x alone, by the character spans of the pieces the line is made of.
#include "header_bar.h"

#include <allegro.h>

#include <iterator>
#include <string_view>
#include <vector>

#include "version.h"

namespace {

constexpr char VERSION_TEXT[] = " v0.5";
// The header shows the version the build declares (project() in CMakeLists.txt).
static_assert(std::string_view(VERSION_TEXT) == " v" MOSAICFORGE_VERSION,
              "the header's version text and the project's version differ");
const char* const GAP = "     ";                 // five spaces between groups
const char* const LABEL_GAP = "   ";             // three spaces after each check box label
const char* const BOX_ON = "[*]";
const char* const BOX_OFF = "[ ]";

const int TEXT_X = 8;      // top-left corner of the line's first character
const int TEXT_Y = 8;
const int FONT_CHAR_WIDTH = 8;  // the built-in font's character width
const int NO_BACKGROUND = -1;

enum class HeaderAction { None, ChooseTile, ChooseLight, ChoosePick, ToggleTiles, ToggleLight };

// The tool words, by Tool. Each is framed by brackets when active and by
// spaces otherwise, so every tool keeps its place on the line.
struct ToolWord {
    const char* label;
    HeaderAction action;
};
const ToolWord TOOL_WORDS[] = {
    {"Place Tile", HeaderAction::ChooseTile},
    {"Place Light", HeaderAction::ChooseLight},
    {"Pick Tool", HeaderAction::ChoosePick},
};

// One piece of the header line and what a press on its characters does.
struct HeaderPiece {
    std::string text;
    HeaderAction action;
};

// The line's pieces from left to right. Their texts depend on `state`, their
// lengths never do, so the click areas are the same in every state.
std::vector<HeaderPiece> header_pieces(const EditorState& state)
{
    std::vector<HeaderPiece> pieces;
    pieces.push_back({std::string(WINDOW_TITLE) + VERSION_TEXT + GAP, HeaderAction::None});
    for (int tool = 0; tool < static_cast<int>(std::size(TOOL_WORDS)); ++tool) {
        bool active = static_cast<int>(state.tool) == tool;
        pieces.push_back({(active ? "[" : " ") + std::string(TOOL_WORDS[tool].label) + (active ? "]" : " "),
                          TOOL_WORDS[tool].action});
    }
    pieces.push_back({GAP, HeaderAction::None});
    pieces.push_back({std::string(state.show_tiles ? BOX_ON : BOX_OFF) + " Show tiles", HeaderAction::ToggleTiles});
    pieces.push_back({LABEL_GAP, HeaderAction::None});
    pieces.push_back({std::string(state.show_light ? BOX_ON : BOX_OFF) + " Show light", HeaderAction::ToggleLight});
    pieces.push_back({LABEL_GAP, HeaderAction::None});
    return pieces;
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
    case HeaderAction::None: break;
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
    std::string text;
    for (const HeaderPiece& piece : header_pieces(state)) text += piece.text;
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
    // Character k of the line covers x = TEXT_X + 8k to TEXT_X + 8k + 7.
    int first_x = TEXT_X;
    for (const HeaderPiece& piece : header_pieces(state)) {
        int end_x = first_x + FONT_CHAR_WIDTH * static_cast<int>(piece.text.size());
        if (x >= first_x && x < end_x) {
            apply(state, piece.action, press_started);
            return;
        }
        first_x = end_x;
    }
}
