// Harness for window tests: starts Xvfb and openbox, runs the editor in a
// temporary folder, drives it with xdotool and wmctrl, reads pixels via libX11.
#include "window_harness.h"

#include "../bmp_writer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace window_test {
namespace {

const int TILESET_WIDTH = TILESET_COLUMNS * TILE_SIZE;        // 504
const int TILESET_HEIGHT = FIXTURE_TILESET_ROWS * TILE_SIZE;  // 312
const double SERVER_START_TIMEOUT_S = 15.0;
const double WM_PROBE_TIMEOUT_S = 0.25;  // one probe window's wait to be mapped
const double TOOL_TIMEOUT_S = 30.0;      // xdotool, wmctrl, import
const int SETTLE_MS = 60;  // lets the editor's loop see the pointer before and after a press

// How a child process is started.
struct SpawnOptions {
    std::vector<std::string> argv;
    std::string display;          // DISPLAY for the child, if not empty
    std::string folder;           // working folder, if not empty
    std::string stdout_path;      // "" means /dev/null
    std::string stderr_path;      // "" means /dev/null
    int stdout_fd = -1;           // used instead of stdout_path when >= 0
    int keep_fd = -1;             // a descriptor the child keeps open
    std::vector<std::string> environment;  // extra "NAME=VALUE" entries, replacing same names
    std::vector<std::string> unset;        // names left out of the environment
    long file_size_limit = -1;    // RLIMIT_FSIZE for the child (SIGXFSZ ignored), if >= 0
};

// True if the environment entry `entry` ("NAME=...") sets one of the names in `names`.
bool sets_any(const char* entry, const std::vector<std::string>& names)
{
    for (const std::string& n : names) {
        const size_t length = n.find('=');
        if (std::strncmp(entry, n.c_str(), length + 1) == 0) return true;
    }
    return false;
}

// Opens `path` for writing (or /dev/null) and puts it on descriptor `target`.
void redirect_in_child(const std::string& path, int target)
{
    const int fd = open(path.empty() ? "/dev/null" : path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, target);
    close(fd);
}

// Starts a child process as `options` say; it dies with the harness process.
pid_t spawn(const SpawnOptions& options)
{
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!options.display.empty() && std::strncmp(*e, "DISPLAY=", 8) == 0) continue;
        if (sets_any(*e, options.environment)) continue;
        env_strings.emplace_back(*e);
    }
    if (!options.display.empty() && !sets_any("DISPLAY=", options.environment))
        env_strings.push_back("DISPLAY=" + options.display);
    env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& s : env_strings) {
        if (!sets_any(s.c_str(), options.unset)) envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw HarnessError("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (options.stdout_fd >= 0) {
            dup2(options.stdout_fd, 1);
        } else {
            redirect_in_child(options.stdout_path, 1);
        }
        redirect_in_child(options.stderr_path, 2);
        if (options.keep_fd >= 0) fcntl(options.keep_fd, F_SETFD, 0);
        // Only the standard streams (and keep_fd) pass on, as from a shell, so
        // that a limit on open files means the same in every test process.
        if (options.keep_fd > 3) close_range(3, static_cast<unsigned>(options.keep_fd) - 1, 0);
        close_range(static_cast<unsigned>(std::max(options.keep_fd, 2)) + 1, ~0U, 0);
        if (options.file_size_limit >= 0) {
            // Both survive exec: an ignored signal stays ignored, limits are inherited.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                  static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Exit code of a wait status: the code, or 128 + signal.
int exit_code_of(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits up to `timeout_s` for `pid`; its exit code or nothing.
std::optional<int> wait_pid(pid_t pid, double timeout_s)
{
    std::optional<int> code;
    wait_until(
        [&] {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) code = exit_code_of(status);
            return r != 0;
        },
        timeout_s);
    return code;
}

// Ends `pid`: SIGTERM, then SIGKILL if it lingers; reaps it.
void stop_process(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!wait_pid(pid, 3.0)) {
        kill(pid, SIGKILL);
        wait_pid(pid, 3.0);
    }
}

// Reads the first line a child writes to `fd`, waiting up to `timeout_s`.
std::string read_line(int fd, double timeout_s)
{
    std::string line;
    const double end = now_seconds() + timeout_s;
    while (now_seconds() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// Whole text of the file at `path`, or "" if it cannot be read.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// X errors (a window that went away) must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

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

// Maps a small window of our own and waits up to `timeout_s` for the window
// manager to map it in turn; true if it did. Just after it reports itself up
// (wmctrl -m), openbox often drops a map request for good: a program whose
// window meets that fate waits forever for it (the library's window creation
// does). So the server counts as ready only once a probe window was mapped.
bool window_manager_maps_windows(Display* d, double timeout_s)
{
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XFlush(d);
    XEvent event;
    const bool mapped = wait_until([&] { return XCheckTypedWindowEvent(d, w, MapNotify, &event) != 0; }, timeout_s);
    XDestroyWindow(d, w);
    XSync(d, True);
    return mapped;
}

// "0x..." form of a window id, as wmctrl and import take it.
std::string hex_id(unsigned long id)
{
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
}

}  // namespace

// ---- Small helpers --------------------------------------------------------------

// Sleeps for `ms` milliseconds.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Seconds on a steady clock.
double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// "(r,g,b)".
std::string to_string(const Rgb& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Centre of map cell (column, row) in window coordinates.
Point cell_center(int column, int row)
{
    return {column * TILE_SIZE + TILE_SIZE / 2, HEADER_HEIGHT + row * TILE_SIZE + TILE_SIZE / 2};
}

// Top-left pixel of map cell (column, row) in window coordinates.
Point cell_origin(int column, int row) { return {column * TILE_SIZE, HEADER_HEIGHT + row * TILE_SIZE}; }

// Index of map cell (column, row).
int cell_index(int column, int row) { return row * MAP_COLUMNS + column; }

// Top-left pixel of header character `index` in window coordinates.
Point header_char_origin(int index) { return {TEXT_X + index * FONT_CHAR_WIDTH, TEXT_Y}; }

// ---- Fixture files ------------------------------------------------------------------

// Solid colour of fixture tile n; magenta for tile 0.
Rgb fixture_tile_color(int n)
{
    if (n == 0) return MAGENTA;
    return {16 + (n % 7) * 32, 16 + (n / 7 % 7) * 32, 16 + (n / 49 % 7) * 32};
}

// Writes the fixture tileset BMP.
void write_fixture_tileset(const std::string& path, const std::set<int>& quartered)
{
    bmp_writer::Layout layout;
    layout.width = TILESET_WIDTH;
    layout.height = TILESET_HEIGHT;
    layout.bits = 24;
    write_bytes(path, bmp_writer::file(layout, [&](int x, int y) {
                    const int n = (y / TILE_SIZE) * TILESET_COLUMNS + x / TILE_SIZE;
                    const bool in_quarter = x % TILE_SIZE < TILE_SIZE / 2 && y % TILE_SIZE < TILE_SIZE / 2;
                    const Rgb c = (quartered.count(n) != 0 && in_quarter) ? MAGENTA : fixture_tile_color(n);
                    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
                }));
}

// All-zero map file image.
std::vector<std::uint8_t> empty_map() { return std::vector<std::uint8_t>(MAP_FILE_SIZE, 0); }

// Cell i: tile i%256, light 255-(i%256).
std::vector<std::uint8_t> pattern_map()
{
    std::vector<std::uint8_t> bytes(MAP_FILE_SIZE);
    for (int i = 0; i < MAP_CELLS; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(i % 256);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(255 - i % 256);
    }
    return bytes;
}

// Writes `bytes` to `path`.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw HarnessError("cannot write " + path);
}

// Reads the whole file at `path`.
std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HarnessError("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// First differing bytes of two file images, "" if equal.
std::string describe_differences(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    std::string text;
    if (got.size() != want.size()) {
        text += "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size()) + "; ";
    }
    int shown = 0;
    for (size_t i = 0; i < got.size() && i < want.size() && shown < 10; ++i) {
        if (got[i] == want[i]) continue;
        text += "byte " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
                std::to_string(want[i]) + "; ";
        ++shown;
    }
    return text;
}

// ---- XServer ------------------------------------------------------------------------------

// Starts Xvfb on a free display, then openbox if wanted, and waits for both.
XServer::XServer(WindowManager window_manager)
{
    char folder_template[] = "/tmp/mosaicforge-xserver-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw HarnessError("mkdtemp failed");
    log_folder_ = folder_template;
    try {
        start(window_manager);
    } catch (const HarnessError&) {
        shut_down();
        throw;
    }
}

// Stops openbox and Xvfb.
XServer::~XServer() { shut_down(); }

// The constructor's work: Xvfb, the connection, openbox.
void XServer::start(WindowManager window_manager)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw HarnessError("pipe failed");
    SpawnOptions xvfb;
    xvfb.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp"};
    xvfb.stderr_path = log_folder_ + "/xvfb.log";
    xvfb.keep_fd = fds[1];
    xvfb_pid_ = spawn(xvfb);
    close(fds[1]);
    const std::string number = read_line(fds[0], SERVER_START_TIMEOUT_S);
    close(fds[0]);
    if (number.empty()) throw HarnessError("Xvfb did not report a display: " + read_text(xvfb.stderr_path));
    display_name_ = ":" + number;

    XSetErrorHandler(ignore_x_error);
    wait_until([&] { return (connection_ = XOpenDisplay(display_name_.c_str())) != nullptr; },
               SERVER_START_TIMEOUT_S);
    if (connection_ == nullptr) throw HarnessError("cannot connect to Xvfb on " + display_name_);
    if (window_manager == WindowManager::Absent) return;

    SpawnOptions wm;
    wm.argv = {"openbox"};
    wm.display = display_name_;
    wm.stdout_path = log_folder_ + "/openbox.log";
    wm.stderr_path = log_folder_ + "/openbox.err";
    wm_pid_ = spawn(wm);
    const bool wm_up =
        wait_until([&] { return run_tool({"wmctrl", "-m"}) == 0; }, SERVER_START_TIMEOUT_S) &&
        wait_until([&] { return window_manager_maps_windows(connection_, WM_PROBE_TIMEOUT_S); },
                   SERVER_START_TIMEOUT_S);
    if (!wm_up) throw HarnessError("openbox did not come up on " + display_name_ + ": " + read_text(wm.stderr_path));
}

// Closes the connection, then stops Xvfb and openbox; keeps the name and logs.
void XServer::end()
{
    if (connection_ != nullptr) XCloseDisplay(connection_);
    connection_ = nullptr;
    stop_process(xvfb_pid_);
    stop_process(wm_pid_);
    xvfb_pid_ = wm_pid_ = -1;
}

// Closes the connection, stops openbox and Xvfb, removes the logs.
void XServer::shut_down()
{
    if (connection_ != nullptr) XCloseDisplay(connection_);
    connection_ = nullptr;
    stop_process(wm_pid_);
    stop_process(xvfb_pid_);
    wm_pid_ = xvfb_pid_ = -1;
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
}

// Runs a tool on this display and waits for it, at most TOOL_TIMEOUT_S.
int XServer::run_tool(const std::vector<std::string>& argv, std::string* out) const
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw HarnessError("pipe failed");
    SpawnOptions options;
    options.argv = argv;
    options.display = display_name_;
    options.stdout_fd = fds[1];
    const pid_t pid = spawn(options);
    close(fds[1]);
    std::string text;
    const bool finished = wait_until(
        [&] {
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
            return n <= 0;
        },
        TOOL_TIMEOUT_S);
    close(fds[0]);
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw HarnessError(argv[0] + " did not finish within " + std::to_string(TOOL_TIMEOUT_S) + " s");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (out != nullptr) *out = text;
    return exit_code_of(status);
}

// ---- EditorRun ------------------------------------------------------------------------------

// Makes the temporary folder; the program starts with start().
EditorRun::EditorRun(const XServer& server, std::string program)
    : server_(server), program_(std::move(program))
{
    char folder_template[] = "/tmp/mosaicforge-window-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw HarnessError("mkdtemp failed");
    base_ = folder_template;
    folder_ = base_ + "/work";
    if (mkdir(folder_.c_str(), 0755) != 0) throw HarnessError("cannot make " + folder_);
}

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
    window_test::write_fixture_tileset(path(TILESET_FILE), quartered);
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
    environment_.push_back(name + "=" + value);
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

// Moves the pointer to window point (x, y).
void EditorRun::move_mouse(int x, int y)
{
    const Point p = to_screen(x, y);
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
std::vector<std::uint8_t> EditorRun::map_bytes() const { return read_bytes(path(MAP_FILE)); }

}  // namespace window_test
