// Tiled's map formats, out and in: TMX, Tiled JSON and Tiled's CSV export,
// with Tiled's numbers and Tiled's wording in refusals. The map tool's
// format table (formats.cpp) names them; nothing else of the tool knows them.
//   TMX, JSON and CSV output      tmx_writer.cpp, tmj_writer.cpp, csv_writer.cpp
//   what every export shares      export_common.cpp (the tileset as Tiled refers to it)
//   layer data (CSV, base64,      layer_data.cpp
//     zlib, gzip, zstd)
//   TMX and JSON input            tmx_reader.cpp, tmj_reader.cpp
//   Tiled map to editor map       tiled_map.cpp
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_result.h"
#include "tile_map.h"

// ---- Tiled's numbers -------------------------------------------------------------
const std::uint32_t GID_FLIP_BITS = 0xF0000000u;  // flip and rotation flags of a gid
const char* const TILESET_NAME = "tiles";         // names used in exported files
const char* const TILE_LAYER_NAME = "tiles";
const char* const LIGHT_LAYER_NAME = "light";
const char* const MASK_COLOR_HEX = "ff00ff";      // the tileset's transparent colour

// ---- Exports (export_common.cpp, tmx_writer.cpp, tmj_writer.cpp, csv_writer.cpp) ------
// The number each tile index is written as.
using TileNumbers = std::array<int, TILE_COUNT>;

// The gid each tile index is exported as: 0, an empty cell, for tile 0 when
// it draws nothing and for every tile past the tileset's `tile_count`; else
// the index + 1. Import reads gid 0 as tile 0, so only the tiles past the end
// come back changed.
TileNumbers export_gids(int tile_count, bool first_tile_empty);

// Layer cells, of both layers, holding a tile past the tileset's `tile_count`.
int cells_past_tileset(const TileMap& map, int tile_count);

// What an exported map says about its tileset image.
struct TilesetImage {
    std::string source;  // path of the image relative to the exported file's folder
    int width = 0;       // pixels
    int height = 0;
    bool masked = true;  // its magenta is transparent (the original picture); false: a PNG with alpha
    TileNumbers gids = export_gids(TILE_COUNT, false);
};

// The name of the engine-ready tileset (a PNG with alpha) an export to
// `output_file` writes beside it: OUT_tileset.png for OUT.tmx.
std::string tileset_png_name(const std::string& output_file);

// The tileset image's size in pixels, read from its header (image_header.h)
// without the picture module. Fails as
// loading it would for a file that is not a regular file or whose header is
// not a PNG's, a BMP's or a TGA's, with the reason.
FileResult read_tileset_size(const std::string& tileset_file, int& width, int& height);

// The tileset as an exported file refers to it; refuses an image whose rows
// are not TILESET_COLUMNS tiles, which Tiled would number differently, and
// a path that is not UTF-8, which Tiled cannot open. `output_file` is where
// the exported file really is (real_place): a path from a link's folder
// would lead elsewhere.
FileResult describe_tileset(const std::string& tileset_file, int width, int height,
                            const std::string& output_file, TilesetImage& image);

// Tiles in the tileset's image, as Tiled counts them.
int tileset_tile_count(const TilesetImage& image);

// One layer as lines of comma-separated values (each index as `numbers`
// says), with `row_end` after each row but the last.
std::string layer_csv(const std::uint8_t* layer, const TileNumbers& numbers, const std::string& row_end);

// The map as a TMX file, as Tiled 1.8 writes it.
std::string tmx_text(const TileMap& map, const TilesetImage& image);

// The map as a Tiled JSON file.
std::string tmj_text(const TileMap& map, const TilesetImage& image);

// The names of Tiled's CSV export for `output_file` (OUT.csv):
// OUT_tiles.csv and OUT_light.csv, the extension's case kept.
std::vector<std::string> csv_names(const std::string& output_file);

