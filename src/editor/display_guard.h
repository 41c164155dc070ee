// Keeping the map when the display goes away under the editor (display_guard.cpp).
#pragma once

#include <mutex>
#include <string>

#include "exit_save.h"
#include "map_file.h"
#include "tile_map.h"

class SessionJournal;  // journal_writer.h

// Hooks Xlib's error handlers, so that a broken connection to the X server or
// our window destroyed by another client saves the map instead of ending the
// program in the library. Call before the library opens the display.
void install_display_guard();

// From now on a lost display saves `map` as save_at_exit does with `loaded` and `folder`
// (exit 0, or 2 with a recovery copy); before this, it ends the editor with
// exit 1 and the map file untouched.
// With the session's journal, that save ends the journal as the close's does.
void guard_map(const TileMap& map, const MapFileStamp& loaded, const WorkingFolder& folder,
               SessionJournal* journal = nullptr);

// Held while a pass may change the map: a lost display waits for it, so the
// map it saves holds every edit of the pass in progress.
std::mutex& map_edit_lock();

// The save at a normal close, holding map_edit_lock throughout: a display
// lost meanwhile waits for it, and then, as once it is done, only ends the
// program with its exit code instead of saving again.
int save_guarded_map_at_close(const TileMap& map, const MapFileStamp& loaded, const WorkingFolder& folder,
                              SessionJournal* journal = nullptr);

// What the X server said about the pointer.
enum class PointerAnswer { NoWindow, OtherScreen, Found };

// Where the X server has the pointer now, in the window's coordinates, and
// whether that is inside the window (when Found). Takes the library's X lock.
PointerAnswer query_pointer(int& x, int& y, bool& inside);

// The colour depth of the display the library opened, and its name; 0 before.
int display_depth(std::string& name);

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
