// Both layers as plain text, for `git diff` through a textconv driver: a
// title line per layer, then one line per map row, each number padded to
// three characters so that the columns line up.
#include <cstdio>

#include "maptool.h"

namespace {

// One layer's titled block.
std::string layer_block(const char* title, const std::uint8_t* layer)
{
    std::string text = std::string(title) + " layer (" + std::to_string(MAP_ROWS) + " rows of " +
                       std::to_string(MAP_COLUMNS) + " tile indices)\n";
    for (int row = 0; row < MAP_ROWS; ++row) {
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            char number[8];
            std::snprintf(number, sizeof number, column == 0 ? "%3d" : " %3d", layer[cell_index(column, row)]);
            text += number;
        }
        text += '\n';
    }
    return text;
}

}  // namespace

std::string map_text(const TileMap& map)
{
    return layer_block("Tile", map.tiles) + "\n" + layer_block("Light", map.light);
}
