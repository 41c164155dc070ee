// The header bar (header_bar.cpp): the line across the top of the window, its
// click areas and its drawing.
#pragma once

#include <string>

#include "editor.h"
#include "image_handle.h"

// The 96-character header line for `state`.
std::string compose_header_text(const EditorState& state);

// Draws the white bar and `text` into the top rows of `buffer`.
void draw_header_bar(ImageHandle& buffer, const std::string& text);

// Applies a left-button press at window x on the header bar. `press_started`
// is true only in the pass in which the button went down.
void handle_header_click(EditorState& state, int x, bool press_started);
