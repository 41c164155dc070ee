// Child processes for the harness: spawn() forks and execs a program with the
// environment, working folder, standard streams and file-size limit it is
// given, and ties its life to the harness process; the rest waits for a
// child, stops it, and reads what it wrote.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace window_test {
namespace {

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

}  // namespace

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

}  // namespace window_test
