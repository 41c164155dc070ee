// From a Tiled map to the editor's map. The map must have the editor's shape
// (orthogonal, finite, 33 x 24 cells of 24 x 24 pixels) and its first
// tileset (in the map, or in its own .tsx or .tsj file) rows of 21 tiles, so
// that a tile's local id is the editor's index.
// The layers named "tiles" and "light" are taken when both are there,
// otherwise the first two tile layers in document order (inside group
// layers too, as Tiled counts them) (a second one missing gives a
// light layer of 0). Gid 0, an empty cell, becomes tile 0; any other gid
// must be one of the first 256 tiles of the first tileset, neither flipped
// nor rotated.
#include <exception>
#include <new>

#include "file_ops.h"
#include "maptool.h"

namespace {

// The position and layer of cell `i`, for a refusal that names the cell.
std::string cell_name(int i, const std::string& layer)
{
    return "cell (column " + std::to_string(i % MAP_COLUMNS) + ", row " + std::to_string(i / MAP_COLUMNS) +
           ") of layer \"" + quoted_text(layer) + "\"";
}

// The tile index of `gid` in the first tileset, or why it has none.
FileResult tile_of_gid(std::uint32_t gid, const std::vector<TiledTileset>& tilesets, std::uint8_t& tile)
{
    if (gid == 0) {
        tile = 0;
        return {};
    }
    if (gid & GID_FLIP_BITS) return failure("holds a flipped or rotated tile");
    const TiledTileset* owner = nullptr;
    for (const TiledTileset& tileset : tilesets)
        if (tileset.first_gid <= gid && (!owner || tileset.first_gid > owner->first_gid)) owner = &tileset;
    if (!owner) return failure("holds gid " + std::to_string(gid) + ", which belongs to no tileset");
    if (owner != &tilesets.front())
        return failure("holds gid " + std::to_string(gid) + ", a tile of another tileset");
    std::uint32_t local = gid - owner->first_gid;
    if (local >= static_cast<std::uint32_t>(TILE_COUNT))
        return failure("holds tile " + std::to_string(local) + " of the tileset, past the first " +
                       std::to_string(TILE_COUNT));
    tile = static_cast<std::uint8_t>(local);
    return {};
}

// Index in `layers` of the layer called `name`, or -1.
int layer_named(const std::vector<TiledLayer>& layers, const char* name)
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return static_cast<int>(i);
    return -1;
}

// Fills one of the editor's layers from a Tiled layer.
FileResult copy_layer(const TiledLayer& layer, const std::vector<TiledTileset>& tilesets, std::uint8_t* out)
{
    for (int i = 0; i < MAP_CELLS; ++i) {
        FileResult converted = tile_of_gid(layer.gids[i], tilesets, out[i]);
        if (!converted.ok) return failure(cell_name(i, layer.name) + " " + converted.error);
    }
    return {};
}

}  // namespace

FileResult check_map_shape(const TiledMap& tiled)
{
    if (tiled.orientation.empty()) return failure("the map does not say its orientation");
    if (tiled.orientation != "orthogonal")
        return failure("the map is " + quoted_text(tiled.orientation, QUOTE_WORD_BYTES) + ", not orthogonal");
    if (tiled.infinite) return failure("the map is infinite");
    if (tiled.width != MAP_COLUMNS || tiled.height != MAP_ROWS)
        return failure("the map is " + std::to_string(tiled.width) + " x " + std::to_string(tiled.height) +
                       " cells, not " + std::to_string(MAP_COLUMNS) + " x " + std::to_string(MAP_ROWS));
    if (tiled.tile_width != TILE_SIZE || tiled.tile_height != TILE_SIZE)
        return failure("its tiles are " + std::to_string(tiled.tile_width) + " x " +
                       std::to_string(tiled.tile_height) + " pixels, not " + std::to_string(TILE_SIZE) + " x " +
                       std::to_string(TILE_SIZE));
    if (tiled.tilesets.empty()) return failure("the map has no tileset");
    const TiledTileset& tileset = tiled.tilesets.front();
    if (tileset.tile_width != TILE_SIZE || tileset.tile_height != TILE_SIZE)
        return failure("its tileset's tiles are " + std::to_string(tileset.tile_width) + " x " +
                       std::to_string(tileset.tile_height) + " pixels, not " + std::to_string(TILE_SIZE) +
                       " x " + std::to_string(TILE_SIZE));
    if (tileset.columns != TILESET_COLUMNS)
        return failure("its tileset's rows are " + plural(static_cast<std::size_t>(tileset.columns), "tile", "tiles") +
                       ", not " + std::to_string(TILESET_COLUMNS));
    return {};
}

