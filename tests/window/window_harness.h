// Harness for tests that drive the real editor window: a private X server with
// a window manager, one editor run in a fresh folder, mouse and keyboard
// through xdotool, pixels read back with XGetImage, and fixture files.
//
// Free of GoogleTest so test suites, fault suites and benchmarks can share it.
// Setup failures throw HarnessError; waits return false on timeout.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace window_test {

// ---- Editor geometry the tests rely on ----------------------------------------
// The one test-side copy of what the tests check from outside, named like the
// editor's constants in src/editor/editor.h.
const int TILE_SIZE = 24;             // tile side in pixels
const int MAP_COLUMNS = 33;           // cells across
const int MAP_ROWS = 24;              // cells down
const int MAP_CELLS = MAP_COLUMNS * MAP_ROWS;
const int MAP_FILE_SIZE = 2 * MAP_CELLS;
const int HEADER_HEIGHT = 24;         // header bar height; the map starts below
const int TILESET_COLUMNS = 21;       // tiles per tileset row
const int TILE_COUNT = 256;           // tile indices 0 to 255
const int PICK_COLUMNS = 21;          // Pick Tool area, in tiles
const int PICK_ROWS = 21;
const int FIXTURE_TILESET_ROWS = 13;  // rows in the fixture tileset (273 tiles)
const int SCREEN_WIDTH = 800;
const int SCREEN_HEIGHT = 600;
const char* const WINDOW_TITLE = "Mosaicforge";
const char* const TILESET_FILE = "tiles.bmp";
const char* const MAP_FILE = "mosaic.dat";

// The header line: characters of the library's built-in 8x8 font, the first
// with its top-left corner at (TEXT_X, TEXT_Y).
const int TEXT_X = 8;
const int TEXT_Y = 8;
const int FONT_CHAR_WIDTH = 8;
const int FONT_CHAR_HEIGHT = 8;

// The editor's tools, in the order the header line shows them.
enum class Tool { PlaceTile, PlaceLight, PickTool };

// Something the harness could not set up or do.
struct HarnessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One pixel as red, green, blue.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// "(r,g,b)" for messages.
std::string to_string(const Rgb& c);

const Rgb BACKGROUND_COLOR = {100, 100, 255};
const Rgb WHITE = {255, 255, 255};
const Rgb BLACK = {0, 0, 0};
const Rgb MAGENTA = {255, 0, 255};

// A point in window coordinates.
struct Point {
    int x = 0, y = 0;
};

// Window point at the centre of map cell (column, row).
Point cell_center(int column, int row);

// Window point of the top-left pixel of map cell (column, row).
Point cell_origin(int column, int row);

// Index of map cell (column, row): row * 33 + column.
int cell_index(int column, int row);

// Window point of the top-left pixel of header character `index`.
Point header_char_origin(int index);

// ---- Fixture files ------------------------------------------------------------
// Colour of the solid fixture tile n (n >= 1); all distinct, none equal to the
// background, white, black or magenta. Tile 0 is all magenta.
Rgb fixture_tile_color(int n);

// Writes a 504x312 24-bit BMP: tile n is solid fixture_tile_color(n), tile 0
// all magenta, and each tile in `quartered` has a magenta top-left 12x12 quarter.
void write_fixture_tileset(const std::string& path, const std::set<int>& quartered = {});

// A map file image: tile byte then light byte for each of the 792 cells.
std::vector<std::uint8_t> empty_map();

// The pattern map: cell i holds tile i%256 and light 255-(i%256).
std::vector<std::uint8_t> pattern_map();

// Writes `bytes` to `path`, replacing it.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Reads the whole file at `path`; throws if it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

// "byte N: got A, want B; " for the first ten differing bytes (and a size
// mismatch); "" if the two are equal.
std::string describe_differences(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want);

// ---- The X server ---------------------------------------------------------------
// Whether the X server runs a window manager.
enum class WindowManager { Openbox, Absent };

// A private Xvfb (1024x768x24, no TCP) on a free display, with openbox running
// on it unless told otherwise. Both are stopped by the destructor.
class XServer {
public:
    explicit XServer(WindowManager window_manager = WindowManager::Openbox);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name, e.g. ":3".
    const std::string& display_name() const { return display_name_; }

    // The harness's own connection to the server; null once the server ended.
    Display* connection() const { return connection_; }

    // Ends the server now, as a logout or a dropped session does: the
    // harness's connection is closed first, then Xvfb is stopped (SIGTERM)
    // and waited for, then openbox. The display name stays, naming no server.
    void end();

    // Runs `argv` on this display and waits; returns its exit code and stdout.
    // Throws if it runs longer than 30 s.
    int run_tool(const std::vector<std::string>& argv, std::string* out = nullptr) const;

private:
    void start(WindowManager window_manager);
    void shut_down();

    std::string display_name_;
    std::string log_folder_;
    pid_t xvfb_pid_ = -1;
    pid_t wm_pid_ = -1;
    Display* connection_ = nullptr;
};

// ---- One run of the editor --------------------------------------------------------
// A fresh folder under /tmp to run the editor in. Put files in it, start the
// program, drive its window, wait for it to end and read what it left.
class EditorRun {
public:
    EditorRun(const XServer& server, std::string program);
    ~EditorRun();
    EditorRun(const EditorRun&) = delete;
    EditorRun& operator=(const EditorRun&) = delete;

