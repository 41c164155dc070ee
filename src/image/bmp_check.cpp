// A check of BMP files before the library's loader reads them.
//
// The loader trusts a BMP's header: a picture size whose byte count overflows
// makes it abort, and an RLE run longer than its line makes it write past the
// line's end. This check reads the headers and walks any RLE data, so that
// such a file is refused instead. The layout checked:
//   file header   14 bytes: "BM", file size, reserved, offset of the pixels
//   info header   its own size first: 12 (OS/2: 16-bit width, height) or
//                 40 and more (Windows: 32-bit width, height, then planes,
//                 bits per pixel, compression)
//   RLE8 / RLE4   pairs (count, value): a run of count pixels; (0, 0) ends a
//                 line, (0, 1) the picture, (0, 2, dx, dy) moves; (0, n > 2)
//                 is n literal pixels, padded to an even number of bytes.
#include "image_handle.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::size_t FILE_HEADER_SIZE = 14;
const std::uint32_t OS2_INFO_SIZE = 12;
const std::uint32_t WINDOWS_INFO_SIZE = 40;
const std::int64_t MAX_SIDE = 16384;               // pixels on either side
const std::int64_t MAX_PIXELS = 8192LL * 8192LL;   // 256 MiB at 32 bits
const std::uint32_t RLE8 = 1;
const std::uint32_t RLE4 = 2;

// Little-endian reading from a byte buffer, out of range reading as 0.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::uint32_t u(std::size_t at, int size) const
    {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
        return value;
    }
};

// Whether `name` ends in ".bmp", in any case: the loader is chosen by it.
bool is_bmp_name(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".bmp";
}

// Walks RLE data from `at` for a picture of width x height; "" if every run
// stays inside its line and every line inside the picture.
std::string rle_problem(const std::vector<std::uint8_t>& bytes, std::size_t at, std::int64_t width,
                        std::int64_t height, bool four_bit)
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    while (at + 1 < bytes.size()) {
        std::uint8_t count = bytes[at];
        std::uint8_t value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return "";
        } else if (value == 2) {
            if (at + 1 >= bytes.size()) return "";
            x += bytes[at];
            y += bytes[at + 1];
            at += 2;
        } else {
            x += value;
            std::size_t data = four_bit ? (value + 1u) / 2u : value;
            at += (data + 1u) / 2u * 2u;
        }
        if (x > width || (y >= height && (count > 0 || value > 2)))
            return "an RLE run reaches past the edge of the picture";
        if (y > height) return "its RLE data runs past the last line";
    }
    return "";
}

}  // namespace

std::string image_file_problem(const std::string& file_name)
{
    if (!is_bmp_name(file_name)) return "";
    std::ifstream in(file_name, std::ios::binary);
    if (!in) return "";  // the loader reports a file it cannot open
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader read{bytes};
    if (bytes.size() < FILE_HEADER_SIZE + OS2_INFO_SIZE || bytes[0] != 'B' || bytes[1] != 'M') return "";

    std::uint32_t info_size = read.u(FILE_HEADER_SIZE, 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t compression = 0;
    std::uint32_t bits = 0;
    if (info_size == OS2_INFO_SIZE) {
        width = read.u(FILE_HEADER_SIZE + 4, 2);
        height = read.u(FILE_HEADER_SIZE + 6, 2);
        bits = read.u(FILE_HEADER_SIZE + 10, 2);
    } else if (info_size >= WINDOWS_INFO_SIZE) {
        width = static_cast<std::int32_t>(read.u(FILE_HEADER_SIZE + 4, 4));
        height = static_cast<std::int32_t>(read.u(FILE_HEADER_SIZE + 8, 4));
        bits = read.u(FILE_HEADER_SIZE + 14, 2);
        compression = read.u(FILE_HEADER_SIZE + 16, 4);
    } else {
        return "its BMP header is not one the library reads";
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0) return "its BMP header gives no picture size";
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS)
        return "its BMP header claims a picture too large to load";
    if (compression == RLE8 || compression == RLE4) {
        std::size_t pixels_at = read.u(10, 4);
        if (compression == RLE8 && bits != 8) return "its BMP header does not match its RLE data";
        if (compression == RLE4 && bits != 4) return "its BMP header does not match its RLE data";
        return rle_problem(bytes, pixels_at, width, height, compression == RLE4);
    }
    return "";
}
