// The picture of a diff or a merge: each map drawn by draw_map_layers on the
// editor's background, exactly as render draws it, side by side with a gap;
// then every cell faded half-way towards grey, or left at full strength with
// an outline inside its own 24 x 24 square, so neighbours stay as they are.
#include <allegro.h>

#include <cstdint>

#include "map_compare.h"

namespace {

// Blends the cell's pixels half-way towards FADE_GREY.
void fade_cell(ImageHandle& picture, int left, int top)
{
    for (int y = top; y < top + TILE_SIZE; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.bitmap->line[y]);
        for (int x = left; x < left + TILE_SIZE; ++x) {
            const int color = static_cast<int>(line[x]);
            line[x] = static_cast<std::uint32_t>(makecol32(faded_channel(getr32(color), FADE_GREY.r),
                                                           faded_channel(getg32(color), FADE_GREY.g),
                                                           faded_channel(getb32(color), FADE_GREY.b)));
        }
    }
}

// Draws an OUTLINE_WIDTH frame on the inner edge of the cell's square.
void outline_cell(ImageHandle& picture, int left, int top, const Rgb& color)
{
    const int value = makecol32(color.r, color.g, color.b);
    for (int i = 0; i < OUTLINE_WIDTH; ++i)
        rect(picture.bitmap, left + i, top + i, left + TILE_SIZE - 1 - i, top + TILE_SIZE - 1 - i, value);
}

}  // namespace

FileResult compare_picture_png(const std::vector<const TileMap*>& panels, const CellMarks& marks,
                               const ImageHandle& tileset, std::string& png)
{
    const int panel_count = static_cast<int>(panels.size());
    ImageHandle picture(compare_picture_width(panel_count), MAP_ROWS * TILE_SIZE);
    if (!picture.bitmap) return failure("out of memory");
    clear_to_color(picture.bitmap, makecol32(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    for (int panel = 0; panel < panel_count; ++panel) {
        const int origin_x = panel * (MAP_COLUMNS * TILE_SIZE + PANEL_GAP);
        draw_map_layers(*panels[panel], tileset, picture, origin_x, 0, true, true);
        for (int cell = 0; cell < MAP_CELLS; ++cell) {
            const int left = origin_x + cell % MAP_COLUMNS * TILE_SIZE, top = cell / MAP_COLUMNS * TILE_SIZE;
            switch (marks[cell]) {
            case CellMark::Faded: fade_cell(picture, left, top); break;
            case CellMark::Changed: outline_cell(picture, left, top, CHANGED_OUTLINE); break;
            case CellMark::FromOther: outline_cell(picture, left, top, FROM_OTHER_OUTLINE); break;
            }
        }
    }
    return picture_png(picture, false, png);
}
