// Keeping the map when the display goes away under the editor.
//
// Why this exists: when the connection to the X server breaks (the server
// ends, the session is dropped, the window is killed as xkill does) Xlib calls
// its IO error handler, whose default prints a line and calls exit(). That
// loses every edit, and exit() runs the library's exit routine, which can
// deadlock: the library's background thread meets the error while holding the
// library's X lock, and the exit routine waits for the timer thread, which
// waits for that lock. A window destroyed by another client (no window
// manager) ends the same way through Xlib's protocol error handler.
//
// So both handlers are ours. They save the map with the editor's own save at
// exit (exit_save.cpp, which also words what happened) and end the process with _exit(), which runs no exit
// routine; an IO error handler must never return. They may run on the
// library's background thread while the main loop is in the middle of a pass:
// map_edit_lock makes them wait until the pass has made its edit. A save at
// close holds the same lock from start to end, so a display lost during it
// waits for it, however long it takes (a slow disk, a network folder), and
// then ends the process with that save's exit code: one save, its one
// sentence, and the session's journal ended once, by the thread that saved.
//
// The file also tells how deep the display is; the pointer's questions are
// pointer.cpp's.
//
// The state below is the one global of ours besides quit_requested: Xlib's
// handlers take no argument of ours, so what they need must be reachable here.
#include "display_guard.h"

#include <allegro.h>
#include <xalleg.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "exit_save.h"
#include "report.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace {

// What the hooks need; see the file comment.
struct DisplayGuard {
    std::mutex map_lock;                       // held while a pass edits the map, and through the save at close
    const MapPlace* place = nullptr;           // where the map's files are, from the start
    std::atomic<const TileMap*> map{nullptr};  // the map to save, once the loop runs
    const MapFileStamp* loaded = nullptr;      // the map file as read at start-up, set with map
    SessionJournal* journal = nullptr;         // the session's journal, if any, set with map
    const WorkingFolder* folder = nullptr;     // the folder the editor started in, set with map
    std::atomic<int> close_code{-1};           // the exit code of the save at close, once done
    std::atomic<bool> ending{false};           // a hook is already ending the program
    XErrorHandler previous_error_handler = nullptr;
};

DisplayGuard guard;

// True if the X error says our window is gone.
bool names_our_window(const XErrorEvent& error)
{
    if (error.error_code != BadWindow && error.error_code != BadDrawable) return false;
    const XID id = error.resourceid;
    return id != 0 && (id == _xwin.window || id == _xwin.wm_window || id == _xwin.fs_window);
}

// Saves the map (or, before the loop runs, leaves the file alone), says so in
// one sentence and ends the process without its exit routines.
[[noreturn]] void end_for_lost_display(const LostDisplay& lost)
{
    // A second thread meeting the error waits here for the first to end the process.
    if (guard.ending.exchange(true))
        for (;;) pause();

    // Neither a pass nor the save at close calls into Xlib while it holds the
    // lock, so this thread never waits here for itself.
    std::unique_lock<std::mutex> no_pass(guard.map_lock);
    if (guard.close_code >= 0) _exit(guard.close_code);  // the map was already saved at close, and said so

    const TileMap* map = guard.map;
    try {
        if (map == nullptr) _exit(report_lost_display_while_starting(*guard.place, lost));
        _exit(save_at_lost_display(*map, *guard.place, *guard.loaded, *guard.folder, lost, guard.journal));
    } catch (const std::bad_alloc&) {
        // Under an address space limit Xlib also takes a reply it has no memory for as a broken
        // connection. These sentences are made on the stack: they need no memory.
        char sentence[256];
        if (map == nullptr) {
            std::snprintf(sentence, sizeof sentence, "Mosaicforge ran out of memory while starting, and its "
                          "connection to the display broke, so it left the map file %s as it was.", guard.place->path.c_str());
            report(sentence);
            _exit(EXIT_START_FAILED);
        }
        std::snprintf(sentence, sizeof sentence, "Mosaicforge lost its display and then ran out of memory while "
                      "saving the map file %s; the file is whole, but may hold the map as it was before.",
                      guard.place->path.c_str());
        report(sentence);
        _exit(EXIT_SAVE_FAILED);
    }
}

// Xlib calls this when the connection to the X server breaks; it must not return.
int on_display_lost(Display* display)
{
    end_for_lost_display({DisplayLoss::ConnectionBroke, DisplayString(display)});
}

// Xlib calls this for a protocol error: our window destroyed under us ends the
// editor as a lost display does; any other error goes where it went before.
int on_x_error(Display* display, XErrorEvent* error)
{
    if (names_our_window(*error))
        end_for_lost_display({DisplayLoss::WindowDestroyed, DisplayString(display)});
    return guard.previous_error_handler ? guard.previous_error_handler(display, error) : 0;
}

}  // namespace

void install_display_guard(const MapPlace& place)
{
    guard.place = &place;
    XSetIOErrorHandler(on_display_lost);
    guard.previous_error_handler = XSetErrorHandler(on_x_error);
}

void guard_map(const TileMap& map, const MapFileStamp& loaded, const WorkingFolder& folder, SessionJournal* journal)
{
    guard.loaded = &loaded;
    guard.folder = &folder;
    guard.journal = journal;
    guard.map = &map;
}

std::mutex& map_edit_lock()
{
    return guard.map_lock;
}

int save_guarded_map_at_close(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded,
                              const WorkingFolder& folder, SessionJournal* journal)
{
    std::lock_guard<std::mutex> no_pass(guard.map_lock);
    const int code = save_at_exit(map, place, loaded, folder, journal);
    guard.close_code = code;
    return code;
}

int display_depth(std::string& name)
{
    if (_xwin.display == nullptr) return 0;
    name = DisplayString(_xwin.display);
    return DefaultDepth(_xwin.display, _xwin.screen);
}
