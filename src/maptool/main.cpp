// Entry point of mosaicforge-map (a lost standard output: run_maptool).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_result.h"
#include "maptool.h"

namespace {
const std::size_t STDOUT_BUFFER_SIZE = 65536;  // bytes of standard output held until a command ends
}

int main(int argc, char** argv)
{
    // A closed standard output stays closed for writing: a file the command
    // opens must not become descriptor 1, and a line printed then is lost.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) {
        const int placeholder = open("/dev/null", O_RDONLY);
        if (placeholder >= 0 && placeholder != STDOUT_FILENO) {
            dup2(placeholder, STDOUT_FILENO);
            close(placeholder);
        }
    }
    // Off a terminal, what a command prints (its help included) reaches the
    // system at its end, when run_maptool flushes it, so that an output that
    // takes none of it is told with the reason the system gives.
    static char buffer[STDOUT_BUFFER_SIZE];
    if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return run_maptool(std::vector<std::string>(argv + 1, argv + argc));
}
