// The editor's last act: writing the map back at exit, at a normal close or
// when the display goes away, and the sentences that say how it went
// (exit_save.cpp). editor.cpp and display_guard.cpp both call down into it.
#pragma once

#include <string>

#include "map_file.h"
#include "tile_map.h"

// Exit codes of the program.
const int EXIT_OK = 0;            // the map was saved
const int EXIT_START_FAILED = 1;  // nothing was started; the map file is untouched
const int EXIT_SAVE_FAILED = 2;   // the map could not be saved; a recovery copy was tried

// How the display went away under the editor.
enum class DisplayLoss {
    ConnectionBroke,  // the connection to the X server broke
    WindowDestroyed,  // another client destroyed the editor's window
};
struct LostDisplay {
    DisplayLoss how;
    std::string display;  // the display's name, as Xlib gives it (":1")
};

// Writes the map back at a normal close: first keeps a copy of a map file
// changed on disk since `loaded` was read, then saves; prints one sentence
// for each of those that needs saying. Returns EXIT_OK or EXIT_SAVE_FAILED.
int save_at_exit(const TileMap& map, const MapFileStamp& loaded);

// The same save when the display was lost while the editor ran; the sentence
// that ends the program says so. Returns EXIT_OK or EXIT_SAVE_FAILED.
int save_at_lost_display(const TileMap& map, const MapFileStamp& loaded, const LostDisplay& lost);

// Says that the display was lost before the editor ran, so the map file was
// left alone. Returns EXIT_START_FAILED.
int report_lost_display_while_starting(const LostDisplay& lost);
