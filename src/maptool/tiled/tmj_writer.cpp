// The map as Tiled's JSON map format: the same content as the TMX export,
// gids as arrays of numbers, written with nlohmann-json.
#include <nlohmann/json.hpp>

#include "maptool.h"

namespace {

const int JSON_INDENT = 1;  // spaces per level, as Tiled indents

// One tile layer of the editor's map as Tiled's JSON layer.
nlohmann::json tile_layer(int id, const char* name, const std::uint8_t* layer, const TileNumbers& gids)
{
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < MAP_CELLS; ++i) data.push_back(gids[layer[i]]);
    return {{"data", data},  {"height", MAP_ROWS}, {"id", id},         {"name", name},
            {"opacity", 1},  {"type", "tilelayer"}, {"visible", true}, {"width", MAP_COLUMNS},
            {"x", 0},        {"y", 0}};
}

}  // namespace

std::string tmj_text(const TileMap& map, const TilesetImage& image)
{
    nlohmann::json tileset = {
        {"columns", image.width / TILE_SIZE},
        {"firstgid", 1},
        {"image", image.source},
        {"imageheight", image.height},
        {"imagewidth", image.width},
        {"margin", 0},
        {"name", TILESET_NAME},
        {"spacing", 0},
        {"tilecount", tileset_tile_count(image)},
        {"tileheight", TILE_SIZE},
        {"tilewidth", TILE_SIZE},
    };
    if (image.masked) tileset["transparentcolor"] = std::string("#") + MASK_COLOR_HEX;
    nlohmann::json document = {
        {"compressionlevel", -1},
        {"height", MAP_ROWS},
        {"infinite", false},
        {"layers", {tile_layer(1, TILE_LAYER_NAME, map.tiles, image.gids), tile_layer(2, LIGHT_LAYER_NAME, map.light, image.gids)}},
        {"nextlayerid", 3},
        {"nextobjectid", 1},
        {"orientation", "orthogonal"},
        {"renderorder", "right-down"},
        {"tiledversion", "1.8.2"},
        {"tileheight", TILE_SIZE},
        {"tilesets", {tileset}},
        {"tilewidth", TILE_SIZE},
        {"type", "map"},
        {"version", "1.8"},
        {"width", MAP_COLUMNS},
    };
    return document.dump(JSON_INDENT) + "\n";
}
