// The image module's own BMP decoder (layout in bmp_format.h), for the BMPs
// the library's loader refuses: headers of 40, 52, 56, 64, 108 and 124 bytes
// (and OS/2's 12), 1, 4 and 8 bits with a palette (plain or RLE), 16, 24 and
// 32 bits plain or with bit masks, rows stored either way up. A picture whose
// masks include alpha keeps its alpha; pixels that RLE data skips are the
// mask colour.
#include <allegro.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bmp_format.h"
#include "bytes.h"
#include "image_decode.h"

namespace {

const int MAX_PALETTE = 256;
const std::uint32_t DEFAULT_16_BIT_MASKS[3] = {0x7C00, 0x03E0, 0x001F};  // 5 bits each

// Reads the palette that follows the headers; entries past the file's end are black.
FileResult read_palette(std::FILE* file, const BmpHeader& header, std::vector<Rgb>& palette)
{
    std::uint32_t count = header.palette_colors == 0 ? 1u << header.bits : header.palette_colors;
    if (count > MAX_PALETTE) count = MAX_PALETTE;
    palette.assign(MAX_PALETTE, Rgb{});
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[4] = {};
        if (std::fread(entry, 1, static_cast<std::size_t>(header.palette_entry_size), file) !=
            static_cast<std::size_t>(header.palette_entry_size))
            return failure(CUT_SHORT);
        palette[i] = {entry[2], entry[1], entry[0]};
    }
    return {};
}

// The 8-bit value of the channel `mask` selects in `value` (255 for no mask,
// so that a picture without an alpha mask is opaque).
int channel(std::uint32_t value, std::uint32_t mask)
{
    if (mask == 0) return 255;
    const int shift = std::countr_zero(mask);
    const std::uint32_t field = mask >> shift;
    const int width = std::bit_width(field);
    const std::uint32_t v = (value & mask) >> shift;
    if (width >= 8) return static_cast<int>(v >> (width - 8));
    return static_cast<int>((v * 255 + field / 2) / field);
}

// Whether the header describes a picture this decoder reads.
bool readable(const BmpHeader& h)
{
    const bool paletted = h.bits == 1 || h.bits == 4 || h.bits == 8;
    const bool masked = h.compression == BMP_BITFIELDS || h.compression == BMP_ALPHABITFIELDS;
    if (h.compression == BMP_RGB) return paletted || h.bits == 16 || h.bits == 24 || h.bits == 32;
    if (h.compression == BMP_RLE8) return h.bits == 8;
    if (h.compression == BMP_RLE4) return h.bits == 4;
    return masked && (h.bits == 16 || h.bits == 32);
}

// Decodes the rows of an uncompressed picture.
FileResult decode_rows(std::FILE* file, const BmpHeader& h, const std::vector<Rgb>& palette, BITMAP* bitmap)
{
    const bool masked = h.compression == BMP_BITFIELDS || h.compression == BMP_ALPHABITFIELDS;
    std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], masked ? h.masks[3] : 0};
    if (h.bits == 16 && !masked) std::copy(DEFAULT_16_BIT_MASKS, DEFAULT_16_BIT_MASKS + 3, masks);
    const bool has_alpha = masks[3] != 0;
    const std::size_t row_bytes = static_cast<std::size_t>((h.width * h.bits + 31) / 32 * 4);
    std::vector<std::uint8_t> row(row_bytes);
    for (std::int64_t stored = 0; stored < h.height; ++stored) {
        if (std::fread(row.data(), 1, row_bytes, file) != row_bytes) return failure(CUT_SHORT);
        const int y = static_cast<int>(h.top_down ? stored : h.height - 1 - stored);
        for (int x = 0; x < h.width; ++x) {
            if (h.bits <= 8) {
                const int bit = x * h.bits;
                const int byte = row[static_cast<std::size_t>(bit / 8)];
                const int index = (byte >> (8 - h.bits - bit % 8)) & ((1 << h.bits) - 1);
                const Rgb& c = palette[static_cast<std::size_t>(index)];
                put_decoded_pixel(bitmap, x, y, c.r, c.g, c.b, 255, false);
                continue;
            }
            const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(h.bits / 8);
            if (h.bits == 24) {
                put_decoded_pixel(bitmap, x, y, p[2], p[1], p[0], 255, false);
                continue;
            }
            const std::uint32_t value = little_endian(p, 0, h.bits / 8);  // 16 or 32 bits here
            if (h.bits == 32 && !masked) {
                put_decoded_pixel(bitmap, x, y, p[2], p[1], p[0], 255, false);
                continue;
            }
            put_decoded_pixel(bitmap, x, y, channel(value, masks[0]), channel(value, masks[1]),
                              channel(value, masks[2]), channel(value, masks[3]), has_alpha);
        }
    }
    return {};
}

// Decodes RLE8 or RLE4 data; pixels it skips are the mask colour.
FileResult decode_rle(std::FILE* file, const BmpHeader& h, const std::vector<Rgb>& palette, BITMAP* bitmap)
{
    clear_to_color(bitmap, bitmap_mask_color(bitmap));
    const RleRun put = [&](int line, int x, const std::uint8_t* indices, int count) {
        const int y = static_cast<int>(h.top_down ? line : h.height - 1 - line);
        for (int k = 0; k < count; ++k) {
            const Rgb& c = palette[indices[k]];
            put_decoded_pixel(bitmap, x + k, y, c.r, c.g, c.b, 255, false);
        }
    };
    return walk_rle(file, h, &put);
}

}  // namespace

bool bmp_readable(const BmpHeader& header)
{
    return readable(header);
}

FileResult decode_bmp(std::FILE* file, ImageHandle& image)
{
    BmpHeader h;
    FileResult result = read_bmp_header(file, h);
    if (!result.ok) return result;
    if (!readable(h)) return failure("its kind of BMP is not one this program reads");
    std::vector<Rgb> palette;
    if (h.bits <= 8) result = read_palette(file, h, palette);
    if (!result.ok) return result;
    ImageHandle decoded;
    result = new_image(decoded, h.width, h.height);
    if (!result.ok) return result;
    if (std::fseek(file, static_cast<long>(h.pixel_offset), SEEK_SET) != 0) return failure(CUT_SHORT);
    const bool rle = h.compression == BMP_RLE8 || h.compression == BMP_RLE4;
    result = rle ? decode_rle(file, h, palette, decoded.bitmap) : decode_rows(file, h, palette, decoded.bitmap);
    if (result.ok) image = std::move(decoded);
    return result;
}
