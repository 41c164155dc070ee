// The mouse as each pass of the loop sees it (mouse_input.cpp).
#pragma once

#include <optional>

#include "editor.h"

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
