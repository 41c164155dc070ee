// Entry point of mosaicforge-map.
#include "maptool.h"

int main(int argc, char** argv)
{
    return run_maptool(std::vector<std::string>(argv + 1, argv + argc));
}
