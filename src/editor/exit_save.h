// The editor's last act: writing the map back at exit, at a normal close or
// when the display goes away, and the sentences that say how it went
// (exit_save.cpp). editor.cpp and display_guard.cpp both call down into it.
#pragma once

#include <string>

#include "exit_codes.h"
#include "file_ops.h"
#include "map_file.h"
#include "map_place.h"
#include "tile_map.h"

class SessionJournal;  // journal_writer.h


// The folder the editor started in: its path then and which folder it was,
// so that a save can tell it was moved, replaced or removed meanwhile.
struct WorkingFolder {
    std::string path;  // "" when it could not be told: then it is not checked
    FolderId id;
};

// Records the working folder as it is now.
FileResult remember_working_folder(WorkingFolder& folder);

// How the display went away under the editor.
enum class DisplayLoss {
    ConnectionBroke,  // the connection to the X server broke
    WindowDestroyed,  // another client destroyed the editor's window
};
struct LostDisplay {
    DisplayLoss how;
    std::string display;  // the display's name, as Xlib gives it (":1")
};

// Writes the map back at a normal close, to the map file at `place`: first keeps a copy of a map file
// changed on disk since `loaded` was read, then saves; prints one sentence
// for each of those that needs saying. If the folder the editor started in
// was moved or replaced, the map is saved in that folder where it now is and
// a sentence says so; if it was removed, the map goes to a recovery copy.
// With the session's journal, the journal is removed after a save that
// worked and kept (and named) after one that failed.
// Returns EXIT_OK or EXIT_SAVE_FAILED.
int save_at_exit(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded, const WorkingFolder& folder,
                 SessionJournal* journal = nullptr);

// The same save when the display was lost while the editor ran; the sentence
// that ends the program says so. Returns EXIT_OK or EXIT_SAVE_FAILED.
int save_at_lost_display(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded,
                         const WorkingFolder& folder, const LostDisplay& lost, SessionJournal* journal = nullptr);

// Says that the display was lost before the editor ran, so the map file at
// `place` was left alone. Returns EXIT_START_FAILED.
int report_lost_display_while_starting(const MapPlace& place, const LostDisplay& lost);
