// Drawing the map tool's pictures, inside the picture module
// (picture_module.h): a map as the editor shows it (render.cpp), and maps
// side by side with their cells marked (compare_picture.cpp), encoded as PNG.
// Everything here needs the graphics library started (memory bitmaps only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_result.h"
#include "image_handle.h"
#include "map_draw.h"
#include "picture_module.h"
#include "tile_map.h"

// ---- A map as a picture (render.cpp) --------------------------------------------------
// A new `width` x `height` `picture` of the editor's background colour, or of
// the mask colour when `transparent`.
FileResult blank_picture(int width, int height, bool transparent, ImageHandle& picture);

// Draws `map` as the editor's canvas does into a new PICTURE_WIDTH x
// PICTURE_HEIGHT `picture`: on the editor's background colour, or on the
// mask colour (`transparent`) wherever no tile pixel was drawn.
FileResult draw_map_picture(const TileMap& map, const ImageHandle& tileset, bool transparent, ImageHandle& picture);

// A 32-bit pixel of a memory bitmap as 0xRRGGBB (the mask colour is MASK_PIXEL).
std::uint32_t rgb_pixel(int color);

// Draws `map` as the editor's canvas does into a new 792 x 576 picture and
// encodes it as PNG into `png`: opaque on the editor's background colour, or
// RGBA, transparent wherever no tile pixel was drawn.
FileResult render_png(const TileMap& map, const ImageHandle& tileset, bool transparent, std::string& png);

// The tileset image as an RGBA PNG of its own size, into `png`: each pixel
// as drawing a tile draws it, transparent where that draws nothing.
FileResult tileset_picture_png(const ImageHandle& tileset, std::string& png);

// Whether tile `index` of `tileset` draws no pixel at all.
bool tile_draws_nothing(const ImageHandle& tileset, int index);

// Encodes a 32-bit memory bitmap as PNG into `png`: RGB, or RGBA with every
// pixel of the mask colour transparent. The pictures' one writer.
FileResult picture_png(const ImageHandle& picture, bool transparent, std::string& png);

// Encodes the cells `shown` of a picture of whole cells (TILE_SIZE square,
// row by row), the rest transparent (and every pixel of the mask colour when
// `transparent`), as PNGs as small as it allows, into `pngs`: parts that,
// stacked, are the picture, each an 8-bit palette (its first entry
// transparent) holding whole cells whose colours fit it, at most
// PICTURE_PARTS of them; else one RGBA PNG. None when no pixel is shown.
// `cropped`: each part only the smallest rectangle of whole cells around the
// cells it draws (a map's picture); else each the whole picture (a strip of
// cells, which the page places cell by cell).
FileResult picture_part_pngs(const ImageHandle& picture, bool transparent, const std::vector<bool>& shown, bool cropped,
                             std::vector<PicturePart>& parts);

// ---- The marked picture (compare_picture.cpp) ---------------------------------------
const Rgb FADE_GREY = {128, 128, 128};      // CellMark::Faded blends half-way towards it
const Rgb CHANGED_OUTLINE = {255, 0, 128};  // CellMark::Changed; no tile of the shipped tileset has it
const Rgb FROM_OTHER_OUTLINE = {0, 255, 255};  // CellMark::FromOther
const int OUTLINE_WIDTH = 2;                // pixels, inside the cell's own square
const Rgb NUMBER_COLOR = {255, 255, 255};   // a cell's numbers, when a map is drawn without its tileset
const int NUMBER_TOP = 2;                   // pixels from the cell's top to its tile number (8 pixels high)
const int NUMBER_BOTTOM = 14;               // ... to its light number

// A channel value blended half-way towards the grey's.
inline int faded_channel(int value, int grey)
{
    return (value + grey) / 2;
}

// Draws each map of `panels` as render draws it, side by side, marks every
// cell by `marks`, and encodes the picture as an opaque PNG into `png`.
FileResult compare_picture_png(const std::vector<const TileMap*>& panels, const CellMarks& marks,
                               const ImageHandle& tileset, std::string& png);

// One map of a compared picture as review's page stacks it, of `layers`, every
// cell marked by `marks` (a null tileset: cells holding their numbers, when
// it draws a layer), as picture_part_pngs packs it: on the background, or for
// the light layer alone transparent wherever no light pixel was drawn, so
// that it is both layers over the tile layer's picture and the light layer
// alone over Layers::Neither's, each part cut to the cells it draws. With
// `cells`, those cells alone, opaque, side by side in one row of cells in
// that order, each part the whole row.
FileResult panel_part_pngs(const TileMap& map, const ImageHandle* tileset, const std::vector<int>* cells,
                           const CellMarks& marks, Layers layers, std::vector<PicturePart>& parts);
