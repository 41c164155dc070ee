// TGA pictures through stb_image (Debian's libstb-dev), built here for TGA
// only: colour-mapped, true-colour and grey, plain or RLE, either origin. A
// picture with an alpha channel keeps its alpha.
#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 16384
// Zeroed buffers: a damaged file can leave pixels unwritten, which must not be
// read as whatever memory held.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb/stb_image.h>

#include "bytes.h"
#include "image_decode.h"

namespace {

const int RGBA = 4;  // bytes per decoded pixel
const std::int64_t RLE_PACKET_PIXELS = 128;  // the most pixels one RLE packet holds

// Frees what stb_image allocated.
struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Reads the 18-byte header at the file's start and says whether the file is
// long enough for the picture it claims: every pixel's bytes when plain, at
// least one packet of a count byte and a pixel per 128 pixels when RLE.
// stb_image reads zeros past the end, so without this a 50-byte file
// claiming 2560 x 6656 pixels would be decoded in full.
bool long_enough(std::FILE* file, long start)
{
    std::uint8_t h[TGA_HEADER_SIZE] = {};
    if (std::fseek(file, start, SEEK_SET) != 0 || std::fread(h, 1, TGA_HEADER_SIZE, file) != TGA_HEADER_SIZE)
        return false;
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const std::int64_t size = std::ftell(file) - start;
    const int type = h[2];
    const std::int64_t map_entries = h[1] == 1 ? little_endian(h, 5, 2) : 0;
    const std::int64_t map_bytes = map_entries * ((h[7] + 7) / 8);
    const std::int64_t pixels = static_cast<std::int64_t>(little_endian(h, 12, 2)) * little_endian(h, 14, 2);
    const std::int64_t pixel_bytes = (h[16] + 7) / 8;
    const bool rle = type >= 9;
    const std::int64_t data = rle ? (pixels + RLE_PACKET_PIXELS - 1) / RLE_PACKET_PIXELS * (1 + pixel_bytes)
                                  : pixels * pixel_bytes;
    return size >= static_cast<std::int64_t>(TGA_HEADER_SIZE) + h[0] + map_bytes + data;
}

}  // namespace

FileResult decode_tga(std::FILE* file, ImageHandle& image)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    const long start = std::ftell(file);
    if (!stbi_info_from_file(file, &width, &height, &channels)) return failure("its TGA header is damaged");
    if (static_cast<std::int64_t>(width) * height > MAX_IMAGE_PIXELS)
        return failure("its TGA header claims a picture too large to load");
    if (!long_enough(file, start)) return failure(CUT_SHORT);
    ImageHandle decoded;
    FileResult made = new_image(decoded, width, height);
    if (!made.ok) return made;
    std::fseek(file, start, SEEK_SET);
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_file(file, &width, &height, &channels, RGBA));
    if (!pixels) {
        const std::string why = stbi_failure_reason();
        if (why.find("memory") != std::string::npos) return failure(NO_MEMORY);
        return failure("its TGA data is damaged (" + why + ")");
    }
    if (width != decoded.width() || height != decoded.height()) return failure("its TGA header is damaged");
    const bool has_alpha = channels == 2 || channels == 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * RGBA;
            put_decoded_pixel(decoded.bitmap, x, y, p[0], p[1], p[2], p[3], has_alpha);
        }
    }
    image = std::move(decoded);
    return {};
}