// The files of Tiled's CSV export for `output_file`, csv_names with their
// contents, each tile as its gid - 1 (Tiled's local tile id; -1 an empty cell).
std::vector<std::pair<std::string, std::string>> csv_files(const TileMap& map, const TileNumbers& gids,
                                                           const std::string& output_file);

// ---- Tiled maps read in (layer_data.cpp, tmx_reader.cpp, tmj_reader.cpp, tiled_map.cpp) --
struct TiledTileset {
    std::uint32_t first_gid = 1;
    int columns = 0;
    int tile_width = 0;
    int tile_height = 0;
    std::string source;     // its own .tsx or .tsj file, or "" when kept in the map
};

struct TiledLayer {
    std::string name;
    std::vector<std::uint32_t> gids;  // MAP_CELLS gids, row by row
};

// A Tiled map reduced to what the editor's map needs.
struct TiledMap {
    std::string orientation;
    bool infinite = false;
    std::int64_t width = 0;  // cells
    std::int64_t height = 0;
    std::int64_t tile_width = 0;  // pixels
    std::int64_t tile_height = 0;
    std::vector<TiledTileset> tilesets;
    std::vector<TiledLayer> layers;  // tile layers only, in file order
    bool tileset_file_unread = false;  // the first tileset's own file could not be read (the failure's)
};

// Refuses a map whose shape is not the editor's: not orthogonal, infinite,
// not 33 x 24 cells of 24 x 24 pixels, or with no tileset.
FileResult check_map_shape(const TiledMap& tiled);

// Reads CSV layer data: exactly MAP_CELLS unsigned 32-bit numbers.
FileResult parse_csv_gids(std::string_view text, std::vector<std::uint32_t>& gids);

// Reads base64 layer data, uncompressed or compressed with `compression`
// ("", "zlib", "gzip" or "zstd"): exactly MAP_CELLS little-endian gids.
FileResult decode_base64_gids(std::string_view text, std::string_view compression,
                              std::vector<std::uint32_t>& gids);

// Parses a decimal unsigned number that must fit in 32 bits.
FileResult parse_uint32(std::string_view text, std::uint32_t& value);

// Reads a TMX file's text into `tiled`; `folder` is the file's folder, where
// a tileset kept in its own file is looked for.
FileResult read_tmx(const std::string& text, const std::string& folder, TiledMap& tiled);

// Reads a Tiled JSON file's text into `tiled`, as read_tmx does.
FileResult read_tmj(const std::string& text, const std::string& folder, TiledMap& tiled);

// Reads a tileset file's text (TSX, or Tiled JSON) into `tileset`, keeping its first gid.
FileResult read_tsx(const std::string& text, TiledTileset& tileset);
FileResult read_tsj(const std::string& text, TiledTileset& tileset);

// Reads the first tileset from its own file when the map keeps it in one
// (relative to `folder`); the other tilesets need only their first gids.
FileResult read_first_tileset_file(TiledMap& tiled, const std::string& folder);

// Turns a Tiled map into the editor's map: picks the two layers and checks
// every gid against the first tileset.
FileResult map_from_tiled(const TiledMap& tiled, TileMap& map);

// The path of the first tileset's own .tsx or .tsj file, "" when the map
// holds the tileset itself; `folder` is the map file's folder.
std::string first_tileset_file(const TiledMap& tiled, const std::string& folder);

// Reads a .tmx, .tmj or .json file into the editor's map; `tileset_file` is
// the tileset file it read beside it, "" if none. On failure `failed` says
// what could not be done ("import FILE", or "read the tileset file TSX of
// FILE"), beside the reason.
FileResult import_tiled_file(const std::string& file_name, TileMap& map, std::string& tileset_file,
                             std::string& failed);

// import_tiled_file for a caller that needs neither the tileset file's name nor what failed.
inline FileResult import_tiled_file(const std::string& file_name, TileMap& map)
{
    std::string tileset_file, failed;
    return import_tiled_file(file_name, map, tileset_file, failed);
}

