// The map canvas: everything below the header bar. The map is drawn at 1:1
// from the tileset (map_draw.cpp: tile layer, then light layer over it, both
// masked), or the whole tileset while the Pick Tool is active. The left
// button paints or picks, the right button copies the tile under the mouse
// into the selection, and the selected tile follows the mouse on the grid.
#include "canvas.h"

#include <allegro.h>

#include "map_draw.h"

namespace {

// A map cell, or a tileset cell in the Pick Tool view.
struct Cell {
    int column;
    int row;
};

// The cell under the mouse at (x, y), y below the header bar.
Cell cell_at(int x, int y)
{
    return Cell{x / TILE_SIZE, (y - HEADER_HEIGHT) / TILE_SIZE};
}

// Whether `cell` lies on the map (x 792 to 799 is right of the last column).
bool on_map(Cell cell)
{
    return cell.column >= 0 && cell.column < MAP_COLUMNS && cell.row >= 0 && cell.row < MAP_ROWS;
}

// The map layer the tool edits, or nullptr for the Pick Tool (for a const or
// a mutable map alike).
template <typename Map>
auto layer_of(Map& map, Tool tool) -> decltype(&map.tiles[0])
{
    if (tool == Tool::PlaceTile) return map.tiles;
    if (tool == Tool::PlaceLight) return map.light;
    return nullptr;
}

// Selects the tileset tile under `cell` in the Pick Tool view, if there is one.
void pick_tile(EditorState& state, const ImageHandle& tileset, Cell cell)
{
    if (cell.column >= PICK_COLUMNS || cell.row >= PICK_ROWS) return;
    int index = cell.row * TILESET_COLUMNS + cell.column;
    if (index >= TILE_COUNT || !tile_in_image(tileset, index)) return;
    state.selected_tile = static_cast<std::uint8_t>(index);
}

}  // namespace

void handle_canvas_left(EditorState& state, TileMap& map, const ImageHandle& tileset, int x, int y)
{
    Cell cell = cell_at(x, y);
    if (state.tool == Tool::PickTool) {
        pick_tile(state, tileset, cell);
        return;
    }
    if (!on_map(cell)) return;
    layer_of(map, state.tool)[cell_index(cell.column, cell.row)] = state.selected_tile;
}

void handle_canvas_right(EditorState& state, const TileMap& map, int x, int y)
{
    Cell cell = cell_at(x, y);
    const std::uint8_t* layer = layer_of(map, state.tool);
    if (!layer || !on_map(cell)) return;
    state.selected_tile = layer[cell_index(cell.column, cell.row)];
}

void draw_canvas(const EditorState& state, const TileMap& map, const ImageHandle& tileset,
                 ImageHandle& buffer)
{
    if (state.tool == Tool::PickTool) {
        if (tileset.bitmap) draw_sprite(buffer.bitmap, tileset.bitmap, 0, HEADER_HEIGHT);
        return;
    }
    draw_map_layers(map, tileset, buffer, 0, HEADER_HEIGHT, state.show_tiles, state.show_light);
}

void draw_cursor_preview(const EditorState& state, const ImageHandle& tileset,
                         ImageHandle& buffer, int x, int y)
{
    draw_tile(tileset, state.selected_tile, buffer, (x / TILE_SIZE) * TILE_SIZE,
              (y / TILE_SIZE) * TILE_SIZE);
}
