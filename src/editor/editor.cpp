// The editor's life: start-up, the main loop and shutdown.
//
// Each pass of the loop reads the mouse (mouse_input.cpp), handles the
// buttons, composes the whole frame in the back buffer and puts it on the
// screen with one blit; the loop does not wait or sleep. It ends after the
// pass that sees quit_requested, set by the window's close button or by a
// quit signal (QUIT_SIGNALS), and the map is then written back to "mosaic.dat".
// If the display goes away instead, display_guard.cpp saves the map and ends
// the program; both saves are exit_save.cpp's.
//
// Start-up is watched by a thread of its own (StartupWatch): a quit signal
// before the loop runs, or a window the window manager does not show within
// WINDOW_WAIT_LIMIT, ends the program from there with one sentence and exit 1,
// the map file untouched; the main thread may be stuck in the library's wait
// for the window, which has no way out.
#include "editor.h"

#include <allegro.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "canvas.h"
#include "display_guard.h"
#include "exit_save.h"
#include "header_bar.h"
#include "journal_writer.h"
#include "kept_versions.h"
#include "map_draw.h"
#include "map_file.h"
#include "mouse_input.h"
#include "pointer.h"
#include "report.h"


std::atomic<bool> quit_requested{false};

namespace {

// Signals whose default would end the program and that end the loop instead,
// so that the map is saved: the terminal's Ctrl+C and Ctrl+\, kill, a closed
// terminal, the user signals, timers, a power failure and the soft CPU-time
// limit. The signals of a crash are left alone.
const int QUIT_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGPWR,  SIGVTALRM, SIGPROF, SIGXCPU};

// Signals ignored, so that the system call that would raise them fails with
// an error instead: a write past the file-size limit (EFBIG), a closed pipe.
const int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};

const auto STARTUP_WATCH_STEP = std::chrono::milliseconds(20);  // how often start-up is looked at

// The first quit signal received, 0 if none (for the sentence at start-up).
std::atomic<int> quit_signal{0};

// Called by the library when the window's close button is pressed.
void on_close_button()
{
    quit_requested = true;
}

// Called on a quit signal: end the loop as the close button does.
void on_quit_signal(int signal_number)
{
    int none = 0;
    quit_signal.compare_exchange_strong(none, signal_number);
    quit_requested = true;
}

// Takes the sound library's own messages. The editor plays no sound, so what
// ALSA says while sound is installed (on a machine without a sound card, nine
// lines about missing cards) concerns no user; stderr keeps our sentences only.
void discard_sound_library_message(const char*, int, const char*, int, const char*, ...) {}

// The quit signals as a set.
sigset_t quit_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : QUIT_SIGNALS) sigaddset(&set, signal_number);
    return set;
}

// Puts our handlers on the quit signals and ignores IGNORED_SIGNALS. The
// library's own handlers (for SIGINT, SIGTERM and SIGQUIT) would end the
// program without saving the map.
void install_quit_signals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_quit_signal;
    action.sa_flags = SA_RESTART;
    action.sa_mask = quit_signal_set();
    for (int signal_number : QUIT_SIGNALS) sigaction(signal_number, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (int signal_number : IGNORED_SIGNALS) sigaction(signal_number, &action, nullptr);
}

// Starts the library with the quit signals held back, then puts our handlers
// back over the ones it installs, so that a quit signal never reaches its
// handlers. The library's background thread, made meanwhile, keeps them
// blocked: they are handled on the other threads.
// Whether a thread can be started now; if not, why, into `reason`.
bool thread_can_start(std::string& reason)
{
    try {
        std::thread([] {}).join();
    } catch (const std::system_error& error) {
        reason = errno_reason(error.code().value());
        return false;
    }
    return true;
}

int install_library_keeping_quit_signals()
{
    const sigset_t quit = quit_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &quit, &before);
    const int result = install_allegro(SYSTEM_XWINDOWS, &errno, atexit);
    install_quit_signals();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// "SIGTERM" for SIGTERM.
std::string signal_name(int signal_number)
{
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal_number);
}

// Watches start-up from a thread of its own (see the top of the file), once
// start() has started it.
class StartupWatch {
public:
    explicit StartupWatch(const MapPlace& place) : place_(place) {}
    ~StartupWatch() { finish(); }
    StartupWatch(const StartupWatch&) = delete;
    StartupWatch& operator=(const StartupWatch&) = delete;

