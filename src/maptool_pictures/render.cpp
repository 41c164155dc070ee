// The map as a picture: drawn into a memory bitmap by the map layer's
// draw_map_layers, exactly as the editor's canvas draws it, then encoded as
// PNG with libpng. The opaque picture starts from the editor's background colour; the
// transparent one starts from the mask colour, which masked drawing never
// draws, so every pixel still holding it is one no tile drew.
#include <allegro.h>
#include <png.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture_draw.h"
#include "png_errors.h"

namespace {

const int PNG_COMPRESSION = 1;  // zlib level: fast, as render runs once per map in build scripts

// Appends libpng's output to the std::string behind the write pointer.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// libpng's flush callback: nothing to flush in memory.
void flush_nothing(png_structp) {}

// Encodes rows of 8-bit RGB or RGBA pixels, `width` x `height`, as a PNG.
FileResult encode_png(const std::vector<png_byte>& pixels, int width, int height, bool alpha, std::string& out)
{
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (!png) return failure("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return failure("out of memory");
    }
    const int channels = alpha ? 4 : 3;
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data()) + static_cast<std::size_t>(y) * width * channels;
    out.clear();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return failure(std::string("the PNG encoder failed: ") + errors.message);
    }
    png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, PNG_COMPRESSION);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // tiles repeat exactly: deflate matches them unfiltered
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace

FileResult draw_map_picture(const TileMap& map, const ImageHandle& tileset, bool transparent, ImageHandle& picture)
{
    picture = ImageHandle(PICTURE_WIDTH, PICTURE_HEIGHT);
    if (!picture.bitmap) return failure("out of memory");
    const int mask = bitmap_mask_color(picture.bitmap);
    clear_to_color(picture.bitmap,
                   transparent ? mask : makecol32(BACKGROUND_COLOR.r, BACKGROUND_COLOR.g, BACKGROUND_COLOR.b));
    draw_map_layers(map, tileset, picture, 0, 0, true, true);
    return {};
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
    const int channels = transparent ? 4 : 3;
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
    return encode_png(pixels, width, height, transparent, png);
}
