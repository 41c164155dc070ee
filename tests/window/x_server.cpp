// The X server a window test runs on: Xvfb started with -displayfd so that it
// picks a free display, openbox on it, and a probe window to learn when the
// window manager really maps windows; run_tool() runs an X tool on it and
// collects its output.
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"

namespace window_test {
namespace {

const double SERVER_START_TIMEOUT_S = 15.0;
const double WM_PROBE_TIMEOUT_S = 0.25;  // one probe window's wait to be mapped
const double TOOL_TIMEOUT_S = 30.0;      // xdotool, wmctrl, import

// X errors (a window that went away) must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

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

}  // namespace

// Starts Xvfb on a free display, then openbox if wanted, and waits for both.
XServer::XServer(WindowManager window_manager, int depth)
{
    char folder_template[] = "/tmp/mosaicforge-xserver-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw HarnessError("mkdtemp failed");
    log_folder_ = folder_template;
    try {
        start(window_manager, depth);
    } catch (const HarnessError&) {
        shut_down();
        throw;
    }
}

// Stops openbox and Xvfb.
XServer::~XServer() { shut_down(); }

// The constructor's work: Xvfb, the connection, openbox.
void XServer::start(WindowManager window_manager, int depth)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw HarnessError("pipe failed");
    SpawnOptions xvfb;
    xvfb.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x" + std::to_string(depth),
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
void XServer::end() { close_and_stop(xvfb_pid_, wm_pid_); }

// Closes the connection, stops openbox and Xvfb, removes the logs.
void XServer::shut_down()
{
    close_and_stop(wm_pid_, xvfb_pid_);
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
}

// Closes the harness's connection, then stops `first` and `second` in that
// order; both then name no process.
void XServer::close_and_stop(pid_t& first, pid_t& second)
{
    if (connection_ != nullptr) XCloseDisplay(connection_);
    connection_ = nullptr;
    stop_process(first);
    stop_process(second);
    first = second = -1;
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

}  // namespace window_test