FileResult map_from_tiled(const TiledMap& tiled, TileMap& map)
{
    FileResult shape = check_map_shape(tiled);
    if (!shape.ok) return shape;
    if (tiled.layers.empty()) return failure("the map has no tile layer");
    int tiles = layer_named(tiled.layers, TILE_LAYER_NAME);
    int light = layer_named(tiled.layers, LIGHT_LAYER_NAME);
    if (tiles < 0 || light < 0) {
        tiles = 0;
        light = tiled.layers.size() > 1 ? 1 : -1;
    }
    TileMap result;
    FileResult copied = copy_layer(tiled.layers[tiles], tiled.tilesets, result.tiles);
    if (copied.ok && light >= 0) copied = copy_layer(tiled.layers[light], tiled.tilesets, result.light);
    if (!copied.ok) return copied;
    map = result;
    return {};
}

std::string first_tileset_file(const TiledMap& tiled, const std::string& folder)
{
    if (tiled.tilesets.empty() || tiled.tilesets.front().source.empty()) return "";
    const std::string& source = tiled.tilesets.front().source;
    return source[0] == '/' ? source : path_in(folder, source);
}

FileResult read_first_tileset_file(TiledMap& tiled, const std::string& folder)
{
    if (tiled.tilesets.empty() || tiled.tilesets.front().source.empty()) return {};
    TiledTileset& tileset = tiled.tilesets.front();
    const std::string& source = tileset.source;
    const std::string path = first_tileset_file(tiled, folder);
    const bool tsx = source.ends_with(".tsx");
    FileResult result = !tsx && !source.ends_with(".tsj") && !source.ends_with(".json")
                            ? failure("its name does not end in .tsx, .tsj or .json")
                            : FileResult{};
    std::string text;
    if (result.ok) result = read_input_file(path, text);
    if (result.ok) result = tsx ? read_tsx(text, tileset) : read_tsj(text, tileset);
    tiled.tileset_file_unread = !result.ok;
    return result;
}

FileResult import_tiled_file(const std::string& file_name, TileMap& map, std::string& tileset_file,
                             std::string& failed)
{
    tileset_file.clear();
    failed = "import " + file_name;
    const MapFormat* format = format_of(file_name, true);
    if (format == nullptr) return failure("its name does not end in " + format_extensions(true));
    std::string text;
    FileResult read = read_input_file(file_name, text);
    if (!read.ok) return read;
    const std::string folder = folder_of(file_name);
    // The readers turn every failure they know into a reason; anything a
    // parser throws past them still ends as one.
    try {
        TiledMap tiled;
        FileResult parsed = format->read(text, folder, tiled);
        tileset_file = first_tileset_file(tiled, folder);
        if (tiled.tileset_file_unread)
            failed = "read the tileset file " + quoted_text(tileset_file, QUOTE_PATH_BYTES) + " of " + file_name;
        if (!parsed.ok) return parsed;
        return map_from_tiled(tiled, map);
    } catch (const std::bad_alloc&) {
        return failure("there is not enough memory to read it");
    } catch (const std::exception& error) {
        return failure("it could not be read (" + quoted_text(error.what(), QUOTE_PATH_BYTES) + ")");
    } catch (...) {
        return failure("it could not be read");
    }
}
