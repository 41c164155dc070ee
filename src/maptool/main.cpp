// Entry point of mosaicforge-map (a lost standard output: run_maptool).
#include <string>
#include <vector>

#include "file_ops.h"
#include "maptool.h"

int main(int argc, char** argv)
{
    // A closed standard output stays closed for writing: a file the command
    // opens must not become descriptor 1, and a line printed then is lost.
    open_closed_standard_descriptors(true);
    return run_maptool(std::vector<std::string>(argv + 1, argv + argc));
}
