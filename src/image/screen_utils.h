// Screen utilities: whole-screen fades and a simple push button, offered to
// programs built on the image module (the editor itself does not use them).
//
// Everything lives in namespace `image`, because allegro.h already declares C
// functions called fade_in and fade_out (palette fades); `image::fade_in` and
// `image::fade_out` are the ones here.
#pragma once

#include "image_handle.h"

#include <string>
#include <vector>

struct BITMAP;
struct FONT;

namespace image {

// Raw 32-bit pixel values (not makecol results) used by button().
const int BUTTON_FACE = 0x4000;        // fill while the mouse is elsewhere
const int BUTTON_FACE_HOVER = 0x8000;  // fill while the mouse is over the button
const int BUTTON_BORDER = 0;           // colour of both outline rectangles

// The blend levels fade_in() draws, one per frame, in order. The step is
// `speed` when it is at least 1, otherwise 16: alphas 0, step, 2*step, ...
// up to 255. With the default step that is 0, 16, ..., 240 (16 frames).
std::vector<int> fade_in_alphas(int speed);

// The blend levels fade_out() draws, one per frame, in order: 255 - step,
// 255 - 2*step, ... while still above 0 (same step rule as fade_in_alphas).
// With the default step that is 239, 223, ..., 15 (15 frames); a step of 255
// or more gives none.
std::vector<int> fade_out_alphas(int speed);

// Fades `image` in from black on the screen. Each frame (see fade_in_alphas)
// the image is blended over black in a screen-sized work bitmap, then after
// vsync() the work bitmap is copied to the screen at (0, 0). After the last
// blended frame the image itself is copied to the screen, so the final frame
// is exactly the image. The blend needs a 32-bit `image` (as every
// ImageHandle made by size is). Does nothing without a graphics mode or with
// an empty image.
void fade_in(const ImageHandle& image, int speed);

// Fades what is on the screen out to black. The screen is copied once into a
// snapshot; each frame (see fade_out_alphas) the snapshot is blended over
// black in a work bitmap and copied to the screen after vsync(). Finally the
// whole screen is filled with colour 0. Does nothing without a graphics mode.
void fade_out(int speed);

// Draws a push button on `target` for the rectangle (x1, y1)-(x2, y2), both
// corners included, given the mouse position and button bits
// (mouse_buttons & 1 is the left button). The face is BUTTON_FACE_HOVER when
// the mouse is inside the rectangle (edges count as inside), else
// BUTTON_FACE; two outline rectangles in BUTTON_BORDER (the edge and one
// pixel in) surround it, and `label` is written centred in `label_font`'s own
// colours with a transparent background. Returns true when the mouse is
// inside and the left button is down. Keeps no state between calls.
bool button_at(ImageHandle& target, int x1, int y1, int x2, int y2, const FONT* label_font,
               const std::string& label, int mouse_x, int mouse_y, int mouse_buttons);

// button_at() with Allegro's current mouse_x, mouse_y and mouse_b: draws the
// button and returns true on every call while the left button is held over
// it (install_mouse() first, or the mouse reads as (0, 0), no buttons).
bool button(ImageHandle& target, int x1, int y1, int x2, int y2, const FONT* label_font,
            const std::string& label);

}  // namespace image
