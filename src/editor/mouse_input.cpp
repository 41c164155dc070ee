// The mouse as each pass of the loop sees it.
//
// The position and the buttons held are read from the library once per pass.
// A button going down is also latched as it happens: the library calls
// `mouse_callback` from its input thread on every change, and a press and
// release that both fall between two passes (a quick tap) would otherwise
// never be seen. Each latched press is handed to one pass, at the position
// where it went down.
//
// The latch is the one state shared with another thread, a platform hook the
// library's callback can reach only through a global: a queue filled by the
// library (its input thread; while the window is set up, also the main
// thread, one writer at a time) and read by the loop, handed over by two
// atomic counters. Nothing else here is global.
//
// While the pointer is outside the window the library keeps its position at
// the window's edge; `mouse_on_screen()` says whether it really is over the
// window (the X11 port tracks the pointer leaving and entering the window,
// also while a button is held).
//
// When the window opens, the library takes the window's middle as its
// position (and moves a pointer lying over the window there; the editor keeps
// the pointer where the user has it), and learns the real one only from a motion it sees. Until the
// library has reported a motion and its position is the pointer's, each pass asks the X server where the
// pointer is (XQueryPointer, under the library's X lock) and uses that, also
// for a press latched meanwhile; if the server cannot say, no button acts and
// no preview is drawn. Whether the library has caught up is part of the
// platform hook below: the callback records it with each press.
#include "mouse_input.h"

#include <allegro.h>

#include <atomic>

#include "pointer.h"

namespace {

const int LEFT_BUTTON = 1;   // bits of the library's mouse_b
const int RIGHT_BUTTON = 2;
const unsigned LATCH_SIZE = 32;  // presses kept between two passes; more are dropped

// Presses written by the library and read by the loop. A slot is filled
// before `written` counts it, and read before `read` frees it.
struct PressLatch {
    ButtonPress slots[LATCH_SIZE];
    std::atomic<unsigned> written{0};
    std::atomic<unsigned> read{0};
    std::atomic_flag writing;  // held while a press is added: one writer at a time
};

PressLatch latch;

// Whether the library's position can be trusted: once the window is shown
// (the first pass), the library must report a motion of its own, and its
// position must then agree with the X server's.
std::atomic<bool> window_shown{false};              // written by the loop
std::atomic<bool> moved_since_shown{false};         // written by the callback
std::atomic<bool> library_position_known{false};    // written by the loop

// Adds a press to the latch (library's side); drops it if the latch is full.
void push_press(const ButtonPress& press)
{
    while (latch.writing.test_and_set(std::memory_order_acquire)) {
    }
    unsigned written = latch.written.load(std::memory_order_relaxed);
    if (written - latch.read.load(std::memory_order_acquire) < LATCH_SIZE) {
        latch.slots[written % LATCH_SIZE] = press;
        latch.written.store(written + 1, std::memory_order_release);
    }
    latch.writing.clear(std::memory_order_release);
}

// Takes the oldest latched press, if there is one (loop thread).
std::optional<ButtonPress> pop_press()
{
    unsigned read = latch.read.load(std::memory_order_relaxed);
    if (read == latch.written.load(std::memory_order_acquire)) return std::nullopt;
    ButtonPress press = latch.slots[read % LATCH_SIZE];
    latch.read.store(read + 1, std::memory_order_release);
    return press;
}

// Called by the library after every mouse change, with mouse_x and mouse_y
// already updated: latches each button going down where it went down.
void on_mouse_change(int flags)
{
    const bool inside = mouse_on_screen() != 0;
    const bool known = library_position_known;
    if ((flags & MOUSE_FLAG_MOVE) && window_shown) moved_since_shown = true;
    if (flags & MOUSE_FLAG_LEFT_DOWN) push_press(ButtonPress{mouse_x, mouse_y, true, inside, known});
    if (flags & MOUSE_FLAG_RIGHT_DOWN) push_press(ButtonPress{mouse_x, mouse_y, false, inside, known});
}

}  // namespace

void latch_button_presses()
{
    mouse_callback = on_mouse_change;
}

PassInput make_pass_input(PassInput polled, const std::optional<ButtonPress>& press,
                          bool& left_from_header)
{
    PassInput input = polled;
    input.left_pressed = false;
    if (press) {
        input.x = press->x;
        input.y = press->y;
        input.inside = press->inside;
        if (press->left) {
            input.left = true;
            input.left_pressed = true;
            left_from_header = press->y <= HEADER_HEIGHT;
        } else {
            input.right = true;
        }
    }
    if (!input.left) left_from_header = false;
    input.left_from_header = left_from_header;
    return input;
}

PassInput read_pass_input(bool& left_from_header)
{
    if (mouse_needs_poll()) poll_mouse();
    PassInput polled;
    polled.x = mouse_x;
    polled.y = mouse_y;
    int buttons = mouse_b;
    polled.left = (buttons & LEFT_BUTTON) != 0;
    polled.right = (buttons & RIGHT_BUTTON) != 0;
    polled.inside = mouse_on_screen() != 0;
    std::optional<ButtonPress> press = pop_press();
    if (library_position_known) return make_pass_input(polled, press, left_from_header);

    int x = 0, y = 0;
    bool inside = false;
    const PointerAnswer answer = query_pointer(x, y, inside);  // pointer.cpp
    if (answer == PointerAnswer::NoWindow) return make_pass_input(polled, press, left_from_header);
    window_shown = true;
    const bool found = answer == PointerAnswer::Found;
    if (moved_since_shown && found && inside && x == polled.x && y == polled.y) library_position_known = true;
    if (!library_position_known) {
        polled.x = x;
        polled.y = y;
        polled.inside = found && inside;
        polled.position_known = found;
    }
    if (press && !press->position_known) {
        // Latched before the library knew where the pointer was: it went
        // down where the pointer is now, as no motion was reported since.
        press->x = x;
        press->y = y;
        press->inside = found && inside;
    }
    return make_pass_input(polled, press, left_from_header);
}
