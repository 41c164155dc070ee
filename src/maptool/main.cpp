// Entry point of mosaicforge-map. Whatever a command prints on standard
// output must reach it: when it is lost (a full disk, a closed descriptor)
// the command fails with exit 2, --help and --version included.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_result.h"
#include "maptool.h"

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
    const int code = run_maptool(std::vector<std::string>(argv + 1, argv + argc));
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!lost || code == EXIT_NOT_WRITTEN) return code;
    const std::string reason = errno != 0 ? errno_reason() : "it did not take every line";
    return report(EXIT_NOT_WRITTEN, "cannot write to standard output (" + reason + ")");
}
