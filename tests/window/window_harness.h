// The one header window tests, fault suites and the screenshot tool include:
// the test-side copy of the editor's layout facts they check from outside
// (named like the constants in src/map/, src/map_draw/ and src/editor/editor.h), where things are in the
// window, and the harness's parts: fixture files (fixture_files.h), the
// private X server (x_server.h) and one run of the editor (editor_run.h), on
// the shared basics (harness_basics.h).
//
// Free of GoogleTest so test suites, fault suites and benchmarks can share it.
// Setup failures throw HarnessError; waits return false on timeout.
#pragma once

#include <string_view>

#include "editor_run.h"
#include "fixture_files.h"
#include "harness_basics.h"
#include "x_server.h"

namespace window_test {

// ---- Editor geometry the tests rely on ----------------------------------------
// The one test-side copy of what the tests check from outside, named like the
// constants in src/map/tile_map.h, src/map/map_file.h and src/editor/editor.h.
const int TILE_SIZE = 24;             // tile side in pixels
const int MAP_COLUMNS = 33;           // cells across
const int MAP_ROWS = 24;              // cells down
const int MAP_CELLS = MAP_COLUMNS * MAP_ROWS;
const int MAP_FILE_SIZE = 2 * MAP_CELLS;
const int HEADER_HEIGHT = 24;         // header bar height; the map starts below
const int TILESET_COLUMNS = 21;       // tiles per tileset row
const int TILE_COUNT = 256;           // tile indices 0 to 255
const int PICK_COLUMNS = 21;          // Pick Tool area, in tiles
const int PICK_ROWS = 21;
const int FIXTURE_TILESET_ROWS = 13;  // rows in the fixture tileset (273 tiles)
const int SCREEN_WIDTH = 800;
const int SCREEN_HEIGHT = 600;
const char* const WINDOW_TITLE = "Mosaicforge";
const char* const DEFAULT_TILESET_FILE = "tiles.bmp";
const char* const DEFAULT_MAP_FILE = "mosaic.dat";

// The header line: characters of the library's built-in 8x8 font, the first
// with its top-left corner at (TEXT_X, TEXT_Y).
const int TEXT_X = 8;
const int TEXT_Y = 8;
const int FONT_CHAR_WIDTH = 8;
const int FONT_CHAR_HEIGHT = 8;

// The header line as the editor draws it at start (Place Tile chosen, both
// layers shown); every position on the header the tests use is found in it.
constexpr std::string_view HEADER_LINE =
    "Mosaicforge v0.5     [Place Tile] Place Light  Pick Tool      [*] Show tiles   [*] Show light   ";

// Index on the header line of the first character of `piece`.
constexpr int header_index(std::string_view piece)
{
    return static_cast<int>(HEADER_LINE.find(piece));
}

// Window x of the middle of `piece` on the header line.
constexpr int header_middle_x(std::string_view piece)
{
    return TEXT_X + header_index(piece) * FONT_CHAR_WIDTH + static_cast<int>(piece.size()) * FONT_CHAR_WIDTH / 2;
}

// The editor's tools, in the order the header line shows them.
enum class Tool { PlaceTile, PlaceLight, PickTool };

// Colours the tests look for: the editor's background, the header's paper
// and ink, and the tileset's transparent colour.
const Rgb BACKGROUND_COLOR = {100, 100, 255};
const Rgb WHITE = {255, 255, 255};
const Rgb BLACK = {0, 0, 0};
const Rgb MAGENTA = {255, 0, 255};

// ---- Where things are in the window -------------------------------------------

// Window point at the centre of map cell (column, row).
Point cell_center(int column, int row);

// Window point of the top-left pixel of map cell (column, row).
Point cell_origin(int column, int row);

// Index of map cell (column, row): row * 33 + column.
int cell_index(int column, int row);

// Window point of the top-left pixel of header character `index`.
Point header_char_origin(int index);

}  // namespace window_test
