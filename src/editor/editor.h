// Mosaicforge: a mouse-driven editor for one 33 x 24 tile map with two layers.
//
// This header holds the editor's shared types, its layout constants and the
// functions of its parts:
//   map document and file  map_file.cpp
//   header bar             header_bar.cpp
//   map canvas             canvas.cpp
//   mouse input            mouse_input.cpp
//   start-up, loop, exit   editor.cpp   (entry point in main.cpp)
//   display lost           display_guard.cpp (display_guard.h)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_ops.h"
#include "file_result.h"
#include "image_handle.h"

// ---- Geometry, in pixels and cells -----------------------------------------
const int TILE_SIZE = 24;                         // pixels per tile side
const int MAP_COLUMNS = 33;                       // cells across the map
const int MAP_ROWS = 24;                          // cells down the map
const int MAP_CELLS = MAP_COLUMNS * MAP_ROWS;     // 792 cells per layer
const int TILESET_COLUMNS = 21;                   // tiles per tileset row
const int TILE_COUNT = 256;                       // tile indices 0 to 255
const int TILESET_ROWS = (TILE_COUNT + TILESET_COLUMNS - 1) / TILESET_COLUMNS;  // 13 rows hold them all
const int PICK_COLUMNS = 21;                      // Pick Tool area, in tiles
const int PICK_ROWS = 21;
const int HEADER_HEIGHT = 24;                     // the map's top edge
const int SCREEN_WIDTH = 800;                     // window size
const int SCREEN_HEIGHT = 600;
const int MAP_FILE_SIZE = 2 * MAP_CELLS;          // 1584 bytes

// ---- Start-up -------------------------------------------------------------------
const std::chrono::seconds WINDOW_WAIT_LIMIT{10};  // for the window manager to show the window
const int UNSUPPORTED_DISPLAY_DEPTH = 15;          // the library's 15-bit output shows wrong colours

// ---- Names, texts and colours ------------------------------------------------
const char* const WINDOW_TITLE = "Mosaicforge";
const char* const TILESET_FILE = "tiles.bmp";
const char* const MAP_FILE = "mosaic.dat";
const char* const SOUND_CONFIG_FILE = "allegro.cfg";

const Rgb BACKGROUND_COLOR = {100, 100, 255};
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

