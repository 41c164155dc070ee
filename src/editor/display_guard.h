// Keeping the map when the display goes away under the editor (display_guard.cpp).
#pragma once

#include <mutex>
#include <string>

#include "exit_save.h"
#include "map_file.h"
#include "map_place.h"
#include "tile_map.h"

class SessionJournal;  // journal_writer.h

// Hooks Xlib's error handlers, so that a broken connection to the X server or
// our window destroyed by another client saves the map instead of ending the
// program in the library, and names the map at `place` (which must outlive
// the program's run) in what it says. Call before the library opens the display.
void install_display_guard(const MapPlace& place);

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
int save_guarded_map_at_close(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded,
                              const WorkingFolder& folder, SessionJournal* journal = nullptr);

// The colour depth of the display the library opened, and its name; 0 before.
int display_depth(std::string& name);
