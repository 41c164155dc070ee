// The map as a picture: drawn into a memory bitmap by the map layer's
// draw_map_layers, exactly as the editor's canvas draws it, then encoded as
// PNG with libpng. The opaque picture starts from the editor's background colour; the
// transparent one starts from the mask colour, which masked drawing never
// draws, so every pixel still holding it is one no tile drew.
#include <allegro.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "picture_draw.h"
#include "png_errors.h"

namespace {

const int PNG_COMPRESSION = 1;          // zlib level: fast, as render runs once per map in build scripts
// zlib levels of a review page's pictures, by measurement (docs/performance.md): a whole map's
// picture at a byte a pixel; its light layer, mostly transparent, whose long runs cost little more
// packed harder; a few cells side by side, packed as hard (level 9 saved
// little of them for nearly three times the time).
const int PALETTE_COMPRESSION = 3;
const int TRANSPARENT_COMPRESSION = 6;
const int CELLS_COMPRESSION = 6;
const std::size_t PALETTE_COLORS = 255;  // colours of a part's palette, after its one transparent entry
const std::uint32_t CLEAR = 0;           // a pixel's colour number where it is transparent
const std::size_t COLOR_SLOTS = 1024;    // the colour table's first size: a power of two
const std::size_t CELL_CACHE = 64;       // colours of one cell remembered by a few of their bits: a power of two

// Appends libpng's output to the std::string behind the write pointer.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// libpng's flush callback: nothing to flush in memory.
void flush_nothing(png_structp) {}

// How one PNG is laid out: its colour type, its palette and which of its
// entries are transparent (when it has one), and its zlib level.
struct PngLayout {
    int color_type = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha;  // alpha of the palette's first entries, up to its last transparent one
    int compression = PNG_COMPRESSION;
};

// Bytes a pixel takes in the rows handed to libpng.
int pixel_bytes(int color_type)
{
    return color_type == PNG_COLOR_TYPE_PALETTE ? 1 : color_type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
}

// Encodes `width` x `height` pixels of 8-bit channels laid out as `layout` says, as a PNG: the
// rows from `first` on, each `stride` bytes after the one above.
FileResult encode_png(const png_byte* first, std::size_t stride, int width, int height, const PngLayout& layout,
                      std::string& out)
{
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (!png) return failure("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return failure("out of memory");
    }
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(first) + y * stride;
    out.clear();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return failure(std::string("the PNG encoder failed: ") + errors.message);
    }
    png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
    // A small palette packs several pixels into a byte (libpng packs the rows of one byte a pixel).
    const std::size_t entries = layout.palette.size();
    const int depth = layout.color_type != PNG_COLOR_TYPE_PALETTE ? 8
                      : entries <= 2                              ? 1
                      : entries <= 4                              ? 2
                      : entries <= 16                             ? 4
                                                                  : 8;
    png_set_IHDR(png, info, width, height, depth, layout.color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
        png_set_check_for_invalid_index(png, 0);  // every index is made from the palette: not read again
    }
    if (!layout.palette_alpha.empty())
        png_set_tRNS(png, info, layout.palette_alpha.data(), static_cast<int>(layout.palette_alpha.size()), nullptr);
    png_set_compression_level(png, layout.compression);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // tiles repeat exactly: deflate matches them unfiltered
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

// The colours of a picture, each numbered from 1 in the order it first appears, found by a table
// of open addressing; and each cell's colour numbers, each once, one cell's after another's.
struct ColorNumbers {
    std::vector<std::uint32_t> slot_color = std::vector<std::uint32_t>(COLOR_SLOTS);
    std::vector<std::uint32_t> slot_number = std::vector<std::uint32_t>(COLOR_SLOTS, CLEAR);
    std::vector<std::uint32_t> colors = {0};  // by number
    std::vector<int> listed_in = {-1};        // by number: the last cell that listed it
    std::vector<std::uint32_t> cell_colors;
};

// The slot of the colour table where `color`'s search starts (`mask_bits`: the table's size less one).
std::size_t color_slot(std::uint32_t color, std::size_t mask_bits)
{
    return (color * 2654435761u >> 12) & mask_bits;
}

// The number of `color` (numbered now if new), listed for `cell` if it was not. Kept out of the
// loop over the pixels, which finds most of them itself.
[[gnu::noinline]] std::uint32_t color_number(ColorNumbers& table, std::uint32_t color, int cell)
{
    if (table.colors.size() * 2 > table.slot_color.size()) {
        table.slot_color.assign(table.slot_color.size() * 2, 0);
        table.slot_number.assign(table.slot_color.size(), CLEAR);
        const std::size_t mask_bits = table.slot_color.size() - 1;
        for (std::uint32_t number = 1; number < table.colors.size(); ++number) {
            std::size_t slot = color_slot(table.colors[number], mask_bits);
            while (table.slot_number[slot] != CLEAR) slot = (slot + 1) & mask_bits;
            table.slot_color[slot] = table.colors[number];
            table.slot_number[slot] = number;
        }
    }
    const std::size_t mask_bits = table.slot_color.size() - 1;
    std::size_t slot = color_slot(color, mask_bits);
    while (table.slot_number[slot] != CLEAR && table.slot_color[slot] != color) slot = (slot + 1) & mask_bits;
    if (table.slot_number[slot] == CLEAR) {
        table.slot_color[slot] = color;
        table.slot_number[slot] = static_cast<std::uint32_t>(table.colors.size());
        table.colors.push_back(color);
        table.listed_in.push_back(-1);
    }
    const std::uint32_t number = table.slot_number[slot];
    if (table.listed_in[number] != cell) {
        table.listed_in[number] = cell;
        table.cell_colors.push_back(number);
    }
    return number;
}

// The smallest rectangle of whole cells holding each of `cells` (numbered row by row, `columns`
// across; at least one): where a part of a map's picture lies.
CellRect cells_around(const std::vector<int>& cells, int columns)
{
    int left = columns, top = cells.front() / columns, right = 0, bottom = 0;
    for (int cell : cells) {
        left = std::min(left, cell % columns), right = std::max(right, cell % columns);
        top = std::min(top, cell / columns), bottom = std::max(bottom, cell / columns);
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

FileResult blank_picture(int width, int height, bool transparent, ImageHandle& picture)
{
    picture = ImageHandle(width, height);
    if (!picture.bitmap) return failure("out of memory");
    clear_to_color(picture.bitmap, transparent ? bitmap_mask_color(picture.bitmap)
                                               : makecol32(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    return {};
}

FileResult draw_map_picture(const TileMap& map, const ImageHandle& tileset, bool transparent, ImageHandle& picture)
{
    FileResult made = blank_picture(PICTURE_WIDTH, PICTURE_HEIGHT, transparent, picture);
    if (made.ok) draw_map_layers(map, tileset, picture, 0, 0, true, true);
    return made;
}

FileResult render_png(const TileMap& map, const ImageHandle& tileset, bool transparent, std::string& png)
{
    ImageHandle picture;
    FileResult drawn = draw_map_picture(map, tileset, transparent, picture);
    return drawn.ok ? picture_png(picture, transparent, png) : drawn;
}

std::uint32_t rgb_pixel(int color)
{
    return static_cast<std::uint32_t>(getr32(color)) << 16 | static_cast<std::uint32_t>(getg32(color)) << 8 |
           static_cast<std::uint32_t>(getb32(color));
}

FileResult tileset_picture_png(const ImageHandle& tileset, std::string& png)
{
    ImageHandle picture(tileset.width(), tileset.height());
    if (!picture.bitmap) return failure("out of memory");
    clear_to_color(picture.bitmap, bitmap_mask_color(picture.bitmap));
    draw_sprite(picture.bitmap, tileset.bitmap, 0, 0);  // masked, as a tile is drawn
    return picture_png(picture, true, png);
}

bool tile_draws_nothing(const ImageHandle& tileset, int index)
{
    ImageHandle cell(TILE_SIZE, TILE_SIZE);
    if (!cell.bitmap) return false;  // cannot tell: the tile is taken to have pixels
    const int mask = bitmap_mask_color(cell.bitmap);
    clear_to_color(cell.bitmap, mask);
    draw_tile(tileset, index, cell, 0, 0);
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
            if (getpixel(cell.bitmap, x, y) != mask) return false;
    return true;
}

FileResult picture_png(const ImageHandle& picture, bool transparent, std::string& png)
{
    const int mask = bitmap_mask_color(picture.bitmap);
    const int width = picture.width(), height = picture.height();
    const int color_type = transparent ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    const int channels = pixel_bytes(color_type);
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * channels);
    // The library's channel positions, read once: a write through `out` could
    // change them as far as the compiler knows, so getr32 would read them per pixel.
    const int red_shift = _rgb_r_shift_32, green_shift = _rgb_g_shift_32, blue_shift = _rgb_b_shift_32;
    png_byte* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(picture.bitmap->line[y]);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t color = line[x];
            const bool empty = transparent && static_cast<int>(color) == mask;
            out[0] = empty ? 0 : static_cast<png_byte>(color >> red_shift);
            out[1] = empty ? 0 : static_cast<png_byte>(color >> green_shift);
            out[2] = empty ? 0 : static_cast<png_byte>(color >> blue_shift);
            if (transparent) out[3] = empty ? 0 : 255;
            out += channels;
        }
    }
    return encode_png(pixels.data(), static_cast<std::size_t>(width) * channels, width, height, PngLayout{color_type},
                      png);
}

FileResult picture_part_pngs(const ImageHandle& picture, bool transparent, const std::vector<bool>& shown, bool cropped,
                             std::vector<PicturePart>& parts)
{
    parts.clear();
    const int mask = bitmap_mask_color(picture.bitmap);
    const int width = picture.width(), height = picture.height();
    const int columns = width / TILE_SIZE, cells = columns * (height / TILE_SIZE);
    const CellRect whole_picture = {0, 0, columns, height / TILE_SIZE};
    // Where a part of `part_cells` lies: the rectangle around them, or the whole picture.
    const auto part_at = [&](const std::vector<int>& part_cells) {
        return cropped ? cells_around(part_cells, columns) : whole_picture;
    };
    const int level = !cropped ? CELLS_COMPRESSION : transparent ? TRANSPARENT_COMPRESSION : PALETTE_COMPRESSION;
    // Each shown cell's pixels as colour numbers (CLEAR where transparent), cell after cell; a cell
    // whose pixels are an earlier cell's (a tile repeats, faded ground, no light) takes its numbers
    // and its colours. Cells not shown are never read.
    ColorNumbers table;
    const std::unique_ptr<std::uint32_t[]> numbers(new std::uint32_t[static_cast<std::size_t>(cells) * TILE_PIXELS]);
    std::vector<std::size_t> colors_from(cells + 1, 0);
    std::unordered_map<std::uint64_t, int> first_alike;  // by a few pixels of a cell: the first shown cell that has them
    for (int cell = 0; cell < cells; ++cell) {
        colors_from[cell] = table.cell_colors.size();
        if (!shown[cell]) continue;
        const int left = cell % columns * TILE_SIZE, top = cell / columns * TILE_SIZE;
        std::uint32_t* out = numbers.get() + static_cast<std::size_t>(cell) * TILE_PIXELS;
        std::uint64_t sampled = 0;
        for (int i = 0; i < TILE_SIZE; ++i)
            sampled = sampled * 1099511628211u ^ reinterpret_cast<const std::uint32_t*>(picture.bitmap->line[top + i])
                                                     [left + (i * 7) % TILE_SIZE];
        const auto [alike, first] = first_alike.emplace(sampled, cell);
        const int earlier = alike->second;
        const int earlier_left = earlier % columns * TILE_SIZE, earlier_top = earlier / columns * TILE_SIZE;
        bool same = !first;
        for (int y = 0; same && y < TILE_SIZE; ++y)
            same = std::memcmp(reinterpret_cast<const std::uint32_t*>(picture.bitmap->line[top + y]) + left,
                               reinterpret_cast<const std::uint32_t*>(picture.bitmap->line[earlier_top + y]) +
                                   earlier_left,
                               TILE_SIZE * sizeof(std::uint32_t)) == 0;
        if (same) {
            std::copy_n(numbers.get() + static_cast<std::size_t>(earlier) * TILE_PIXELS, TILE_PIXELS, out);
            table.cell_colors.insert(table.cell_colors.end(), table.cell_colors.begin() + colors_from[earlier],
                                     table.cell_colors.begin() + colors_from[earlier + 1]);
            continue;
        }
        // The cell's colours seen so far, by a few bits of the colour: most of its pixels are found here.
        std::uint32_t seen_color[CELL_CACHE], seen_number[CELL_CACHE];
        std::fill(seen_number, seen_number + CELL_CACHE, CLEAR);
        for (int y = top; y < top + TILE_SIZE; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(picture.bitmap->line[y]) + left;
            for (int x = 0; x < TILE_SIZE; ++x, ++out) {
                const std::uint32_t value = line[x];
                if (transparent && static_cast<int>(value) == mask) {
                    *out = CLEAR;
                    continue;
                }
                const std::size_t seen = (value * 2654435761u) >> 26 & (CELL_CACHE - 1);
                if (seen_number[seen] == CLEAR || seen_color[seen] != value)
                    seen_color[seen] = value, seen_number[seen] = color_number(table, value, cell);
                *out = seen_number[seen];
            }
        }
    }
    const std::vector<std::uint32_t>& colors = table.colors;
    const std::vector<std::uint32_t>& cell_colors = table.cell_colors;
    colors_from[cells] = cell_colors.size();
    // Cells into parts, each taking the first whose palette has room for the cell's colours.
    std::vector<std::vector<png_byte>> part_index;  // per part: each colour number's index in its palette, 0 if none
    std::vector<std::size_t> part_size;
    std::vector<std::vector<int>> part_cells;
    bool fits = true;
    for (int cell = 0; fits && cell < cells; ++cell) {
        const std::uint32_t* own = cell_colors.data() + colors_from[cell];
        const std::size_t own_size = colors_from[cell + 1] - colors_from[cell];
        if (own_size == 0) continue;
        std::size_t part = 0;
        for (; part < part_size.size(); ++part) {
            std::size_t added = 0;
            for (std::size_t i = 0; i < own_size; ++i) added += part_index[part][own[i]] == 0;
            if (part_size[part] + added <= PALETTE_COLORS) break;
        }
        fits = part < PICTURE_PARTS && own_size <= PALETTE_COLORS;
        if (!fits) break;
        if (part == part_size.size()) {
            part_index.emplace_back(colors.size(), 0);
            part_size.push_back(0);
            part_cells.emplace_back();
        }
        for (std::size_t i = 0; i < own_size; ++i)
            if (part_index[part][own[i]] == 0) part_index[part][own[i]] = static_cast<png_byte>(++part_size[part]);
        part_cells[part].push_back(cell);
    }
    if (!fits) {
        // Too many colours for the palettes: one RGBA picture, transparent where nothing is shown.
        std::vector<int> drawn;  // the cells shown that have a pixel
        for (int cell = 0; cell < cells; ++cell)
            if (colors_from[cell + 1] > colors_from[cell]) drawn.push_back(cell);
        const CellRect at = part_at(drawn);
        ImageHandle whole(at.columns * TILE_SIZE, at.rows * TILE_SIZE);
        if (!whole.bitmap) return failure("out of memory");
        clear_to_color(whole.bitmap, mask);
        for (int cell : drawn) {
            const int column = cell % columns, row = cell / columns;
            blit(picture.bitmap, whole.bitmap, column * TILE_SIZE, row * TILE_SIZE, (column - at.column) * TILE_SIZE,
                 (row - at.row) * TILE_SIZE, TILE_SIZE, TILE_SIZE);
        }
        parts.push_back({std::string(), at});
        return picture_png(whole, true, parts.back().png);
    }
    std::vector<png_byte> indices(static_cast<std::size_t>(width) * height);  // 0 but where a part's cells write
    for (std::size_t part = 0; part < part_size.size(); ++part) {
        PngLayout layout{PNG_COLOR_TYPE_PALETTE, std::vector<png_color>(part_size[part] + 1), {0}, level};
        for (std::size_t number = 1; number < colors.size(); ++number) {
            if (part_index[part][number] == 0) continue;
            const int color = static_cast<int>(colors[number]);
            layout.palette[part_index[part][number]] = png_color{static_cast<png_byte>(getr32(color)),
                                                                 static_cast<png_byte>(getg32(color)),
                                                                 static_cast<png_byte>(getb32(color))};
        }
        for (int cell : part_cells[part]) {
            const int left = cell % columns * TILE_SIZE, top = cell / columns * TILE_SIZE;
            const std::uint32_t* in = numbers.get() + static_cast<std::size_t>(cell) * TILE_PIXELS;
            for (int y = top; y < top + TILE_SIZE; ++y) {
                png_byte* out = indices.data() + static_cast<std::size_t>(y) * width + left;
                for (int x = 0; x < TILE_SIZE; ++x) out[x] = part_index[part][*in++];
            }
        }
        const CellRect at = part_at(part_cells[part]);
        parts.push_back({std::string(), at});
        FileResult encoded = encode_png(indices.data() + static_cast<std::size_t>(at.row) * TILE_SIZE * width +
                                            at.column * TILE_SIZE,
                                        width, at.columns * TILE_SIZE, at.rows * TILE_SIZE, layout, parts.back().png);
        if (!encoded.ok) return encoded;
        for (int cell : part_cells[part])
            for (int y = cell / columns * TILE_SIZE; y < (cell / columns + 1) * TILE_SIZE; ++y)
                std::fill_n(indices.data() + static_cast<std::size_t>(y) * width + cell % columns * TILE_SIZE,
                            TILE_SIZE, 0);
    }
    return {};
}
