// The X server a window test runs on: a private Xvfb on a free display with
// openbox (or no window manager), the harness's own connection to it, ending
// it as a dropped session does, and running X tools (xdotool, wmctrl, import)
// on its display with a timeout.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "harness_basics.h"

typedef struct _XDisplay Display;

namespace window_test {

// Whether the X server runs a window manager.
enum class WindowManager { Openbox, Absent };

const int DEFAULT_SCREEN_DEPTH = 24;  // bits per pixel of the private server's screen

// A private Xvfb (1024x768, 24 bits unless told otherwise, no TCP) on a free
// display, with openbox running on it unless told otherwise. Both are stopped
// by the destructor.
class XServer {
public:
    explicit XServer(WindowManager window_manager = WindowManager::Openbox, int depth = DEFAULT_SCREEN_DEPTH);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name, e.g. ":3".
    const std::string& display_name() const { return display_name_; }

    // The window manager's process id, -1 if none (to stop and continue it).
    pid_t window_manager_pid() const { return wm_pid_; }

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
    void start(WindowManager window_manager, int depth);
    void shut_down();
    void close_and_stop(pid_t& first, pid_t& second);

    std::string display_name_;
    std::string log_folder_;
    pid_t xvfb_pid_ = -1;
    pid_t wm_pid_ = -1;
    Display* connection_ = nullptr;
};

}  // namespace window_test
