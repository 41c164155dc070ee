// The editor's questions about the pointer, asked of the X server directly
// (pointer.cpp): where it is, and keeping it where the user has it while the
// window opens.
#pragma once

// What the X server said about the pointer.
enum class PointerAnswer { NoWindow, OtherScreen, Found };

// Where the X server has the pointer now, in the window's coordinates, and
// whether that is inside the window (when Found). Takes the library's X lock.
PointerAnswer query_pointer(int& x, int& y, bool& inside);

// Where the pointer is on the screen; false if not on the display's screen.
bool pointer_on_root(int& x, int& y);

// Switches the library to the system's cursor, which moves a pointer lying
// over the window to the window's middle, and keeps the pointer where the user
// has it: where it was just before, or, when an earlier move of the
// library's has put it on the middle already, where it rested before the
// window opened (rest_x, rest_y; none if !rest_seen). The X server is grabbed
// meanwhile, so no other program's move falls in between; a move after the
// library's is kept (the pointer is put back only from the middle pixel).
// The library then learns the position from the motion this makes.
void enable_hardware_cursor_keeping_pointer(bool rest_seen, int rest_x, int rest_y);
