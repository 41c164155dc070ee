// Loading the picture module (picture_module.h) from the tool's side. The
// module is looked for by the program's own path, never by a search path
// (which could take it from the working folder): beside the program in the
// build folder, then where the package installs it, PICTURE_MODULE_DIR
// below the prefix the program's folder is in.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_ops.h"
#include "picture_module.h"

namespace {

namespace fs = std::filesystem;

// The module's path, or "" (with why in `error`) when it is in neither place.
fs::path find_module(std::string& error)
{
    std::string folder;
    const FileResult found = program_folder(folder);
    if (!found.ok) {
        error = "the program's own folder cannot be told: " + found.error;
        return {};
    }
    // The build folder comes first, so a freshly built program takes its own module even when a
    // package is installed. For a program in /usr/bin the second place starts from /usr/bin/..,
    // that is /usr.
    const fs::path places[] = {folder, fs::path(folder) / ".." / PICTURE_MODULE_DIR};
    // With an error code, exists() doesn't throw: a place that cannot be examined counts as one
    // without the module, and the search goes on.
    std::error_code failed;
    for (const fs::path& place : places)
        if (fs::exists(place / PICTURE_MODULE_FILE, failed)) return place / PICTURE_MODULE_FILE;
    // Folding the ".." is only for the message; the path returned above keeps it.
    error = "it is neither in " + places[0].string() + " nor in " + places[1].lexically_normal().string();
    return {};
}

}  // namespace

