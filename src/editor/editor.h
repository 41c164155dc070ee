// Mosaicforge: a mouse-driven editor for one 33 x 24 tile map with two layers.
//
// This header holds the editor's own types, its layout constants and the
// functions of its parts; the map it edits, its file and its drawing are the
// map layer's (tile_map.h, map_file.h, map_draw.h in src/map/).
//   header bar             header_bar.cpp
//   map canvas             canvas.cpp
//   mouse input            mouse_input.cpp
//   start-up, loop, exit   editor.cpp   (entry point in main.cpp)
//   the save at exit       exit_save.cpp (exit_save.h)
//   display lost           display_guard.cpp (display_guard.h)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "file_result.h"
#include "image_handle.h"
#include "tile_map.h"

// ---- Layout, in pixels and tiles ----------------------------------------------
const int PICK_COLUMNS = 21;                      // Pick Tool area, in tiles
const int PICK_ROWS = 21;
const int HEADER_HEIGHT = 24;                     // the map's top edge
const int SCREEN_WIDTH = 800;                     // window size
const int SCREEN_HEIGHT = 600;

// ---- Start-up -------------------------------------------------------------------
const std::chrono::seconds WINDOW_WAIT_LIMIT{10};  // for the window manager to show the window
const int UNSUPPORTED_DISPLAY_DEPTH = 15;          // the library's 15-bit output shows wrong colours

// ---- Names, texts and colours ------------------------------------------------
const char* const WINDOW_TITLE = "Mosaicforge";
const char* const SOUND_CONFIG_FILE = "allegro.cfg";

const Rgb HEADER_COLOR = {255, 255, 255};
const Rgb HEADER_TEXT_COLOR = {0, 0, 0};

// ---- Shared types -----------------------------------------------------------
enum class Tool { PlaceTile = 0, PlaceLight = 1, PickTool = 2 };

// What the user has chosen.
struct EditorState {
    Tool tool = Tool::PlaceTile;
    std::uint8_t selected_tile = 1;
    bool show_tiles = true;
    bool show_light = true;
};

// The mouse as one pass of the loop sees it.
struct PassInput {
    int x = 0;
    int y = 0;
    bool left = false;              // left button down
    bool right = false;             // right button down
    bool left_pressed = false;      // left button went down in this pass
    bool left_from_header = false;  // the left press being held went down on the header bar
    bool inside = true;             // the pointer is over the window; outside, no button acts
    bool position_known = true;     // x and y are the pointer's; if not, no preview is drawn
};

// A button going down, as the library reported it when it happened.
struct ButtonPress {
    int x = 0;
    int y = 0;
    bool left = true;    // the left button, else the right one
    bool inside = true;  // the pointer was over the window
    bool position_known = true;  // x and y were the pointer's (the library had seen it move)
};

// Set by the window's close button and by the quit signals (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR, SIGVTALRM, SIGPROF,
// SIGXCPU); the loop ends after the pass that sees it. Never cleared.
extern std::atomic<bool> quit_requested;

// ---- Header bar (header_bar.cpp) ----------------------------------------------
// The 96-character header line for `state`.
std::string compose_header_text(const EditorState& state);

// Draws the white bar and `text` into the top rows of `buffer`.
void draw_header_bar(ImageHandle& buffer, const std::string& text);

// Applies a left-button press at window x on the header bar. `press_started`
// is true only in the pass in which the button went down.
void handle_header_click(EditorState& state, int x, bool press_started);

// ---- Map canvas (canvas.cpp) ----------------------------------------------------
// Applies the left button held at (x, y) below the header bar. The Pick Tool
// selects only a tile that lies wholly inside `tileset`.
void handle_canvas_left(EditorState& state, TileMap& map, const ImageHandle& tileset, int x, int y);

// Applies the right button held at (x, y) below the header bar: the eyedropper.
void handle_canvas_right(EditorState& state, const TileMap& map, int x, int y);

// Draws the visible map layers, or the whole tileset for the Pick Tool.
void draw_canvas(const EditorState& state, const TileMap& map, const ImageHandle& tileset,
                 ImageHandle& buffer);

// Draws the selected tile snapped to the grid under the mouse at (x, y).
void draw_cursor_preview(const EditorState& state, const ImageHandle& tileset,
                         ImageHandle& buffer, int x, int y);

// ---- Mouse input (mouse_input.cpp) ------------------------------------------------
// Starts latching button presses as the library reports them, so that a
// press released before the next pass still reaches a pass. Call once the
// mouse is installed, before the window opens: a press made before the first
// pass reaches the first passes.
void latch_button_presses();

// One pass's input from the pointer as polled (position, buttons held,
// inside the window) and the press latched since the last pass, if any: a
// latched press is a press of this pass at the position where it went down.
// `left_from_header` carries from pass to pass whether the left press being
// held went down on the header bar.
PassInput make_pass_input(PassInput polled, const std::optional<ButtonPress>& press,
                          bool& left_from_header);

// Reads the library's mouse and the next latched press into a PassInput.
PassInput read_pass_input(bool& left_from_header);

// ---- Loop and lifecycle (editor.cpp) --------------------------------------------
// Handles the pass's mouse input, then composes its whole frame in `buffer`.
// Outside the window no button acts; the header bar takes only a left press
// that went down on it.
void compose_pass(EditorState& state, TileMap& map, const ImageHandle& tileset,
                  ImageHandle& buffer, const PassInput& input);

// Copies the finished frame to the screen in one blit.
void present_frame(const ImageHandle& buffer);

// One pass of the main loop: reads the mouse, composes the frame and shows it.
void run_pass(EditorState& state, TileMap& map, const ImageHandle& tileset, ImageHandle& buffer,
              bool& left_from_header);

// Starts the library as the editor uses it: the X display, keyboard, mouse
// (with its press latch), sound (its library kept quiet) and 32-bit colour.
// On failure, `error` completes a sentence that begins "Mosaicforge ".
FileResult start_library();

// Opens the editor's window, titled, with the arrow cursor, leaving the
// pointer where the user has it (it rested at (rest_x, rest_y) before the
// window opened, if rest_seen); on failure, `error` completes a sentence that
// begins "Mosaicforge ".
FileResult open_editor_window(bool rest_seen, int rest_x, int rest_y);

// The whole program: start-up, main loop, saving. Returns the exit code.
int run_editor();
