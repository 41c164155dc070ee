// One run of the editor in a window test: the run's folder, starting the
// program through the harness's child processes, finding its window with
// xdotool, driving it with xdotool and wmctrl, reading its pixels with
// XGetImage, and keeping the folder with a screenshot, the window tree and a
// backtrace when a test failed.
#include "editor_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "child_process.h"
#include "fixture_files.h"
#include "window_harness.h"

namespace window_test {
namespace {

const int SETTLE_MS = 60;  // lets the editor's loop see the pointer before and after a press

// Position of the lowest set bit of `mask`.
int mask_shift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One 8-bit channel of a pixel value under `mask`.
int channel(unsigned long value, unsigned long mask)
{
    const unsigned long bits = (value & mask) >> mask_shift(mask);
    const unsigned long max = mask >> mask_shift(mask);
    return max == 255 ? static_cast<int>(bits) : static_cast<int>(bits * 255 / max);
}

// "0x..." form of a window id, as wmctrl and import take it.
std::string hex_id(unsigned long id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}

}  // namespace

// Makes the temporary folder; the program starts with start().
EditorRun::EditorRun(const XServer& server, std::string program)
    : server_(server), program_(std::move(program))
{
    char folder_template[] = "/tmp/mosaicforge-window-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw HarnessError("mkdtemp failed");
    base_ = folder_template;
    folder_ = base_ + "/work";
    if (mkdir(folder_.c_str(), 0755) != 0) throw HarnessError("cannot make " + folder_);
    // The editor's state folder (its journals) is ours too, never the real home's.
    const std::string state_home = base_ + "/state";
    if (mkdir(state_home.c_str(), 0755) != 0) throw HarnessError("cannot make " + state_home);
    set_environment("XDG_STATE_HOME", state_home);
}

std::string EditorRun::state_folder() const { return base_ + "/state/mosaicforge"; }

// Kills the program if it still runs; removes or keeps the folder.
EditorRun::~EditorRun()
{
    if (running()) {
        if (keep_) record_failure_state();
        kill(pid_, SIGKILL);
        wait_pid(pid_, 5.0);
    }
    if (keep_) {
        std::cerr << "window test: kept the editor's folder " << base_ << "\n";
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

// For a failed test: a screenshot, the server's window tree and, where gdb is
// installed, the threads' backtraces of the still running program, saved
// beside the working folder.
void EditorRun::record_failure_state()
{
    try {
        if (window_exists()) screenshot(base_ + "/at_failure.png");
    } catch (const HarnessError&) {
    }
    SpawnOptions tree;
    tree.argv = {"xwininfo", "-root", "-tree"};
    tree.display = server_.display_name();
    tree.stdout_path = base_ + "/windows.txt";
    wait_pid(spawn(tree), 10.0);
    SpawnOptions gdb;
    gdb.argv = {"gdb", "-p", std::to_string(pid_), "-batch", "-ex", "thread apply all bt"};
    gdb.stdout_path = base_ + "/backtrace.txt";
    gdb.stderr_path = base_ + "/backtrace.err";
    wait_pid(spawn(gdb), 30.0);
}

// Path of `name` in the working folder.
std::string EditorRun::path(const std::string& name) const { return folder_ + "/" + name; }

// Writes a file into the working folder.
void EditorRun::write_file(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    write_bytes(path(name), bytes);
}

// Copies a file into the working folder.
void EditorRun::copy_file(const std::string& from, const std::string& name)
{
    std::error_code error;
    std::filesystem::copy_file(from, path(name), std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw HarnessError("cannot copy " + from + ": " + error.message());
}

// Writes the fixture tileset as the folder's tiles.bmp.
void EditorRun::write_fixture_tileset(const std::set<int>& quartered)
{
    window_test::write_fixture_tileset(path(DEFAULT_TILESET_FILE), quartered);
}

// Starts the program.
void EditorRun::start()
{
    if (pid_ > 0) throw HarnessError("the editor was already started");
    SpawnOptions options;
    options.argv = command_prefix_;
    options.argv.push_back(program_);
    options.display = server_.display_name();
    options.folder = folder_;
    options.environment = environment_;
    options.unset = unset_;
    options.file_size_limit = file_size_limit_;
    options.stdout_path = base_ + "/stdout.txt";
    options.stderr_path = base_ + "/stderr.txt";
    pid_ = spawn(options);
}

// Adds NAME=VALUE to the program's environment.
void EditorRun::set_environment(const std::string& name, const std::string& value)
{
    const std::string prefix = name + "=";
    std::erase_if(environment_, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    environment_.push_back(prefix + value);
}

// Leaves NAME out of the program's environment (DISPLAY included).
void EditorRun::unset_environment(const std::string& name) { unset_.push_back(name + "="); }

// Sets the program's file-size limit.
void EditorRun::limit_file_size(long bytes) { file_size_limit_ = bytes; }

// Sets the command the program is run through.
void EditorRun::set_command_prefix(const std::vector<std::string>& prefix) { command_prefix_ = prefix; }

// Polls xdotool for the titled window until it is viewable.
void EditorRun::wait_for_window(double timeout_s)
{
    if (pid_ <= 0) throw HarnessError("the editor was not started");
    const double end = now_seconds() + timeout_s;
    const std::string pattern = std::string("^") + WINDOW_TITLE + "$";
    for (;;) {
        if (!running()) {
            throw HarnessError("the editor exited with code " + std::to_string(*exit_code_) +
                               " before its window appeared; stderr: " + stderr_text());
        }
        std::string out;
        server_.run_tool({"xdotool", "search", "--name", pattern}, &out);
        std::istringstream ids(out);
        unsigned long id = 0;
        while (ids >> id) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(server_.connection(), id, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                window_ = id;
                return;
            }
        }
        if (now_seconds() > end) {
            throw HarnessError("no window titled " + std::string(WINDOW_TITLE) + " within " +
                               std::to_string(timeout_s) + " s; stderr: " + stderr_text());
        }
        sleep_ms(50);
    }
}

// start() then wait_for_window().
void EditorRun::start_and_wait_for_window(double timeout_s)
{
    start();
    wait_for_window(timeout_s);
}

// Client area's top-left corner on the screen.
Point EditorRun::window_position() const
{
    int x = 0, y = 0;
    Window child = 0;
    Display* d = server_.connection();
    if (!XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        throw HarnessError("cannot find the window's position");
    }
    return {x, y};
}

// Client area's width and height.
Point EditorRun::window_size() const
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(server_.connection(), window_, &attributes) == 0) {
        throw HarnessError("cannot read the window's attributes");
    }
    return {attributes.width, attributes.height};
}

// The window's title as X reports it, "" if none.
std::string EditorRun::window_name() const
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(server_.connection(), window_, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

// True while the window exists and carries the title.
bool EditorRun::window_exists() const
{
    XWindowAttributes attributes;
    if (window_ == 0 || server_.connection() == nullptr ||
        XGetWindowAttributes(server_.connection(), window_, &attributes) == 0)
        return false;
    return window_name() == WINDOW_TITLE;
}

// Screen point of window point (x, y).
Point EditorRun::to_screen(int x, int y) const
{
    const Point origin = window_position();
    return {origin.x + x, origin.y + y};
}

// Runs an X tool that must succeed.
void EditorRun::tool(const std::vector<std::string>& argv) const
{
    const int code = server_.run_tool(argv);
    if (code != 0) throw HarnessError(argv[0] + " " + argv[1] + " failed with code " + std::to_string(code));
}

// Moves the pointer to window point (x, y). xdotool's --sync waits for the
// pointer to move, some 15 s when it is already there (the editor puts the
// pointer back where it was when its window opens, often where the last run
// parked it), so a move to where the pointer is is not asked for.
void EditorRun::move_mouse(int x, int y)
{
    const Point p = to_screen(x, y);
    Display* d = server_.connection();
    Window root = None, child = None;
    int root_x = -1, root_y = -1, window_x = 0, window_y = 0;
    unsigned int buttons = 0;
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &window_x, &window_y, &buttons) &&
        root_x == p.x && root_y == p.y)
        return;
    tool({"xdotool", "mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
}

// Moves to (x, y), lets the loop see the pointer there, presses the buttons.
void EditorRun::press_buttons(int x, int y, const std::vector<int>& buttons)
{
    move_mouse(x, y);
    sleep_ms(SETTLE_MS);
    for (int b : buttons) tool({"xdotool", "mousedown", std::to_string(b)});
}

// Releases the buttons in reverse order, then lets the loop see it.
void EditorRun::release_buttons(const std::vector<int>& buttons)
{
    for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) tool({"xdotool", "mouseup", std::to_string(*b)});
    sleep_ms(SETTLE_MS);
}

// Presses and holds buttons at (x, y), then releases them.
void EditorRun::hold_buttons(int x, int y, const std::vector<int>& buttons, int hold_ms)
{
    press_buttons(x, y, buttons);
    sleep_ms(hold_ms);
    release_buttons(buttons);
}

// Focuses the window and types the keys, each held for a while.
void EditorRun::send_keys(const std::string& keys)
{
    tool({"xdotool", "windowactivate", "--sync", std::to_string(window_)});
    tool({"xdotool", "keydown", keys});
    sleep_ms(200);
    tool({"xdotool", "keyup", keys});
}

// Closes the window through the window manager.
void EditorRun::close_window() { tool({"wmctrl", "-i", "-c", hex_id(window_)}); }

// XKillClient on the window's client.
void EditorRun::kill_window_client() { tool({"xdotool", "windowkill", std::to_string(window_)}); }

// XDestroyWindow from the harness's connection.
void EditorRun::destroy_window()
{
    Display* d = server_.connection();
    if (d == nullptr || window_ == 0) throw HarnessError("no window to destroy");
    XDestroyWindow(d, window_);
    XSync(d, False);
}

// Sends a signal to the program.
void EditorRun::send_signal(int signal_number)
{
    if (pid_ <= 0 || !running()) throw HarnessError("the editor is not running");
    kill(pid_, signal_number);
}

// Waits for the program to end.
std::optional<int> EditorRun::wait_exit(double timeout_s)
{
    wait_until([&] { return !running(); }, timeout_s);
    return exit_code_;
}

// True while the program runs; records its exit code when it ends.
bool EditorRun::running()
{
    if (pid_ <= 0 || exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = exit_code_of(status);
        return false;
    }
    return true;
}

// Captured stderr.
std::string EditorRun::stderr_text() const { return read_text(base_ + "/stderr.txt"); }

// Captured stdout.
std::string EditorRun::stdout_text() const { return read_text(base_ + "/stdout.txt"); }

// One pixel of the window.
Rgb EditorRun::pixel(int x, int y) const { return pixels(x, y, 1, 1).front(); }

// A rectangle of the window's pixels, row by row.
std::vector<Rgb> EditorRun::pixels(int x, int y, int width, int height) const
{
    Display* d = server_.connection();
    XWindowAttributes attributes;
    if (window_ == 0 || d == nullptr || XGetWindowAttributes(d, window_, &attributes) == 0) {
        throw HarnessError("the window is gone");
    }
    XImage* image = XGetImage(d, window_, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) throw HarnessError("XGetImage failed at (" + std::to_string(x) + "," + std::to_string(y) + ")");
    std::vector<Rgb> result;
    result.reserve(static_cast<size_t>(width * height));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const unsigned long v = XGetPixel(image, i, j);
            result.push_back({channel(v, attributes.visual->red_mask), channel(v, attributes.visual->green_mask),
                              channel(v, attributes.visual->blue_mask)});
        }
    }
    XDestroyImage(image);
    return result;
}

// Polls one pixel.
bool EditorRun::wait_pixel(int x, int y, const Rgb& want, double timeout_s) const
{
    return wait_pixels({{{x, y}, want}}, timeout_s);
}

// Polls several pixels until all match.
bool EditorRun::wait_pixels(const std::vector<std::pair<Point, Rgb>>& wanted, double timeout_s) const
{
    return wait_until(
        [&] {
            try {
                for (const auto& [p, colour] : wanted) {
                    if (pixel(p.x, p.y) != colour) return false;
                }
                return true;
            } catch (const HarnessError&) {
                return false;
            }
        },
        timeout_s);
}

// PNG of the window via import.
void EditorRun::screenshot(const std::string& png_path) const
{
    tool({"import", "-window", hex_id(window_), png_path});
}

// The folder's map file.
std::vector<std::uint8_t> EditorRun::map_bytes() const { return read_bytes(path(DEFAULT_MAP_FILE)); }

// Lines of `text` that begin with "Mosaicforge ".
std::vector<std::string> editor_sentences(const std::string& text)
{
    std::vector<std::string> sentences;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(std::string(WINDOW_TITLE) + " ", 0) == 0) sentences.push_back(line);
    }
    return sentences;
}

}  // namespace window_test
