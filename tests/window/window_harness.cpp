// Where things are in the editor's window, from the test-side layout facts in
// window_harness.h: map cells (their centre, top-left pixel and index) and the
// header line's characters.
#include "window_harness.h"

namespace window_test {

// Centre of map cell (column, row) in window coordinates.
Point cell_center(int column, int row)
{
    return {column * TILE_SIZE + TILE_SIZE / 2, HEADER_HEIGHT + row * TILE_SIZE + TILE_SIZE / 2};
}

// Top-left pixel of map cell (column, row) in window coordinates.
Point cell_origin(int column, int row) { return {column * TILE_SIZE, HEADER_HEIGHT + row * TILE_SIZE}; }

// Index of map cell (column, row).
int cell_index(int column, int row) { return row * MAP_COLUMNS + column; }

// Top-left pixel of header character `index` in window coordinates.
Point header_char_origin(int index) { return {TEXT_X + index * FONT_CHAR_WIDTH, TEXT_Y}; }

}  // namespace window_test