// The document: two layers of tile indices, cell index = row * MAP_COLUMNS + column.
struct TileMap {
    std::uint8_t tiles[MAP_CELLS] = {};  // drawn first
    std::uint8_t light[MAP_CELLS] = {};  // drawn over the tile layer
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

// ---- Map document and file (map_file.cpp) ------------------------------------
// Cell index of column `column` and row `row`.
inline int cell_index(int column, int row) { return row * MAP_COLUMNS + column; }

// The top-left corner, in tileset pixels, of the 24 x 24 rectangle of tile
// `index`: column index mod 21, row index div 21.
struct TileSource {
    int x;
    int y;
};
inline TileSource tile_source(int index)
{
    return TileSource{(index % TILESET_COLUMNS) * TILE_SIZE, (index / TILESET_COLUMNS) * TILE_SIZE};
}

// What the map file held when the editor read it, compared at save time to
// notice that another editor or program wrote it since: whether it existed,
// its size and its first 1584 bytes (fewer for a shorter file).
struct MapFileStamp {
    bool existed = false;
    long long size = 0;
    std::vector<std::uint8_t> head;
    bool operator==(const MapFileStamp&) const = default;
};

// Reads the map file into `map` and records what it held in `stamp`. A missing
// file gives an all-zero map; a file that exists but cannot be read is an
// error and leaves `map` unchanged. Cells the file does not supply are 0.
FileResult load_map(TileMap& map, const std::string& file_name, MapFileStamp& stamp);

// load_map for a caller that never compares the file later.
inline FileResult load_map(TileMap& map, const std::string& file_name)
{
    MapFileStamp unused;
    return load_map(map, file_name, unused);
}

// What a save left behind, for the sentence the top level prints.
struct SaveReport {
    bool file_existed = false;   // there was a map file to replace
    bool file_untouched = true;  // on failure: the map file reads as before the save
    std::string recovery_path;   // on failure: the copy holding the map, "" if none could be written
};

// Writes the 1584-byte map file safely. A file the user may not write is
// refused. A new file, or one with a single link whose owner and group the new
// file can keep, is replaced by a checked temporary file beside it; any other
// is written in place, after a recovery copy of the map. On failure the map
// is in a recovery copy (see SaveReport).
FileResult save_map(const TileMap& map, const std::string& file_name, SaveReport& report);

// save_map for a caller that needs nothing but the result.
inline FileResult save_map(const TileMap& map, const std::string& file_name)
{
    SaveReport unused;
    return save_map(map, file_name, unused);
}

// Writes the map to a new recovery file in the first folder that takes it:
// $TMPDIR, /tmp, then the folder of `map_file`. Its path comes back in `path`.
FileResult save_recovery_copy(const TileMap& map, const std::string& map_file, std::string& path);

// If the map file is no longer what `loaded` recorded (another editor or
// program wrote it), copies it as it is now into a new file in the same
// folders as a recovery copy; `copy_path` is that file, or "" when the map
// file is unchanged or gone.
FileResult keep_changed_map_file(const std::string& file_name, const MapFileStamp& loaded,
                                 std::string& copy_path);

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

// Draws the map's layers with cell (0, 0) at (origin_x, origin_y): in each
// cell the tile layer, then the light layer over it, each only if shown.
void draw_map_layers(const TileMap& map, const ImageHandle& tileset, ImageHandle& buffer, int origin_x,
                     int origin_y, bool show_tiles, bool show_light);

// Draws the selected tile snapped to the grid under the mouse at (x, y).
void draw_cursor_preview(const EditorState& state, const ImageHandle& tileset,
                         ImageHandle& buffer, int x, int y);

// Draws tile `index` of `tileset` at (x, y) with mask transparency, through a
// short-lived view; draws nothing if the tile does not lie wholly in the image.
void draw_tile(const ImageHandle& tileset, int index, ImageHandle& buffer, int x, int y);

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

// The folder the editor started in: its path then and which folder it was,
// so that a save can tell it was moved, replaced or removed meanwhile.
struct WorkingFolder {
    std::string path;  // "" when it could not be told: then it is not checked
    FolderId id;
};

// Records the working folder as it is now.
FileResult remember_working_folder(WorkingFolder& folder);

// Exit codes of the program.
const int EXIT_OK = 0;            // the map was saved
const int EXIT_START_FAILED = 1;  // nothing was started; the map file is untouched
const int EXIT_SAVE_FAILED = 2;   // the map could not be saved; a recovery copy was tried

// Writes the map back at exit, as the last thing the program does: first
// keeps a copy of a map file changed on disk since `loaded` was read, then
// saves; prints one sentence for each of those that needs saying, a failed
// save's opened by `subject`. If the folder the editor started in was moved
// or replaced, the map is saved in that folder where it now is and a sentence
// says so; if it was removed, the map goes to a recovery copy. Returns the
// exit code (EXIT_OK or EXIT_SAVE_FAILED).
int save_at_exit(const TileMap& map, const MapFileStamp& loaded, const WorkingFolder& folder,
                 const std::string& subject = "Mosaicforge");

// Starts the library as the editor uses it: the X display, keyboard, mouse
// (with its press latch), sound (its library kept quiet) and 32-bit colour.
// On failure, `error` completes a sentence that begins "Mosaicforge ".
FileResult start_library();

// Opens the editor's window, titled, with the arrow cursor; on failure,
// `error` completes a sentence that begins "Mosaicforge ".
FileResult open_editor_window();

// The whole program: start-up, main loop, saving. Returns the exit code.
int run_editor();
