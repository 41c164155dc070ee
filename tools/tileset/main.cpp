// make_tileset: draws Mosaicforge's shipped tileset and saves it as a BMP.
//
//   usage: make_tileset OUTPUT.bmp
//
// The output is the same byte for byte on every run: all randomness comes from
// fixed seeds. Exit code 0 when the file is written, 1 otherwise, with one
// sentence on stderr. The tiles and their order: tile_sheet.h.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tile_sheet.h"

// Draws the tileset and saves it to the file named on the command line.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tileset OUTPUT.bmp\n");
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_tileset: could not start Allegro.\n");
        return 1;
    }
    ImageHandle sheet(tileset::SHEET_WIDTH, tileset::SHEET_HEIGHT);
    if (!sheet.bitmap) {
        std::fprintf(stderr, "make_tileset: could not create the tileset bitmap.\n");
        return 1;
    }
    const FileResult drawn = tileset::draw_tileset(sheet);
    if (!drawn.ok) {
        std::fprintf(stderr, "make_tileset: could not draw the tileset for %s: %s.\n", argv[1],
                     drawn.error.c_str());
        return 1;
    }
    if (save_bitmap(argv[1], sheet.bitmap, nullptr) != 0) {
        std::fprintf(stderr, "make_tileset: could not save the tileset to %s.\n", argv[1]);
        return 1;
    }
    return 0;
}
END_OF_MAIN()