    // Starts the watch's thread; fails when no thread can be had (a process
    // or address space limit).
    FileResult start()
    {
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error& error) {
            return failure(errno_reason(error.code().value()));
        }
        return {};
    }

    // The library is about to wait for the window to be shown.
    void window_wait_begins()
    {
        window_deadline_ = (std::chrono::steady_clock::now() + WINDOW_WAIT_LIMIT).time_since_epoch().count();
    }
    // The window is shown.
    void window_wait_ends() { window_deadline_ = 0; }

    // Start-up is over (the loop is about to run, or the program ends before
    // it): the watch ends. If the watch is already ending the program, waits
    // for that.
    void finish()
    {
        if (!thread_.joinable()) return;
        int starting = STARTING;
        if (!phase_.compare_exchange_strong(starting, DONE))
            for (;;) pause();
        thread_.join();
    }

private:
    enum { STARTING, DONE, ENDING };
    const MapPlace& place_;  // the map the sentences name
    std::atomic<int> phase_{STARTING};
    std::atomic<long long> window_deadline_{0};  // steady clock ticks, 0 when not waiting
    std::thread thread_;

    void watch()
    {
        while (phase_ == STARTING) {
            std::this_thread::sleep_for(STARTUP_WATCH_STEP);
            const long long deadline = window_deadline_;
            const bool late = deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() > deadline;
            if (!quit_requested && !late) continue;
            int starting = STARTING;
            if (!phase_.compare_exchange_strong(starting, ENDING)) return;
            if (quit_requested)
                report("Mosaicforge was stopped by " + signal_name(quit_signal) + " while starting, so it left the "
                       "map file " + place_.path + " as it was.");
            else
                report("Mosaicforge opened its window, but the window manager did not show it within " +
                       std::to_string(static_cast<int>(WINDOW_WAIT_LIMIT.count())) + " seconds, so it left the "
                       "map file " + place_.path + " as it was.");
            _exit(EXIT_START_FAILED);
        }
    }
};

// How the library lays out a 32-bit pixel's channels at the moment.
struct PixelLayout {
    int r_shift = 0, g_shift = 0, b_shift = 0, a_shift = 0;
};
PixelLayout current_pixel_layout()
{
    return {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32, _rgb_a_shift_32};
}

// Rewrites a 32-bit bitmap made under the layout `made` into the current
// one: opening the window sets the layout of the window's pixels, so a
// picture loaded before it would show red and blue swapped. The mask colour
// reads the same either way.
void convert_to_current_layout(ImageHandle& image, const PixelLayout& made)
{
    const PixelLayout now = current_pixel_layout();
    if (!image.bitmap || bitmap_color_depth(image.bitmap) != 32 ||
        (made.r_shift == now.r_shift && made.g_shift == now.g_shift && made.b_shift == now.b_shift &&
         made.a_shift == now.a_shift))
        return;
    for (int y = 0; y < image.bitmap->h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.bitmap->line[y]);
        for (int x = 0; x < image.bitmap->w; ++x) {
            const std::uint32_t p = row[x];
            row[x] = static_cast<std::uint32_t>(makeacol32((p >> made.r_shift) & 0xFF, (p >> made.g_shift) & 0xFF,
                                                          (p >> made.b_shift) & 0xFF, (p >> made.a_shift) & 0xFF));
        }
    }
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

// The end of the sentence on a tileset not loaded, after "so it did not
// start": for a missing one, how to begin with the tileset installed with the
// editor (PREFIX/share/mosaicforge beside PREFIX/bin) when there is one (its
// "cp ... ." ends the sentence); otherwise ".".
std::string tileset_sentence_end(const FileResult& loaded)
{
    std::string folder;
    if (loaded.code != ENOENT || !program_folder(folder).ok) return ".";
    const std::filesystem::path installed =
        (std::filesystem::path(folder) / ".." / TILESET_INSTALL_DIR / DEFAULT_TILESET_FILE).lexically_normal();
    std::error_code failed;
    if (!std::filesystem::is_regular_file(installed, failed)) return ".";
    return "; to begin with the tileset that comes with it: cp " + installed.string() + " .";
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
    if (input.position_known) draw_cursor_preview(state, tileset, buffer, input.x, input.y);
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
        std::lock_guard<std::mutex> editing(map_edit_lock());
        compose_pass(state, map, tileset, buffer, input);
    }
    present_frame(buffer);
}