// `failed` is set before each step to the clause naming it, so an early return leaves the right
// one for the caller's message. `loaded` is assigned only once every step has succeeded.
FileResult open_picture_module(const PictureModule*& loaded, std::string& failed)
{
    failed = std::string("load the picture module ") + PICTURE_MODULE_FILE;
    std::string why;
    const fs::path module_file = find_module(why);
    if (module_file.empty()) return failure(why);
    // Never closed: the graphics library the module starts registers its own exit handler.
    void* handle = dlopen(module_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlsym is skipped when dlopen failed, so that dlerror below still tells dlopen's reason.
    auto entry = handle ? reinterpret_cast<const PictureModule* (*)()>(dlsym(handle, PICTURE_MODULE_ENTRY)) : nullptr;
    if (!entry) {
        // dlerror gives null when no error is pending, as when the symbol is there but its value
        // is null; building a string from that null would be undefined.
        const char* error = dlerror();
        return failure(error ? error : "it has no entry");
    }
    const PictureModule* module = entry();
    failed = "load the picture module " + module_file.string();
    // The version is compared before any function of the table is called, since a module with
    // another version may lay out its table differently.
    if (module->version != PICTURE_MODULE_VERSION)
        return failure("it is version " + std::to_string(module->version) + ", this program needs version " +
                       std::to_string(PICTURE_MODULE_VERSION));
    PictureError error{};
    failed = "start the graphics library";
    if (!module->start_library(&error)) return failure(error.text);
    failed.clear();
    loaded = module;
    return {};
}

FileResult load_module_tileset(const PictureModule* module, const std::string& file, TilesetOwner& tileset)
{
    Tileset* loaded = nullptr;
    PictureError error{};
    if (!module->load_tileset(file.c_str(), &loaded, &error)) return failure(error.text);
    // The deleter carries the module, because the tileset must be freed by the module that loaded
    // it. A tileset already held in `tileset` is freed here, and kept when loading fails.
    tileset = TilesetOwner(loaded, TilesetFree{module});
    return {};
}

FileResult open_pictures(const std::string& tileset_file, Pictures& pictures, std::string& failed)
{
    const PictureModule* module = nullptr;
    FileResult opened = open_picture_module(module, failed);
    if (!opened.ok) return opened;
    // Loaded into a local owner first, so a failure leaves `pictures` as it was.
    TilesetOwner tileset;
    FileResult loaded = load_module_tileset(module, tileset_file, tileset);
    if (!loaded.ok) {
        // open_picture_module cleared `failed` when it succeeded, so this step has to name itself.
        failed = "load the tileset " + tileset_file;
        return loaded;
    }
    pictures.module = module;
    pictures.tileset = std::move(tileset);
    return {};
}

namespace {

// The module's answer as a FileResult, its PNG moved into `png` and freed.
FileResult take_png(const Pictures& pictures, int drawn, PicturePng& made, const PictureError& error, std::string& png)
{
    // A failed drawing leaves `png` unchanged, and nothing is handed back to free_png.
    if (!drawn) return failure(error.text);
    png.assign(reinterpret_cast<const char*>(made.data), made.size);
    // Only after the copy above, which goes by size and so keeps the zero bytes a PNG contains.
    pictures.module->free_png(&made);
    return {};
}

}  // namespace

FileResult render_picture(const Pictures& pictures, const TileMap& map, bool transparent, std::string& png)
{
    PicturePng made{};
    PictureError error{};
    const int drawn = pictures.module->render(&map, pictures.tileset.get(), transparent ? 1 : 0, &made, &error);
    return take_png(pictures, drawn, made, error, png);
}

FileResult tileset_picture(const Pictures& pictures, std::string& png)
{
    PicturePng made{};
    PictureError error{};
    const int drawn = pictures.module->tileset_png(pictures.tileset.get(), &made, &error);
    return take_png(pictures, drawn, made, error, png);
}

bool tile_is_empty(const Pictures& pictures, int tile)
{
    return pictures.module->tile_is_empty(pictures.tileset.get(), tile) != 0;
}

FileResult compare_picture(const Pictures& pictures, const std::vector<const TileMap*>& panels, const CellMarks& marks,
                           std::string& png)
{
    PicturePng made{};
    PictureError error{};
    // No count goes with the marks: CellMarks always holds MAP_CELLS of them, and the same marks
    // and tileset serve every panel.
    const int drawn = pictures.module->compare(panels.data(), panels.size(), marks.data(), pictures.tileset.get(),
                                               &made, &error);
    return take_png(pictures, drawn, made, error, png);
}

FileResult panel_picture_parts(const PictureModule* module, const TileMap& map, const Tileset* tileset,
                               const std::vector<int>* cells, const CellMarks& marks, Layers layers,
                               std::vector<PicturePart>& pngs)
{
    pngs.clear();
    // A null `cells` reaches the module as null with count 0, so an empty list must stop here or
    // it could look the same.
    if (cells && cells->empty()) return {};  // no cell: no picture
    PictureParts parts{};
    PictureError error{};
    if (!module->panel_parts(&map, tileset, cells ? cells->data() : nullptr, cells ? cells->size() : 0, marks.data(),
                             layers, &parts, &error))
        return failure(error.text);
    // part[i] and at[i] belong together: the image and its place.
    for (std::size_t i = 0; i < parts.count; ++i)
        pngs.push_back({std::string(reinterpret_cast<const char*>(parts.part[i].data), parts.part[i].size), parts.at[i]});
    module->free_parts(&parts);
    return {};
}

std::vector<TileLook> tileset_looks(const PictureModule* module, const Tileset* tileset)
{
    // At least TILE_COUNT looks, so any tile number below that can index the result even with a
    // small tileset; one with 10 places more gives TILE_COUNT + 10.
    std::vector<TileLook> looks(static_cast<std::size_t>(std::max(TILE_COUNT, module->tile_places(tileset))));
    for (std::size_t index = 0; index < looks.size(); ++index)
        module->tile_pixels(tileset, static_cast<int>(index), looks[index].data());
    return looks;
}

FileResult draw_map_pixels(const PictureModule* module, const TileMap& map, const Tileset* tileset,
                           std::vector<std::uint32_t>& pixels)
{
    // The module gets no size, so the buffer must already hold the whole picture. The cast makes
    // the product a std::size_t.
    pixels.assign(static_cast<std::size_t>(PICTURE_WIDTH) * PICTURE_HEIGHT, 0);
    PictureError error{};
    if (!module->draw_pixels(&map, tileset, pixels.data(), &error)) return failure(error.text);
    return {};
}
