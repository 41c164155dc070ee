// Test entry: starts Allegro with no system driver, enough for memory bitmaps,
// with 32-bit colour as the editor uses.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "image_handle.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    return RUN_ALL_TESTS();
}
