// Telling a file's kind by its first bytes, and naming what a file is when no
// decoder reads it. Signatures: BMP "BM", PNG 89 "PNG" 0D 0A 1A 0A, GIF
// "GIF8", JPEG FF D8 FF, TIFF "II*" 0 or "MM" 0 "*", WebP "RIFF" .... "WEBP",
// IFF "FORM" .... "ILBM" or "PBM ", PCX 0A then version 0-5 and encoding 1.
// TGA has no signature: a header whose fields all hold values TGA allows
// (colour map type 0 or 1, image type 1-3 or 9-11, a size, a pixel depth of
// 8, 15, 16, 24 or 32) is taken for one.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bmp_format.h"
#include "image_decode.h"

namespace {

const std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Whether `head` starts with the `size` bytes of `signature`.
bool starts_with(const std::uint8_t* head, std::size_t head_size, const void* signature, std::size_t size)
{
    return head_size >= size && std::memcmp(head, signature, size) == 0;
}

// Whether the first 18 bytes hold a TGA header.
bool looks_like_tga(const std::uint8_t* h, std::size_t size)
{
    if (size < TGA_HEADER_SIZE) return false;
    const int map_type = h[1];
    const int type = h[2];
    const int map_bits = h[7];
    const int width = h[12] | h[13] << 8;
    const int height = h[14] | h[15] << 8;
    const int bits = h[16];
    const bool mapped = type == 1 || type == 9;
    const bool type_ok = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    const bool map_ok = mapped ? map_type == 1 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32)
                               : map_type == 0 || map_type == 1;
    const bool bits_ok = mapped ? bits == 8 : bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    return type_ok && map_ok && bits_ok && width > 0 && height > 0;
}

// Reads the BMP headers from the bytes of `head`; false if they are not all there.
bool bmp_header_of(const std::uint8_t* head, std::size_t size, BmpHeader& header)
{
    CFile file(fmemopen(const_cast<std::uint8_t*>(head), size, "rb"));
    return file && read_bmp_header(file.get(), header).ok;
}

// Names what a BMP's pixels are: "JPEG data", "16-bit RLE data", ...
std::string bmp_data_name(const BmpHeader& header)
{
    const std::string bits = std::to_string(header.bits) + "-bit ";
    switch (header.compression) {
    case BMP_RGB: return bits + "pixels";
    case BMP_RLE8: return bits + "pixels in RLE8 data";
    case BMP_RLE4: return bits + "pixels in RLE4 data";
    case BMP_BITFIELDS:
    case BMP_ALPHABITFIELDS: return bits + "pixels with bit masks";
    case BMP_JPEG: return "JPEG data";
    case BMP_PNG: return "PNG data";
    default: return "compression " + std::to_string(header.compression);
    }
}

}  // namespace

ImageKind image_kind(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    if (starts_with(head, size, "BM", 2))
        return bmp_header_of(head, size, header) && bmp_readable(header) ? ImageKind::Bmp : ImageKind::Other;
    if (starts_with(head, size, PNG_SIGNATURE, sizeof PNG_SIGNATURE)) return ImageKind::Png;
    if (looks_like_tga(head, size)) return ImageKind::Tga;
    return ImageKind::Other;
}

bool bmp_top_down(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    return starts_with(head, size, "BM", 2) && bmp_header_of(head, size, header) && header.top_down;
}

std::string describe_image(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    if (starts_with(head, size, "BM", 2)) {
        if (size < BMP_FILE_HEADER_SIZE + 4) return "a BMP cut short inside its header";
        const std::uint32_t info_size = head[14] | head[15] << 8 | head[16] << 16 | std::uint32_t(head[17]) << 24;
        if (!bmp_info_size_known(info_size))
            return "a BMP with a " + std::to_string(info_size) + "-byte header, a kind no reader here knows";
        if (!bmp_header_of(head, size, header)) return "a BMP cut short inside its header";
        return "a BMP with a " + std::to_string(header.info_size) + "-byte header and " + bmp_data_name(header);
    }
    if (starts_with(head, size, PNG_SIGNATURE, sizeof PNG_SIGNATURE)) return "a PNG picture";
    if (starts_with(head, size, "GIF8", 4)) return "a GIF picture";
    if (starts_with(head, size, "\xFF\xD8\xFF", 3)) return "a JPEG picture";
    if (starts_with(head, size, "II*\0", 4) || starts_with(head, size, "MM\0*", 4)) return "a TIFF picture";
    if (size >= 12 && starts_with(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0)
        return "a WebP picture";
    if (size >= 12 && starts_with(head, size, "FORM", 4) &&
        (std::memcmp(head + 8, "ILBM", 4) == 0 || std::memcmp(head + 8, "PBM ", 4) == 0))
        return "an LBM picture";
    if (size >= 3 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1) return "a PCX picture";
    if (looks_like_tga(head, size)) return "a TGA picture";
    return "not an image";
}
