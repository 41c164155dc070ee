// The map tool's pictures. Drawing needs the graphics library, and through
// it X11 and a dozen more shared libraries, which most commands (text, diff,
// merge, import, recover) never use: loading them would cost those commands
// more than their whole work. So the drawing lives in a module,
// mosaicforge-map-pictures.so, that the tool loads only when it draws a
// picture or exports a map (which tiles draw nothing, and the tileset as a
// PNG with alpha); the tool itself links no graphics library.
//
//   what the tool and the module share    this header
//   loading the module (the tool's side)  picture_loader.cpp
//   the module's entry                    picture_module.cpp
//   drawing (the module's side)           picture_draw.h: render.cpp, compare_picture.cpp
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_result.h"
#include "tile_map.h"

// ---- How a cell of a compared map is drawn ------------------------------------------
enum class CellMark : std::uint8_t {
    Faded,      // unchanged: blended half-way towards the fade grey
    Changed,    // full strength, outlined (a diff's change, a merge's conflict)
    FromOther,  // full strength, outlined in a second colour (merged in from their side)
};
using CellMarks = std::array<CellMark, MAP_CELLS>;

const int PANEL_GAP = 8;  // pixels of background between two maps side by side

// The layers a compared picture draws: both, one, or neither (the
// background and the marks alone).
enum class Layers : std::uint8_t { Both, Tiles, Light, Neither };

// Width of a compared picture of `panels` maps side by side.
inline int compare_picture_width(int panels)
{
    return panels * MAP_COLUMNS * TILE_SIZE + (panels - 1) * PANEL_GAP;
}

// ---- What crosses the module's boundary ------------------------------------------------
// Plain C types only (no std::string, std::vector or FileResult), so that the
// table means the same on both sides whatever standard library each was built
// with; the module exports nothing but its entry. The table opens with its
// version, which the tool checks before it calls anything else.
const std::uint32_t PICTURE_MODULE_VERSION = 7;  // raise whenever the table or a type below changes
const std::size_t PICTURE_ERROR_SIZE = 512;      // bytes for why a call failed, its end included
const std::uint32_t MASK_PIXEL = 0xFF00FF;       // a pixel as 0xRRGGBB: the mask colour, transparent
const std::uint32_t BACKGROUND_PIXEL = 0x6464FF; // the maps' background (the map layer's BACKGROUND_COLOR)
const int TILE_PIXELS = TILE_SIZE * TILE_SIZE;   // pixels of one tile
const int PICTURE_WIDTH = MAP_COLUMNS * TILE_SIZE;  // 792 pixels: a map drawn whole
const int PICTURE_HEIGHT = MAP_ROWS * TILE_SIZE;    // 576 pixels

struct Tileset;  // a tileset image, held by the module

// Why a call failed: a lower-case phrase naming no file, cut to fit.
struct PictureError {
    char text[PICTURE_ERROR_SIZE];
};

// A PNG the module made; the tool hands it back to free_png.
struct PicturePng {
    unsigned char* data;
    std::size_t size;
};

const std::size_t PICTURE_PARTS = 8;  // palette PNGs a map's picture on a review page is split into at most

// A rectangle of whole cells of a picture: its top left cell's column and row, and its size in cells.
struct CellRect {
    int column, row, columns, rows;
};

// The PNGs of one picture, stacked the first lowest, each the rectangle `at` of the picture; the
// tool hands them back to free_parts.
struct PictureParts {
    PicturePng part[PICTURE_PARTS];
    CellRect at[PICTURE_PARTS];
    std::size_t count;
};

// One PNG of a picture and the rectangle of the picture it is.
struct PicturePart {
    std::string png;
    CellRect at;
};

