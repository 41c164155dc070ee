// The editor's questions about the pointer, asked of the X server directly.
// Every request is made under the library's X lock, so that none falls in
// between the library's own requests on its background thread.
#include "pointer.h"

#include <allegro.h>
#include <xalleg.h>
#include <allegro/platform/aintunix.h>

#include <X11/Xlib.h>

PointerAnswer query_pointer(int& x, int& y, bool& inside)
{
    if (_xwin.display == nullptr || _xwin.window == None) return PointerAnswer::NoWindow;
    Window root = None, child = None;
    int root_x = 0, root_y = 0;
    unsigned int buttons = 0;
    XLOCK();
    const Bool same_screen =
        XQueryPointer(_xwin.display, _xwin.window, &root, &child, &root_x, &root_y, &x, &y, &buttons);
    XUNLOCK();
    if (!same_screen) return PointerAnswer::OtherScreen;
    inside = x >= 0 && y >= 0 && x < SCREEN_W && y < SCREEN_H;
    return PointerAnswer::Found;
}

bool pointer_on_root(int& x, int& y)
{
    if (_xwin.display == nullptr) return false;
    Window root = None, child = None;
    int window_x = 0, window_y = 0;
    unsigned int buttons = 0;
    XLOCK();
    const Window root_window = XDefaultRootWindow(_xwin.display);
    const Bool same_screen =
        XQueryPointer(_xwin.display, root_window, &root, &child, &x, &y, &window_x, &window_y, &buttons);
    XUNLOCK();
    return same_screen;
}

void enable_hardware_cursor_keeping_pointer(bool rest_seen, int rest_x, int rest_y)
{
    if (_xwin.display == nullptr || _xwin.window == None) {
        enable_hardware_cursor();
        return;
    }
    // No other client's request (a pointer moved by another program, the
    // window manager) is carried out between the look at the pointer, the
    // library's move and the move back.
    XLOCK();
    XGrabServer(_xwin.display);
    const Window root_window = XDefaultRootWindow(_xwin.display);
    int centre_x = 0, centre_y = 0, now_x = 0, now_y = 0, window_x = 0, window_y = 0;
    Window root = None, child = None;
    unsigned int buttons = 0;
    const Bool translated = XTranslateCoordinates(_xwin.display, _xwin.window, root_window, SCREEN_W / 2,
                                                  SCREEN_H / 2, &centre_x, &centre_y, &child);
    const Bool same_screen =
        XQueryPointer(_xwin.display, root_window, &root, &child, &now_x, &now_y, &window_x, &window_y, &buttons);
    XUNLOCK();

    // The pointer's place before the library's move: where the user left it,
    // unless an earlier move of the library's put it on the window's middle.
    bool back = same_screen && translated;
    int back_x = now_x, back_y = now_y;
    if (back && now_x == centre_x && now_y == centre_y) {
        back = rest_seen;
        back_x = rest_x;
        back_y = rest_y;
    }
    enable_hardware_cursor();  // moves a pointer lying over the window to its middle

    XLOCK();
    // Moved only from the window's middle pixel: the server checks and moves in one request.
    if (back)
        XWarpPointer(_xwin.display, _xwin.window, root_window, SCREEN_W / 2, SCREEN_H / 2, 1, 1, back_x, back_y);
    XUngrabServer(_xwin.display);
    XFlush(_xwin.display);
    XUNLOCK();
}
