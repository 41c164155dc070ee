// PNG pictures through libpng: every colour type and bit depth, with or
// without alpha (an alpha channel or a transparency chunk). The stored colour
// values are kept exactly (no gamma correction); 16-bit samples keep their
// high byte.
#include <allegro.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_decode.h"
#include "png_errors.h"

namespace {

const int RGBA = 4;  // bytes per decoded pixel

// Reads the header and sets the transforms to 8-bit RGBA. Has no object with
// a destructor, since libpng leaves it by longjmp on a damaged file.
bool read_png_info(png_structp png, png_infop info, std::FILE* file, png_uint_32& width, png_uint_32& height,
                   bool& has_alpha)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_user_limits(png, static_cast<png_uint_32>(MAX_IMAGE_SIDE), static_cast<png_uint_32>(MAX_IMAGE_SIDE));
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Reads every pixel into `rows`. No object with a destructor, as above.
bool read_png_pixels(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// The reason for a failed read: libpng's message, lower-case.
FileResult png_failure(const PngErrors& errors)
{
    std::string text = errors.message;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    if (text == "read Error") return failure(CUT_SHORT);  // libpng's reader found the file's end
    return failure("its PNG data is damaged (" + text + ")");
}

// Owns libpng's reader for one file.
struct PngReader {
    PngErrors errors;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

}  // namespace

FileResult decode_png(std::FILE* file, ImageHandle& image)
{
    PngReader reader;
    if (!reader.png || !reader.info) return failure(NO_MEMORY);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool has_alpha = false;
    if (!read_png_info(reader.png, reader.info, file, width, height, has_alpha)) return png_failure(reader.errors);
    if (static_cast<std::int64_t>(width) * height > MAX_IMAGE_PIXELS)
        return failure("its PNG header claims a picture too large to load");
    ImageHandle decoded;
    FileResult made = new_image(decoded, width, height);
    if (!made.ok) return made;
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * RGBA);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * width * RGBA;
    if (!read_png_pixels(reader.png, rows.data())) return png_failure(reader.errors);
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = rows[y] + static_cast<std::size_t>(x) * RGBA;
            put_decoded_pixel(decoded.bitmap, static_cast<int>(x), static_cast<int>(y), p[0], p[1], p[2], p[3],
                              has_alpha);
        }
    }
    image = std::move(decoded);
    return {};
}
