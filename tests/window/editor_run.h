// One run of the editor in a window test: a fresh folder under /tmp with the
// files the test puts there, the program started in it on the test's X
// server, its window found and driven (pointer, buttons, keys, closing,
// killing, destroying), its pixels read back, its end awaited, and what it
// printed and left behind read afterwards.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness_basics.h"
#include "x_server.h"

namespace window_test {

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

    // The editor's state folder: XDG_STATE_HOME is a folder of the run's own
    // (set at construction; set_environment may name another), plus "mosaicforge".
    std::string state_folder() const;

    // Setup helpers for the working folder.
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void copy_file(const std::string& from, const std::string& name);
    void write_fixture_tileset(const std::set<int>& quartered = {});

    // Options for start(): NAME=VALUE in the program's environment (e.g.
    // TMPDIR; a second call for a name replaces the first); a file-size limit (RLIMIT_FSIZE, soft and hard) with SIGXFSZ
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

// The editor's own sentences among the lines of `text` (its stderr): those
// that begin with its name. The sound library may add lines of its own.
std::vector<std::string> editor_sentences(const std::string& text);

}  // namespace window_test
