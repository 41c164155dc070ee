// The map canvas (canvas.cpp): everything below the header bar, its mouse
// buttons and its drawing.
#pragma once

#include "editor.h"
#include "image_handle.h"
#include "tile_map.h"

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
