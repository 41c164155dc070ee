// What every export shares: the tileset image's size, how the exported file
// refers to it and numbers its tiles, and a layer's indices as comma-separated lines.
#include <sys/stat.h>

#include <filesystem>

#include "file_ops.h"
#include "image_header.h"
#include "maptool.h"

namespace fs = std::filesystem;

// Works out what an export needs to say about its tileset and how it numbers tiles. The size from
// read_tileset_size goes to describe_tileset, which checks the width and fills a TilesetImage;
// tileset_tile_count then derives a tile count from that image. export_gids turns such a count
// into a number table, the kind layer_csv looks each cell up in. The functions share no state.
FileResult read_tileset_size(const std::string& tileset_file, int& width, int& height)
{
    Bytes head;
    struct stat info;
    FileResult read = read_regular_file(tileset_file, IMAGE_HEADER_BYTES, head, info);
    if (!read.ok) return read;
    std::int64_t image_width = 0, image_height = 0;
    read = image_size_from_header(head.data(), head.size(), image_width, image_height);
    if (!read.ok) return read;
    // Set only once both reads have succeeded, so a failure leaves the caller's width and height
    // as they were.
    width = static_cast<int>(image_width);  // within MAX_IMAGE_SIDE
    height = static_cast<int>(image_height);
    return {};
}

FileResult describe_tileset(const std::string& tileset_file, int width, int height,
                            const std::string& output_file, TilesetImage& image)
{
    // Integer division ignores leftover pixels: with 21 columns of 24 pixels, widths 504 to 527
    // pass.
    if (width / TILE_SIZE != TILESET_COLUMNS)
        return failure("its rows are not " + std::to_string(TILESET_COLUMNS) + " tiles of " +
                       std::to_string(TILE_SIZE) + " pixels (it is " +
                       plural(static_cast<std::size_t>(width), "pixel", "pixels") + " wide), so other programs would number its tiles differently");
    std::error_code error;
    fs::path output_folder = fs::absolute(fs::path(output_file), error).parent_path();
    fs::path tileset_path = fs::absolute(fs::path(tileset_file), error).lexically_normal();
    // Purely textual: from /m/out/a.tmx, the image /m/img/t.png becomes ../img/t.png. The result
    // is empty when no relative path exists, and the absolute path is used instead.
    fs::path relative = tileset_path.lexically_relative(output_folder.lexically_normal());
    image.source = relative.empty() ? tileset_path.string() : relative.generic_string();
    // Tiled reads paths as UTF-8 and has no way to name a file whose name is
    // not (a percent-encoded path would name a different file in it).
    if (!is_utf8(image.source))
        return failure("its path from the exported file, " + quoted_text(image.source, QUOTE_PATH_BYTES) +
                       ", is not valid UTF-8, which Tiled cannot open; rename its folder or file");
    image.width = width;
    image.height = height;
    return {};
}

TileNumbers export_gids(int tile_count, bool first_tile_empty)
{
    TileNumbers gids;
    for (int tile = 0; tile < TILE_COUNT; ++tile) {
        // Emptying tile 0 does not shift the others: tile 1 is still gid 2. With a count of 210,
        // tile 209 gets gid 210 and tile 210 gets 0.
        const bool empty = tile >= tile_count || (tile == 0 && first_tile_empty);
        gids[tile] = empty ? 0 : tile + 1;
    }
    return gids;
}

int cells_past_tileset(const TileMap& map, int tile_count)
{
    int cells = 0;
    // Each comparison adds 0 or 1, so a position past the end in both layers counts twice.
    for (int i = 0; i < MAP_CELLS; ++i) cells += (map.tiles[i] >= tile_count) + (map.light[i] >= tile_count);
    return cells;
}

std::string tileset_png_name(const std::string& output_file)
{
    const std::string extension = fs::path(output_file).extension().string();
    // Only the last extension is cut: a.b.tmx gives a.b_tileset.png.
    return output_file.substr(0, output_file.size() - extension.size()) + "_tileset.png";
}

int tileset_tile_count(const TilesetImage& image)
{
    // Partial tiles at the right and bottom edges are not counted: 504 x 250 pixels gives 21 * 10
    // = 210.
    return (image.width / TILE_SIZE) * (image.height / TILE_SIZE);
}

std::string layer_csv(const std::uint8_t* layer, const TileNumbers& numbers, const std::string& row_end)
{
    std::string text;
    for (int row = 0; row < MAP_ROWS; ++row) {
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            text += std::to_string(numbers[layer[cell_index(column, row)]]);
            if (column + 1 < MAP_COLUMNS) text += ',';
        }
        // No comma follows a row's last value, so a caller that needs one there must include it in
        // row_end.
        if (row + 1 < MAP_ROWS) text += row_end;
    }
    return text;
}
