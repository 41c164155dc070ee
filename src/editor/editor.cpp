// The editor's life: start-up, the main loop and shutdown.
//
// Each pass of the loop reads the mouse, handles the buttons, composes the
// whole frame in the back buffer and puts it on the screen with one blit; the
// loop does not wait or sleep. It ends after the pass that sees
// quit_requested, set by the window's close button or by SIGINT, SIGTERM or
// SIGHUP, and the map is then written back to "mosaic.dat".
#include "editor.h"

#include <allegro.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

std::atomic<bool> quit_requested{false};

namespace {

const int LEFT_BUTTON = 1;   // bits of the library's mouse_b
const int RIGHT_BUTTON = 2;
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

// Writes the map back at exit; on failure says so and saves a recovery copy.
int save_at_exit(const TileMap& map)
{
    FileResult saved = save_map(map, MAP_FILE);
    if (saved.ok) return EXIT_OK;
    std::string recovery = save_recovery_copy(map);
    std::string where = recovery.empty() ? "a recovery copy could not be written either"
                                         : "the map was written to " + recovery + " instead";
    report(std::string("Mosaicforge could not save the map file ") + MAP_FILE + " (" +
           saved.error + "), so the old file was left as it was; " + where + ".");
    return EXIT_SAVE_FAILED;
}

}  // namespace

PassInput read_pass_input(bool& left_was_down)
{
    poll_mouse();
    PassInput input;
    input.x = mouse_x;
    input.y = mouse_y;
    int buttons = mouse_b;
    input.left = (buttons & LEFT_BUTTON) != 0;
    input.right = (buttons & RIGHT_BUTTON) != 0;
    input.left_pressed = input.left && !left_was_down;
    left_was_down = input.left;
    return input;
}

void compose_pass(EditorState& state, TileMap& map, const ImageHandle& tileset,
                  ImageHandle& buffer, const PassInput& input)
{
    clear_to_color(buffer.bitmap, makecol(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    if (input.left) {
        if (input.y <= HEADER_HEIGHT)
            handle_header_click(state, input.x, input.left_pressed);
        else
            handle_canvas_left(state, map, input.x, input.y);
    }
    if (input.right && input.y > HEADER_HEIGHT) handle_canvas_right(state, map, input.x, input.y);
    draw_canvas(state, map, tileset, buffer);
    draw_cursor_preview(state, tileset, buffer, input.x, input.y);
    draw_header_bar(buffer, compose_header_text(state));
}

void present_frame(const ImageHandle& buffer)
{
    if (screen) blit(buffer.bitmap, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

void run_pass(EditorState& state, TileMap& map, const ImageHandle& tileset, ImageHandle& buffer,
              bool& left_was_down)
{
    PassInput input = read_pass_input(left_was_down);
    compose_pass(state, map, tileset, buffer, input);
    present_frame(buffer);
}

int run_editor()
{
    allegro_init();
    three_finger_flag = FALSE;  // Ctrl+Alt+End would quit without saving
    install_keyboard();
    install_mouse();
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, SOUND_CONFIG_FILE);
    set_color_depth(COLOR_DEPTH);

    // The map is read before the window opens, so that a map file that cannot
    // be read stops the editor before anything could overwrite it.
    TileMap map;
    FileResult loaded = load_map(map, MAP_FILE);
    if (!loaded.ok) {
        report(std::string("Mosaicforge cannot read the map file ") + MAP_FILE + " (" + loaded.error +
               "), so it left the file alone and did not start.");
        return EXIT_START_FAILED;
    }

    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0) {
        report(std::string("Mosaicforge cannot open its window (") + allegro_error + ").");
        return EXIT_START_FAILED;
    }
    set_window_title(WINDOW_TITLE);
    enable_hardware_cursor();
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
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

    bool left_was_down = false;
    do {
        run_pass(state, map, tileset, buffer, left_was_down);
    } while (!quit_requested);

    return save_at_exit(map);
}
