// The picture module's entry: the functions of picture_module.h over the
// image module and the drawing of picture_draw.h. Built as
// mosaicforge-map-pictures.so; this is the one symbol it exports.
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include "picture_draw.h"

// Forwards each request for a picture to the image loader or the drawing code, through a constant
// table of function pointers that the exported function hands out. The library has to be started
// before a tileset is loaded or drawn. A loaded tileset lives on the heap, opaque to the tool,
// until it is passed back to be freed.
struct Tileset {
    ImageHandle image;
};

namespace {

FileResult start_library()
{
    // Allegro registers its cleanup through atexit, so this code must still be mapped when the
    // process exits.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return failure(allegro_error[0] != '\0' ? allegro_error : "it gave no reason");
    set_color_depth(COLOR_DEPTH);
    return {};
}

FileResult load_tileset(const std::string& file, Tileset*& tileset)
{
    auto loaded = std::make_unique<Tileset>();
    FileResult result = load_image(loaded->image, file);
    // On failure the unique_ptr frees the new Tileset and the caller's pointer stays unchanged.
    if (result.ok) tileset = loaded.release();
    return result;
}

void free_tileset(Tileset* tileset)
{
    delete tileset;
}

void tileset_size(const Tileset& tileset, int& width, int& height)
{
    width = tileset.image.width();
    height = tileset.image.height();
}

FileResult render(const TileMap& map, const Tileset& tileset, bool transparent, std::string& png)
{
    return render_png(map, tileset.image, transparent, png);
}

FileResult compare(const std::vector<const TileMap*>& panels, const CellMarks& marks, const Tileset& tileset,
                   std::string& png)
{
    return compare_picture_png(panels, marks, tileset.image, png);
}

FileResult compare_each(const std::vector<const TileMap*>& panels, const std::vector<const Tileset*>& tilesets,
                        const CellMarks& marks, std::string& png)
{
    std::vector<const ImageHandle*> images;
    // A null tileset keeps its slot, so images[i] still belongs to panels[i].
    for (const Tileset* tileset : tilesets) images.push_back(tileset ? &tileset->image : nullptr);
    return compare_picture_png(panels, images, marks, png);
}

const PictureModule MODULE = {start_library, load_tileset, free_tileset, tileset_size, render, compare, compare_each};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PictureModule* mosaicforge_picture_module()
{
    return &MODULE;
}
