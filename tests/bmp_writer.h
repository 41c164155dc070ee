// The tests' one BMP writer: any header size (12 for OS/2, 40, 52, 56, 108,
// 124), 1 to 32 bits, a palette, bit masks, rows either way up, and pixel
// data given whole (for RLE or files that lie). Free of the library and of
// GoogleTest, so unit tests, fault suites and the window harness share it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace bmp_writer {

using Bytes = std::vector<std::uint8_t>;

const std::uint32_t RGB = 0;  // compression values
const std::uint32_t RLE8 = 1;
const std::uint32_t RLE4 = 2;
const std::uint32_t BITFIELDS = 3;
const std::uint32_t JPEG = 4;

// What the headers say.
struct Layout {
    int width = 1;
    int height = 1;
    int bits = 24;
    std::uint32_t compression = RGB;
    std::uint32_t info_size = 40;
    bool top_down = false;                        // stored as a negative height
    std::array<std::uint32_t, 4> masks = {};      // red, green, blue, alpha (BITFIELDS)
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
};

// Appends `value` as `size` little-endian bytes.
inline void put_le(Bytes& out, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Bytes of one stored row, padded to a multiple of 4.
inline int row_bytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// The headers and palette, then `data` as the pixels, whatever it holds.
inline Bytes file_with_data(const Layout& l, const Bytes& data)
{
    const bool os2 = l.info_size == 12;
    const int entry = os2 ? 3 : 4;
    const bool masks_after = l.info_size == 40 && l.compression == BITFIELDS;
    const std::uint32_t offset = 14 + l.info_size + (masks_after ? 12 : 0) +
                                 static_cast<std::uint32_t>(l.palette.size() * static_cast<std::size_t>(entry));
    Bytes out = {'B', 'M'};
    put_le(out, offset + static_cast<std::uint32_t>(data.size()), 4);
    put_le(out, 0, 4);
    put_le(out, offset, 4);
    put_le(out, l.info_size, 4);
    const std::int32_t height = l.top_down ? -l.height : l.height;
    if (os2) {
        put_le(out, static_cast<std::uint32_t>(l.width), 2);
        put_le(out, static_cast<std::uint32_t>(height), 2);
        put_le(out, 1, 2);
        put_le(out, static_cast<std::uint32_t>(l.bits), 2);
    } else {
        const std::size_t info_start = out.size() - 4;
        put_le(out, static_cast<std::uint32_t>(l.width), 4);
        put_le(out, static_cast<std::uint32_t>(height), 4);
        put_le(out, 1, 2);
        put_le(out, static_cast<std::uint32_t>(l.bits), 2);
        put_le(out, l.compression, 4);
        put_le(out, static_cast<std::uint32_t>(data.size()), 4);
        put_le(out, 2835, 4);  // pixels per metre
        put_le(out, 2835, 4);
        put_le(out, static_cast<std::uint32_t>(l.palette.size()), 4);
        put_le(out, 0, 4);
        for (int m = 0; m < 4 && out.size() - info_start < l.info_size; ++m) put_le(out, l.masks[m], 4);
        out.resize(info_start + l.info_size, 0);  // colour space fields: none
        if (masks_after)
            for (int m = 0; m < 3; ++m) put_le(out, l.masks[m], 4);
    }
    for (const auto& c : l.palette) {
        out.insert(out.end(), {c[2], c[1], c[0]});
        if (!os2) out.push_back(0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A file whose pixel (x, y) holds value(x, y): a palette index up to 8 bits,
// the stored number at 16 and 32 bits, 0xRRGGBB at 24 bits.
inline Bytes file(const Layout& l, const std::function<std::uint32_t(int x, int y)>& value)
{
    const int row = row_bytes(l.width, l.bits);
    Bytes data(static_cast<std::size_t>(row) * static_cast<std::size_t>(l.height), 0);
    for (int stored = 0; stored < l.height; ++stored) {
        const int y = l.top_down ? stored : l.height - 1 - stored;
        std::uint8_t* p = data.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(row);
        for (int x = 0; x < l.width; ++x) {
            const std::uint32_t v = value(x, y);
            if (l.bits < 8) {
                const int bit = x * l.bits;
                p[bit / 8] = static_cast<std::uint8_t>(p[bit / 8] | v << (8 - l.bits - bit % 8));
            } else {
                const int size = l.bits / 8;
                for (int i = 0; i < size; ++i) {
                    p[x * size + i] = static_cast<std::uint8_t>(v >> (8 * i));
                }
            }
        }
    }
    return file_with_data(l, data);
}

}  // namespace bmp_writer
