// Loading the picture module (picture_module.h) from the tool's side. The
// module is looked for by the program's own path, never by a search path
// (which could take it from the working folder): beside the program in the
// build folder, then where the package installs it, PICTURE_MODULE_DIR
// below the prefix the program's folder is in.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "picture_module.h"

namespace {

namespace fs = std::filesystem;

// The module's path, or "" (with why in `error`) when it is in neither place.
fs::path find_module(std::string& error)
{
    std::error_code failed;
    const fs::path program_folder = fs::read_symlink("/proc/self/exe", failed).parent_path();
    if (failed) {
        error = "the program's own folder cannot be told: " + failed.message();
        return {};
    }
    const fs::path places[] = {program_folder, program_folder / ".." / PICTURE_MODULE_DIR};
    for (const fs::path& place : places)
        if (fs::exists(place / PICTURE_MODULE_FILE, failed)) return place / PICTURE_MODULE_FILE;
    error = "it is neither in " + places[0].string() + " nor in " + places[1].lexically_normal().string();
    return {};
}

}  // namespace

FileResult open_picture_module(const PictureModule*& loaded)
{
    const std::string cannot_load = std::string("cannot load the picture module ") + PICTURE_MODULE_FILE + " (";
    std::string why;
    const fs::path module_file = find_module(why);
    if (module_file.empty()) return failure(cannot_load + why + ")");
    // Never closed: the graphics library the module starts registers its own exit handler.
    void* handle = dlopen(module_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<const PictureModule* (*)()>(dlsym(handle, PICTURE_MODULE_ENTRY)) : nullptr;
    if (!entry) {
        const char* error = dlerror();
        return failure(cannot_load + (error ? error : "it has no entry") + ")");
    }
    const PictureModule* module = entry();
    FileResult started = module->start_library();
    if (!started.ok) return failure("cannot start the graphics library (" + started.error + ")");
    loaded = module;
    return {};
}

FileResult open_pictures(const std::string& tileset_file, Pictures& pictures)
{
    const PictureModule* module = nullptr;
    FileResult opened = open_picture_module(module);
    if (!opened.ok) return opened;
    Tileset* tileset = nullptr;
    FileResult loaded = module->load_tileset(tileset_file, tileset);
    if (!loaded.ok) return failure("cannot load the tileset " + tileset_file + " (" + loaded.error + ")");
    pictures.module = module;
    pictures.tileset = TilesetOwner(tileset, TilesetFree{module});
    return {};
}
