// Painting primitives for one 24 x 24 tile: colours to pixel values, shapes,
// outlines, copies, and a few small motifs several groups of tiles share.
//
// Every function takes the bitmap it paints (the `bitmap` of an ImageHandle or
// of a tile's view); the sheet and its work tiles are ImageHandle bitmaps of
// 32 bits per pixel. Coordinates are pixels within the tile.
#pragma once

#include <allegro.h>

#include "image_handle.h"
#include "tile_map.h"

namespace tileset {

const int LAST = TILE_SIZE - 1;  // last pixel column or row of a tile
const int MID = TILE_SIZE / 2;   // a tile's middle column or row

constexpr double PI = 3.14159265358979323846;

// ---- Colours
// `c` made lighter (positive `amount`) or darker (negative).
Rgb shade(Rgb c, int amount);

// The pixel value of `c`, nudged off the mask colour so art never turns transparent by accident.
int pixel(Rgb c);

// The mask colour's pixel value.
int mask_pixel();

// The colour at (x, y) of a tile.
Rgb at(BITMAP* t, int x, int y);

// Whether (x, y) is inside the tile and not masked.
bool solid(BITMAP* t, int x, int y);

// ---- Shapes
// One pixel.
void dot(BITMAP* t, int x, int y, Rgb c);

// A filled rectangle.
void box(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c);

// A filled circle.
void disc(BITMAP* t, int x, int y, int radius, Rgb c);

// A filled ellipse.
void oval(BITMAP* t, int x, int y, int rx, int ry, Rgb c);

// A filled triangle.
void tri(BITMAP* t, int x1, int y1, int x2, int y2, int x3, int y3, Rgb c);

// A one-pixel line.
void seg(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c);

// A two-pixel-wide line.
void thick(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c);

// Makes a rectangle transparent again.
void erase_box(BITMAP* t, int x1, int y1, int x2, int y2);

// Makes a circle transparent again.
void erase_disc(BITMAP* t, int x, int y, int radius);

// Shades every drawn pixel in a rectangle (lighter or darker).
void shade_area(BITMAP* t, int x1, int y1, int x2, int y2, int amount);

// Rings everything drawn on a prop tile with a one-pixel dark outline.
void outline(BITMAP* t);

// Calls draw(dx, dy) for the tile and its neighbours' offsets, so a shape
// crossing one side comes back on the other and the tile repeats cleanly.
template <typename Draw>
void wrapped(Draw draw)
{
    for (int dy = -TILE_SIZE; dy <= TILE_SIZE; dy += TILE_SIZE)
        for (int dx = -TILE_SIZE; dx <= TILE_SIZE; dx += TILE_SIZE) draw(dx, dy);
}

// ---- Work tiles and copies
// A new work tile, all mask colour.
ImageHandle blank_tile();

// Copies `src` into `t` as it is.
void copy_into(BITMAP* t, BITMAP* src);

// Copies `src` into `t` flipped over its diagonal (what ran across now runs down).
void transpose_into(BITMAP* t, BITMAP* src);

// Copies `src` into `t` mirrored left to right.
void mirror_into(BITMAP* t, BITMAP* src);

// ---- Shared motifs
// A tiny flower: four petals round a centre.
void tiny_flower(BITMAP* t, int x, int y, Rgb petal, Rgb centre);

// A crack zigzagging down a wall.
void crack(BITMAP* t, int x, int y);

// A flame: an orange teardrop with a bright core.
void flame(BITMAP* t, int x, int y, int size);

}  // namespace tileset
