// A picture's kind and size from its first bytes (see image_header.h).
#include "image_header.h"

#include "bytes.h"

#include <cstring>

namespace {

const std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The 8 signature bytes come first, then a 4-byte chunk length and a 4-byte type, so the chunk's
// data starts at 8 + 4 + 4 = 16.
const std::size_t PNG_IHDR_AT = 8;        // the first chunk: length, type, then its data
const std::size_t PNG_IHDR_DATA_AT = 16;  // width, then height
// 14 + 12 = 26. The 32-bit layout has its width at 18-21 and its height at 22-25, ending exactly
// here; the 16-bit one ends at 22, so one length check covers both.
const std::size_t BMP_SIZE_END = BMP_FILE_HEADER_SIZE + BMP_OS2_INFO_SIZE;  // both layouts' sizes lie before
const std::size_t TGA_WIDTH_AT = 12;      // then the height

// Big-endian 32-bit number at `at`.
std::uint32_t be32(const std::uint8_t* bytes, std::size_t at)
{
    // Each byte is widened before its shift: left as a promoted int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

// Refuses a size of none or past the limits; `kind` names the header.
FileResult check_size(const std::string& kind, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0) return failure("its " + kind + " header gives no picture size");
    // Both limits apply: 16384 x 4096 is exactly MAX_IMAGE_PIXELS and passes, 16384 x 4097 is
    // refused. The sides are tested first, so the 64-bit product cannot overflow.
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width * height > MAX_IMAGE_PIXELS)
        return failure("its " + kind + " header claims a picture too large to load");
    return {};
}

FileResult bmp_size(const std::uint8_t* head, std::size_t size, std::int64_t& width, std::int64_t& height)
{
    // Only the info header's size field is needed at first, so that a file of an unknown layout is
    // refused for that reason even when it is also short.
    if (size < BMP_FILE_HEADER_SIZE + 4) return failure("its BMP header is cut short");
    const std::uint32_t info_size = little_endian(head, BMP_FILE_HEADER_SIZE, 4);
    if (!bmp_info_size_known(info_size))
        return failure("it is a BMP with a " + std::to_string(info_size) + "-byte header, a kind no reader here knows" +
                       PICTURE_ADVICE);
    if (size < BMP_SIZE_END) return failure("its BMP header is cut short");
    const std::size_t at = BMP_FILE_HEADER_SIZE + 4;
    if (info_size == BMP_OS2_INFO_SIZE) {
        width = little_endian(head, at, 2);
        height = little_endian(head, at + 2, 2);
    } else {
        // The cast to a signed 32-bit number brings back the sign; a negative width then fails
        // check_size, while a negative height is turned round below.
        width = static_cast<std::int32_t>(little_endian(head, at, 4));
        height = static_cast<std::int32_t>(little_endian(head, at + 4, 4));
        // The negation is done in 64 bits, so even -2147483648 has a positive counterpart, which
        // check_size then refuses as too large.
        if (height < 0) height = -height;  // rows stored top-down
    }
    return check_size("BMP", width, height);
}

}  // namespace

bool has_png_signature(const std::uint8_t* head, std::size_t size)
{
    return starts_with(head, size, PNG_SIGNATURE, sizeof PNG_SIGNATURE);
}

bool looks_like_tga(const std::uint8_t* h, std::size_t size)
{
    // Guards every fixed index below, the highest being h[17]'s neighbour h[16].
    if (size < TGA_HEADER_SIZE) return false;
    const int map_type = h[1];
    const int type = h[2];
    const int map_bits = h[7];
    const int width = static_cast<int>(little_endian(h, TGA_WIDTH_AT, 2));
    const int height = static_cast<int>(little_endian(h, TGA_WIDTH_AT + 2, 2));
    const int bits = h[16];
    const bool mapped = type == 1 || type == 9;
    const bool type_ok = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    // A colour-mapped type must bring a map with a known entry depth; the other types may carry a
    // map, whose depth is then not looked at.
    const bool map_ok = mapped ? map_type == 1 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32)
                               : map_type == 0 || map_type == 1;
    // Pixels of a mapped picture are accepted only as 8-bit indexes into the map.
    const bool bits_ok = mapped ? bits == 8 : bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    return type_ok && map_ok && bits_ok && width > 0 && height > 0;
}

bool bmp_info_size_known(std::uint32_t size)
{
    // In bmp_size every size accepted here except BMP_OS2_INFO_SIZE is read with 32-bit sides, so
    // a size added here must share that layout.
    return size == BMP_OS2_INFO_SIZE || size == BMP_WINDOWS_INFO_SIZE || size == 52 || size == 56 || size == 64 ||
           size == 108 || size == 124;
}

std::string non_bmp_kind(const std::uint8_t* head, std::size_t size)
{
    if (has_png_signature(head, size)) return "a PNG picture";
    if (starts_with(head, size, "GIF8", 4)) return "a GIF picture";
    if (starts_with(head, size, "\xFF\xD8\xFF", 3)) return "a JPEG picture";
    // The lengths are given outright because these signatures contain a zero byte, which would end
    // a C string early.
    if (starts_with(head, size, "II*\0", 4) || starts_with(head, size, "MM\0*", 4)) return "a TIFF picture";
    // Bytes 4-7 differ from file to file and are skipped; the size test keeps the comparison of
    // bytes 8-11 inside `head`.
    if (size >= 12 && starts_with(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0)
        return "a WebP picture";
    if (size >= 12 && starts_with(head, size, "FORM", 4) &&
        (std::memcmp(head + 8, "ILBM", 4) == 0 || std::memcmp(head + 8, "PBM ", 4) == 0))
        return "an LBM picture";
    if (size >= 3 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1) return "a PCX picture";
    // Tried last because it rests on plausible field values, not on a signature.
    if (looks_like_tga(head, size)) return "a TGA picture";
    return "not an image";
}

// `width` and `height` are set before the limits are checked, so they may hold refused values
// after a failure; use them only when the result is ok.
FileResult image_size_from_header(const std::uint8_t* head, std::size_t size, std::int64_t& width,
                                  std::int64_t& height)
{
    // "BM" settles the kind: a failure in bmp_size is final and no other format is tried. Such a
    // file could not pass as TGA anyway, since its second byte, 'M', is no allowed map type.
    if (starts_with(head, size, "BM", 2)) return bmp_size(head, size, width, height);
    if (has_png_signature(head, size)) {
        if (size < PNG_IHDR_DATA_AT + 8) return failure("its PNG header is cut short");
        if (std::memcmp(head + PNG_IHDR_AT + 4, "IHDR", 4) != 0) return failure("its PNG header is damaged");
        width = be32(head, PNG_IHDR_DATA_AT);
        height = be32(head, PNG_IHDR_DATA_AT + 4);
        return check_size("PNG", width, height);
    }
    if (looks_like_tga(head, size)) {
        width = little_endian(head, TGA_WIDTH_AT, 2);
        height = little_endian(head, TGA_WIDTH_AT + 2, 2);
        return check_size("TGA", width, height);
    }
    const std::string what = non_bmp_kind(head, size);
    // A known picture kind can be converted, so the advice is to save it anew; anything else gets
    // the advice to use another file.
    return failure("it is " + what + (what == "not an image" ? FILE_ADVICE : PICTURE_ADVICE));
}
