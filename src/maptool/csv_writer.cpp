// Tiled's CSV export: one file per layer, OUT_tiles.csv and OUT_light.csv,
// each MAP_ROWS lines of MAP_COLUMNS tile indices (Tiled's local tile ids,
// which are the editor's indices), every line ending in a newline.
#include "maptool.h"

std::vector<std::pair<std::string, std::string>> csv_files(const TileMap& map, const std::string& output_file)
{
    const std::string extension = ".csv";
    std::string base = output_file;
    if (base.size() >= extension.size() && base.compare(base.size() - extension.size(), extension.size(), extension) == 0)
        base.resize(base.size() - extension.size());
    return {
        {base + "_" + TILE_LAYER_NAME + extension, layer_csv(map.tiles, 0, "\n") + "\n"},
        {base + "_" + LIGHT_LAYER_NAME + extension, layer_csv(map.light, 0, "\n") + "\n"},
    };
}
