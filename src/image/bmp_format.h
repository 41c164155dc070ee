// Inside the image module: the BMP layout, shared by the guard and the decoder.
//
//   file header   14 bytes: "BM", file size, reserved, offset of the pixels
//   info header   its own size first: 12 (OS/2: 16-bit width, height, planes,
//                 bits per pixel) or 40 and more (Windows: 32-bit width,
//                 height (negative: rows stored top-down), planes, bits per
//                 pixel, compression, image size, resolution, colours used,
//                 important colours; 52 and more add red, green and blue
//                 masks, 56 and more an alpha mask; 108 and 124 add colour
//                 space fields nobody here needs)
//   masks         BI_BITFIELDS with a 40-byte header: three masks after it
//   palette       1, 4 and 8 bits: entries of blue, green, red (and one
//                 unused byte unless OS/2), right after the info header
//   pixels        rows bottom-up unless the height is negative, each padded
//                 to a multiple of 4 bytes; or RLE data:
//   RLE8 / RLE4   pairs (count, value): a run of count pixels; (0, 0) ends a
//                 line, (0, 1) the picture, (0, 2, dx, dy) moves; (0, n > 2)
//                 is n literal pixels, padded to an even number of bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "file_result.h"
#include "image_header.h"  // the file header's and info headers' sizes, bmp_info_size_known

const std::uint32_t BMP_RGB = 0;             // compression values
const std::uint32_t BMP_RLE8 = 1;
const std::uint32_t BMP_RLE4 = 2;
const std::uint32_t BMP_BITFIELDS = 3;
const std::uint32_t BMP_JPEG = 4;
const std::uint32_t BMP_PNG = 5;
const std::uint32_t BMP_ALPHABITFIELDS = 6;

// What a BMP's headers say.
struct BmpHeader {
    std::uint32_t pixel_offset = 0;  // where the pixels start in the file
    std::uint32_t info_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;         // always positive; see top_down
    bool top_down = false;
    int bits = 0;                    // per pixel
    std::uint32_t compression = BMP_RGB;
    std::uint32_t masks[4] = {};     // red, green, blue, alpha; 0 where absent
    std::uint32_t palette_colors = 0;
    int palette_entry_size = 4;      // bytes per palette entry: 3 for OS/2
};

// Reads the headers from the start of `file`: fails if it is not a BMP, its
// info header is one of no known size, or it is cut short.
FileResult read_bmp_header(std::FILE* file, BmpHeader& header);

// Receives the pixels of RLE data: the palette indices of `count` pixels of
// line `line` (counted in storage order) from column `x`.
using RleRun = std::function<void(int line, int x, const std::uint8_t* indices, int count)>;

// Whether the decoder reads a BMP with this header (bmp_decode.cpp).
bool bmp_readable(const BmpHeader& header);

// Walks RLE8 or RLE4 data from the file's position. Fails if a run reaches
// past its line's end or the lines past the picture (checked before a
// literal run's bytes are read), and if the file ends before an end of line
// has ended the last line; data that ends after it without the end mark is
// fine. Gives
// each run to `put`, if there is one.
FileResult walk_rle(std::FILE* file, const BmpHeader& header, const RleRun* put);
