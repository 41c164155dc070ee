// The map tool's pictures. Drawing needs the graphics library, and through
// it X11 and a dozen more shared libraries, which most commands (text, diff,
// merge, import, recover) never use: loading them would cost those commands
// more than their whole work. So the drawing lives in a module,
// mosaicforge-map-pictures.so, that the tool loads only when it draws a
// picture or reads a tileset image; the tool itself links no graphics
// library.
//
//   what the tool and the module share    this header
//   loading the module (the tool's side)  picture_loader.cpp
//   the module's entry                    picture_module.cpp
//   drawing (the module's side)           picture_draw.h: render.cpp, compare_picture.cpp
#pragma once

#include <array>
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

// Width of a compared picture of `panels` maps side by side.
inline int compare_picture_width(int panels)
{
    return panels * MAP_COLUMNS * TILE_SIZE + (panels - 1) * PANEL_GAP;
}

// ---- The module's functions -------------------------------------------------------
struct Tileset;  // a tileset image, held by the module

struct PictureModule {
    // Starts the graphics library for memory bitmaps only (no display).
    FileResult (*start_library)();
    // Loads the tileset image `file` by its content (the image module's rules).
    FileResult (*load_tileset)(const std::string& file, Tileset*& tileset);
    void (*free_tileset)(Tileset* tileset);
    // The tileset image's size in pixels.
    void (*tileset_size)(const Tileset& tileset, int& width, int& height);
    // `map` as the editor's canvas draws it, 792 x 576, as PNG: opaque on the
    // editor's background colour, or RGBA, transparent where no tile drew.
    FileResult (*render)(const TileMap& map, const Tileset& tileset, bool transparent, std::string& png);
    // Each map of `panels` drawn as render draws it, side by side, every cell
    // marked by `marks`, as an opaque PNG.
    FileResult (*compare)(const std::vector<const TileMap*>& panels, const CellMarks& marks, const Tileset& tileset,
                          std::string& png);
    // compare with each panel drawn with its own tileset (one per panel); a
    // panel whose tileset is null is drawn as cells holding their numbers.
    FileResult (*compare_each)(const std::vector<const TileMap*>& panels, const std::vector<const Tileset*>& tilesets,
                               const CellMarks& marks, std::string& png);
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
// itself at exit), starts the graphics library and loads the tileset `file`.
// Fails with the whole clause that names what failed: "cannot load the
// picture module ... (reason)", "cannot start the graphics library (reason)"
// or "cannot load the tileset FILE (reason)".
FileResult open_pictures(const std::string& tileset_file, Pictures& pictures);

// Loads the module and starts the graphics library, as open_pictures does,
// for a caller that loads its tilesets itself.
FileResult open_picture_module(const PictureModule*& module);
