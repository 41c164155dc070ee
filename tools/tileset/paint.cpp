// Painting primitives for one tile (see paint.h).
#include "paint.h"

#include <algorithm>

#include "palette.h"

namespace tileset {

namespace {

// A colour channel kept within 0..255.
int clamp_channel(int v)
{
    return std::min(255, std::max(0, v));
}

}  // namespace

// `c` made lighter (positive `amount`) or darker (negative).
Rgb shade(Rgb c, int amount)
{
    return {clamp_channel(c.r + amount), clamp_channel(c.g + amount), clamp_channel(c.b + amount)};
}

// The pixel value of `c`, nudged off the mask colour so art never turns transparent by accident.
int pixel(Rgb c)
{
    if (c.r == MASK.r && c.g == MASK.g && c.b == MASK.b) c.g = 1;
    return makecol32(c.r, c.g, c.b);
}

// The mask colour's pixel value.
int mask_pixel()
{
    return makecol32(MASK.r, MASK.g, MASK.b);
}

// One pixel.
void dot(BITMAP* t, int x, int y, Rgb c)
{
    putpixel(t, x, y, pixel(c));
}

// A filled rectangle.
void box(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    rectfill(t, x1, y1, x2, y2, pixel(c));
}

// A filled circle.
void disc(BITMAP* t, int x, int y, int radius, Rgb c)
{
    circlefill(t, x, y, radius, pixel(c));
}

// A filled ellipse.
void oval(BITMAP* t, int x, int y, int rx, int ry, Rgb c)
{
    ellipsefill(t, x, y, rx, ry, pixel(c));
}

// A filled triangle.
void tri(BITMAP* t, int x1, int y1, int x2, int y2, int x3, int y3, Rgb c)
{
    triangle(t, x1, y1, x2, y2, x3, y3, pixel(c));
}

// Makes a rectangle transparent again.
void erase_box(BITMAP* t, int x1, int y1, int x2, int y2)
{
    rectfill(t, x1, y1, x2, y2, mask_pixel());
}

// Makes a circle transparent again.
void erase_disc(BITMAP* t, int x, int y, int radius)
{
    circlefill(t, x, y, radius, mask_pixel());
}

// A one-pixel line.
void seg(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    line(t, x1, y1, x2, y2, pixel(c));
}

// A two-pixel-wide line.
void thick(BITMAP* t, int x1, int y1, int x2, int y2, Rgb c)
{
    seg(t, x1, y1, x2, y2, c);
    seg(t, x1 + 1, y1, x2 + 1, y2, c);
}

// The colour at (x, y) of a tile.
Rgb at(BITMAP* t, int x, int y)
{
    const int p = getpixel(t, x, y);
    return {getr32(p), getg32(p), getb32(p)};
}

// Whether (x, y) is inside the tile and not masked.
bool solid(BITMAP* t, int x, int y)
{
    return x >= 0 && y >= 0 && x < TILE_SIZE && y < TILE_SIZE && getpixel(t, x, y) != mask_pixel();
}

// Shades every drawn pixel in a rectangle (lighter or darker).
void shade_area(BITMAP* t, int x1, int y1, int x2, int y2, int amount)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (solid(t, x, y)) dot(t, x, y, shade(at(t, x, y), amount));
}

// Rings everything drawn on a prop tile with a one-pixel dark outline.
void outline(BITMAP* t)
{
    bool drawn[TILE_SIZE][TILE_SIZE];
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x) drawn[y][x] = solid(t, x, y);
    for (int y = 0; y < TILE_SIZE; ++y) {
        for (int x = 0; x < TILE_SIZE; ++x) {
            if (drawn[y][x]) continue;
            const bool edge = (x > 0 && drawn[y][x - 1]) || (x < LAST && drawn[y][x + 1]) ||
                              (y > 0 && drawn[y - 1][x]) || (y < LAST && drawn[y + 1][x]);
            if (edge) dot(t, x, y, OUTLINE);
        }
    }
}

// A new work tile, all mask colour.
ImageHandle blank_tile()
{
    ImageHandle tile(TILE_SIZE, TILE_SIZE);
    clear_to_color(tile.bitmap, mask_pixel());
    return tile;
}

// Copies `src` into `t` as it is.
void copy_into(BITMAP* t, BITMAP* src)
{
    blit(src, t, 0, 0, 0, 0, TILE_SIZE, TILE_SIZE);
}

// Copies `src` into `t` flipped over its diagonal (what ran across now runs down).
void transpose_into(BITMAP* t, BITMAP* src)
{
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x) putpixel(t, y, x, getpixel(src, x, y));
}

// Copies `src` into `t` mirrored left to right.
void mirror_into(BITMAP* t, BITMAP* src)
{
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x) putpixel(t, LAST - x, y, getpixel(src, x, y));
}

// A tiny flower: four petals round a centre.
void tiny_flower(BITMAP* t, int x, int y, Rgb petal, Rgb centre)
{
    dot(t, x - 1, y, petal);
    dot(t, x + 1, y, petal);
    dot(t, x, y - 1, petal);
    dot(t, x, y + 1, petal);
    dot(t, x, y, centre);
}

// A crack zigzagging down a wall.
void crack(BITMAP* t, int x, int y)
{
    const int points[][2] = {{0, 0}, {2, 3}, {1, 6}, {4, 9}, {3, 13}, {6, 16}};
    for (int i = 0; i + 1 < 6; ++i)
        seg(t, x + points[i][0], y + points[i][1], x + points[i + 1][0], y + points[i + 1][1], Rgb{60, 30, 26});
    seg(t, x + 3, y + 9, x + 7, y + 8, Rgb{60, 30, 26});
}

// A flame: an orange teardrop with a bright core.
void flame(BITMAP* t, int x, int y, int size)
{
    oval(t, x, y, size, size + 2, FLAME);
    tri(t, x - size, y, x + size, y, x, y - size * 2 - 2, FLAME);
    oval(t, x, y + 1, std::max(1, size - 1), size, FLAME_CORE);
    dot(t, x, y + 1, WHITE);
}

}  // namespace tileset
