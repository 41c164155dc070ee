// The picture module's entry: the functions of picture_module.h over the
// image module and the drawing of picture_draw.h, turned into the plain C
// types the table passes. Built as mosaicforge-map-pictures.so; the entry is
// the one symbol it exports.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "picture_draw.h"

// Lets a caller reach the C++ drawing functions through one table of function pointers.
// start_library has to run first; load_tileset then gives the Tileset that the drawing functions
// take, which lives until free_tileset. A function that can fail returns 1 or 0, and on 0 leaves
// its reason in the PictureError. PNG bytes are copied from a std::string into malloc'd memory,
// which the caller owns until free_png or free_parts releases it.
struct Tileset {
    ImageHandle image;
};

namespace {

// 1 when `result` is ok; else 0, with its reason copied into `error`.
int answer(const FileResult& result, PictureError* error)
{
    if (result.ok) return 1;
    // Cuts a reason longer than the buffer and still ends it with a NUL; going through "%s" keeps
    // a percent sign in the reason from being read as a format.
    std::snprintf(error->text, sizeof error->text, "%s", result.error.c_str());
    return 0;
}

// `png` handed over as a PicturePng the tool frees through free_png.
int hand_over(const std::string& bytes, PicturePng* png, PictureError* error)
{
    auto* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (!data) return answer(failure("out of memory"), error);
    std::memcpy(data, bytes.data(), bytes.size());
    *png = PicturePng{data, bytes.size()};
    return 1;
}

void free_png(PicturePng* png)
{
    // Clearing the pointer afterwards makes a second call on the same PicturePng do nothing.
    std::free(png->data);
    *png = PicturePng{nullptr, 0};
}

int start_library(PictureError* error)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return answer(failure(allegro_error[0] != '\0' ? allegro_error : "it gave no reason"), error);
    // Bitmaps created or loaded later without a depth of their own take this one, so it is set
    // before any tileset is loaded.
    set_color_depth(COLOR_DEPTH);
    return 1;
}

int load_tileset(const char* file, Tileset** tileset, PictureError* error)
{
    auto loaded = std::make_unique<Tileset>();
    FileResult result = load_image(loaded->image, file);
    // Ownership passes to the caller only on success; on failure the unique_ptr deletes the
    // Tileset and *tileset keeps its old value.
    if (result.ok) *tileset = loaded.release();
    return answer(result, error);
}

void free_tileset(Tileset* tileset)
{
    delete tileset;
}

int render(const TileMap* map, const Tileset* tileset, int transparent, PicturePng* png, PictureError* error)
{
    std::string bytes;
    FileResult drawn = render_png(*map, tileset->image, transparent != 0, bytes);
    return drawn.ok ? hand_over(bytes, png, error) : answer(drawn, error);
}

int compare(const TileMap* const* panels, std::size_t count, const CellMark* marks, const Tileset* tileset,
            PicturePng* png, PictureError* error)
{
    CellMarks all;
    // `marks` must hold MAP_CELLS entries, one for each cell, and the same marks apply to every
    // panel.
    std::copy(marks, marks + MAP_CELLS, all.begin());
    std::string bytes;
    FileResult drawn = compare_picture_png({panels, panels + count}, all, tileset->image, bytes);
    return drawn.ok ? hand_over(bytes, png, error) : answer(drawn, error);
}

void free_parts(PictureParts* parts)
{
    for (std::size_t i = 0; i < parts->count; ++i) free_png(&parts->part[i]);
    parts->count = 0;
}

int panel_parts(const TileMap* map, const Tileset* tileset, const int* cells, std::size_t cell_count,
                const CellMark* marks, Layers layers, PictureParts* parts, PictureError* error)
{
    CellMarks all;
    std::copy(marks, marks + MAP_CELLS, all.begin());
    // Null `cells` means the whole map and its count is ignored; a non-null `cells` with a count
    // of 0 asks for no cells, which succeeds with no parts.
    const std::vector<int> shown(cells, cells + (cells ? cell_count : 0));
    std::vector<PicturePart> made;
    FileResult drawn = panel_part_pngs(*map, tileset ? &tileset->image : nullptr, cells ? &shown : nullptr, all,
                                       layers, made);
    if (!drawn.ok) return answer(drawn, error);
    *parts = PictureParts{};
    for (const PicturePart& part : made) {
        // The count goes up only after a part is handed over, so when one fails free_parts
        // releases exactly those before it.
        if (hand_over(part.png, &parts->part[parts->count], error) == 0) {
            free_parts(parts);
            return 0;
        }
        parts->at[parts->count++] = part.at;
    }
    return 1;
}

int tileset_png(const Tileset* tileset, PicturePng* png, PictureError* error)
{
    std::string bytes;
    FileResult drawn = tileset_picture_png(tileset->image, bytes);
    return drawn.ok ? hand_over(bytes, png, error) : answer(drawn, error);
}

int tile_is_empty(const Tileset* tileset, int tile)
{
    return tile_draws_nothing(tileset->image, tile) ? 1 : 0;
}

int tile_places(const Tileset* tileset)
{
    // Only whole rows count: with 24-pixel tiles, an image 100 pixels high has 4 rows and its last
    // 4 pixels are left out.
    return TILESET_COLUMNS * (tileset->image.height() / TILE_SIZE);
}

void tile_pixels(const Tileset* tileset, int index, std::uint32_t* pixels)
{
    // Filled first, so an index outside the image still gives a complete tile of MASK_PIXEL.
    std::fill(pixels, pixels + TILE_PIXELS, MASK_PIXEL);
    if (!tile_in_image(tileset->image, index)) return;
    const TileSource source = tile_source(index);
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
            pixels[y * TILE_SIZE + x] = rgb_pixel(getpixel(tileset->image.bitmap, source.x + x, source.y + y));
}

int draw_pixels(const TileMap* map, const Tileset* tileset, std::uint32_t* pixels, PictureError* error)
{
    ImageHandle picture;
    FileResult drawn = draw_map_picture(*map, tileset->image, false, picture);
    if (!drawn.ok) return answer(drawn, error);
    // Row by row from the top: in a picture 792 wide, the pixel at x 5, y 2 goes to index 2 * 792
    // + 5 = 1589.
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x) pixels[y * PICTURE_WIDTH + x] = rgb_pixel(getpixel(picture.bitmap, x, y));
    return 1;
}

// The entries are matched by position, so their order must follow the fields of PictureModule.
const PictureModule MODULE = {PICTURE_MODULE_VERSION, start_library, load_tileset, free_tileset, render,
                              compare, free_png, panel_parts, free_parts, tileset_png, tile_is_empty,
                              tile_places, tile_pixels, draw_pixels};

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up by this spelling; the table is static
// and the caller must not free it.
extern "C" __attribute__((visibility("default"))) const PictureModule* mosaicforge_picture_module()
{
    return &MODULE;
}
