// The tileset sheet: the shared textures, the tile cursor's group check and
// the order in which the groups are drawn (see tile_sheet.h).
#include "tile_sheet.h"

#include <string>

#include "paint.h"
#include "textures.h"

namespace tileset {

namespace {

// Seeds of the shared ground textures.
constexpr std::uint32_t GRASS_SEED = 0x67726173u;
constexpr std::uint32_t WATER_SEED = 0x77617465u;
constexpr std::uint32_t DEEP_SEED = 0x64656570u;
constexpr std::uint32_t PATH_SEED = 0x70617468u;

// A texture tile drawn by `draw` from its own seed.
ImageHandle make_texture(void (*draw)(BITMAP*, Rng&), std::uint32_t seed)
{
    ImageHandle texture = blank_tile();
    Rng r(seed);
    draw(texture.bitmap, r);
    return texture;
}

}  // namespace

// Notes a fault if the next tile is not `first`; keeps the first fault only.
void TileCursor::begin_group(int first, const char* name)
{
    if (!result_.ok || next_ == first) return;
    result_ = failure("the " + std::string(name) + " start at tile " + std::to_string(next_) + " instead of " +
                      std::to_string(first));
}

// Clears the sheet to the mask colour, makes the shared textures and draws every group in index order.
FileResult draw_tileset(ImageHandle& sheet)
{
    clear_to_color(sheet.bitmap, mask_pixel());
    const Textures tex = {
        make_texture(draw_grass, GRASS_SEED),
        make_texture(draw_water, WATER_SEED),
        make_texture(draw_deep_water, DEEP_SEED),
        make_texture(draw_path, PATH_SEED),
    };
    TileCursor c(sheet);
    draw_ground(c, tex);
    draw_water_row(c, tex);
    draw_path_row(c, tex);
    draw_walls(c);
    draw_roofs(c);
    draw_stonework(c, tex);
    draw_plants(c);
    draw_objects(c);
    draw_signs(c);
    draw_items(c);
    draw_overlays(c);
    c.begin_group(TILE_COUNT, "unused slots");
    return c.result();
}

}  // namespace tileset
