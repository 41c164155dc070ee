// Test entry: starts Allegro with no system driver, enough for memory bitmaps,
// with 32-bit colour as the editor uses.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(32);
    return RUN_ALL_TESTS();
}
