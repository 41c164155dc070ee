// Tiled's CSV export: one file per layer, OUT_tiles.csv and OUT_light.csv,
// each MAP_ROWS lines of MAP_COLUMNS Tiled local tile ids (the editor's
// indices; -1 where the map's gid is 0, an empty cell), every line ending in a newline.
#include "file_ops.h"
#include "maptool.h"

std::vector<std::string> csv_names(const std::string& output_file)
{
    std::string extension = ".csv";
    std::string base = output_file;
    if (has_extension(base, extension)) {
        extension = base.substr(base.size() - extension.size());  // as the user wrote it: .csv or .CSV
        base.resize(base.size() - extension.size());
    }
    return {base + "_" + TILE_LAYER_NAME + extension, base + "_" + LIGHT_LAYER_NAME + extension};
}

std::vector<std::pair<std::string, std::string>> csv_files(const TileMap& map, const TileNumbers& gids,
                                                           const std::string& output_file)
{
    TileNumbers indices;
    for (int tile = 0; tile < TILE_COUNT; ++tile) indices[tile] = gids[tile] - 1;
    const std::vector<std::string> names = csv_names(output_file);
    return {
        {names[0], layer_csv(map.tiles, indices, "\n") + "\n"},
        {names[1], layer_csv(map.light, indices, "\n") + "\n"},
    };
}
