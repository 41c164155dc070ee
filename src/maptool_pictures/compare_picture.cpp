// The picture of a diff or a merge: each map's cells drawn as draw_map_layers
// draws them (a cell's tile, then its light tile over it) on the editor's
// background, exactly as render draws it, side by side with a gap; then every
// cell faded half-way towards grey, or left at full strength with an outline
// inside its own 24 x 24 square, so neighbours stay as they are. A cell's
// pixels depend on that cell alone, so a row of some cells is drawn cell by
// cell where they go, never cut from a whole map.
#include <allegro.h>

#include <cstdint>

#include "picture_draw.h"

static_assert(BACKGROUND_PIXEL == (static_cast<std::uint32_t>(BACKGROUND_COLOR.r) << 16 |
                                   static_cast<std::uint32_t>(BACKGROUND_COLOR.g) << 8 | BACKGROUND_COLOR.b),
              "the tool's name for the background is the map layer's colour");

namespace {

// Blends the cell's pixels half-way towards FADE_GREY, all three channels of
// a 32-bit pixel at once: (v + g) / 2 = v / 2 + g / 2 + (the low bit of both);
// pixels of the mask colour stay as they are when `keep_mask` (nothing drawn there).
void fade_cell(ImageHandle& picture, int left, int top, bool keep_mask)
{
    const std::uint32_t grey = static_cast<std::uint32_t>(makecol32(FADE_GREY.r, FADE_GREY.g, FADE_GREY.b));
    const std::uint32_t channels = static_cast<std::uint32_t>(makecol32(255, 255, 255));
    const std::uint32_t low_bits = channels & 0x01010101u, high_bits = channels & 0x7F7F7F7Fu;
    const std::uint32_t half_grey = (grey >> 1) & high_bits;
    const std::uint32_t mask = static_cast<std::uint32_t>(bitmap_mask_color(picture.bitmap));
    for (int y = top; y < top + TILE_SIZE; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.bitmap->line[y]);
        for (int x = left; x < left + TILE_SIZE; ++x)
            if (!keep_mask || line[x] != mask)
                line[x] = ((line[x] >> 1) & high_bits) + half_grey + (line[x] & grey & low_bits);
    }
}

// Draws an OUTLINE_WIDTH frame on the inner edge of the cell's square.
void outline_cell(ImageHandle& picture, int left, int top, const Rgb& color)
{
    const int value = makecol32(color.r, color.g, color.b);
    for (int i = 0; i < OUTLINE_WIDTH; ++i)
        rect(picture.bitmap, left + i, top + i, left + TILE_SIZE - 1 - i, top + TILE_SIZE - 1 - i, value);
}

// Draws cell `cell` of `map` with its top left corner at (`left`, `top`): of
// `layers`, with `tileset`, or as its two numbers,
// tile above light, in NUMBER_COLOR (the map as cells when no tileset can be
// read); then marked by `mark` (a faded cell keeps the mask colour when `transparent`).
void draw_cell(const TileMap& map, const ImageHandle* tileset, int cell, CellMark mark, Layers layers,
               bool transparent, ImageHandle& picture, int left, int top)
{
    const bool tiles = layers == Layers::Both || layers == Layers::Tiles;
    const bool light = layers == Layers::Both || layers == Layers::Light;
    if (tileset) {
        if (tiles) draw_tile(*tileset, map.tiles[cell], picture, left, top);
        if (light) draw_tile(*tileset, map.light[cell], picture, left, top);
    } else if (tiles || light) {
        const int color = makecol32(NUMBER_COLOR.r, NUMBER_COLOR.g, NUMBER_COLOR.b);
        textprintf_ex(picture.bitmap, font, left, top + NUMBER_TOP, color, -1, "%d", map.tiles[cell]);
        textprintf_ex(picture.bitmap, font, left, top + NUMBER_BOTTOM, color, -1, "%d", map.light[cell]);
    }
    switch (mark) {
    case CellMark::Faded: fade_cell(picture, left, top, transparent); break;
    case CellMark::Changed: outline_cell(picture, left, top, CHANGED_OUTLINE); break;
    case CellMark::FromOther: outline_cell(picture, left, top, FROM_OTHER_OUTLINE); break;
    }
}

// Draws each map of `panels` side by side, of `layers`, with every cell
// marked, on the background (or on the mask colour when `transparent`).
FileResult draw_compared(const std::vector<const TileMap*>& panels, const std::vector<const ImageHandle*>& tilesets,
                         const CellMarks& marks, Layers layers, bool transparent, ImageHandle& picture)
{
    const int panel_count = static_cast<int>(panels.size());
    FileResult made = blank_picture(compare_picture_width(panel_count), PICTURE_HEIGHT, transparent, picture);
    if (!made.ok) return made;
    for (int panel = 0; panel < panel_count; ++panel) {
        const int origin_x = panel * (MAP_COLUMNS * TILE_SIZE + PANEL_GAP);
        for (int cell = 0; cell < MAP_CELLS; ++cell)
            draw_cell(*panels[panel], tilesets[panel], cell, marks[cell], layers, transparent, picture,
                      origin_x + cell % MAP_COLUMNS * TILE_SIZE, cell / MAP_COLUMNS * TILE_SIZE);
    }
    return {};
}

}  // namespace

FileResult compare_picture_png(const std::vector<const TileMap*>& panels, const CellMarks& marks,
                               const ImageHandle& tileset, std::string& png)
{
    ImageHandle picture;
    FileResult drawn = draw_compared(panels, std::vector<const ImageHandle*>(panels.size(), &tileset), marks,
                                     Layers::Both, false, picture);
    return drawn.ok ? picture_png(picture, false, png) : drawn;
}

FileResult panel_part_pngs(const TileMap& map, const ImageHandle* tileset, const std::vector<int>* cells,
                           const CellMarks& marks, Layers layers, std::vector<PicturePart>& parts)
{
    const bool transparent = layers == Layers::Light && !cells;
    ImageHandle picture;
    if (!cells) {
        FileResult drawn = draw_compared({&map}, {tileset}, marks, layers, transparent, picture);
        return drawn.ok ? picture_part_pngs(picture, transparent, std::vector<bool>(MAP_CELLS, true), true, parts)
                        : drawn;
    }
    parts.clear();
    if (cells->empty()) return {};
    FileResult made = blank_picture(static_cast<int>(cells->size()) * TILE_SIZE, TILE_SIZE, false, picture);
    if (!made.ok) return made;
    for (std::size_t i = 0; i < cells->size(); ++i)
        draw_cell(map, tileset, (*cells)[i], marks[(*cells)[i]], layers, false, picture,
                  static_cast<int>(i) * TILE_SIZE, 0);
    return picture_part_pngs(picture, false, std::vector<bool>(cells->size(), true), false, parts);
}
