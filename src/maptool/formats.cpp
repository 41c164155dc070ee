// The format table: every format a map is exported to or imported from, one
// row each, told by the output's or input's name. export, import, their
// refusals and their help read it; a new format is one file and one row.
#include "file_ops.h"
#include "maptool.h"

namespace {

// A format written to the one file named.
std::vector<std::string> one_file(const std::string& output)
{
    return {output};
}

std::vector<std::pair<std::string, std::string>> write_tmx(const TileMap& map, const TilesetImage& image,
                                                           const std::string& output)
{
    return {{output, tmx_text(map, image)}};
}

std::vector<std::pair<std::string, std::string>> write_tmj(const TileMap& map, const TilesetImage& image,
                                                           const std::string& output)
{
    return {{output, tmj_text(map, image)}};
}

std::vector<std::pair<std::string, std::string>> write_csv(const TileMap& map, const TilesetImage& image,
                                                           const std::string& output)
{
    return csv_files(map, image.gids, output);
}

const std::vector<MapFormat> FORMATS = {
    {.name = "TMX", .extensions = {".tmx"}, .files = one_file, .write = write_tmx, .read = read_tmx,
     .names_tileset = true},
    {.name = "JSON", .extensions = {".tmj", ".json"}, .files = one_file, .write = write_tmj, .read = read_tmj,
     .names_tileset = true},
    {.name = "CSV", .extensions = {".csv"}, .files = csv_names, .write = write_csv, .read = nullptr},
};

}  // namespace

const std::vector<MapFormat>& map_formats()
{
    return FORMATS;
}

const MapFormat* format_of(const std::string& name, bool readable)
{
    for (const MapFormat& format : FORMATS)
        for (const char* extension : format.extensions)
            if ((!readable || format.read != nullptr) && has_extension(name, extension)) return &format;
    return nullptr;
}

std::vector<std::string> format_extension_list(bool readable)
{
    std::vector<std::string> extensions;
    for (const MapFormat& format : FORMATS)
        if (!readable || format.read != nullptr) extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
    return extensions;
}

std::string format_extensions(bool readable)
{
    const std::vector<std::string> extensions = format_extension_list(readable);
    std::string text;
    for (std::size_t i = 0; i < extensions.size(); ++i)
        text += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
    return text;
}
