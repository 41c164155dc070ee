// The BMP layout (see bmp_format.h): reading the headers and walking RLE data.
#include "bmp_format.h"

#include "bytes.h"

#include <cstdint>
#include <cstdio>

namespace {

const std::uint32_t MAX_INFO_SIZE = 124;  // the largest header read, version 5
// A run's length comes from a single byte, so a buffer of this size holds any run, repeated or
// literal.
const int MAX_RUN = 255;                  // pixels in one RLE run
const char* const RLE_CUT_SHORT = "its RLE data ends before its picture does";

// Reads exactly `size` bytes; false if the file ends first.
bool read_exactly(std::FILE* file, std::uint8_t* bytes, std::size_t size)
{
    return std::fread(bytes, 1, size, file) == size;
}

}  // namespace

FileResult read_bmp_header(std::FILE* file, BmpHeader& header)
{
    std::uint8_t bytes[BMP_FILE_HEADER_SIZE + MAX_INFO_SIZE] = {};
    // The four extra bytes are the info header's own size, needed to know how much more to read.
    if (!read_exactly(file, bytes, BMP_FILE_HEADER_SIZE + 4)) return failure("its BMP header is cut short");
    if (bytes[0] != 'B' || bytes[1] != 'M') return failure("it is not a BMP");
    // Fields that a shorter header lacks keep their defaults. `info_size` is stored before it is
    // checked, so that `check_bmp` can tell an unknown size from other failures.
    header = BmpHeader{};
    header.pixel_offset = little_endian(bytes, 10, 4);
    header.info_size = little_endian(bytes, 14, 4);
    std::uint8_t* info = bytes + BMP_FILE_HEADER_SIZE;
    // Must precede the next read, whose length comes from the file and has to fit in `bytes`.
    if (!bmp_info_size_known(header.info_size))
        return failure("its BMP header is of a size no reader here knows");
    if (!read_exactly(file, info + 4, header.info_size - 4)) return failure("its BMP header is cut short");

    if (header.info_size == BMP_OS2_INFO_SIZE) {
        header.width = little_endian(info, 4, 2);
        header.height = little_endian(info, 6, 2);
        header.bits = static_cast<int>(little_endian(info, 10, 2));
        header.palette_entry_size = 3;
    } else {
        header.width = static_cast<std::int32_t>(little_endian(info, 4, 4));
        header.height = static_cast<std::int32_t>(little_endian(info, 8, 4));
        header.bits = static_cast<int>(little_endian(info, 14, 2));
        header.compression = little_endian(info, 16, 4);
        header.palette_colors = little_endian(info, 32, 4);
        // Takes only the masks that lie inside the header: none at 40 bytes, three at 52, four at
        // 56.
        for (int m = 0; m < 4 && 40 + 4 * (m + 1) <= static_cast<int>(header.info_size); ++m)
            header.masks[m] = little_endian(info, 40 + 4 * m, 4);
        const bool masks_follow = header.info_size == BMP_WINDOWS_INFO_SIZE &&
                                  (header.compression == BMP_BITFIELDS || header.compression == BMP_ALPHABITFIELDS);
        // With a 40-byte header the masks come after it. Reading them here also leaves the file at
        // the palette, which `decode_bmp` reads next.
        if (masks_follow) {
            const int count = header.compression == BMP_ALPHABITFIELDS ? 4 : 3;
            std::uint8_t masks[16] = {};
            if (!read_exactly(file, masks, static_cast<std::size_t>(4 * count)))
                return failure("its BMP header is cut short");
            for (int m = 0; m < count; ++m) header.masks[m] = little_endian(masks, 4 * m, 4);
        }
    }
    if (header.height < 0) {
        header.height = -header.height;
        header.top_down = true;
    }
    return {};
}

// The caller first moves the file to the pixel data. With a null `put` the data is only checked;
// otherwise each run is handed over after its checks, with lines counted in stored order, so `put`
// does any flipping.
FileResult walk_rle(std::FILE* file, const BmpHeader& header, const RleRun* put)
{
    const bool four_bit = header.compression == BMP_RLE4;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint8_t indices[MAX_RUN] = {};
    // Data may end once an end of line has ended the last line (the
    // library's loader reads no further); before that, a reader that takes
    // the file's end for more runs writes wherever they point, even after a
    // move onto the line past the top.
    bool last_line_ended = false;
    const auto ended = [&]() { return last_line_ended ? FileResult{} : failure(RLE_CUT_SHORT); };
    for (;;) {
        const int count = std::getc(file);
        const int value = std::getc(file);
        if (count == EOF || value == EOF) return ended();
        int pixels = 0;
        bool literal = false;
        if (count > 0) {
            pixels = count;
        } else if (value == 0) {
            x = 0;
            ++y;
            last_line_ended = last_line_ended || y >= header.height;
        } else if (value == 1) {
            // End of picture is accepted on any line; pixels not reached are simply never put.
            return {};
        } else if (value == 2) {
            // Both distances are unsigned bytes, so a move never goes back. It does not count as
            // ending the last line.
            const int dx = std::getc(file);
            const int dy = std::getc(file);
            if (dx == EOF || dy == EOF) return ended();
            x += dx;
            y += dy;
        } else {
            pixels = value;
            literal = true;
        }
        // Checked before any pixel is put. At width 10 and x = 8, a run of 2 passes and a run of 3
        // is refused. Without pixels, y may equal the height, as it does after the last end of
        // line.
        if (x + pixels > header.width || (pixels > 0 && y >= header.height))
            return failure("an RLE run reaches past the edge of the picture");
        if (y > header.height) return failure("its RLE data runs past the last line");
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate: 0x5A with a count of 3 gives 5, 10, 5.
            for (int k = 0; k < count; ++k)
                indices[k] = static_cast<std::uint8_t>(four_bit ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (literal) {
            // Literal data is padded to an even number of bytes, and the padding must be consumed
            // to stay in step. Five RLE4 pixels take 3 bytes, padded to 4.
            const int data = four_bit ? (value + 1) / 2 : value;
            const int padded = (data + 1) / 2 * 2;
            for (int k = 0; k < padded; ++k) {
                const int byte = std::getc(file);
                if (byte == EOF) return ended();
                if (four_bit && 2 * k < value) indices[2 * k] = static_cast<std::uint8_t>(byte >> 4);
                if (four_bit && 2 * k + 1 < value) indices[2 * k + 1] = static_cast<std::uint8_t>(byte & 15);
                if (!four_bit && k < value) indices[k] = static_cast<std::uint8_t>(byte);
            }
        }
        if (pixels > 0 && put) (*put)(static_cast<int>(y), static_cast<int>(x), indices, pixels);
        x += pixels;
    }
}