// Each function that can fail returns 1 when it worked, and 0 with why in `error`.
struct PictureModule {
    std::uint32_t version;  // PICTURE_MODULE_VERSION of the module's build
    // Starts the graphics library for memory bitmaps only (no display).
    int (*start_library)(PictureError* error);
    // Loads the tileset image `file` by its content (the image module's rules).
    int (*load_tileset)(const char* file, Tileset** tileset, PictureError* error);
    void (*free_tileset)(Tileset* tileset);
    // `map` as the editor's canvas draws it, 792 x 576, as PNG: opaque on the
    // editor's background colour, or RGBA (`transparent` 1), transparent where
    // no tile drew.
    int (*render)(const TileMap* map, const Tileset* tileset, int transparent, PicturePng* png, PictureError* error);
    // The `count` maps of `panels` drawn as render draws them, side by side,
    // every cell marked by `marks` (MAP_CELLS of them), as an opaque PNG.
    int (*compare)(const TileMap* const* panels, std::size_t count, const CellMark* marks, const Tileset* tileset,
                   PicturePng* png, PictureError* error);
    void (*free_png)(PicturePng* png);
    // One map of a compared picture as a review page stacks it: `map` drawn
    // with `tileset`, of `layers`, every cell marked by `marks` (a null
    // tileset: cells holding their numbers), on the background; the light
    // layer alone is transparent wherever no light pixel was drawn (over the
    // tile layer's picture it is both layers', over Layers::Neither's the
    // light layer alone). With `cells` (`cell_count` of them, none: null),
    // those cells alone, opaque, side by side in one row of cells in that
    // order. As parts that, stacked, are the picture: 8-bit palette PNGs of
    // whole cells, or one RGBA PNG when the colours do not fit PICTURE_PARTS palettes;
    // a whole map's each cut to the smallest rectangle of cells around those it draws.
    int (*panel_parts)(const TileMap* map, const Tileset* tileset, const int* cells, std::size_t cell_count,
                       const CellMark* marks, Layers layers, PictureParts* parts, PictureError* error);
    void (*free_parts)(PictureParts* parts);
    // The tileset image as an RGBA PNG of its own size, each pixel as render
    // draws it: transparent where it draws nothing (the mask colour, which
    // alpha below 128 became on loading), every other pixel exact.
    int (*tileset_png)(const Tileset* tileset, PicturePng* png, PictureError* error);
    // 1 when tile `tile` draws no pixel (wholly transparent, or not wholly inside the image), else 0.
    int (*tile_is_empty)(const Tileset* tileset, int tile);
    // How many places for a tile the tileset's image has: TILESET_COLUMNS for each whole row of tiles.
    int (*tile_places)(const Tileset* tileset);
    // Tile `index` as a map draws it: TILE_PIXELS pixels as 0xRRGGBB, row by row, MASK_PIXEL where it
    // is transparent (magenta, or alpha below 128); all MASK_PIXEL when it does not lie wholly in the image.
    void (*tile_pixels)(const Tileset* tileset, int index, std::uint32_t* pixels);
    // `map` as render draws it, opaque: PICTURE_WIDTH x PICTURE_HEIGHT pixels as 0xRRGGBB, row by row.
    int (*draw_pixels)(const TileMap* map, const Tileset* tileset, std::uint32_t* pixels, PictureError* error);
};

const char* const PICTURE_MODULE_FILE = "mosaicforge-map-pictures.so";  // beside the program, or in PICTURE_MODULE_DIR
const char* const PICTURE_MODULE_ENTRY = "mosaicforge_picture_module";  // its one exported function

// The module's entry: its functions.
extern "C" const PictureModule* mosaicforge_picture_module();

// ---- The tool's side (picture_loader.cpp) ---------------------------------------------
// A tileset loaded by the module, freed by it.
struct TilesetFree {
    const PictureModule* module = nullptr;
    void operator()(Tileset* tileset) const { module->free_tileset(tileset); }
};
using TilesetOwner = std::unique_ptr<Tileset, TilesetFree>;

// The module and a tileset loaded by it, ready to draw.
struct Pictures {
    const PictureModule* module = nullptr;
    TilesetOwner tileset;
};

// Loads the module (it stays loaded: the graphics library it starts removes
// itself at exit), checks its version, starts the graphics library and loads
// the tileset `file`. On failure `failed` says what could not be done, for
// the sentence "cannot WHAT (reason)" (voice.h): "load the picture module
// FILE", "start the graphics library" or "load the tileset FILE".
FileResult open_pictures(const std::string& tileset_file, Pictures& pictures, std::string& failed);

// For a caller that loads its own tilesets (review): the module loaded,
// checked and started as open_pictures does it; a tileset file loaded by it;
// and panel_parts with the tool's own types (a null tileset: cells and
// numbers; null `cells`: the whole map).
FileResult open_picture_module(const PictureModule*& module, std::string& failed);
FileResult load_module_tileset(const PictureModule* module, const std::string& file, TilesetOwner& tileset);
FileResult panel_picture_parts(const PictureModule* module, const TileMap& map, const Tileset* tileset,
                               const std::vector<int>* cells, const CellMarks& marks, Layers layers,
                               std::vector<PicturePart>& parts);

// The module's tileset_png and tile_is_empty (above), with the tool's own types.
FileResult tileset_picture(const Pictures& pictures, std::string& png);
bool tile_is_empty(const Pictures& pictures, int tile);

// A tile as the module gives it (tile_pixels), and every place of a tileset:
// at least TILE_COUNT, those the image does not hold all MASK_PIXEL.
using TileLook = std::array<std::uint32_t, TILE_PIXELS>;
std::vector<TileLook> tileset_looks(const PictureModule* module, const Tileset* tileset);

// The module's draw_pixels, with the tool's own types.
FileResult draw_map_pixels(const PictureModule* module, const TileMap& map, const Tileset* tileset,
                           std::vector<std::uint32_t>& pixels);

// The module's render and compare (above), with the tool's own types.
FileResult render_picture(const Pictures& pictures, const TileMap& map, bool transparent, std::string& png);
FileResult compare_picture(const Pictures& pictures, const std::vector<const TileMap*>& panels, const CellMarks& marks,
                           std::string& png);