FileResult start_library()
{
    // Only the X Window System driver: the editor is a window and nothing else.
    if (install_library_keeping_quit_signals() != 0) {
        // The library needs a thread of its own beside the display, and says nothing when it gets none.
        std::string reason;
        if (!thread_can_start(reason))
            return failure("cannot start the graphics library, which needs a thread (" + reason + ")");
        return failure(no_display_reason());
    }
    three_finger_flag = FALSE;  // Ctrl+Alt+End would quit without saving
    if (install_keyboard() != 0) return failure(std::string("cannot use the keyboard (") + allegro_error + ")");
    if (install_mouse() < 0) return failure(std::string("cannot use the mouse (") + allegro_error + ")");
    latch_button_presses();
    snd_lib_error_set_handler(discard_sound_library_message);
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, SOUND_CONFIG_FILE);
    set_color_depth(COLOR_DEPTH);
    return {};
}

FileResult open_editor_window(bool rest_seen, int rest_x, int rest_y)
{
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0)
        return failure(std::string("cannot open its window (") + allegro_error + ")");
    set_window_title(WINDOW_TITLE);
    enable_hardware_cursor_keeping_pointer(rest_seen, rest_x, rest_y);  // pointer.cpp
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
    return {};
}

int run_editor()
{
    // Where the map's files are, once: the map file in the working folder and its tileset beside it.
    const MapPlace place = map_place(DEFAULT_MAP_FILE);
    install_quit_signals();
    StartupWatch watch(place);
    FileResult watching = watch.start();
    if (!watching.ok) {
        report(std::string("Mosaicforge cannot start a thread to watch its start-up (") + watching.error +
               "), so it did not start and left the map file " + place.path + " as it was.");
        return EXIT_START_FAILED;
    }
    install_display_guard(place);
    WorkingFolder folder;
    (void)remember_working_folder(folder);  // a folder with no path now is not checked at save
    FileResult started = start_library();
    if (!started.ok) {
        report("Mosaicforge " + started.error + ".");
        return EXIT_START_FAILED;
    }
    std::string display_name;
    const int depth = display_depth(display_name);
    if (depth == UNSUPPORTED_DISPLAY_DEPTH) {
        report("Mosaicforge cannot show its colours on the " + std::to_string(depth) + "-bit display " +
               display_name + ", so it did not start; use a display of 16, 24 or 30 bits.");
        return EXIT_START_FAILED;
    }

    // The map is read before the window opens, so that a map file that cannot
    // be read stops the editor before anything could overwrite it; the
    // tileset too, so that a tileset that is refused never shows a window.
    TileMap map;
    MapFileStamp stamp;
    FileResult loaded = load_map(map, place.path, stamp);
    if (!loaded.ok) {
        report("Mosaicforge cannot read the map file " + place.path + " (" + loaded.error +
               "), so it left the file alone and did not start.");
        return EXIT_START_FAILED;
    }
    for (const std::string& sentence : check_earlier_journals(place, map)) report(sentence);

    ImageHandle tileset;
    const PixelLayout loaded_layout = current_pixel_layout();
    FileResult tileset_loaded = load_image(tileset, place.tileset);
    if (!tileset_loaded.ok) {
        report("Mosaicforge cannot load the tileset " + place.tileset + " (" + tileset_loaded.error +
               "), so it did not start" + tileset_sentence_end(tileset_loaded));
        return EXIT_START_FAILED;
    }

    int pointer_x = 0, pointer_y = 0;
    const bool pointer_seen = pointer_on_root(pointer_x, pointer_y);
    watch.window_wait_begins();
    FileResult opened = open_editor_window(pointer_seen, pointer_x, pointer_y);
    watch.window_wait_ends();
    if (!opened.ok) {
        report("Mosaicforge " + opened.error + ".");
        return EXIT_START_FAILED;
    }
    set_close_button_callback(on_close_button);
    convert_to_current_layout(tileset, loaded_layout);

    EditorState state;
    ImageHandle buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!buffer.bitmap) {
        report("Mosaicforge cannot create its back buffer (out of memory).");
        return EXIT_START_FAILED;
    }

    // From here on a lost display saves the map; before, it left the file
    // alone. A quit signal from now on ends the loop and saves.
    SessionJournal journal(place, map, stamp);
    const FileResult& journaling = journal.started();
    if (!journaling.ok)
        report("Mosaicforge cannot start a thread to keep its journal of " + place.path + " (" +
               journaling.error + "); it goes on without one, and closing the window still saves the map.");
    guard_map(map, stamp, folder, &journal);
    watch.finish();
    bool left_from_header = false;
    do {
        run_pass(state, map, tileset, buffer, left_from_header);
        journal.offer(map);
    } while (!quit_requested);

    return save_guarded_map_at_close(map, place, stamp, folder, &journal);
}
