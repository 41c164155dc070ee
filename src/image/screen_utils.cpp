// Screen utilities: whole-screen fades and a push button (see screen_utils.h).
#include "screen_utils.h"

#include <allegro.h>

namespace {

const int DEFAULT_STEP = 16;     // alpha step when the caller's speed is below 1
const int MIN_SPEED = 1;         // smallest speed taken as given
const int OPAQUE = 255;          // alpha of a fully drawn image
const int BLACK = 0;             // colour the fades start from and end on
const int LEFT_BUTTON = 1;       // bit of the left button in mouse_b
const int OWN_COLOURS = -1;      // textout colour: draw with the font's own colours
const int NO_BACKGROUND = -1;    // textout background: leave it transparent

// The alpha step both fades use for `speed`.
int fade_step(int speed)
{
    return speed >= MIN_SPEED ? speed : DEFAULT_STEP;
}

// Blends `source` over black into `work` at `alpha`, then shows `work` on the
// screen at the next retrace.
void show_blended(BITMAP* work, BITMAP* source, int alpha)
{
    clear_to_color(work, BLACK);
    set_trans_blender(0, 0, 0, alpha);
    draw_trans_sprite(work, source, 0, 0);
    vsync();
    blit(work, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

}  // namespace

namespace image {

// Alphas 0, step, 2*step, ... not above OPAQUE.
std::vector<int> fade_in_alphas(int speed)
{
    const int step = fade_step(speed);
    std::vector<int> alphas;
    for (int alpha = 0; alpha <= OPAQUE; alpha += step) alphas.push_back(alpha);
    return alphas;
}

// Alphas OPAQUE - step, OPAQUE - 2*step, ... while above 0.
std::vector<int> fade_out_alphas(int speed)
{
    const int step = fade_step(speed);
    std::vector<int> alphas;
    for (int alpha = OPAQUE - step; alpha > 0; alpha -= step) alphas.push_back(alpha);
    return alphas;
}

// Fades `image` in from black, ending on the image itself.
void fade_in(const ImageHandle& image, int speed)
{
    if (!screen || !image.bitmap) return;
    ImageHandle work(SCREEN_W, SCREEN_H);
    if (!work.bitmap) return;
    for (int alpha : fade_in_alphas(speed)) show_blended(work.bitmap, image.bitmap, alpha);
    blit(image.bitmap, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// Fades the screen's current picture out to black.
void fade_out(int speed)
{
    if (!screen) return;
    ImageHandle snapshot(SCREEN_W, SCREEN_H);
    ImageHandle work(SCREEN_W, SCREEN_H);
    if (!snapshot.bitmap || !work.bitmap) return;
    blit(screen, snapshot.bitmap, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    for (int alpha : fade_out_alphas(speed)) show_blended(work.bitmap, snapshot.bitmap, alpha);
    rectfill(screen, 0, 0, SCREEN_W, SCREEN_H, BLACK);
}

// Draws the button for the given mouse state; true when it is being pressed.
bool button_at(ImageHandle& target, int x1, int y1, int x2, int y2, const FONT* label_font,
               const std::string& label, int mouse_x, int mouse_y, int mouse_buttons)
{
    int face = BUTTON_FACE;
    bool pressed = false;
    if (x1 <= mouse_x && mouse_x <= x2 && y1 <= mouse_y && mouse_y <= y2) {
        face = BUTTON_FACE_HOVER;
        pressed = (mouse_buttons & LEFT_BUTTON) != 0;
    }
    BITMAP* bmp = target.bitmap;
    if (!bmp) return pressed;
    rectfill(bmp, x1, y1, x2, y2, face);
    rect(bmp, x1, y1, x2, y2, BUTTON_BORDER);
    rect(bmp, x1 + 1, y1 + 1, x2 - 1, y2 - 1, BUTTON_BORDER);
    textout_centre_ex(bmp, label_font, label.c_str(), (x1 + x2) / 2,
                      (y1 + y2) / 2 - text_height(label_font) / 2, OWN_COLOURS, NO_BACKGROUND);
    return pressed;
}

// Draws the button for Allegro's current mouse state.
bool button(ImageHandle& target, int x1, int y1, int x2, int y2, const FONT* label_font,
            const std::string& label)
{
    return button_at(target, x1, y1, x2, y2, label_font, label, ::mouse_x, ::mouse_y, ::mouse_b);
}

}  // namespace image
