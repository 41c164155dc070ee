// Entry point of mosaicforge-map (a lost standard output: run_maptool).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_ops.h"
#include "maptool.h"

namespace {
const std::size_t STDOUT_BUFFER_SIZE = 65536;  // bytes of standard output held until a command ends
}

int main(int argc, char** argv)
{
    // A closed standard output stays closed for writing: a file the command
    // opens must not become descriptor 1, and a line printed then is lost.
    open_closed_standard_descriptors(true);
    // Off a terminal, what a command prints (its help included) reaches the
    // system at its end, when run_maptool flushes it, so that an output that
    // takes none of it is told with the reason the system gives.
    static char buffer[STDOUT_BUFFER_SIZE];
    if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return run_maptool(std::vector<std::string>(argv + 1, argv + argc));
}
