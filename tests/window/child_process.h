// Child processes for the harness: starting one with its own environment,
// working folder, output files and limits (spawn), waiting for it with a
// timeout, stopping it, and reading what it wrote (a first line on a pipe, a
// whole output file). Internal to the harness: the X server and the editor
// run start their processes through it; tests do not include it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "harness_basics.h"

namespace window_test {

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

// Starts a child process as `options` say; it dies with the harness process.
// Throws HarnessError if it cannot fork.
pid_t spawn(const SpawnOptions& options);

// Exit code of a wait status: the code, or 128 + signal.
int exit_code_of(int status);

// Waits up to `timeout_s` for `pid`; its exit code or nothing.
std::optional<int> wait_pid(pid_t pid, double timeout_s);

// Ends `pid`: SIGTERM, then SIGKILL if it lingers; reaps it.
void stop_process(pid_t pid);

// Reads the first line a child writes to `fd`, waiting up to `timeout_s`.
std::string read_line(int fd, double timeout_s);

// Whole text of the file at `path`, or "" if it cannot be read.
std::string read_text(const std::string& path);

}  // namespace window_test
