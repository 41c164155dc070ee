// The editor's life: start-up, the main loop and shutdown.
//
// Each pass of the loop reads the mouse (mouse_input.cpp), handles the
// buttons, composes the whole frame in the back buffer and puts it on the
// screen with one blit; the loop does not wait or sleep. It ends after the
// pass that sees quit_requested, set by the window's close button or by
// SIGINT, SIGTERM or SIGHUP, and the map is then written back to "mosaic.dat".
// If the display goes away instead, display_guard.cpp saves the map and ends
// the program; both saves are exit_save.cpp's.
#include "editor.h"

#include <allegro.h>
#include <alsa/asoundlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "display_guard.h"
#include "exit_save.h"
#include "map_draw.h"
#include "map_file.h"

std::atomic<bool> quit_requested{false};

namespace {

const int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Called by the library when the window's close button is pressed.
void on_close_button()
{
    quit_requested = true;
}

// Called on SIGINT, SIGTERM and SIGHUP: end the loop as the close button does.
void on_quit_signal(int)
{
    quit_requested = true;
}

// Takes the sound library's own messages. The editor plays no sound, so what
// ALSA says while sound is installed (on a machine without a sound card, nine
// lines about missing cards) concerns no user; stderr keeps our sentences only.
void discard_sound_library_message(const char*, int, const char*, int, const char*, ...) {}

// Replaces the library's handlers for the quit signals, which would end the
// program without saving the map.
void install_quit_signals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : QUIT_SIGNALS) sigaction(signal_number, &action, nullptr);
}

// Prints one sentence about a failure on stderr.
void report(const std::string& sentence)
{
    std::fprintf(stderr, "%s\n", sentence.c_str());
}

// Why the library found no display, after "Mosaicforge ".
std::string no_display_reason()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) return "needs a display and found none: DISPLAY is not set";
    if (*name == '\0') return "needs a display and found none: DISPLAY is empty";
    std::string reason = allegro_error[0] != '\0' ? std::string(" (") + allegro_error + ")" : "";
    return std::string("needs a display and could not open the display ") + name + " that DISPLAY names" + reason;
}

}  // namespace

void compose_pass(EditorState& state, TileMap& map, const ImageHandle& tileset,
                  ImageHandle& buffer, const PassInput& input)
{
    clear_to_color(buffer.bitmap, makecol(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    if (input.inside && input.left) {
        if (input.y > HEADER_HEIGHT)
            handle_canvas_left(state, map, tileset, input.x, input.y);
        else if (input.left_from_header)
            handle_header_click(state, input.x, input.left_pressed);
    }
    if (input.inside && input.right && input.y > HEADER_HEIGHT)
        handle_canvas_right(state, map, input.x, input.y);
    draw_canvas(state, map, tileset, buffer);
    draw_cursor_preview(state, tileset, buffer, input.x, input.y);
    draw_header_bar(buffer, compose_header_text(state));
}

void present_frame(const ImageHandle& buffer)
{
    if (screen) blit(buffer.bitmap, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

void run_pass(EditorState& state, TileMap& map, const ImageHandle& tileset, ImageHandle& buffer,
              bool& left_from_header)
{
    PassInput input = read_pass_input(left_from_header);
    {
        std::lock_guard<std::timed_mutex> editing(map_edit_lock());
        compose_pass(state, map, tileset, buffer, input);
    }
    present_frame(buffer);
}

FileResult start_library()
{
    // Only the X Window System driver: the editor is a window and nothing else.
    if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) != 0) return failure(no_display_reason());
    three_finger_flag = FALSE;  // Ctrl+Alt+End would quit without saving
    if (install_keyboard() != 0) return failure(std::string("cannot use the keyboard (") + allegro_error + ")");
    if (install_mouse() < 0) return failure(std::string("cannot use the mouse (") + allegro_error + ")");
    latch_button_presses();
    snd_lib_error_set_handler(discard_sound_library_message);
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, SOUND_CONFIG_FILE);
    set_color_depth(COLOR_DEPTH);
    return {};
}

FileResult open_editor_window()
{
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0)
        return failure(std::string("cannot open its window (") + allegro_error + ")");
    set_window_title(WINDOW_TITLE);
    enable_hardware_cursor();
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
    return {};
}

int run_editor()
{
    install_display_guard();
    FileResult started = start_library();
    if (!started.ok) {
        report("Mosaicforge " + started.error + ".");
        return EXIT_START_FAILED;
    }

    // The map is read before the window opens, so that a map file that cannot
    // be read stops the editor before anything could overwrite it.
    TileMap map;
    MapFileStamp stamp;
    FileResult loaded = load_map(map, MAP_FILE, stamp);
    if (!loaded.ok) {
        report(std::string("Mosaicforge cannot read the map file ") + MAP_FILE + " (" + loaded.error +
               "), so it left the file alone and did not start.");
        return EXIT_START_FAILED;
    }

    FileResult opened = open_editor_window();
    if (!opened.ok) {
        report("Mosaicforge " + opened.error + ".");
        return EXIT_START_FAILED;
    }
    set_close_button_callback(on_close_button);
    install_quit_signals();

    EditorState state;
    ImageHandle tileset;
    FileResult tileset_loaded = load_image(tileset, TILESET_FILE);
    if (!tileset_loaded.ok) {
        report(std::string("Mosaicforge cannot load the tileset ") + TILESET_FILE + " (" + tileset_loaded.error +
               "), so it did not start.");
        return EXIT_START_FAILED;
    }
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!buffer.bitmap) {
        report("Mosaicforge cannot create its back buffer (out of memory).");
        return EXIT_START_FAILED;
    }

    // From here on a lost display saves the map; before, it left the file alone.
    guard_map(map, stamp);
    bool left_from_header = false;
    do {
        run_pass(state, map, tileset, buffer, left_from_header);
    } while (!quit_requested);

    return save_guarded_map_at_close(map, stamp);
}