    // The working folder and the path of `name` inside it.
    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const;

    // Setup helpers for the working folder.
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void copy_file(const std::string& from, const std::string& name);
    void write_fixture_tileset(const std::set<int>& quartered = {});

    // Options for start(): NAME=VALUE in the program's environment (e.g.
    // TMPDIR); a file-size limit (RLIMIT_FSIZE, soft and hard) with SIGXFSZ
    // ignored; a command to run the program through (e.g. valgrind and its
    // options).
    void set_environment(const std::string& name, const std::string& value);
    void unset_environment(const std::string& name);
    void limit_file_size(long bytes);
    void set_command_prefix(const std::vector<std::string>& prefix);

    // Starts the program in the folder with DISPLAY set; output goes to files.
    void start();

    // Waits for the window titled "Mosaicforge"; throws with the captured stderr
    // if the program ends first or the window does not come within the timeout.
    void wait_for_window(double timeout_s = 20.0);

    // Starts and waits for the window.
    void start_and_wait_for_window(double timeout_s = 20.0);

    // The window id and its client area's position and size on the screen.
    unsigned long window() const { return window_; }
    Point window_position() const;
    Point window_size() const;
    std::string window_name() const;

    // True while the window still exists and carries its title.
    bool window_exists() const;

    // Moves the pointer to window point (x, y).
    void move_mouse(int x, int y);

    // Moves to (x, y), settles and presses the buttons (1 left, 3 right).
    void press_buttons(int x, int y, const std::vector<int>& buttons);

    // Releases the buttons pressed by press_buttons and settles.
    void release_buttons(const std::vector<int>& buttons);

    // Moves to (x, y), settles, holds the buttons (1 left, 3 right) for
    // `hold_ms`, releases them and settles.
    void hold_buttons(int x, int y, const std::vector<int>& buttons, int hold_ms = 200);
    void hold_left(int x, int y, int hold_ms = 200) { hold_buttons(x, y, {1}, hold_ms); }
    void hold_right(int x, int y, int hold_ms = 200) { hold_buttons(x, y, {3}, hold_ms); }
    void hold_both(int x, int y, int hold_ms = 200) { hold_buttons(x, y, {1, 3}, hold_ms); }

    // Gives the window focus and types `keys` (xdotool names, e.g. "Escape",
    // "ctrl+alt+End") as a user would.
    void send_keys(const std::string& keys);

    // Asks the window manager to close the window, as its close button does.
    void close_window();

    // Kills the window's X client as xkill does (XKillClient, through xdotool).
    void kill_window_client();

    // Destroys the window from the harness's own connection: another client
    // destroying it, with or without a window manager.
    void destroy_window();

    // Sends `signal_number` to the program.
    void send_signal(int signal_number);

    // Waits for the program to end: its exit code, 128+signal if a signal
    // killed it, or nothing if it still runs after the timeout.
    std::optional<int> wait_exit(double timeout_s = 10.0);

    // True while the program has not ended.
    bool running();

    // The program's process id (-1 before start()).
    pid_t pid() const { return pid_; }

    // What the program printed so far.
    std::string stderr_text() const;
    std::string stdout_text() const;

    // Pixels of the window's client area as the screen shows them.
    Rgb pixel(int x, int y) const;
    std::vector<Rgb> pixels(int x, int y, int width, int height) const;

    // Polls until pixel (x, y) equals `want`; false after the timeout.
    bool wait_pixel(int x, int y, const Rgb& want, double timeout_s = 5.0) const;

    // Polls until every (point, colour) pair shows; false after the timeout.
    bool wait_pixels(const std::vector<std::pair<Point, Rgb>>& wanted,
                     double timeout_s = 5.0) const;

    // Saves a PNG of the window with ImageMagick's import.
    void screenshot(const std::string& png_path) const;

    // The bytes of the folder's "mosaic.dat"; throws if it cannot be read.
    std::vector<std::uint8_t> map_bytes() const;

    // Keep the folder after the run (for a failed test); its path is printed,
    // and a program still running is first photographed and backtraced there.
    void keep_folder() { keep_ = true; }

private:
    const XServer& server_;
    std::string program_;
    std::string base_;    // holds work/ and the captured output
    std::string folder_;  // base_/work, the program's working folder
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    unsigned long window_ = 0;
    bool keep_ = false;
    std::vector<std::string> environment_;     // "NAME=VALUE"
    std::vector<std::string> unset_;           // names removed from the environment
    long file_size_limit_ = -1;                // none
    std::vector<std::string> command_prefix_;  // run the program through these

    void tool(const std::vector<std::string>& argv) const;
    void record_failure_state();
    Point to_screen(int x, int y) const;
};

// Polls `condition` every few milliseconds until it holds; false after the timeout.
template <typename Condition>
bool wait_until(Condition condition, double timeout_s);

// Sleeps for `ms` milliseconds.
void sleep_ms(int ms);

// Seconds on a steady clock, for timeouts.
double now_seconds();

template <typename Condition>
bool wait_until(Condition condition, double timeout_s)
{
    const double end = now_seconds() + timeout_s;
    for (;;) {
        if (condition()) return true;
        if (now_seconds() > end) return false;
        sleep_ms(10);
    }
}

}  // namespace window_test
