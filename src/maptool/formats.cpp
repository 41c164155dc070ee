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

// "a, b or c" with `conjunction` "or" ("a, b, or c" with `serial`).
std::string listed(const std::vector<std::string>& words, const std::string& conjunction, bool serial = false)
{
    const std::string last = (serial && words.size() > 2 ? ", " : " ") + conjunction + " ";
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

// Whether `format` is among those that can be read (`readable`) or written.
bool among(const MapFormat& format, bool readable)
{
    return !readable || format.read != nullptr;
}

}  // namespace

const std::vector<MapFormat>& map_formats()
{
    // Made on first use: the command table's help, made before main, is made from it.
    static const std::vector<MapFormat> FORMATS = {
        {.name = "TMX", .extensions = {".tmx"}, .files = one_file, .write = write_tmx, .read = read_tmx,
         .names_tileset = true},
        {.name = "JSON", .extensions = {".tmj", ".json"}, .files = one_file, .write = write_tmj, .read = read_tmj,
         .names_tileset = true},
        {.name = "CSV", .extensions = {".csv"}, .files = csv_names, .write = write_csv, .read = nullptr,
         .files_note = "one per layer"},
    };
    return FORMATS;
}

const MapFormat* format_of(const std::string& name, bool readable)
{
    for (const MapFormat& format : map_formats())
        for (const char* extension : format.extensions)
            if (among(format, readable) && has_extension(name, extension)) return &format;
    return nullptr;
}

std::vector<std::string> format_extension_list(bool readable)
{
    std::vector<std::string> extensions;
    for (const MapFormat& format : map_formats())
        if (among(format, readable)) extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
    return extensions;
}

std::string format_extensions(bool readable)
{
    return listed(format_extension_list(readable), "or");
}

std::string format_operands(const std::string& stem, bool readable)
{
    std::string text;
    for (const std::string& extension : format_extension_list(readable)) text += (text.empty() ? "" : " | ") + stem + extension;
    return text;
}

std::string format_kinds(const std::string& stem, bool readable)
{
    std::vector<std::string> kinds;
    for (const MapFormat& format : map_formats()) {
        if (!among(format, readable)) continue;
        std::string words = format.name + std::string(" (");
        for (const char* extension : format.extensions) words += (words.back() == '(' ? "" : ", ") + std::string(extension);
        const std::string first = stem + format.extensions[0];
        // The files a write makes, where they are not the output itself.
        const std::vector<std::string> files = format.files(first);
        if (!readable && (files.size() != 1 || files[0] != first)) {
            words += ": " + listed(files, "and");
            if (*format.files_note) words += std::string(", ") + format.files_note;
        }
        kinds.push_back(words + ")");
    }
    return listed(kinds, "or", true);
}

std::string format_names(bool readable)
{
    std::vector<std::string> names;
    for (const MapFormat& format : map_formats())
        if (readable ? format.read != nullptr : format.names_tileset) names.push_back(format.name);
    return listed(names, "or");
}
