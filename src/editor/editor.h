// Mosaicforge: a mouse-driven editor for one 33 x 24 tile map with two layers.
//
// This header holds the editor's own types and layout constants, which its
// parts share, and the functions of editor.cpp; the map it edits, its file
// and its drawing are the map layer's (tile_map.h, map_file.h in src/map/,
// map_draw.h in src/map_draw/). Each part declares its functions in a header
// of its own:
//   header bar             header_bar.cpp (header_bar.h)
//   map canvas             canvas.cpp (canvas.h)
//   mouse input            mouse_input.cpp (mouse_input.h)
//   the pointer in X       pointer.cpp (pointer.h)
//   start-up, loop, exit   editor.cpp   (entry point in main.cpp)
//   the save at exit       exit_save.cpp (exit_save.h)
//   display lost           display_guard.cpp (display_guard.h)
//   the session journal    journal_writer.cpp (journal_writer.h)
//   its sentences          report.cpp (report.h)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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
